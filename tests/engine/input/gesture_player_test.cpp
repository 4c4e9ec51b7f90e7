/*
 * Plays scripted touches, tilts, device changes, microphone levels and typing through the engine
 * and checks what game code sees of them, frame by frame. A test queues gestures on the
 * GesturePlayer, which plays them as the engine steps, while a callback in the Update phase stores
 * a snapshot of Input for each step. The snapshots are then compared by frame number, mostly as
 * strings with one phase letter a frame. Many tests step once more at the end, because a lifted
 * finger still shows as ended in the last played frame and is gone only in the next.
 */
#include "engine/input/gesture_player.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/player.h"
#include "tests/engine/test_support.h"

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
#define EXPECT_AT(actual, x_, y_)              \
  do {                                         \
    const Vec2 at_ = (actual);                 \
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
    // Idle is asked before each step, so an empty queue gives 0 frames. The bound is 60 s at 60
    // frames a second and turns a gesture that never ends into a wrong count instead of a hang.
    while (!gestures.Idle() && frames < 3600) {
      engine.Step();
      ++frames;
    }
    return frames;
  }
  // at() throws for a frame that has not been played, and for n = 0, where -1 becomes a huge
  // index.
  const Seen& Frame(int n) { return seen.at(static_cast<std::size_t>(n - 1)); }
  // The phase of a finger in frame n, or "-" when it is not down.
  std::string PhaseOf(int n, int finger) {
    const auto& t = Frame(n).touches;
    auto it = t.find(finger);
    if (it == t.end()) return "-";
    switch (it->second.phase) {
      case TouchPhase::Began:
        return "B";
      case TouchPhase::Moved:
        return "M";
      case TouchPhase::Stationary:
        return "S";
      case TouchPhase::Ended:
        return "E";
      case TouchPhase::Canceled:
        return "C";
    }
    return "?";
  }
  std::string Phases(int finger, int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += PhaseOf(n, finger);
    return out;
  }

  engine::Engine engine;
  // Members are initialised in the order of declaration, so both references must stay below
  // engine. The member doesn't hide the namespace here: a name before :: is looked up only among
  // namespaces, types and templates.
  engine::Input& input = engine.Module<engine::Input>();
  GesturePlayer& gestures = engine.Module<GesturePlayer>();
  std::vector<Seen> seen;
};

// The count is 1 frame down, 40 moves and 1 up. The lift needs a frame to itself because the last
// move has already used the finger's one change in frame 41.
TEST_F(Gestures, ADragMovesOncePerFrameAlongItsPointsAndLiftsAfterItsTime) {
  // 40 frames over an L of 300 + 100 units: 10 units a frame, around the corner after 30.
  gestures.Fingers({{{100, 100}, {400, 100}, {400, 200}}}, 40.0 / 60);
  EXPECT_FALSE(gestures.Idle());
  EXPECT_EQ(PlayAll(), 42);
  engine.Step();
  EXPECT_EQ(Phases(10, 1, 43), "B" + std::string(40, 'M') + "E-");
  EXPECT_AT(Frame(1).touches.at(10).position, 100, 100);
  EXPECT_AT(Frame(2).touches.at(10).position, 110, 100);
  // Frame 31 holds the 30th move, 30 * 10 = 300 units along, which is exactly the corner; the 31st
  // goes 10 units into the second leg.
  EXPECT_AT(Frame(31).touches.at(10).position, 400, 100);
  EXPECT_AT(Frame(32).touches.at(10).position, 400, 110);
  EXPECT_AT(Frame(41).touches.at(10).position, 400, 200);
  EXPECT_AT(Frame(42).touches.at(10).position, 400, 200);  // up where it arrived
  for (int n = 2; n <= 41; ++n)
    EXPECT_NEAR(Frame(n).touches.at(10).deltaPosition.Length(), 10, 1e-3) << n;
}

