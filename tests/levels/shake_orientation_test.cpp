// The levels played by moving the phone: the shake filter and its threshold, the convict's shake
// and miss, the thermometer's pace, the candles' tilt rules, the bottle's and the puppy's stages,
// and the upside-down turn. Everything runs on the virtual clock at 60 fps.
#include "levels/shake_orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/swipe_mechanics.h"
#include "game/levelkit/zoom_mechanics.h"
#include "game/meta/prefs.h"
#include "game/shell/platform_access.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using engine::DeviceOrientation;
using Names = std::vector<std::string>;

// Counts the detections and the frames they came in.
class ShakeProbeLevel : public GameLevelShakeDetection {
 public:
  // Detecting has no other effect here, so the probe neither wins nor fails and the count can be
  // read frame by frame.
  int detections = 0;
  void OnShakeDetected() override { ++detections; }
};

}  // namespace

// The bundle below names its component by this type's name, so the probe has to be registered
// before PlaceInline can build it.
ENGINE_REGISTER_TYPE(ShakeProbeLevel, GameLevelShakeDetection) {}

namespace {

// The component sets no fields, so the filter factor and the threshold checked below are the
// class's defaults.
constexpr const char* kShakeProbe = R"({"format": "bundle/1", "assets": {
  "assets/levels/probe.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "probe", "components": [{"id": 10, "type": "ShakeProbeLevel"}]}]}}})";

// A thermometer that a long shake cannot bring down to its correct value.
constexpr const char* kLongThermometer = R"({"format": "bundle/1", "assets": {
  "assets/levels/probe.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "probe", "components": [{"id": 10, "type": "GameLevelThermometerShake", "fields": {
      "ThermometerSlider": {"$ref": 20}, "ThermometerStartValue": 100, "ThermometerCorrectValue": 0, "ThermometerShakeDelta": 10}}]},
    {"id": 2, "name": "Slider", "parent": 1, "rect": {"sizeDelta": [60, 600]},
     "components": [{"id": 20, "type": "Slider", "fields": {"minValue": 0, "maxValue": 100, "interactable": false}}]}]}}})";

// One candle only, with the match already on its wick.
constexpr const char* kOneCandle = R"({"format": "bundle/1", "assets": {
  "assets/levels/one_candle.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "one_candle", "components": [{"id": 10, "type": "GameLevelCakeCandles", "fields": {
      "Match": {"$ref": 30}, "MatchFlame": {"$ref": 4}, "CandleFlames": [{"$ref": 2}]}}]},
    {"id": 2, "name": "Flame", "parent": 1, "active": false, "rect": {"sizeDelta": [60, 90]}, "components": [{"type": "Image"}]},
    {"id": 3, "name": "Match", "parent": 1, "rect": {"anchoredPosition": [0, -180], "sizeDelta": [40, 300]},
     "components": [{"type": "Image"}, {"id": 30, "type": "DraggableItem", "fields": {"StartPosition": [0, -180]}}]},
    {"id": 4, "name": "MatchFlame", "parent": 3, "rect": {"anchoredPosition": [0, 180], "sizeDelta": [60, 90]}, "components": [{"type": "Image", "fields": {"raycastTarget": false}}]}]}}})";

// An upside-down level that also needs a shake.
constexpr const char* kUpsideDownWithShake = R"({"format": "bundle/1", "assets": {
  "assets/levels/probe.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "probe", "components": [{"id": 10, "type": "GameLevelUpsideDown", "fields": {"Mechanics": [{"$ref": 20}]}}]},
    {"id": 2, "name": "Mechanics", "parent": 1, "components": [{"id": 20, "type": "ShakeDetectionMechanics"}]}]}}})";

