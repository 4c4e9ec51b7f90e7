// The clock levels on the virtual clock at 60 fps: the listed levels, and a four-lamp template for
// the lamp that cannot be stopped on.
#include "levels/timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/device/device.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/shell/platform_access.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Only lamps, with no buttons and no label, so the test using it calls the click handlers and sets
// the label index directly.
const std::string kFourLamps = R"({"format": "bundle/1", "assets": {"assets/levels/lamps_test.template": {"type": "Template", "root": 1, "objects": [
  {"id": 1, "name": "lamps_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelBlinkingLamps", "fields": {"Lamps": [{"$ref": 901}, {"$ref": 902}, {"$ref": 903}, {"$ref": 904}]}}]},
  {"id": 2, "name": "Lamp1", "parent": 1, "rect": {"anchoredPosition": [-300, 300], "sizeDelta": [100, 100]}, "components": [{"id": 901, "type": "BlinkingLamp"}]},
  {"id": 3, "name": "Lamp2", "parent": 1, "rect": {"anchoredPosition": [-100, 300], "sizeDelta": [100, 100]}, "components": [{"id": 902, "type": "BlinkingLamp"}]},
  {"id": 4, "name": "Lamp3", "parent": 1, "rect": {"anchoredPosition": [100, 300], "sizeDelta": [100, 100]}, "components": [{"id": 903, "type": "BlinkingLamp"}]},
  {"id": 5, "name": "Lamp4", "parent": 1, "rect": {"anchoredPosition": [300, 300], "sizeDelta": [100, 100]}, "components": [{"id": 904, "type": "BlinkingLamp"}]}
]}}})";

class TimersTest : public leveltest::LevelFixture {
 protected:
  // Steps frame by frame until something happens (at most `seconds`); the time it took.
  double UntilOutcome(double seconds) {
    // Any new outcome ends the wait, a plain reset included. If none comes, the result is about
    // `seconds`, so callers still have to look at the outcomes.
    const std::size_t before = OutcomeNames().size();
    double t = 0;
    while (t < seconds && OutcomeNames().size() == before) {
      Seconds(1 / 60.0);
      t += 1 / 60.0;
    }
    return t;
  }
  // A running total, so tests compare it with a count taken beforehand.
  int Vibrations() { return Engine().Module<engine::Device>().VibrationCount(); }
  void PlayLabelOnLampFour(int stopLamp);
};

// ---- the lamps -----------------------------------------------------------------------------------

TEST_F(TimersTest, LampsWithoutALabelFailOnEveryStopAndLampFourPassesTheStopOn) {
  auto* level = Place<GameLevelBlinkingLamps>("blinking_lamps");
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(level->LevelActive);  // only Start opens the input
  // All five rounds share one level, so each start also relies on the reset of the round before.
  for (int lamp = 0; lamp < 5; ++lamp) {
    SCOPED_TRACE(lamp);
    const std::size_t before = OutcomeNames().size();
    const int resets = level->ResetCount();
    ASSERT_TRUE(Tap("Start"));
    // Each lamp is lit for half a second, and this lands nearly 0.2 s into the wanted one: for
    // lamp 2 the wait is 1.0 + 0.2 - 0.033 = 1.167 s.
    Seconds(0.5 * lamp + 0.2 - 2 / 60.0);
    ASSERT_EQ(level->mCurrentLampIndex, lamp);
    EXPECT_TRUE(level->Lamps[static_cast<std::size_t>(lamp)]->IsOn());
    ASSERT_TRUE(Tap("Stop"));
    const double waited = UntilOutcome(2);
    // Decided at the end of the lit lamp; on lamp 3 at the end of lamp 4.
    EXPECT_NEAR(waited, lamp == 3 ? 0.8 : 0.3, 0.1);
    EXPECT_EQ(level->mCurrentLampIndex, lamp == 3 ? 4 : lamp);
    const Names all = OutcomeNames();
    // UntilOutcome returns after the frame with the first new outcome, so all three names must
    // arrive in that same frame.
    EXPECT_EQ(Names(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), (Names{"fail", "wrongSign", "reset"}));
    // The reset skips the base but counts, and closes the input again.
    EXPECT_EQ(level->ResetCount(), resets + 1);
    EXPECT_FALSE(level->LevelActive);
    EXPECT_TRUE(level->StartButton->ActiveSelf());
    EXPECT_FALSE(level->StopButton->ActiveSelf());
    for (const auto& l : level->Lamps) EXPECT_FALSE(l->IsOn());
  }
}