// 0.1 s is 6 frames of movement for both fingers, so they arrive and lift together whatever their
// distance: 100 / 6 = 16.7 units a frame on the left, 200 / 6 = 33.3 on the right.
TEST_F(Gestures, FingersMoveTogetherEachAtItsOwnSpeed) {
  // A pinch out over 6 frames: the left finger 100 units, the right one 200.
  gestures.Fingers({{{400, 900}, {300, 900}}, {{680, 900}, {880, 900}}}, 0.1);
  PlayAll();
  engine.Step();
  EXPECT_EQ(Phases(10, 1, 9), "BMMMMMME-");
  EXPECT_EQ(Phases(11, 1, 9), "BMMMMMME-");
  EXPECT_NEAR(Frame(2).touches.at(10).deltaPosition.x, -100.f / 6, 1e-3);
  EXPECT_NEAR(Frame(2).touches.at(11).deltaPosition.x, 200.f / 6, 1e-3);
  EXPECT_AT(Frame(7).touches.at(10).position, 300, 900);
  EXPECT_AT(Frame(7).touches.at(11).position, 880, 900);
}

// A finger used again can't end and begin in one frame, so a touch gesture starts in the frame
// after the lift before it. A wait changes no finger: it fills the 15 frames 34 to 48, and the
// next tap is already down in 49.
TEST_F(Gestures, TouchGesturesHandOverInTheFrameAfterTheirLastFingerChange) {
  gestures.Tap({900, 500}, 3);     // frames 1-2; the third finger stays on the 1080-wide screen
  gestures.Hold({200, 200}, 0.5);  // frames 3-33
  gestures.Wait(0.25);             // frames 34-49
  gestures.Tap({300, 300});        // frames 49-50
  gestures.Hold({400, 400}, 0);    // frames 51-52: a tap
  // 3 frames after the down in 53 the finger lifts in 56. A moving finger would need one frame
  // more, because its last move and its lift can't share one.
  gestures.Fingers({{{100, 100}}}, 0.05);  // frames 53-56: still all along, so up at once
  EXPECT_EQ(gestures.Pending(), 6u);
  EXPECT_EQ(PlayAll(), 56);
  engine.Step();

  EXPECT_EQ(Phases(10, 1, 3), "BEB");
  EXPECT_EQ(Phases(11, 1, 3), "BE-");
  EXPECT_EQ(Phases(12, 1, 3), "BE-");
  EXPECT_AT(Frame(1).touches.at(10).position, 900, 500);
  // The fingers of a tap are 120 units apart, so the third would land at 900 + 240 = 1140 and is
  // pulled back to the edge at 1080.
  EXPECT_AT(Frame(1).touches.at(11).position, 1020, 500);
  EXPECT_AT(Frame(1).touches.at(12).position, 1080, 500);
  EXPECT_EQ(Phases(10, 3, 34), "B" + std::string(29, 'S') + "E-");
  EXPECT_EQ(Phases(10, 34, 57), std::string(15, '-') + "BEBEBSSE-");
  EXPECT_AT(Frame(49).touches.at(10).position, 300, 300);
  for (const Seen& s : seen)
    for (const auto& [finger, touch] : s.touches) EXPECT_LE(finger, 12);
}

// Finger numbers are taken and given back when Press and Release are called, before a frame has
// played. So the tap gets 11 while 10 is held, the second press gets 11 again after the tap, and
// the second Release(held) throws although the first is still waiting in the queue.
TEST_F(Gestures, APressedFingerStaysDownAcrossLaterGesturesUntilReleased) {
  const int held = gestures.Press({100, 100});
  EXPECT_EQ(held, GesturePlayer::kFirstFinger);
  gestures.Tap({500, 500});  // takes the next free finger
  const int second = gestures.Press({200, 200});
  EXPECT_EQ(second, 11);
  gestures.Release(held);
  EXPECT_THROW(gestures.Release(held), std::invalid_argument);
  EXPECT_EQ(gestures.Press({300, 300}), held);  // free again once released
  EXPECT_EQ(PlayAll(), 6);
  // Two fingers are still down here; a held finger doesn't keep the player busy.
  EXPECT_TRUE(gestures.Idle());
  engine.StepFrames(2);

  EXPECT_EQ(Phases(10, 1, 8), "BSSSEBSS");  // pressed, released in frame 5, pressed again
  EXPECT_EQ(Phases(11, 1, 8), "-BEBSSSS");  // the tap, then the second press, still held
  EXPECT_AT(Frame(2).touches.at(11).position, 500, 500);
  EXPECT_AT(Frame(8).touches.at(10).position, 300, 300);
}