// Shared helpers for placing a level, turning or shaking the phone and reading the nodes. Time
// advances only as far as a helper runs it, so each expectation describes an exact moment of the
// virtual clock.
class ShakeOrientationTest : public leveltest::LevelFixture {
 protected:
  engine::Input& Input() { return Engine().Module<engine::Input>(); }
  // At 60 fps n frames last n / 60 s, so Frames(150) runs 2.5 s.
  void Frames(int n) { Seconds(n / 60.0); }
  // The frame after the change lets the level see the new orientation; waits that follow a Turn
  // therefore start one frame late.
  void Turn(DeviceOrientation o) {
    Input().SetOrientation(o);
    Frames(1);
  }
  // Play runs the queued gesture to its end, so the shake's 0.4 s have already passed when this
  // returns. A test that must look on during the shake queues the gesture itself.
  void Shake(double seconds = 0.4) {
    Gestures().Shake(seconds);
    Play();
  }
  // The device's count keeps running from level to level, so tests compare it with a value taken
  // beforehand.
  int Vibrations() { return Engine().Module<engine::Device>().VibrationCount(); }
  // A node by its path under the level's root, inactive ones too.
  engine::Node* Node(const std::string& path) { return Root().Find(path); }
  // Each comparison adds 0 or 1, so outcomes other than a win leave the count unchanged.
  int Wins() const {
    int n = 0;
    for (const std::string& o : OutcomeNames()) n += o == "win";
    return n;
  }
  // Reads the node's own flag. A path that finds nothing also gives false, so a false result alone
  // does not prove that the node exists.
  bool Shown(const std::string& path) {
    engine::Node* n = Node(path);
    return n && n->ActiveSelf();
  }
  // The path must exist, since the node is used without a check.
  engine::Vec3 WorldPosition(const std::string& path) { return Node(path)->GetTransform().Position(); }
  // Drags the match so that its flame lands on the wick of that candle.
  void MatchTo(const std::string& candle) {
    // The flame is a child of the match and moves along with it, so dragging the match by the gap
    // between flame and wick closes that gap.
    const engine::Vec3 by = WorldPosition(candle + "/Flame") - WorldPosition("Match/MatchFlame");
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on and fails at
    // its next expectation.
    ASSERT_TRUE(Drag("Match", {by.x, by.y}, 0.6));
  }
};

// ---- the shake filter -------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, AShakeFiresFromTheDeviationAfterTheFilterMovedAlsoWhileInputIsClosed) {
  struct Case {
    float jolt;      // g away from rest along x
    int inTheFrame;  // detections in the frame the jolt arrives
  };
  // The filter takes 1/60 of the jolt first, so 59/60 of it is left as deviation, and its square
  // is held against 4. A jolt of 2.0 leaves 1.967, squared 3.87, and stays silent; 2.1 leaves
  // 2.065, squared 4.26, and fires. Measured before the filter moved, 2.0 would land exactly on
  // the threshold.
  for (const Case c : {Case{1.9f, 0}, Case{2.0f, 0}, Case{2.1f, 1}}) {
    SCOPED_TRACE(c.jolt);
    engine::LogCapture log;
    auto* level = dynamic_cast<ShakeProbeLevel*>(PlaceInline(kShakeProbe));
    ASSERT_NE(level, nullptr);
    // The filter starts at the rest vector, gravity along -y, so a phone lying still has no
    // deviation to report.
    EXPECT_TRUE(log.Contains("[GameLevelShakeDetection] Start lowPassValue:(0.00, -1.00, 0.00) shakeDetectionThreshold = 4"));
    EXPECT_FLOAT_EQ(level->lowPassFilterFactor, 1.0f / 60.0f);
    Seconds(1);
    EXPECT_EQ(level->detections, 0) << "at rest";
    // The gate is still closed when the jolt comes, so the detection below also shows that the
    // filter runs without it.
    ASSERT_FALSE(level->LevelActive) << "the shake base start opens no gate";
    // The y part stays at its rest value, which makes the deviation depend on the jolt alone.
    Input().SetAcceleration({c.jolt, -1, 0});
    // Exactly one frame: with the jolt held, the filter would creep towards it and the deviation
    // would shrink from frame to frame.
    Frames(1);
    EXPECT_EQ(level->detections, c.inTheFrame);
    // Back to rest before the next case, which expects a resting start value and a silent first
    // second.
    Input().SetAcceleration({0, -1, 0});
    Seconds(1);
  }
}