// The label dropped on the place under the fourth lamp, a failure and a restart, then a stop on
// `stopLamp`: the label stays, and the run is won at the end of lamp 4.
void TimersTest::PlayLabelOnLampFour(int stopLamp) {
  // stopLamp has to be 3 or 4, because the run is expected to end on lamp 4 either way.
  auto* level = Place<GameLevelBlinkingLamps>("blinking_lamps");
  ASSERT_NE(level, nullptr);
  Seconds(0.1);  // the label moves to its start place one frame in
  engine::Node& label = *Find("Label");
  engine::Node& place = *Find("Slot4");
  // Copies, taken before the drag, because the swap moves both nodes.
  const engine::Vec3 labelStart = label.GetTransform().Position(), placeStart = place.GetTransform().Position();
  // Let go 30 units off the centre in both directions: the drop need not be exact, and the label
  // still has to end up on the place itself.
  ASSERT_TRUE(Drag("Label", {placeStart.x - labelStart.x + 30, placeStart.y - labelStart.y - 30}));
  EXPECT_EQ(level->mLabelPlacedIndex, 4);  // place 3 counts as lamp 4
  // The label and its place swap.
  EXPECT_NEAR(label.GetTransform().Position().x, placeStart.x, 0.01);
  EXPECT_NEAR(place.GetTransform().Position().y, labelStart.y, 0.01);
  EXPECT_FALSE(label.Get<DraggableItem>()->Interactable);

  // A failure and a restart keep the label where it is.
  ASSERT_TRUE(Tap("Start"));
  // Stopped at once, while lamp 0 is lit. The label is on lamp 4, so the run is lost when lamp 0
  // ends, within the 0.6 s below.
  ASSERT_TRUE(Tap("Stop"));
  Seconds(0.6);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  // Records a reset of its own, which is why two stand side by side in the final list.
  level->ResetLevel();
  EXPECT_EQ(level->mLabelPlacedIndex, 4);
  EXPECT_NEAR(label.GetTransform().Position().x, placeStart.x, 0.01);

  ASSERT_TRUE(Tap("Start"));
  Seconds(0.5 * stopLamp + 0.2 - 2 / 60.0);
  ASSERT_EQ(level->mCurrentLampIndex, stopLamp);
  ASSERT_TRUE(Tap("Stop"));
  // The time is not needed here; a run without an outcome shows up in the comparison of the names
  // below.
  UntilOutcome(2);
  EXPECT_EQ(level->mCurrentLampIndex, 4);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset", "reset", "win"}));
}

TEST_F(TimersTest, LampsLabelOnThePlaceOfLampFourWinsOnStopDuringLampThree) { PlayLabelOnLampFour(3); }
TEST_F(TimersTest, LampsLabelOnThePlaceOfLampFourWinsOnStopDuringLampFour) { PlayLabelOnLampFour(4); }