// The level's shake detection: a low-pass filter at 1/60 per frame, firing at |a - low|^2 >= 2^2.
bool ShakeDetected(const std::vector<Vec3>& accelerations) {
  Vec3 low{0, -1, 0};
  for (const Vec3& a : accelerations) {
    // The filter takes in the sample before the comparison, which shrinks the difference by a
    // sixtieth. From rest, x = 2.03 leaves 2.03 * 59 / 60 = 1.996, squared 3.98, just below 4; x =
    // 2.5 leaves 2.458, squared 6.04, and fires.
    low = Vec3::Lerp(low, a, 1.f / 60);
    if ((a - low).SqrLength() >= 4) return true;
  }
  return false;
}

TEST_F(Gestures, TiltAndShakeSetTheAccelerometerForTheirTime) {
  const Vec3 desktopTilt = Vec3{0.7f, -1, 0}.Normalized();
  gestures.Tilt(desktopTilt, 0.5);  // frames 1-30, rest from 31
  gestures.Shake();                 // frames 31-54, rest from 55
  gestures.Tilt({0, 0, -1});        // from 55 on
  EXPECT_EQ(PlayAll(), 55);
  engine.StepFrames(5);

  std::vector<Vec3> a;
  for (const Seen& s : seen) a.push_back(s.acceleration);
  for (int n = 1; n <= 30; ++n) EXPECT_EQ(a[n - 1], desktopTilt) << n;
  for (int n = 31; n <= 54; ++n) {
    EXPECT_EQ(a[n - 1], (Vec3{n % 2 == 1 ? -2.5f : 2.5f, -1, 0})) << n;  // left first, then right
  }
  for (int n = 55; n <= 60; ++n) EXPECT_EQ(a[n - 1], (Vec3{0, 0, -1})) << n;

  // Slices are half open: entries 0 to 29 are the tilt, entries 30 to 53 the shake. Each call
  // starts its filter at rest, from which the tilt differs by about 0.35 squared, far from 4.
  EXPECT_FALSE(ShakeDetected({a.begin(), a.begin() + 30}));
  EXPECT_TRUE(ShakeDetected({a.begin() + 30, a.begin() + 54}));
  // Just over the line: a steady 2.03 g stays under it, the shake's first jolt is well over.
  EXPECT_FALSE(ShakeDetected({{2.03f, -1, 0}}));
  EXPECT_TRUE(ShakeDetected({a[30]}));
}

