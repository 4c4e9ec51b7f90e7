#include "engine/input/gesture_player.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/device/device.h"
#include "engine/input/input.h"

namespace {

using engine::GesturePlayer;
using engine::TouchPhase;
using engine::Vec2;
using engine::Vec3;

// What game code saw in each frame (after the Input phase), frames counted from 1.
struct Seen {
  std::map<int, engine::Touch> touches;  // by finger
  Vec3 acceleration;
};

// Positions on the float clock land within a few millionths of a unit.
#define EXPECT_AT(actual, x_, y_)          \
  do {                                     \
    const Vec2 at_ = (actual);             \
    EXPECT_NEAR(at_.x, (x_), 1e-3) << #actual; \
    EXPECT_NEAR(at_.y, (y_), 1e-3) << #actual; \
  } while (0)

class Gestures : public ::testing::Test {
 protected:
  Gestures() {
    engine.Phase(engine::FramePhase::Update).Add([this] {
      Seen s;
      for (const auto& t : input.Touches()) s.touches[t.fingerId] = t;
      s.acceleration = input.Acceleration();
      seen.push_back(s);
    });
  }
  // Frames until the player is idle (at most a minute), and the count.
  int PlayAll() {
    int frames = 0;
    while (!gestures.Idle() && frames < 3600) {
      engine.Step();
      ++frames;
    }
    return frames;
  }
  const Seen& Frame(int n) { return seen.at(static_cast<std::size_t>(n - 1)); }
  // The phase of a finger in frame n, or "-" when it is not down.
  std::string PhaseOf(int n, int finger) {
    const auto& t = Frame(n).touches;
    auto it = t.find(finger);
    if (it == t.end()) return "-";
    switch (it->second.phase) {
      case TouchPhase::Began: return "B";
      case TouchPhase::Moved: return "M";
      case TouchPhase::Stationary: return "S";
      case TouchPhase::Ended: return "E";
      case TouchPhase::Canceled: return "C";
    }
    return "?";
  }
  std::string Phases(int finger, int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += PhaseOf(n, finger);
    return out;
  }

  engine::Engine engine;
  engine::Input& input = engine.Module<engine::Input>();
  GesturePlayer& gestures = engine.Module<GesturePlayer>();
  std::vector<Seen> seen;
};

TEST_F(Gestures, ADragMovesOncePerFrameAlongItsPointsAndLiftsAfterItsTime) {
  // 40 frames over an L of 300 + 100 units: 10 units a frame, around the corner after 30.
  gestures.Fingers({{{100, 100}, {400, 100}, {400, 200}}}, 40.0 / 60);
  EXPECT_FALSE(gestures.Idle());
  EXPECT_EQ(PlayAll(), 42);
  engine.Step();
  EXPECT_EQ(Phases(10, 1, 43), "B" + std::string(40, 'M') + "E-");
  EXPECT_AT(Frame(1).touches.at(10).position, 100, 100);
  EXPECT_AT(Frame(2).touches.at(10).position, 110, 100);
  EXPECT_AT(Frame(31).touches.at(10).position, 400, 100);
  EXPECT_AT(Frame(32).touches.at(10).position, 400, 110);
  EXPECT_AT(Frame(41).touches.at(10).position, 400, 200);
  EXPECT_AT(Frame(42).touches.at(10).position, 400, 200);  // up where it arrived
  for (int n = 2; n <= 41; ++n) EXPECT_NEAR(Frame(n).touches.at(10).deltaPosition.Length(), 10, 1e-3) << n;
}

}  // namespace