// ---- the convict ------------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, ConvictOneShakeGivesOneWinTwoSecondsLaterVibratingOnlyWhenEnabled) {
  // The preference is written before the level is placed, first on and then off, and both passes
  // must win alike.
  for (int setting : {1, 0}) {
    SCOPED_TRACE(setting);
    GamePrefs().SetInt(Prefs::VIBRATION_ENABLED, setting);
    ASSERT_NE(PlaceListed("shake_convict"), nullptr);
    const int before = Vibrations();
    // Taken before the gesture, so the time measured at the end includes the moment it took to
    // detect the shake and cannot come out too short.
    const double shakeAt = Engine().GetClock().UnscaledTime();
    Shake();
    // With the 0.4 s of the shake itself this is about 1.9 s after shakeAt, just short of the 2 s
    // that the win has to wait.
    Seconds(1.5);
    EXPECT_EQ(Wins(), 0) << "the gallows shake for 2 s first";
    // Comparing the two bools checks both directions: the count must rise with the setting on and
    // must stay with it off.
    EXPECT_EQ(setting == 1, Vibrations() > before);
    Seconds(1.5);
    // Fatal on purpose, because the next line reads the last outcome and needs one to be there.
    // The exact list also rules out a second win.
    ASSERT_EQ(Results(), Names{"win"});
    EXPECT_GE(Outcomes().back().time - shakeAt, 2.0);
  }
}

TEST_F(ShakeOrientationTest, ConvictBackgroundTapShowsTheMissAtThePointerAndNeverFails) {
  ASSERT_NE(PlaceListed("shake_convict"), nullptr);
  // Hidden at the start, so the sign seen later is the work of the tap.
  EXPECT_FALSE(Shown("MisclickSign"));
  const int before = Vibrations();
  Gestures().Tap({200, 300});
  Play();
  Frames(2);
  ASSERT_TRUE(Shown("MisclickSign"));
  // The tap's screen point and the sign's world position can be compared directly, as both use the
  // same coordinates here.
  const engine::Vec3 at = WorldPosition("MisclickSign");
  EXPECT_NEAR(at.x, 200, 0.5);
  EXPECT_NEAR(at.y, 300, 0.5);
  EXPECT_EQ(Vibrations() - before, 1);
  // A miss that failed the level late would show up within this second.
  Seconds(1);
  EXPECT_TRUE(Results().empty());
}

// ---- the thermometer --------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, ThermometerLongShakeStepsAtMostOncePerHalfSecond) {
  // Ten steps of 10 would be needed from 100 to 0, more than a 2 s shake can give, so no win cuts
  // the measurement short.
  ASSERT_NE(PlaceInline(kLongThermometer), nullptr);
  auto* slider = Find("Slider")->Get<engine::Slider>();
  ASSERT_EQ(slider->Value(), 100);
  // Queued without Play, so the loop below drives the gesture and sees the slider after each
  // frame.
  Gestures().Shake(2);
  std::vector<double> steps;
  float last = slider->Value();
  // 150 frames are 2.5 s: the whole shake and half a second more for a late step.
  for (int frame = 0; frame < 150; ++frame) {
    Frames(1);
    if (slider->Value() != last) {
      EXPECT_FLOAT_EQ(last - slider->Value(), 10);
      steps.push_back(frame / 60.0);
      last = slider->Value();
    }
  }
  // Steps half a second apart fit into 2 s at 0, 0.5, 1, 1.5 and 2 s, which makes five at most; a
  // late first step leaves four.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_LE(steps.size(), 5u);
  // The small allowance covers rounding in the division by 60, not a shorter pause.
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i] - steps[i - 1], 0.5 - 1e-6) << i;
  EXPECT_TRUE(Results().empty());
}

