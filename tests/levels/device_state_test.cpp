// The levels played off the screen's usual taps: the charger, the media volume (its change event
// and its poll) and the weight lifted by more than one finger. Everything runs on the virtual
// clock at 60 fps.
#include "levels/device_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "game/shell/game_screen.h"
#include "game/ui/system_volume_plugin.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;
using SystemVolume::Internal::DeviceVolumeBridge;
using SystemVolume::Internal::SystemVolumePlugin;

// Adds short cuts to the fixture that plays levels on the game's screen. Tests place a level,
// queue gestures or change the device, run frames and then read the recorded outcomes.
class DeviceStateTest : public leveltest::LevelFixture {
 protected:
  engine::Device& Device() { return Engine().Module<engine::Device>(); }
  void Frames(int n) { Seconds(n / 60.0); }
  // Returns the earliest entry of the kind, or null when there is none, so callers must check it.
  // The pointer leads into the fixture's own record; read it before more frames are run.
  const autoplay::OutcomeEntry* First(autoplay::Outcome kind) const {
    for (const auto& e : Outcomes())
      if (e.kind == kind) return &e;
    return nullptr;
  }
};

// ---- the charger ------------------------------------------------------------------------------

TEST_F(DeviceStateTest, BatteryOnlyChargingWinsAndAPhoneChargingAtTheStartWinsInItsFirstOpenFrame) {
  using engine::BatteryStatus;
  struct Case {
    BatteryStatus status;
    bool wins;
  };
  for (const Case c : {Case{BatteryStatus::Discharging, false}, Case{BatteryStatus::NotCharging, false},
                       Case{BatteryStatus::Full, false}, Case{BatteryStatus::Charging, true}}) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // A full battery is at 100 % and the others are at 5 %, so the level of charge cannot be what
    // wins: 5 % wins while charging and 100 % does not when full.
    Device().SetBattery(c.status == BatteryStatus::Full ? 1.0f : 0.05f, c.status);
    GameLevel* level = PlaceListed("battery_charge");
    ASSERT_NE(level, nullptr);
    Seconds(1);
    if (!c.wins) {
      EXPECT_TRUE(Results().empty());
      EXPECT_TRUE(level->LevelActive);
      // Plugging in later wins in the frame after.
      Gestures().Charger(true);
      Frames(2);
      EXPECT_EQ(Results(), Names{"win"});
      Seconds(3);  // the screen's win sign and hand-over, before the next placement
      continue;
    }
    ASSERT_EQ(Results(), Names{"win"});
    const auto* reset = First(autoplay::Outcome::Reset);
    const auto* win = First(autoplay::Outcome::Win);
    ASSERT_TRUE(reset && win);
    EXPECT_EQ(win->frame, reset->frame) << "the start opens input and the same frame's update wins";
  }
}

// ---- the volume -------------------------------------------------------------------------------

TEST_F(DeviceStateTest, VolumeRaisingOnlyStoresAndLoweringWinsThroughThePlugInsEvent) {
  engine::LogCapture log;
  // 10 of 15 steps is 0.6666667, the mark the level starts from; 12 steps give 0.8 and 11 give
  // 0.73333335.
  Device().SetMediaVolumeSteps(10, 15);
  auto* level = dynamic_cast<GameLevelVolumeDown*>(PlaceListed("volume_down"));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(log.Count("[GameLevelVolumeDown] Start - volume = 0.6666667"), 1u);
  EXPECT_TRUE(level->LevelActive);

  Gestures().Volume(12);
  Play();
  Frames(2);
  EXPECT_EQ(log.Count("[GameLevelVolumeDown] OnSystemVolumeChanged prev=0.6666667  new=0.8"), 1u);
  EXPECT_FLOAT_EQ(level->mVolume, 0.8f);
  Seconds(1);
  EXPECT_TRUE(Results().empty()) << "louder only moves the mark";

  // Down one step, still above the start: the platform message alone wins, before any poll.
  Gestures().Volume(11);
  Play();
  Frames(2);
  // 0.733 is above the 0.667 of the start and still wins, because a drop is judged against the
  // last stored volume, here 0.8.
  EXPECT_EQ(Results(), Names{"win"});
  EXPECT_EQ(log.Count("[GameLevelVolumeDown] OnSystemVolumeChanged prev=0.8  new=0.73333335"), 1u);
  // The shorter text matches both the raise and the drop; a poll that took the drop for news would
  // have made it three.
  EXPECT_EQ(log.Count("[GameLevelVolumeDown] OnSystemVolumeChanged"), 2u) << "the poll found nothing new";
}