TEST_F(TimersTest, LampsWithFourLampsAStopOnLampThreeIsDecidedAtTheEndOfLampZero) {
  auto* level = Place<GameLevelBlinkingLamps>(kFourLamps);
  ASSERT_NE(level, nullptr);
  // Marks lamp 0 as the winning one, so the win at the end proves that the stop moved on from the
  // last lamp to the first.
  level->mLabelPlacedIndex = 0;
  level->OnStartButtonClick();
  // Lamp 3 is lit from 1.5 to 2.0 s. The stop comes at 1.6 s, lamp 0 is seen lit at 2.1 s, and the
  // decision falls when it ends at 2.5 s.
  Seconds(1.6);
  ASSERT_EQ(level->mCurrentLampIndex, 3);
  level->OnStopButtonClick();
  Seconds(0.5);
  ASSERT_EQ(level->mCurrentLampIndex, 0);
  EXPECT_TRUE(Happened().empty());
  Seconds(0.5);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

// ---- the bombs -----------------------------------------------------------------------------------

TEST_F(TimersTest, BombTimerCutsByTimeBand) {
  struct Case {
    const char* name;
    float seconds;
    int wire;
    std::vector<int> shownAfter;  // the wires left shown after the cut; empty: all but this one
    float secondsAfter;
    bool failed, won;
  };
  // The limits belong to the lower band: exactly 40 accepts an orange wire and exactly 20 a red
  // one. An accepted cut costs 10 s, stopping at zero, so 8 s becomes 0 and fails; a wrong cut
  // leaves the time alone.
  const std::vector<Case> cases = {
      {"an orange wire above 40 s", 45, 2, {}, 45, true, false},
      {"a green wire above 40 s", 45, 5, {}, 35, false, false},
      {"an orange wire at 40 s", 40, 3, {}, 30, false, false},
      {"a red wire at 20 s", 20, 0, {}, 10, false, false},
      {"a green wire at 20 s", 20, 4, {}, 20, true, false},
      {"a cut that runs the time out", 8, 1, {}, 0, true, false},
      {"the last wire wins before its cost", 5, 0, {}, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* level = Place<GameLevelBombTimer>("bomb_timer");
    ASSERT_NE(level, nullptr);
    // Hides the other wires directly, without cutting them, so that the tested cut is the last one
    // and costs nothing beforehand.
    if (c.won)
      for (std::size_t i = 0; i < level->Wires.size(); ++i)
        if (static_cast<int>(i) != c.wire) level->Wires[i]->SetActive(false);
    // No frame runs between here and the comparison, so the remaining seconds show the cost of the
    // cut alone.
    level->mSecondsLeft = c.seconds;
    level->OnWirePressed(c.wire);
    EXPECT_FALSE(level->Wires[static_cast<std::size_t>(c.wire)]->ActiveSelf());
    EXPECT_FLOAT_EQ(level->mSecondsLeft, c.secondsAfter);
    EXPECT_EQ(level->Boom->ActiveSelf(), c.failed);
    // Outlasts the half second between an explosion and its report.
    Seconds(0.6);
    EXPECT_EQ(Happened(), (c.failed ? Names{"fail", "wrongSign", "reset"} : c.won ? Names{"win"} : Names{}));
  }
}

TEST_F(TimersTest, BombTimerTextRoundsHalfToEvenAndColoursByBand) {
  auto* level = Place<GameLevelBombTimer>("bomb_timer");
  ASSERT_NE(level, nullptr);
  // The table uses colour indices up to 2, so a shorter list has to stop the test here.
  ASSERT_EQ(level->TextColors.size(), 3u);
  // The text is rounded but the colour goes by the exact time: 40.5 and 40 both read 00:40, yet
  // only 40.5 is still in the upper band. A half goes to the even second, so 58.5 and 57.5 both
  // give 58.
  const std::vector<std::pair<float, std::pair<std::string, std::size_t>>> table = {
      {58.5f, {"00:58", 2}}, {57.5f, {"00:58", 2}}, {40.5f, {"00:40", 2}}, {40.f, {"00:40", 1}},
      {20.4f, {"00:20", 1}}, {20.f, {"00:20", 0}},  {0.5f, {"00:00", 0}},
  };
  for (const auto& [seconds, expected] : table) {
    level->mSecondsLeft = seconds;
    level->RefreshTimerText();
    EXPECT_EQ(level->TimerText->text, expected.first) << seconds;
    EXPECT_EQ(level->TimerText->color, level->TextColors[expected.second]) << seconds;
  }
}

TEST_F(TimersTest, BombTimerPausesAndRefusesCutsUnderAPopupAndFailsWhenTimeRunsOut) {
  auto* level = Place<GameLevelBombTimer>("bomb_timer");
  ASSERT_NE(level, nullptr);
  const float start = level->mSecondsLeft;
  Seconds(1);
  EXPECT_NEAR(level->mSecondsLeft, start - 1, 0.02);
  engine::Popup* popup = ShowPopup();
  const float frozen = level->mSecondsLeft;
  Seconds(3);
  // Wire 5 is accepted at this time and would cost 10 s, so an unchanged timer and a wire still in
  // place show that the cut was refused.
  level->OnWirePressed(5);
  EXPECT_FLOAT_EQ(level->mSecondsLeft, frozen);
  EXPECT_TRUE(level->Wires[5]->ActiveSelf());
  HidePopup(popup);
  level->mSecondsLeft = 0.5f;
  const double waited = UntilOutcome(2);
  EXPECT_NEAR(waited, 0.5 + 0.5, 0.05);  // the time runs out, then the explosion's half second
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  // Exactly 59, as the wait ended in the frame of the reset and no time has run since.
  EXPECT_FLOAT_EQ(level->mSecondsLeft, 59);
}

TEST_F(TimersTest, BombFailureExplodesAtOnceAndReportsHalfASecondLater) {
  for (int vibration : {1, 0}) {
    SCOPED_TRACE(vibration);
    GamePrefs().SetInt(Prefs::VIBRATION_ENABLED, vibration);
    auto* level = Place<GameLevelBombTimer>("bomb_timer");
    ASSERT_NE(level, nullptr);
    const int before = Vibrations();
    // With nearly the full time left this wire is a wrong one, so a single tap sets off the
    // failure.
    ASSERT_TRUE(Tap("Wire1"));
    EXPECT_TRUE(level->Boom->ActiveSelf());
    EXPECT_FALSE(level->LevelActive);
    // One vibration when enabled and none when disabled, hence the setting itself serves as the
    // expected count.
    EXPECT_EQ(Vibrations() - before, vibration);
    Seconds(0.45);
    EXPECT_TRUE(Happened().empty());
    Seconds(0.1);
    EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
    EXPECT_EQ(Vibrations() - before, 2 * vibration);  // the level screen's failure vibrates again
    EXPECT_FALSE(level->Boom->ActiveSelf());
    EXPECT_TRUE(level->Wires[0]->ActiveSelf());
  }
}

TEST_F(TimersTest, BombSumAcceptsMatchingPairsAndWinsWithTheLastWire) {
  auto* level = Place<GameLevelBombSum>("bomb_sum");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->TimerText->text, "00:59");
  level->OnWirePressed(0);
  level->OnWirePressed(3);
  level->OnWirePressed(9);  // no such wire: ignored
  // Longer than the half second a failure takes to be reported, so a refused pair would show by
  // now.
  Seconds(1);
  EXPECT_TRUE(Happened().empty());
  EXPECT_FALSE(level->Wires[0]->ActiveSelf());
  EXPECT_TRUE(level->Wires[1]->ActiveSelf());
  // A popup blocks the cuts.
  engine::Popup* popup = ShowPopup();
  level->OnWirePressed(1);
  EXPECT_TRUE(level->Wires[1]->ActiveSelf());
  HidePopup(popup);
  // Wire 1 is cut again because the popup blocked the first attempt. Five of the six wires are
  // gone after this loop, and only the last cut may win.
  for (int wire : {1, 2, 4}) level->OnWirePressed(wire);
  EXPECT_TRUE(Happened().empty());
  level->OnWirePressed(5);
  Seconds(0.1);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

TEST_F(TimersTest, BombSumNewValueIsAnotherPairSumOrOneToFiftyEightAndAlwaysReturns) {
  auto* level = Place<GameLevelBombSum>("bomb_sum");
  ASSERT_NE(level, nullptr);
  // Every pair sums to 59, the timer's value: only the plain numbers remain.
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    Engine().GetRandom().Seed(seed);
    // Set anew for each seed, since GenerateTimerValue overwrites it and the next round would
    // otherwise exclude a different sum.
    level->mCurrentValue = 59;
    // No pair can be used here, so the draw has to fall back on a plain number instead of trying
    // pairs for ever.
    level->GenerateTimerValue();
    ASSERT_GE(level->mCurrentValue, 1);
    ASSERT_LE(level->mCurrentValue, 58);
  }
  EXPECT_EQ(level->TimerText->text, "00:" + std::string(level->mCurrentValue < 10 ? "0" : "") + std::to_string(level->mCurrentValue));
  // Mixed sums (59, 30, 44 and a pair without its second number): a drawn pair never repeats the
  // current value, and the pairs come about 71 times in 100.
  level->WireValues = {20, 39, 10, 20, 40, 4, 7};
  int pairSums = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    Engine().GetRandom().Seed(seed);
    level->mCurrentValue = 30;
    level->GenerateTimerValue();
    const int v = level->mCurrentValue;
    // A 30 is still allowed, because a plain number from 1 to 58 may happen to equal the current
    // value.
    ASSERT_TRUE((v >= 1 && v <= 58) || v == 59) << v;
    if (v == 59 || v == 44) ++pairSums;
  }
  // 71 in 100 makes about 142 of the 200 draws, and the limits leave more than 20 on either side.
  // The seeds are fixed, so the count does not change from run to run.
  EXPECT_GT(pairSums, 120);
  EXPECT_LT(pairSums, 170);
  // A value no pair sums to: the first cut fails.
  level->mCurrentValue = 12;
  level->OnWirePressed(0);
  Seconds(0.6);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
}