TEST_F(ShakeOrientationTest, ThermometerWinsWhenTheValueReachesTheCorrectOne) {
  ASSERT_NE(PlaceListed("shake_thermometer"), nullptr);
  auto* slider = Find("Thermometer")->Get<engine::Slider>();
  ASSERT_EQ(slider->Value(), 40);
  // Each shake lasts 0.4 s, less than the half-second pause, and so gives one step. The extra 0.3
  // s carries the clock past the pause, so that the next shake counts again.
  for (float expected : {30.f, 20.f}) {
    Shake();
    Seconds(0.3);
    EXPECT_EQ(slider->Value(), expected);
  }
  // At 20 the level is still open; the third step, to 10, is the one that wins.
  EXPECT_EQ(Wins(), 0);
  Shake();
  Seconds(0.3);
  EXPECT_EQ(slider->Value(), 10);
  EXPECT_EQ(Wins(), 1);
}

// ---- the candles ------------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, CandlesTheFlameJumpsByTheTilt) {
  const DeviceOrientation L = DeviceOrientation::LandscapeLeft, R = DeviceOrientation::LandscapeRight;
  struct Case {
    const char* matchOn;
    std::vector<DeviceOrientation> turns;  // each held for 0.6 s
    std::vector<Names> burningAfter;       // after each turn
  };
  // A left tilt carries the fire to the next higher candle and a right tilt to the next lower one.
  // In the first case Candle1 lights Candle2 on the left turn, and the right turn then reaches
  // Candle0.
  const Case cases[] = {
      {"Candle1", {L, R}, {{"Candle1", "Candle2"}, {"Candle0", "Candle1", "Candle2"}}},
      {"Candle1", {R, L}, {{"Candle0", "Candle1"}, {"Candle0", "Candle1", "Candle2"}}},
      // From the right-hand candle a left tilt finds nothing; held right, the flame runs on.
      {"Candle2", {L, R}, {{"Candle2"}, {"Candle0", "Candle1", "Candle2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.matchOn) + (c.turns[0] == L ? " left first" : " right first"));
    ASSERT_NE(PlaceListed("cake_candles"), nullptr);
    MatchTo(c.matchOn);
    Seconds(0.6);  // the match's own pause runs out
    // Having lit the candle, the match goes out, so the flames that appear later come from the
    // tilts.
    EXPECT_FALSE(Shown("Match/MatchFlame"));
    for (std::size_t i = 0; i < c.turns.size(); ++i) {
      // Checked before each turn, so a win may come only after the last one.
      EXPECT_TRUE(Results().empty());
      Turn(c.turns[i]);
      // Longer than the 0.5 s between jumps, so one hold has room for two: held right from
      // Candle2, the flame reaches Candle1 at once and Candle0 half a second later.
      Seconds(0.6);
      Names burning;
      // Collected in index order, which is the order the expected lists must use.
      for (const char* candle : {"Candle0", "Candle1", "Candle2"})
        if (Shown(std::string(candle) + "/Flame")) burning.push_back(candle);
      EXPECT_EQ(burning, c.burningAfter[i]) << "after turn " << i;
    }
    EXPECT_EQ(Results(), Names{"win"});
    Seconds(1.5);  // the level screen finishes the won level before the next placement
  }
}

TEST_F(ShakeOrientationTest, CandlesHeldLandscapeLeftLightsOneCandlePerHalfSecond) {
  ASSERT_NE(PlaceListed("cake_candles"), nullptr);
  MatchTo("Candle0");
  Seconds(0.6);  // the match's own pause runs out
  // The first jump needs no waiting: it happens within the single frame that Turn runs.
  Turn(DeviceOrientation::LandscapeLeft);
  EXPECT_TRUE(Shown("Candle1/Flame"));
  EXPECT_FALSE(Shown("Candle2/Flame"));
  // Together with the frame inside Turn this is about 0.47 s, still inside the pause.
  Seconds(0.45);
  EXPECT_FALSE(Shown("Candle2/Flame")) << "the next jump waits 0.5 s";
  EXPECT_TRUE(Results().empty());
  // Now about 0.57 s after the turn, so the second jump has happened and, with the last candle
  // burning, the level is won.
  Seconds(0.1);
  EXPECT_TRUE(Shown("Candle2/Flame"));
  EXPECT_EQ(Results(), Names{"win"});
}

TEST_F(ShakeOrientationTest, CandlesFlamesTurnWithThePhone) {
  ASSERT_NE(PlaceListed("cake_candles"), nullptr);
  MatchTo("Candle1");
  Seconds(0.6);
  // The flames turn by the angle that belongs to the orientation, and Portrait brings them back to
  // 0.
  for (auto [o, z] : {std::pair{DeviceOrientation::LandscapeLeft, -90.f}, {DeviceOrientation::Portrait, 0.f},
                      {DeviceOrientation::LandscapeRight, 90.f}}) {
    SCOPED_TRACE(static_cast<int>(o));
    Turn(o);
    Seconds(0.6);
    // Flames that do not burn are checked too: after the left turn the fire has gone from Candle1
    // to Candle2, yet Candle0's hidden flame must have turned as well.
    for (const char* flame : {"Candle0/Flame", "Candle1/Flame", "Candle2/Flame"}) {
      const float angle = Node(flame)->GetTransform().LocalEulerAngles().z;
      // Angles a full turn apart are equal, so 270 read for an expected -90 gives a remainder of
      // 0.
      EXPECT_NEAR(std::remainder(angle - z, 360.f), 0, 0.01) << flame;
    }
  }
}

TEST_F(ShakeOrientationTest, CandlesTheMatchLightsOnceWithoutTheWinTestAndTooFewCandlesOnlyLog) {
  engine::LogCapture log;
  auto* level = dynamic_cast<GameLevelCakeCandles*>(PlaceInline(kOneCandle));
  ASSERT_NE(level, nullptr);
  // Too few candles are reported once, with the level's name, and the level still starts and runs.
  EXPECT_EQ(log.Count("[GameLevelCakeCandles] one_candle"), 1u);
  // No drag is needed: the match stands at y -180 and its flame 180 above that, which is the
  // wick's own height.
  Seconds(0.2);
  EXPECT_TRUE(Shown("Flame")) << "the match sits on the wick";
  EXPECT_FALSE(Shown("Match/MatchFlame"));
  // With a single candle a tilt has no neighbour to light, so it cannot bring the win test in
  // either.
  Turn(DeviceOrientation::LandscapeLeft);
  Seconds(1);
  EXPECT_TRUE(Results().empty()) << "every flame burns, but the match's candle runs no win test";
  level->ResetLevel();
  // Read before another frame runs, because the match is still on the wick and could light the
  // candle again.
  EXPECT_TRUE(Shown("Match/MatchFlame"));
  EXPECT_FALSE(Shown("Flame"));
}

// ---- the bottle -------------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, BottleStagesSwipeThenZoomThenOrientationAndTheLastWins) {
  GameLevel* level = PlaceListed("mouse_in_bottle");
  ASSERT_NE(level, nullptr);
  auto* swipe = level->FindMechanics<SwipeMechanics>();
  auto* zoom = level->FindMechanics<ZoomMechanics>();
  auto* orientation = level->FindMechanics<DeviceOrientationMechanics>();
  // All three are used without further checks below, so the test stops here if the template lacks
  // one.
  ASSERT_TRUE(swipe && zoom && orientation);
  const engine::Vec3 mouseScale = Find("Mouse")->GetTransform().LocalScale();

  // Out of order: a pinch and a turn before the cap is off do nothing.
  ASSERT_TRUE(Pinch("Mouse", 400, 180));
  Turn(DeviceOrientation::LandscapeLeft);
  Seconds(0.3);
  // Back to upright, so that the next landscape turn is again a change of orientation.
  Turn(DeviceOrientation::Portrait);
  EXPECT_FALSE(zoom->IsDone());
  EXPECT_FALSE(orientation->IsDone());
  // The early pinch must not even resize the picture, let alone finish the zoom.
  EXPECT_EQ(Find("Mouse")->GetTransform().LocalScale().x, mouseScale.x);
  EXPECT_TRUE(Shown("Cap"));

  // One finger going straight up by 500 in 0.15 s, the swipe that takes the cap off.
  Gestures().Fingers({{{540, 1200}, {540, 1700}}}, 0.15);
  Play();
  EXPECT_FALSE(Shown("Cap"));
  // Each stage switches itself off and the next one on, so exactly one of the three is enabled at
  // a time.
  EXPECT_FALSE(swipe->Enabled());
  EXPECT_TRUE(zoom->Enabled());
  EXPECT_FALSE(orientation->Enabled());
  Turn(DeviceOrientation::LandscapeLeft);
  Seconds(0.3);
  Turn(DeviceOrientation::Portrait);
  EXPECT_FALSE(orientation->IsDone()) << "the turn comes after the zoom";

  ASSERT_TRUE(Pinch("Mouse", 400, 180));
  Frames(2);
  EXPECT_TRUE(zoom->IsDone());
  EXPECT_FALSE(zoom->Enabled());
  // The two earlier turns left no trace: the orientation stage starts only now and still waits for
  // its own turn.
  EXPECT_TRUE(orientation->Enabled());
  EXPECT_TRUE(Results().empty());

  Turn(DeviceOrientation::LandscapeLeft);
  Frames(1);
  EXPECT_EQ(Results(), Names{"win"});
}

// ---- upside down ------------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, UpsideDownStartedUpsideDownIsWonByPortrait) {
  // Set before the level is placed, because the level picks the orientation it waits for from the
  // one it starts in.
  Input().SetOrientation(DeviceOrientation::PortraitUpsideDown);
  auto* level = dynamic_cast<GameLevelUpsideDown*>(PlaceListed("upside_down"));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->mExpectedOrientation, DeviceOrientation::Portrait);
  // Staying upside down is not a win here, since the level now waits for Portrait.
  Seconds(0.5);
  EXPECT_TRUE(Results().empty());
  Turn(DeviceOrientation::Portrait);
  Frames(1);
  EXPECT_EQ(Results(), Names{"win"});
}