TEST_F(DeviceStateTest, VolumeThePollFindsALoweringTheEventNeverReported) {
  engine::LogCapture log;
  Device().SetMediaVolumeSteps(10, 15);
  ASSERT_NE(PlaceListed("volume_down"), nullptr);
  SystemVolumePlugin* plugin = SystemVolumePlugin::Instance();
  ASSERT_NE(plugin, nullptr);
  auto* bridge = plugin->GetNode().Get<DeviceVolumeBridge>();
  ASSERT_NE(bridge, nullptr);
  bridge->SetEnabled(false);  // the device's changes no longer reach the plug-in's event

  const double at = Engine().GetClock().UnscaledTime();
  Device().SetMediaVolumeSteps(9, 15);
  // Stops at the first outcome; the limit of 60 only ends the wait when no poll ever finds the
  // change.
  Engine().RunUntil([&] { return !Results().empty(); }, 60);
  ASSERT_EQ(Results(), Names{"win"});
  // The change can come right after a poll, so a whole interval may pass, plus two frames for the
  // clock's steps.
  EXPECT_LE(Outcomes().back().time - at, GameLevelVolumeDown::kPollSeconds + 2 / 60.0);
  EXPECT_EQ(log.Count("[GameLevelVolumeDown] OnSystemVolumeChanged prev=0.6666667  new=0.6"), 1u);
  // The plug-in is shared through Instance(), so the bridge is put back as it was.
  bridge->SetEnabled(true);
}

TEST_F(DeviceStateTest, VolumeASecondLoweringAfterTheWinIsNotASecondAcceptedWin) {
  engine::LogCapture log;
  ASSERT_NE(PlaceListed("volume_down"), nullptr);
  SystemVolumePlugin* plugin = SystemVolumePlugin::Instance();
  ASSERT_NE(plugin, nullptr);
  // Feeds the plug-in directly, with the volume as text. No frame runs in between, so the second
  // drop arrives before the screen has moved on from the first win.
  plugin->OnChangeSystemVolume("0.6");
  plugin->OnChangeSystemVolume("0.4");
  Seconds(1);
  EXPECT_EQ(log.Count("[GameLevel] OnLevelWinAnimationFinished"), 2u) << "the level reports both";
  EXPECT_EQ(log.Count("[GameScreen] - FinishLevel"), 1u) << "the screen accepts the first";
  EXPECT_EQ(Results(), Names{"win"});
}

TEST_F(DeviceStateTest, VolumeADisposedLevelLeavesThePlugInsEvent) {
  SystemVolumePlugin* plugin = SystemVolumePlugin::Instance();
  ASSERT_NE(plugin, nullptr);
  const std::size_t before = plugin->OnChangeVolume.Listeners().size();
  ASSERT_NE(PlaceListed("volume_down"), nullptr);
  EXPECT_EQ(plugin->OnChangeVolume.Listeners().size(), before + 1);

  GameScreen::Instance()->DisposeLevel();
  Frames(2);
  EXPECT_EQ(plugin->OnChangeVolume.Listeners().size(), before);
  // Starts after the disposal, so the lines from the level's start are not counted.
  engine::LogCapture log;
  Gestures().Volume(3);
  Play();
  Seconds(1);
  EXPECT_EQ(log.Count("[GameLevelVolumeDown]"), 0u) << "neither the event nor a poll reaches it";
}

// ---- the weight -------------------------------------------------------------------------------

class WeightLiftTest : public DeviceStateTest {
 protected:
  struct Lift {
    float peak = 0;       // the highest world y, above the template's
    float rest = 0;       // the world y at the end, above the template's
    double closed = -1;   // seconds with input closed (from the first closed frame)
    bool reopened = false;
  };

  void SetUp() override {
    DeviceStateTest::SetUp();
    level_ = dynamic_cast<GameLevelWeightThreeFingers*>(PlaceListed("weight_three_fingers"));
    ASSERT_NE(level_, nullptr);
    handler_ = Root().Find("Weight")->Get<WeightDragDropHandler>();
    ASSERT_NE(handler_, nullptr);
    templateY_ = Y();
  }
  // Looks the weight up anew on each call, so it also holds for a level placed later in the same
  // test.
  float Y() { return Root().Find("Weight")->GetTransform().Position().y; }
  engine::Vec2 WeightPoint() {
    const engine::Vec3 p = Root().Find("Weight")->GetTransform().Position();
    return {p.x, p.y};
  }

  // Plays the queued gesture and watches the weight for `seconds`.
  Lift Watch(double seconds) {
    Lift lift;
    double closedAt = -1;
    // Goes frame by frame, since one long run would miss the peak and the moment input closes. 1.5
    // s makes 90 frames.
    for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
      Frames(1);
      const double now = Engine().GetClock().UnscaledTime();
      lift.peak = std::max(lift.peak, Y() - templateY_);
      // A closedAt below 0 means input has not closed yet. Only the first closing and the first
      // opening after it are timed, so closed stays -1 if input never reopens.
      if (!level_->LevelActive && closedAt < 0) closedAt = now;
      if (level_->LevelActive && closedAt >= 0 && !lift.reopened) {
        lift.reopened = true;
        lift.closed = now - closedAt;
      }
    }
    lift.rest = Y() - templateY_;
    return lift;
  }

  GameLevelWeightThreeFingers* level_ = nullptr;
  WeightDragDropHandler* handler_ = nullptr;
  float templateY_ = 0;
};

