// The toolkit demo levels, each played through the level screen with scripted input: a first
// attempt that must not win, then the move that does.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/input/gesture_player.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "game/levelkit/game_level.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/shell/level_lists.h"
#include "game/shell/sprite_atlas_resolver.h"
#include "game/text/localization.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

using engine::Vec2;

// Runs levels through the real GameScreen instead of calling mechanics, so a win counts only once
// the screen has accepted it. Each test calls Place first, which sets screen_; the world's node
// owns that screen.
class ToolkitLevelsTest : public gametest::GameFixture {
 protected:
  void Place(const std::string& level) {
    gametest::InstallFakeFirebase();
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    Game::LevelsNames = std::vector<std::string>{"", level};
    // Must hold a value before ParseDependencies writes through it below.
    Game::LevelsDependencies = BundleDependencies{};
    std::ifstream deps(std::string(OSTREL_CONTENT_DIR) + "/levels/dependencies.txt");
    std::stringstream text;
    text << deps.rdbuf();
    ParseDependencies(text.str(), *Game::LevelsDependencies);
    Game::Load();
    engine::World& w = Engine().GetWorld();
    w.CreateNode("Resolver").Add<SpriteAtlasResolver>();
    engine::Node& canvas = w.CreateNode("Canvas");
    engine::EnsureRect(canvas);
    canvas.Add<engine::Canvas>();
    engine::Node& view = w.CreateNode("LevelView", &canvas);
    // Anchors from 0 to 1 with a zero size delta stretch the view over its parent; the container
    // gets the same, so the level fills the canvas.
    engine::EnsureRect(view).SetAnchors({0, 0}, {1, 1});
    engine::RectOf(view)->SetSizeDelta({0, 0});
    engine::Node& container = w.CreateNode("Container", &view);
    engine::EnsureRect(container).SetAnchors({0, 0}, {1, 1});
    engine::RectOf(container)->SetSizeDelta({0, 0});
    screen_ = &view.Add<GameScreen>();
    // Set before LoadCurrentLevel, and the step in between lets the new nodes start.
    screen_->LevelContainer = &container;
    Engine().Step();
    screen_->LoadCurrentLevel();
    ASSERT_NE(screen_->mGameLevel(), nullptr);
    Engine().StepFrames(2);
  }
  engine::GesturePlayer& Gestures() { return Engine().Module<engine::GesturePlayer>(); }
  Vec2 CentreOf(const char* name) {
    engine::Node* n = screen_->mGameLevel()->GetNode().Find(name);
    EXPECT_NE(n, nullptr) << name;
    return n ? engine::ScreenCenterOf(*n) : Vec2{};
  }
  // Plays what is queued, then `seconds` more; true when the screen accepted a win by then.
  bool Play(double seconds) {
    // Waits at most 1800 frames, 30 s at 60 frames per second, for the queued gestures.
    Engine().RunUntil([&] { return Gestures().Idle(); }, 60 * 30);
    Engine().StepFrames(static_cast<int>(std::lround(seconds * 60)));
    return screen_->LevelFinished();
  }
  void Twist(Vec2 centre, float fromDegrees, float degrees, float radius, double seconds) {
    std::vector<Vec2> a, b;
    // 37 points keep both fingers on the circle; the end points alone would not describe an arc. A
    // radius of 150 holds them 300 apart.
    for (int i = 0; i <= 36; ++i) {
      const float angle = (fromDegrees + degrees * static_cast<float>(i) / 36) * engine::kDeg2Rad;
      const Vec2 offset{std::cos(angle) * radius, std::sin(angle) * radius};
      a.push_back(centre - offset);
      b.push_back(centre + offset);
    }
    Gestures().Fingers({a, b}, seconds);
  }
  // from and to are distances between the fingers: 400 puts them 200 to each side of the centre.
  void Pinch(Vec2 centre, float from, float to, double seconds) {
    Gestures().Fingers({{centre - Vec2{from / 2, 0}, centre - Vec2{to / 2, 0}}, {centre + Vec2{from / 2, 0}, centre + Vec2{to / 2, 0}}},
                       seconds);
  }

  GameScreen* screen_ = nullptr;
};

TEST_F(ToolkitLevelsTest, Orientation) {
  Place("toolkit_orientation");
  // The side that must not win comes first, because a win would end the attempt.
  Gestures().Orientation(engine::DeviceOrientation::LandscapeRight);
  EXPECT_FALSE(Play(1));
  Gestures().Orientation(engine::DeviceOrientation::LandscapeLeft);
  EXPECT_TRUE(Play(0.2));
}

TEST_F(ToolkitLevelsTest, Microphone) {
  Place("toolkit_microphone");
  // Three quiet seconds outlast the first measurement at 2.4 s and so set the baseline; four loud
  // ones cover a whole lap. The gestures take up the time themselves, so Play adds none.
  Gestures().MicrophoneLevel(engine::GesturePlayer::kQuietLevel, 3);
  EXPECT_FALSE(Play(0));
  Gestures().MicrophoneLevel(engine::GesturePlayer::kLoudLevel, 4);
  EXPECT_TRUE(Play(0));
}

TEST_F(ToolkitLevelsTest, Rotate) {
  Place("toolkit_rotate");
  const Vec2 star = CentreOf("Star");
  Twist(star, 0, 60, 150, 0.5);
  EXPECT_FALSE(Play(1));
  // Continues where the first twist ended: 60 + 120 makes 180. The full second afterwards leaves
  // time for the final turn, which has to finish before the completion is raised.
  Twist(star, 60, 120, 150, 1);
  EXPECT_TRUE(Play(1));
}

TEST_F(ToolkitLevelsTest, Shake) {
  Place("toolkit_shake");
  // This vector is about 1 g long and only about 0.76 away from rest at (0, -1, 0), so tilting
  // alone stays well under a 2 g jolt.
  Gestures().Tilt({0.7f, -0.7f, 0}, 0.5);
  EXPECT_FALSE(Play(1));
  Gestures().Shake(0.4);
  EXPECT_TRUE(Play(0.2));
}

TEST_F(ToolkitLevelsTest, Swipe) {
  Place("toolkit_swipe");
  // A swipe of 300 is too short for this level; the one of 800 below is long enough.
  Gestures().Fingers({{{540, 960}, {840, 960}}}, 0.2);
  EXPECT_FALSE(Play(1));
  Gestures().Fingers({{{140, 960}, {940, 960}}}, 0.3);
  EXPECT_TRUE(Play(0.2));
}

TEST_F(ToolkitLevelsTest, Zoom) {
  Place("toolkit_zoom");
  const Vec2 star = CentreOf("Star");
  Pinch(star, 400, 300, 0.5);
  EXPECT_FALSE(Play(1));
  // The first pinch leaves 300 / 400 = 0.75, and this one multiplies it by 200 / 300, which gives
  // 0.5.
  Pinch(star, 300, 200, 0.5);
  EXPECT_TRUE(Play(0.2));
}

}  // namespace
