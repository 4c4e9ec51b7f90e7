/*
 * Plays scripted input into single mechanics and checks when they complete, what they do to their
 * target and what a reset undoes. Make starts a mechanics on its own node and counts its
 * completions, TwoFingers feeds pinches and twists frame by frame, and ShowPopup covers the screen
 * to check that gestures are then ignored. Input is set first and the engine stepped afterwards,
 * so results are read once the mechanics has seen the change. The last test builds a whole level
 * from a JSON template and drives it with a drag.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/instantiate.h"
#include "engine/content/object_tree.h"
#include "engine/core/log.h"
#include "engine/core/scheduler.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/device_orientation_mechanics.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/microphone_mechanics.h"
#include "game/levelkit/rotate_mechanics.h"
#include "game/levelkit/shake_detection_mechanics.h"
#include "game/levelkit/swipe_mechanics.h"
#include "game/levelkit/zoom_mechanics.h"
#include "game/shell/game_screen.h"
#include "tests/game/support/game_test_support.h"

namespace {

using engine::DeviceOrientation;
using engine::Vec2;

class MechanicsTest : public gametest::GameFixture {
 protected:
  engine::Input& In() { return Engine().Module<engine::Input>(); }

  // A mechanics on a fresh node, started; counts its completions.
  template <class M>
  M& Make(const std::function<void(M&)>& setup = nullptr) {
    // The node stays inactive until setup has run and the counter is attached, so the mechanics
    // starts with its final fields and no completion is missed.
    engine::Node& node = Engine().GetWorld().CreateNode("Mechanics");
    node.SetActive(false);
    M& m = node.template Add<M>();
    if (setup) setup(m);
    m.Completed.Add([this](GameMechanics*) { ++completions_; });
    node.SetActive(true);
    Engine().Step();
    return m;
  }
  engine::UiRect& Picture(engine::Vec3 scale = {1, 1, 1}) {
    engine::Node& n = Engine().GetWorld().CreateNode("Picture");
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetSizeDelta({400, 400});
    r.SetLocalScale(scale);
    return r;
  }
  // Two fingers down at `from` distances/angles, then one move per frame through the given
  // (distance, degrees) pairs about `centre`, then up.
  void TwoFingers(Vec2 centre, std::vector<std::pair<float, float>> path, bool release = true) {
    // The fingers sit opposite each other, half the distance from the centre: for centre (540,
    // 960), distance 500 and 0 degrees they are at x 290 and x 790. The sign of side picks the
    // finger.
    auto at = [&](float d, float deg, float side) {
      const float a = deg * engine::kDeg2Rad;
      return centre + Vec2{std::cos(a), std::sin(a)} * (side * d / 2);
    };
    // The first path entry is where the fingers land, so path must not be empty. Only later
    // entries produce moves.
    In().FingerDown(10, at(path[0].first, path[0].second, -1));
    In().FingerDown(11, at(path[0].first, path[0].second, 1));
    Engine().Step();
    for (std::size_t i = 1; i < path.size(); ++i) {
      In().FingerMove(10, at(path[i].first, path[i].second, -1));
      In().FingerMove(11, at(path[i].first, path[i].second, 1));
      Engine().Step();
    }
    // Leaving the fingers down lets a test look at the target before the release triggers
    // anything.
    if (!release) return;
    In().FingerUp(10);
    In().FingerUp(11);
    Engine().StepFrames(2);
  }
  static float AngleZ(const engine::Transform& t) {
    // fmod keeps the sign of its input, so negative angles are shifted into 0 to 360: -90 becomes
    // 270.
    float z = std::fmod(t.LocalEulerAngles().z, 360.0f);
    return z < 0 ? z + 360.0f : z;
  }
  // The checks make sure that a popup really is visible, otherwise a test of ignored gestures
  // could pass or fail for the wrong reason.
  void ShowPopup() {
    engine::Node& t = Engine().GetWorld().CreateDetached("Cover");
    t.Add<engine::Popup>();
    Engine().Module<engine::Ui>().RegisterPopup("Cover", t);
    ASSERT_TRUE(Engine().Module<engine::Ui>().ShowPopup("Cover"));
    Engine().Step();
    ASSERT_TRUE(Engine().Module<engine::Ui>().AnyPopupVisible());
  }

  // Shared by all mechanics made in one test, so loops over several cases set it back to 0.
  int completions_ = 0;
};

TEST_F(MechanicsTest, OrientationExpectsTheSideTheDeviceIsNotOn) {
  // The mechanics rewrites its expected orientation at the start. Landscape becomes LandscapeRight
  // if the device is on LandscapeLeft, and LandscapeLeft in the portrait case. Portrait flips to
  // the upside-down side only when the device is already upright, and FaceUp stays as set.
  struct Case {
    DeviceOrientation expected, deviceAtStart, becomes;
  };
  for (const Case c : {Case{DeviceOrientation::LandscapeLeft, DeviceOrientation::LandscapeLeft, DeviceOrientation::LandscapeRight},
                       Case{DeviceOrientation::LandscapeRight, DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft},
                       Case{DeviceOrientation::Portrait, DeviceOrientation::Portrait, DeviceOrientation::PortraitUpsideDown},
                       Case{DeviceOrientation::Portrait, DeviceOrientation::PortraitUpsideDown, DeviceOrientation::Portrait},
                       Case{DeviceOrientation::FaceUp, DeviceOrientation::Portrait, DeviceOrientation::FaceUp}}) {
    // The device must be turned before Make, because the mechanics picks its expected side when it
    // starts.
    In().SetOrientation(c.deviceAtStart);
    Engine().Step();
    auto& m = Make<DeviceOrientationMechanics>([&](auto& o) { o.ExpectedOrientation = c.expected; });
    EXPECT_EQ(m.ExpectedOrientation, c.becomes) << static_cast<int>(c.expected) << " from " << static_cast<int>(c.deviceAtStart);
  }
}

TEST_F(MechanicsTest, OrientationCompletesOnlyInTheFixedOrientation) {
  In().SetOrientation(DeviceOrientation::LandscapeLeft);
  Engine().Step();
  // The device already lies on LandscapeLeft, so the mechanics now waits for LandscapeRight. The
  // loop below therefore includes the configured orientation among those that must not complete
  // it.
  auto& m = Make<DeviceOrientationMechanics>([](auto& o) { o.ExpectedOrientation = DeviceOrientation::LandscapeLeft; });
  for (DeviceOrientation o : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft, DeviceOrientation::FaceUp}) {
    In().SetOrientation(o);
    Engine().StepFrames(2);
    EXPECT_FALSE(m.IsDone());
  }
  In().SetOrientation(DeviceOrientation::LandscapeRight);
  Engine().Step();
  EXPECT_TRUE(m.IsDone());
  // Staying in the right orientation must not raise the completion again.
  Engine().StepFrames(3);
  EXPECT_EQ(completions_, 1);
}

TEST_F(MechanicsTest, ShakeCompletesOnAJoltOfTwoG) {
  engine::LogCapture log;
  auto& rest = Make<ShakeDetectionMechanics>();
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info,
                           "[GameLevelShakeDetection] Start lowPassValue:(0.00, -1.00, 0.00) shakeDetectionThreshold = 4"));
  Engine().StepFrames(120);
  EXPECT_FALSE(rest.IsDone());
  // Removed before the jolts below, which would otherwise complete this one as well and disturb
  // the count.
  Engine().GetWorld().Destroy(rest.GetNode());
  Engine().Step();

  // The filtered value moves 1/60 of the way first: exactly 2 g would leave 2 x 59/60.
  for (const auto& [jolt, completes] : {std::pair(2.1f, true), std::pair(1.9f, false), std::pair(2.0f, false)}) {
    completions_ = 0;
    // Back to rest before the next mechanics starts, so its filtered value begins at (0, -1, 0)
    // and the jolt on x is the whole difference.
    In().SetAcceleration({0, -1, 0});
    Engine().Step();
    auto& m = Make<ShakeDetectionMechanics>();
    // The threshold of 4 is 2 g squared. A jolt of 2.1 leaves 2.1 x 59/60 = 2.065, squared about
    // 4.26, and completes; 2.0 leaves 1.967, squared about 3.87, and does not.
    In().SetAcceleration({jolt, -1, 0});
    Engine().Step();
    EXPECT_EQ(m.IsDone(), completes) << jolt;
    EXPECT_EQ(completions_, completes ? 1 : 0) << jolt;
    Engine().GetWorld().Destroy(m.GetNode());
    Engine().Step();
  }
}

TEST_F(MechanicsTest, ZoomCompletesWithinTheToleranceOfTheTargetAndClamps) {
  struct Case {
    float releasedAt;  // distance / start distance
    bool completes;
    float scale;  // the target's x scale after the pinch
  };
  // The first two cases lie just inside and just outside the tolerance. The last two go past the
  // limits: 0.2 is held at 0.5, which completes, and 1.6 is held at 1.
  for (const Case c : {Case{0.54f, true, 0.54f}, Case{0.56f, false, 0.56f}, Case{0.2f, true, 0.5f}, Case{1.6f, false, 1.0f}}) {
    completions_ = 0;
    engine::UiRect& picture = Picture({1, 2, 1});
    auto& m = Make<ZoomMechanics>([&](auto& z) { z.ZoomTarget = &picture; });
    // For 0.54 the fingers go from 500 over 385 to 270 apart, and 270 / 500 gives the scale.
    TwoFingers({540, 960}, {{500, 0}, {500 * (1 + c.releasedAt) / 2, 0}, {500 * c.releasedAt, 0}});
    EXPECT_NEAR(picture.LocalScale().x, c.scale, 1e-5) << c.releasedAt;
    EXPECT_NEAR(picture.LocalScale().y, 2 * c.scale, 1e-5) << "the start proportions stay";
    EXPECT_NEAR(m.mZoomFactor, c.scale, 1e-5);
    EXPECT_EQ(completions_, c.completes ? 1 : 0) << c.releasedAt;
    // Both go before the next case, so that its pinch reaches only the new pair.
    Engine().GetWorld().Destroy(picture.GetNode());
    Engine().GetWorld().Destroy(m.GetNode());
    Engine().Step();
  }
}

TEST_F(MechanicsTest, ZoomResetRestoresTheLatestPinchStartAndPopupsFreezeIt) {
  engine::UiRect& picture = Picture();
  auto& m = Make<ZoomMechanics>([&](auto& z) { z.ZoomTarget = &picture; });
  TwoFingers({540, 960}, {{400, 0}, {320, 0}});  // 0.8: not correct
  EXPECT_NEAR(picture.LocalScale().x, 0.8f, 1e-5);
  // A pinch multiplies the scale it starts from: 0.8 x 350 / 400 = 0.7.
  TwoFingers({540, 960}, {{400, 0}, {350, 0}});  // from 0.8 on: 0.7
  EXPECT_NEAR(picture.LocalScale().x, 0.7f, 1e-5);
  EXPECT_FALSE(m.IsDone());
  m.Reset();
  EXPECT_NEAR(picture.LocalScale().x, 0.8f, 1e-5);  // the second pinch's start, not the template's 1

  ShowPopup();
  // Without the popup this would give 0.8 x 220 / 400 = 0.44, be held at 0.5 and complete.
  TwoFingers({540, 960}, {{400, 0}, {220, 0}});
  EXPECT_NEAR(picture.LocalScale().x, 0.8f, 1e-5);
  EXPECT_FALSE(m.IsDone());
}

TEST_F(MechanicsTest, RotateReleasedNearTheTargetTurnsToItThenCompletes) {
  engine::UiRect& picture = Picture();
  auto& m = Make<RotateMechanics>([&](auto& r) { r.RotationTarget = &picture; });
  // Counter-clockwise in steps of 10 degrees; the first moving frame only takes the positions.
  std::vector<std::pair<float, float>> twist;
  for (int deg = 0; deg <= 110; deg += 10) twist.emplace_back(300.0f, static_cast<float>(deg));
  // Twelve entries make eleven moves, and the first move only sets the reference, so 110 degrees
  // of twist turn the picture by 100. The fingers stay down to read that angle before the release.
  TwoFingers({540, 960}, twist, false);
  EXPECT_NEAR(AngleZ(picture), 100.0f, 1e-3);
  In().FingerUp(10);
  In().FingerUp(11);
  Engine().StepFrames(2);
  // Done is set soon after the release, while the completion event waits for the turn to 180 to
  // finish.
  EXPECT_TRUE(m.IsDone());
  m.Complete();  // while done: nothing more
  // This is 22 frames after the release: the picture is still turning. The next 15 frames bring it
  // to the end.
  Engine().StepFrames(20);
  EXPECT_EQ(completions_, 0) << "raised at the end of the turn only";
  EXPECT_GT(AngleZ(picture), 100.0f);
  Engine().StepFrames(15);
  EXPECT_EQ(completions_, 1);
  EXPECT_NEAR(AngleZ(picture), 180.0f, 1e-3);
  // Enough time for a second turn, had the extra Complete call above started one.
  Engine().StepFrames(40);
  EXPECT_EQ(completions_, 1);

  m.Reset();
  EXPECT_FALSE(m.IsDone());
  EXPECT_NEAR(AngleZ(picture), 180.0f, 1e-3) << "a reset keeps the rotation";
}

TEST_F(MechanicsTest, RotateOutsideTheToleranceOrUnderAPopupDoesNotComplete) {
  engine::UiRect& picture = Picture();
  auto& m = Make<RotateMechanics>([&](auto& r) { r.RotationTarget = &picture; });
  std::vector<std::pair<float, float>> twist;
  // Seventy degrees of twist give 60 of rotation, too far from 180 to be accepted, whereas 100 was
  // near enough.
  for (int deg = 0; deg <= 70; deg += 10) twist.emplace_back(300.0f, static_cast<float>(deg));
  TwoFingers({540, 960}, twist);
  EXPECT_NEAR(AngleZ(picture), 60.0f, 1e-3);
  // Longer than the 37 frames within which the accepted twist finished its turn.
  Engine().StepFrames(40);
  EXPECT_FALSE(m.IsDone());

  ShowPopup();
  std::vector<std::pair<float, float>> more;
  // Uncovered, this twist would add 90 degrees and end at 150, close enough to complete.
  for (int deg = 0; deg <= 100; deg += 10) more.emplace_back(300.0f, static_cast<float>(deg));
  TwoFingers({540, 960}, more);
  EXPECT_NEAR(AngleZ(picture), 60.0f, 1e-3);
  EXPECT_FALSE(m.IsDone());
}

TEST_F(MechanicsTest, MicrophoneTakesTheQuietestLapAsBaselineAndCompletesWhenLouder) {
  auto& mic = Engine().Module<engine::Device>().Mic();
  mic.SetLevel(0.02f);
  engine::LogCapture log;
  auto& m = Make<MicrophoneMechanics>();
  EXPECT_EQ(m.mFrequency, 16000);  // the lowest frequency of the default microphone
  // 38400 samples at 16000 per second are 2.4 s, which is 80 % of a 3 s lap.
  EXPECT_EQ(m.mTargetPosition, 38400);
  EXPECT_TRUE(mic.IsRecording(mic.Devices()[0]));
  Engine().StepFrames(150);  // 2.5 s: one lap measured at 80 %
  EXPECT_FLOAT_EQ(m.mMinLoudness, 0.02f);
  // The baseline starts at 1, so the first measurement cannot be ten times louder and only lowers
  // it to 0.02.
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "[MicrophoneMechanics] loudness = 0.02   mMinLoudness=1   LoudnessCoeff=10"));
  EXPECT_FALSE(m.IsDone());

  mic.SetLevel(0.19f);  // not ten times the baseline
  // 180 frames are 3 s, a full lap, so one measurement falls within the wait. The limit is 10 x
  // 0.02 = 0.2: 0.19 stays below it and, being louder than the baseline, leaves that alone.
  Engine().StepFrames(180);
  EXPECT_FALSE(m.IsDone());
  EXPECT_FLOAT_EQ(m.mMinLoudness, 0.02f);

  mic.SetLevel(0.25f);
  Engine().StepFrames(180);
  EXPECT_TRUE(m.IsDone());
  EXPECT_EQ(completions_, 1);
  EXPECT_FALSE(mic.IsRecording(mic.Devices()[0])) << "completion ends the recording";
  EXPECT_EQ(Engine().GetScheduler().RoutineCount(m), 0u);
  m.Reset();
  // More than a whole lap, so a restarted recording would have had time to measure again.
  Engine().StepFrames(200);
  EXPECT_FALSE(mic.IsRecording(mic.Devices()[0])) << "a reset does not restart it";
  EXPECT_FALSE(m.IsDone());
}

TEST_F(MechanicsTest, MicrophoneDestroyedEndsTheRecording) {
  auto& mic = Engine().Module<engine::Device>().Mic();
  auto& m = Make<MicrophoneMechanics>();
  ASSERT_TRUE(mic.IsRecording(mic.Devices()[0]));
  // Destroyed while still recording, without completing first, so the cleanup cannot lean on the
  // completion.
  Engine().GetWorld().Destroy(m.GetNode());
  Engine().Step();
  EXPECT_FALSE(mic.IsRecording(mic.Devices()[0]));
}

TEST_F(MechanicsTest, WithoutAMicrophoneTheScreenAcceptsAWinAfterOneRealSecond) {
  GameScreen& screen = Engine().GetWorld().CreateNode("LevelView").Add<GameScreen>();
  Engine().Step();
  // The devices are taken away before Make, since the mechanics looks for a microphone when it
  // starts. The screen already exists by then to receive the win.
  Engine().Module<engine::Device>().Mic().SetDevices({});
  Engine().GetClock().SetTimeScale(0);  // real time goes on
  engine::LogCapture log;
  auto& m = Make<MicrophoneMechanics>();
  // 55 frames stay just short of 60, one second, and the ten after them pass it.
  Engine().StepFrames(55);
  EXPECT_FALSE(screen.LevelFinished());
  Engine().StepFrames(10);
  EXPECT_TRUE(screen.LevelFinished());
  EXPECT_FALSE(m.IsDone()) << "the win goes past the mechanics";
  EXPECT_EQ(log.Count("[GameScreen] - FinishLevel"), 1u);
}

// A level template: a swipe detector bound to the swipe mechanics with the swipe as argument,
// and a zoom mechanics with its template fields, both in GameLevel.Mechanics.
engine::ContentJson SwipeLevel() {
  // A $ref names an object or component by its id, so the lists and targets here become pointers
  // once the tree is built. ZoomTarget refers to the node that carries the mechanics itself.
  return engine::ContentJson::parse(R"({"root": 1, "objects": [
    {"id": 1, "name": "Level", "rect": {"sizeDelta": [1080, 1920]}, "components": [
      {"id": 10, "type": "GameLevel", "fields": {"Mechanics": [{"$ref": 20}, {"$ref": 30}], "WinOnAllMechanicsComplete": true}},
      {"id": 11, "type": "SwipeDetector", "fields": {
        "onSwipe": [{"target": {"$ref": 20}, "method": "OnSwipe", "dynamic": true}]}}]},
    {"id": 2, "name": "Swipe", "parent": 1, "components": [
      {"id": 20, "type": "SwipeMechanics", "fields": {"SwipeDistance": 100}}]},
    {"id": 3, "name": "Zoom", "parent": 1, "rect": {}, "components": [
      {"id": 30, "type": "ZoomMechanics", "fields": {"ZoomTarget": {"$ref": 3}, "MinZoom": 0.25, "MaxZoom": 2,
                                                      "TargetZoom": 1.5, "Tolerance": 5}}]}]})");
}

TEST_F(MechanicsTest, TemplateBindsTheSwipeDetectorToTheSwipeMechanics) {
  // SwipeDistance is 100 and must be exceeded: a drag of exactly 100 does not complete.
  for (const auto& [length, completes] : {std::pair(101.0f, true), std::pair(100.0f, false)}) {
    std::string error;
    auto tree = engine::ParseObjectTree(SwipeLevel(), true, &error);
    ASSERT_TRUE(tree) << error;
    auto tops = engine::BuildObjectTree(Engine().GetWorld(), *tree, nullptr, {}, &error);
    ASSERT_TRUE(tops) << error;
    engine::Node* root = tops->front();
    Engine().Step();
    auto* level = root->Get<GameLevel>();
    auto* swipe = level->FindMechanics<SwipeMechanics>();
    auto* zoom = level->FindMechanics<ZoomMechanics>();
    ASSERT_TRUE(swipe && zoom);
    EXPECT_EQ(zoom->ZoomTarget.Get(), engine::RectOf(*root->Find("Zoom")));
    // 1.5 lies above the upper limit of 1 seen with default fields, so it can only come from the
    // template.
    EXPECT_EQ(zoom->TargetZoom, 1.5f);
    EXPECT_EQ(zoom->Tolerance, 5.0f);

    engine::Drag(Engine(), {300, 800}, {300 + length, 800}, 6);
    EXPECT_EQ(swipe->IsDone(), completes) << length;
    // Each pass builds its own level, and the old one must be gone before the next drag.
    Engine().GetWorld().Destroy(*root);
    Engine().Step();
  }
}

}  // namespace