TEST_F(WeightLiftTest, TheRestPlaceIsSeventyAboveTheTemplatesPosition) {
  EXPECT_FLOAT_EQ(handler_->m_weightStartPosition.y, templateY_ + WeightDragDropHandler::kStartRaise);
  EXPECT_FLOAT_EQ(handler_->m_weightStartPosition.x, WeightPoint().x);
}

TEST_F(WeightLiftTest, NothingLiftsTheWeightBeforeTheButterfly) {
  const engine::Vec2 at = WeightPoint();
  // The three gestures that move the weight or win in the tests below are queued here without the
  // butterfly tap.
  Gestures().Fingers({{at, at + engine::Vec2{0, 300}}}, 0.3);
  Gestures().Fingers({{at, at + engine::Vec2{0, 300}}, {at + engine::Vec2{120, 0}, at + engine::Vec2{120, 300}}}, 0.3);
  Gestures().Tap(at, 3);
  const Lift lift = Watch(2);
  EXPECT_FLOAT_EQ(lift.peak, 0);
  EXPECT_TRUE(level_->LevelActive);
  EXPECT_TRUE(Results().empty());
}

TEST_F(WeightLiftTest, OneFingerLiftsByTwoHundredAndDropsItBackWithInputOpenAfterASecond) {
  ASSERT_TRUE(Tap("Butterfly"));
  ASSERT_TRUE(level_->mButterfyDone);
  const engine::Vec2 at = WeightPoint();
  Gestures().Fingers({{at, at + engine::Vec2{0, 300}}}, 0.3);
  const Lift lift = Watch(2);
  // The finger travels 300, but the weight goes to 200 above the rest place: 70 + 200 = 270 over
  // the template.
  EXPECT_NEAR(lift.peak, 70 + 200, 0.5);
  EXPECT_NEAR(lift.rest, 70, 0.5) << "it lands on the raised rest place, not where the template put it";
  ASSERT_TRUE(lift.reopened);
  // 1.0 s in total, give or take two frames, because Watch sees the flag once a frame.
  EXPECT_NEAR(lift.closed, 0.6 + 0.4, 2 / 60.0);
  EXPECT_TRUE(Results().empty());
}

TEST_F(WeightLiftTest, TwoFingersDraggingOrThreePressingWinAfterTheLift) {
  struct Case {
    const char* name;
    bool threeFingerTap;
  };
  for (const Case c : {Case{"two-finger drag", false}, Case{"three-finger press", true}}) {
    SCOPED_TRACE(c.name);
    // Watch reads level_, so it must follow each placement. handler_ still belongs to the level
    // from SetUp and is not used here, while templateY_ is kept, as the weight is expected at the
    // same height in each placement.
    level_ = dynamic_cast<GameLevelWeightThreeFingers*>(PlaceListed("weight_three_fingers"));
    ASSERT_NE(level_, nullptr);
    ASSERT_TRUE(Tap("Butterfly"));
    const engine::Vec2 at = WeightPoint();
    const double start = Engine().GetClock().UnscaledTime();
    if (c.threeFingerTap)
      Gestures().Tap(at, 3);
    else
      Gestures().Fingers({{at, at + engine::Vec2{0, 300}}, {at + engine::Vec2{120, 0}, at + engine::Vec2{120, 300}}}, 0.3);
    const Lift lift = Watch(1.5);
    ASSERT_EQ(Results(), Names{"win"});
    EXPECT_NEAR(Outcomes().back().time - start, 0.6, 0.1);
    // Twice the one-finger lift, 400 above the rest place, and no drop follows.
    EXPECT_NEAR(lift.rest, 70 + 400, 0.5) << "the weight stays up";
    EXPECT_TRUE(level_->LevelActive) << "input is set open again after the win";
    Seconds(3);  // the screen's win sign and hand-over, before the next placement
  }
}

TEST_F(WeightLiftTest, TouchCountsBelowThreeOnPointerDownAndNoTouchOnADragDoNothing) {
  ASSERT_TRUE(Tap("Butterfly"));
  const engine::Vec2 at = WeightPoint();
  Gestures().Tap(at, 1);
  Gestures().Tap(at, 2);
  EXPECT_FLOAT_EQ(Watch(1).peak, 0);
  ASSERT_EQ(Engine().Module<engine::Input>().TouchCount(), 0);
  // With no touch down the input module counts 0 fingers, so the handler is called by hand to
  // reach the case of a drag without a touch.
  engine::PointerData data;
  handler_->OnDrag(data);
  EXPECT_TRUE(level_->LevelActive);
  EXPECT_FLOAT_EQ(Watch(1).peak, 0);
  EXPECT_TRUE(Results().empty());
}

}  // namespace