TEST_F(Gestures, DeviceStateChangesAtOnceAndInstantGesturesShareAFrame) {
  auto& device = engine.Module<engine::Device>();
  std::vector<float> volumes;
  device.volumeChanged.Add([&](float v) { volumes.push_back(v); });
  gestures.Orientation(engine::DeviceOrientation::LandscapeLeft);
  gestures.Charger(true);
  gestures.Volume(5);
  gestures.Volume(20, 10);  // kept within the new maximum
  gestures.Tilt({1, 0, 0});
  // None of the five needs a frame to itself, not even the tilt, which has no duration, so one
  // step plays them all.
  EXPECT_EQ(PlayAll(), 1);
  EXPECT_EQ(input.Orientation(), engine::DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(device.Battery(), engine::BatteryStatus::Charging);
  EXPECT_EQ(device.VolumeSteps(), 10);
  EXPECT_EQ(device.MaxVolumeSteps(), 10);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_NEAR(volumes[0], 5.f / 15, 1e-6);
  EXPECT_EQ(Frame(1).acceleration, (Vec3{1, 0, 0}));

  gestures.Charger(false);
  // Plays in the same frame as Charger(false) but after it, so the order in the queue decides and
  // Full remains.
  gestures.Battery(engine::BatteryStatus::Full);
  gestures.Orientation(engine::DeviceOrientation::FaceDown);
  engine.Step();
  EXPECT_EQ(device.Battery(), engine::BatteryStatus::Full);
  EXPECT_EQ(input.Orientation(), engine::DeviceOrientation::FaceDown);
}

TEST_F(Gestures, TheMicrophoneHearsTheLevelForItsTimeThenAQuietRoom) {
  auto& mic = engine.Module<engine::Device>().Mic();
  auto clip = mic.Start("", false, 1, 1000);
  ASSERT_TRUE(clip);
  engine.Phase(engine::FramePhase::Update).Add([&] {
    mic.GetPosition("");
  });  // keeps the clip written
  gestures.MicrophoneLevel(GesturePlayer::kLoudLevel, 0.5);
  EXPECT_EQ(PlayAll(), 31);
  // 30 loud frames, one that switches to quiet and 30 more make 61, just over the second that the
  // clip lasts, so its end is written too.
  engine.StepFrames(30);

  std::vector<float> samples(1000);
  clip->GetData(samples, 0);
  auto mean = [&](int from, int to) {
    double sum = 0;
    for (int i = from; i < to; ++i) sum += std::abs(samples[static_cast<std::size_t>(i)]);
    return sum / (to - from);
  };
  // The switch falls at sample 500 and a frame is about 17 samples, so the 40 samples around it
  // are left out of both means.
  EXPECT_NEAR(mean(0, 480), GesturePlayer::kLoudLevel, 1e-6);  // within a frame of the switch
  EXPECT_NEAR(mean(520, 1000), GesturePlayer::kQuietLevel, 1e-6);
}

// Each gesture acts on the session that is open when it plays. "ab" plus "cdefg" stops at 5
// characters, and submit=false leaves the session open for SubmitKeyboard to end, while a plain
// Type submits by itself.
TEST_F(Gestures, TypingGoesIntoTheOpenKeyboardSession) {
  auto first = input.OpenKeyboard("ab", 5);
  gestures.Type("cdefg", /*submit=*/false);  // clipped to the session's limit
  PlayAll();
  EXPECT_EQ(first->Text(), "abcde");
  EXPECT_TRUE(first->Active());
  gestures.SubmitKeyboard();
  PlayAll();
  EXPECT_EQ(first->GetStatus(), engine::Keyboard::Status::Done);

  auto second = input.OpenKeyboard("");
  gestures.Type("hi");
  PlayAll();
  EXPECT_EQ(second->Text(), "hi");
  EXPECT_EQ(second->GetStatus(), engine::Keyboard::Status::Done);

  auto third = input.OpenKeyboard("x");
  gestures.CancelKeyboard();
  PlayAll();
  EXPECT_EQ(third->GetStatus(), engine::Keyboard::Status::Canceled);
  EXPECT_TRUE(gestures.Errors().empty());
}

// A keyboard gesture that fails takes no frame, so all three and the tap's down fall in frame 1
// and the count is 2.
TEST_F(Gestures, KeyboardGesturesWithoutASessionAreReportedAndPlayOn) {
  enginetest::LogLines log;
  gestures.Type("lost");
  gestures.SubmitKeyboard();
  gestures.CancelKeyboard();
  gestures.Tap({1, 1});
  EXPECT_EQ(PlayAll(), 2);
  ASSERT_EQ(gestures.Errors().size(), 3u);
  EXPECT_EQ(gestures.Errors()[0], "no keyboard session is open to type into");
  EXPECT_EQ(log.Errors().size(), 3u);
  EXPECT_EQ(Phases(10, 1, 2), "BE");
}

// Clear empties the queue at once, but the lifts reach Input as ordinary changes and show in the
// next frame: both fingers are E in 4 and gone in 5. The queued tilt never plays, so the
// acceleration is still at rest.
TEST_F(Gestures, ClearLetsGoOfEverythingItHolds) {
  gestures.Press({50, 50});
  gestures.Fingers({{{100, 100}, {200, 100}}}, 1);
  gestures.Tilt({2, 0, 0}, 1);
  engine.StepFrames(3);  // the press, then the drag's down and one move
  gestures.Clear();
  EXPECT_TRUE(gestures.Idle());
  engine.StepFrames(2);
  EXPECT_EQ(Phases(10, 1, 5), "BSSE-");
  EXPECT_EQ(Phases(11, 1, 5), "-BME-");
  EXPECT_EQ(Frame(5).acceleration, (Vec3{0, -1, 0}));

  gestures.Tilt({2, 0, 0}, 1);
  engine.Step();
  gestures.Clear();  // a playing tilt goes back to rest
  engine.Step();
  EXPECT_EQ(Frame(6).acceleration, (Vec3{2, 0, 0}));
  EXPECT_EQ(Frame(7).acceleration, (Vec3{0, -1, 0}));
  EXPECT_EQ(gestures.Press({1, 1}), 10);  // nothing is held any more
}

TEST_F(Gestures, MalformedGesturesAreRefusedWhenQueued) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"no finger", [&] { gestures.Fingers({}, 1); }},
      {"a finger without points",
       [&] {
         gestures.Fingers({{{1, 1}}, {}}, 1);
       }},
      {"negative time",
       [&] {
         gestures.Fingers({{{1, 1}}}, -0.1);
       }},
      {"NaN time",
       [&] {
         // NaN fails every ordering comparison, so a test for time < 0 alone would let it through.
         gestures.Hold({1, 1}, nan);
       }},
      {"no fingers to tap with",
       [&] {
         gestures.Tap({1, 1}, 0);
       }},
      {"four fingers",
       [&] {
         gestures.Tap({1, 1}, 4);
       }},
      {"tilt",
       [&] {
         gestures.Tilt({1, 0, 0}, -1);
       }},
      {"shake", [&] { gestures.Shake(std::numeric_limits<double>::infinity()); }},
      {"microphone", [&] { gestures.MicrophoneLevel(1, -1); }},
      {"wait", [&] { gestures.Wait(-1); }},
      {"release of a finger never pressed", [&] { gestures.Release(10); }},
  };
  for (const auto& [what, call] : cases) EXPECT_THROW(call(), std::invalid_argument) << what;
  // A refused call must leave nothing behind in the queue.
  EXPECT_TRUE(gestures.Idle());
}