TEST_F(ShakeOrientationTest, UpsideDownWaitsForEveryMechanics) {
  ASSERT_NE(PlaceInline(kUpsideDownWithShake), nullptr);
  // Started upright, the level waits for the upside-down turn. It comes first here and the shake
  // second, so the win must be held back until both are done.
  Turn(DeviceOrientation::PortraitUpsideDown);
  Seconds(0.5);
  EXPECT_TRUE(Results().empty()) << "the shake is not done";
  Shake();
  Frames(1);
  EXPECT_EQ(Results(), Names{"win"});
}

// ---- the puppy --------------------------------------------------------------------------------

TEST_F(ShakeOrientationTest, PuppyLidThenTurnThenShake) {
  auto* level = dynamic_cast<GameLevelFeedThePuppy*>(PlaceListed("feed_the_puppy"));
  ASSERT_NE(level, nullptr);
  auto* orientation = level->mDeviceOrientationMechanics.Get();
  auto* shake = level->mShakeDetectionMechanics.Get();
  ASSERT_TRUE(orientation && shake);
  engine::Transform& can = Find("Can")->GetTransform();
  engine::Transform& lid = Find("CanCap")->GetTransform();
  auto* button = Find("Can")->Get<engine::Button>();
  // A copy of the start position, which the end positions of both the lid and the can are measured
  // from.
  const engine::Vec3 canStart = can.LocalPosition();

  Turn(DeviceOrientation::LandscapeLeft);
  Seconds(0.5);
  Turn(DeviceOrientation::Portrait);
  EXPECT_FALSE(orientation->Enabled());
  EXPECT_FALSE(orientation->IsDone()) << "the lid is still on";

  ASSERT_TRUE(Tap("CanCap"));
  ASSERT_TRUE(Tap("CanCap"));
  // The orientation stage opens with the taps and does not wait for the lid, which goes on rising
  // for about a second.
  EXPECT_TRUE(orientation->Enabled());
  Seconds(0.5);
  EXPECT_TRUE(Shown("CanCap")) << "still rising";
  Seconds(0.6);
  EXPECT_FALSE(Shown("CanCap"));
  // The lid's height is measured from the can's start, not from its own. It keeps that position
  // after it is hidden.
  EXPECT_NEAR(lid.LocalPosition().y, canStart.y + 600, 0.01);

  Turn(DeviceOrientation::LandscapeLeft);
  Frames(1);
  ASSERT_TRUE(orientation->IsDone());
  // The turn is accepted at once and the can stops being a button while it moves.
  EXPECT_FALSE(button->Enabled());
  Seconds(0.5);
  EXPECT_FALSE(shake->Enabled()) << "the can is still turning";
  // About 1.05 s after the turn was accepted the can has come to rest, and only that switches the
  // shake on.
  Seconds(0.55);
  EXPECT_TRUE(shake->Enabled());
  EXPECT_NEAR(can.LocalPosition().x, canStart.x - 250, 0.01);
  EXPECT_NEAR(can.LocalPosition().y, canStart.y + 250, 0.01);
  // Half a turn may read as 180 or -180, so the sign is dropped before comparing.
  EXPECT_NEAR(std::abs(std::remainder(can.LocalEulerAngles().z, 360.f)), 180, 0.01);
  EXPECT_FALSE(Shown("Food"));
  EXPECT_TRUE(Results().empty());

  Shake();
  // No wait after the shake: the food and the win are there when the gesture ends.
  EXPECT_TRUE(Shown("Food"));
  EXPECT_EQ(Results(), Names{"win"});
}