// ---- the clock -----------------------------------------------------------------------------------

TEST_F(TimersTest, ClockReadsItsSecondsFromFiftyNineOne) {
  auto* level = Place<GameLevelClock59>("clock_59");
  ASSERT_NE(level, nullptr);
  struct Row {
    float seconds;
    const char* minutes;
    const char* secs;
    bool colon;
  };
  // Minutes start at 50: 541 s is 9 min 1 s and reads 59:01, while 600 s wraps to 00:00. Seconds
  // are cut off, not rounded, and the colon shows in the second half of each second, so 541.5 has
  // it and 60.49 does not.
  for (const Row& r : std::vector<Row>{{541, "59", "01", false}, {541.5f, "59", "01", true}, {599.7f, "59", "59", true},
                                       {600, "00", "00", false}, {60.49f, "51", "00", false}, {0, "50", "00", false}}) {
    level->mSeconds = r.seconds;
    level->Refresh();
    EXPECT_EQ(level->TextMinutes->text, r.minutes) << r.seconds;
    EXPECT_EQ(level->TextSeconds->text, r.secs) << r.seconds;
    EXPECT_EQ(level->TextColon->Enabled(), r.colon) << r.seconds;
  }
}

TEST_F(TimersTest, ClockPressAddsASecondFromTheNextWholeOneAndWinsAtSixHundred) {
  auto* level = Place<GameLevelClock59>("clock_59");
  ASSERT_NE(level, nullptr);
  engine::Node& clock = *Find("Clock");
  const float y = clock.GetTransform().LocalPosition().y;
  const auto finger = Press("Clock");
  ASSERT_TRUE(finger);
  // The count has just dropped below 541, so it goes up to 541 first and then gains its second.
  EXPECT_NEAR(level->mSeconds, 542, 0.05);  // from 540.x
  EXPECT_FLOAT_EQ(clock.GetTransform().LocalPosition().y, y - 20);
  Release(*finger);
  EXPECT_FLOAT_EQ(clock.GetTransform().LocalPosition().y, y);
  // Rounded up this is already 600, and the added second would make 601; the count has to stop at
  // 600, which wins.
  level->mSeconds = 599.2f;
  level->OnButtonClockPressed();
  EXPECT_FLOAT_EQ(level->mSeconds, 600);
  Seconds(0.1);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

TEST_F(TimersTest, ClockCountsDownUnderAPopup) {
  auto* level = Place<GameLevelClock59>("clock_59");
  ASSERT_NE(level, nullptr);
  engine::Popup* popup = ShowPopup();
  const float before = level->mSeconds;
  Seconds(1);
  // Unlike the bomb's timer, this one goes on while a popup is open.
  EXPECT_NEAR(level->mSeconds, before - 1, 0.02);
  HidePopup(popup);
  level->mSeconds = 0.1f;
  // The failure comes as soon as the time is out, with no half second of explosion in between.
  Seconds(0.2);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  // The clock may have run for a few frames since the reset, so the start value of 541 needs a
  // tolerance.
  EXPECT_NEAR(level->mSeconds, 541, 0.2);
}

// ---- do not touch --------------------------------------------------------------------------------

TEST_F(TimersTest, DontTouchAPopupStartsTheWaitOverOnEveryFrame) {
  auto* level = Place<GameLevelDontTouchTheButton>("dont_touch_button");
  ASSERT_NE(level, nullptr);
  // Leaves 5 s of the 30, so a wait that was merely paused by the popup would be won long before
  // the 29.8 s below.
  Seconds(25);
  engine::Popup* popup = ShowPopup();
  const int resets = level->ResetCount();
  Seconds(0.5);  // 30 frames, each a full reset with its advertisement check
  // Half a second at 60 frames per second is 30 frames, with one reset in each.
  EXPECT_EQ(level->ResetCount(), resets + 30);
  EXPECT_FLOAT_EQ(level->mTimeLeft, 30);
  HidePopup(popup);
  Seconds(29.8);
  // The popup's frames fill the list with resets, so only the wins are counted.
  auto decided = [this] {
    const Names all = Happened();
    return std::count(all.begin(), all.end(), "win");
  };
  EXPECT_EQ(decided(), 0);
  // Brings the time since the popup to 30.1 s, just past the full wait.
  Seconds(0.3);
  EXPECT_EQ(decided(), 1);
}

TEST_F(TimersTest, DontTouchTheButtonFails) {
  auto* level = Place<GameLevelDontTouchTheButton>("dont_touch_button");
  ASSERT_NE(level, nullptr);
  Seconds(10);
  level->CheckLevelFinished();  // the template's way to start the wait over
  EXPECT_FLOAT_EQ(level->mTimeLeft, 30);
  ASSERT_TRUE(Tap("Button"));
  // The first reset belongs to the CheckLevelFinished call; the failure is recorded with the tap
  // itself, without any further wait.
  EXPECT_EQ(Happened(), (Names{"reset", "fail", "wrongSign", "reset"}));
}

}  // namespace