TEST(OrientationNames, RoundTripAndRefuseOtherText) {
  for (auto o :
       {engine::DeviceOrientation::Unknown, engine::DeviceOrientation::Portrait,
        engine::DeviceOrientation::PortraitUpsideDown, engine::DeviceOrientation::LandscapeLeft,
        engine::DeviceOrientation::LandscapeRight, engine::DeviceOrientation::FaceUp,
        engine::DeviceOrientation::FaceDown})
    EXPECT_EQ(engine::OrientationFromName(engine::OrientationName(o)), o);
  EXPECT_EQ(engine::OrientationName(engine::DeviceOrientation::LandscapeLeft), "LandscapeLeft");
  EXPECT_FALSE(engine::OrientationFromName("landscapeleft"));
  EXPECT_FALSE(engine::OrientationFromName(""));
}

// The desktop player's loop: its input goes in before each frame, the gestures inside it.
TEST(GesturesInThePlayer, PlayInTheHeadlessLoopAndShakeAsTheSKeyDoes) {
  engine::Engine engine;
  engine::PlayerOptions options;
  options.headless = true;
  options.frames = 40;
  engine::Player player(engine, options);
  ASSERT_TRUE(player.Open(nullptr));
  auto& input = engine.Module<engine::Input>();
  auto& gestures = engine.Module<GesturePlayer>();
  std::string phases;  // of finger 10, a letter a frame
  std::vector<Vec3> accelerations;
  engine.Phase(engine::FramePhase::Update).Add([&] {
    char c = '-';
    for (const auto& t : input.Touches())
      if (t.fingerId == 10)
        c = t.phase == TouchPhase::Began   ? 'B'
            : t.phase == TouchPhase::Moved ? 'M'
            : t.phase == TouchPhase::Ended ? 'E'
                                           : 'S';
    phases += c;
    accelerations.push_back(input.Acceleration());
  });

  gestures.Fingers({{{100, 100}, {200, 100}}}, 0.1);  // frames 1-8
  gestures.Shake();                                   // frames 9-32, rest at 33
  EXPECT_EQ(player.Run(), 0);
  EXPECT_TRUE(gestures.Idle());
  EXPECT_EQ(phases, "BMMMMMME" + std::string(32, '-'));
  EXPECT_EQ(input.GetMouseButton(0), false);
  // 25 values, frames 9 to 33: the 24 of the shake and the first one at rest.
  const std::vector<Vec3> scripted(accelerations.begin() + 8, accelerations.begin() + 33);

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_s;
  player.HandleEvent(key);
  for (int i = 0; i < 30; ++i) player.Frame(1.f / 60);
  // Run recorded 40 frames, so the key's shake starts at index 40; the 25 values must equal the
  // scripted ones exactly.
  const std::vector<Vec3> desktop(accelerations.begin() + 40, accelerations.begin() + 65);
  EXPECT_EQ(desktop, scripted);
  EXPECT_EQ(scripted.back(), GesturePlayer::kRest);
  EXPECT_EQ(accelerations.back(), GesturePlayer::kRest);
}

}  // namespace