TEST_F(ShakeOrientationTest, PuppyResetReturnsToTheFirstStageAndNothingFinishesLate) {
  auto* level = dynamic_cast<GameLevelFeedThePuppy*>(PlaceListed("feed_the_puppy"));
  ASSERT_NE(level, nullptr);
  engine::Transform& can = Find("Can")->GetTransform();
  engine::Transform& lid = Find("CanCap")->GetTransform();
  const engine::Vec3 canStart = can.LocalPosition(), lidStart = lid.LocalPosition();
  ASSERT_TRUE(Tap("CanCap"));
  ASSERT_TRUE(Tap("CanCap"));
  // Long enough for the lid to finish rising, so the reset has to bring back a hidden and
  // displaced lid.
  Seconds(1.1);
  Turn(DeviceOrientation::LandscapeLeft);
  Seconds(0.5);  // the can is half way over
  level->ResetLevel();
  // The interrupted turn had about half a second left, so anything it still wanted to do would
  // have happened by now.
  Seconds(1);
  EXPECT_FALSE(level->mDeviceOrientationMechanics->Enabled());
  EXPECT_FALSE(level->mShakeDetectionMechanics->Enabled()) << "the stopped turn must not switch the shake on";
  EXPECT_TRUE(Shown("CanCap"));
  EXPECT_NEAR(lid.LocalPosition().y, lidStart.y, 0.01) << "the lid is back on the can";
  EXPECT_FALSE(Shown("Food"));
  // The button was switched off by the turn, so the reset has to switch it on again.
  EXPECT_TRUE(Find("Can")->Get<engine::Button>()->Enabled());
  EXPECT_NEAR(can.LocalPosition().x, canStart.x, 0.01);
  EXPECT_NEAR(can.LocalPosition().y, canStart.y, 0.01);
  EXPECT_NEAR(std::remainder(can.LocalEulerAngles().z, 360.f), 0, 0.01);
  // A shake in the first stage must count for nothing, even though the level was one step away
  // from it before the reset.
  Shake();
  Seconds(0.5);
  EXPECT_TRUE(Results().empty());
}

}  // namespace
