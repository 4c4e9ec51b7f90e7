// The number and count entry levels on the virtual clock: the count's look-dead minus and its
// limits, the leaves' shake, the die's moving answer, the dots' draws and timeline, the date's
// months, the time's display and check, the calculator's sign.
#include "levels/number_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device/device.h"
#include "game/autoplay/level_autoplay.h"
#include "game/levelkit/game_level_tip.h"
#include "game/text/localization.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Compares the channels exactly, without tolerance, so a colour that is a hair off counts as
// different.
bool Same(const engine::Color& a, const engine::Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

class NumberEntryTest : public leveltest::LevelFixture {
 protected:
  // The outcomes without the resets (the level's own start resets too; tests read ResetCount).
  Names Said() const {
    // The order is kept, so comparing the whole list also proves that no further outcome was
    // reported.
    Names out;
    for (const std::string& n : OutcomeNames())
      if (n != "reset") out.push_back(n);
    return out;
  }
  // Loads a listed level and casts it to the type under test. A wrong type gives null after a
  // recorded failure, because a fatal assertion cannot be used in a function that returns a value;
  // callers must therefore check for null before using the pointer.
  template <class T>
  T* Place(const std::string& level) {
    GameLevel* placed = PlaceListed(level);
    auto* typed = dynamic_cast<T*>(placed);
    EXPECT_NE(typed, nullptr) << level;
    return typed;
  }
};

TEST_F(NumberEntryTest, TheCountsMinusLooksDisabledAtOrBelowTheStartYetLowersToTheMinimum) {
  auto* level = Place<GameLevelEnterCount>("count_enter");
  ASSERT_NE(level, nullptr);
  engine::Button* minus = level->ButtonMinus.Get();
  ASSERT_NE(minus, nullptr);
  const engine::Color normal = level->mButtonsNormalColors.normalColor;
  const engine::Color disabled = level->mButtonsNormalColors.disabledColor;
  ASSERT_FALSE(Same(normal, disabled)) << "the template's minus needs distinct colours for this test";
  // The start value is 3, so this is the first value at which the minus keeps its normal colours.
  level->IncValue();  // 4: above the start, the minus looks as it is
  EXPECT_TRUE(Same(minus->colors.normalColor, normal));
  for (int expected : {3, 2, 1, 0}) {
    ASSERT_TRUE(Tap("Minus")) << "towards " << expected;
    EXPECT_EQ(level->Value, expected);
    EXPECT_EQ(level->ValueLabel->text, std::to_string(expected));
    // Zero is left out because there the button is really disabled, which is checked after the
    // loop. From 3 down to 1 it only looks disabled and still takes taps.
    if (expected > 0) {
      EXPECT_TRUE(minus->IsInteractable());
      EXPECT_TRUE(Same(minus->colors.normalColor, disabled));
      EXPECT_TRUE(Same(minus->colors.pressedColor, disabled));
    }
  }
  EXPECT_FALSE(minus->IsInteractable()) << "at the minimum the minus is really disabled";
  // Accepts both ways of doing nothing: the tap is refused, or it lands and the value stays at 0.
  EXPECT_FALSE(Tap("Minus") && level->Value != 0);
  EXPECT_EQ(level->Value, 0);
  EXPECT_TRUE(Said().empty());
}

TEST_F(NumberEntryTest, DigitsStayBelowTheMaximumWhileThePlusReachesIt) {
  auto* level = Place<GameLevelEnterCount>("count_enter");
  ASSERT_NE(level, nullptr);
  // Starting from 0, the digits build 1, then 10. The last 0 would make 100, which is the maximum
  // itself, and is refused.
  level->Value = 0;
  for (int d : {1, 0, 0}) level->AppendDigit(d);
  EXPECT_EQ(level->Value, 10);
  EXPECT_EQ(level->ValueLabel->text, "10");
  // Ninety steps lead from 10 to 100; the others must have no effect at the limit.
  for (int i = 0; i < 200; ++i) level->IncValue();
  EXPECT_EQ(level->Value, 100);
  EXPECT_FALSE(level->ButtonPlus->IsInteractable());
}

TEST_F(NumberEntryTest, AWrongCountShowsOneWrongSignAndPutsTheStartValueBackWithInputOpen) {
  auto* level = Place<GameLevelEnterCount>("count_enter");
  ASSERT_NE(level, nullptr);
  const int resets = level->ResetCount();
  // Moves the value from 3 to 2, so that finding 3 again after the check shows it was put back.
  level->DecValue();
  ASSERT_TRUE(Tap("Check"));
  Seconds(0.5);
  EXPECT_EQ(Said(), (Names{"wrongSign"}));
  EXPECT_EQ(level->Value, 3);
  EXPECT_TRUE(level->LevelActive);
  EXPECT_EQ(level->ResetCount(), resets) << "a wrong count runs no level reset";

  // A label that is no whole number: the check does nothing.
  level->ValueLabel->SetText("x1");
  // The check reads the label's text, not Value, which is still 3 here. If it read Value, a second
  // wrong sign would appear.
  level->CheckValue();
  EXPECT_EQ(Said(), (Names{"wrongSign"}));
}

TEST_F(NumberEntryTest, TheLeavesHoldOnUntilTheShakeAndARightAnswerWaitsForOpenMechanics) {
  auto* level = Place<GameLevelTreeLeafs>("tree_leaves");
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->Mechanics.size(), 1u);
  GameMechanics* shake = level->Mechanics[0].Get();
  // Exactly one listener: a second binding would run the completion handler twice.
  EXPECT_EQ(shake->Completed.Count(), 1u);
  EXPECT_TRUE(shake->Completed.Contains(static_cast<GameLevelTreeLeafs*>(level), &GameLevelTreeLeafs::OnMechanicsComplete));
  // Six steps are more than enough to reach the lower limit, which is 1 while the leaves still
  // hang.
  for (int i = 0; i < 6; ++i) level->DecValue();
  EXPECT_EQ(level->Value, 1);
  EXPECT_TRUE(level->StaticLeafs->ActiveSelf());

  // A right answer with the mechanics still open does nothing under AllMechanicsMustBeCompleted.
  level->AllMechanicsMustBeCompleted = true;
  // Written straight into the label, because the minus cannot go below 1 before the shake.
  level->ValueLabel->SetText("0");
  level->CheckValue();
  EXPECT_TRUE(Said().empty());

  // Completing the shake lowers the minimum to 0 and swaps the hanging leaves for the falling
  // ones. Only now can the minus reach the right answer.
  shake->Complete();
  EXPECT_EQ(level->MinValue, 0);
  EXPECT_FALSE(level->StaticLeafs->ActiveSelf());
  EXPECT_TRUE(level->FallingLeafs->ActiveSelf());
  level->DecValue();
  EXPECT_EQ(level->Value, 0);
  level->CheckValue();
  EXPECT_EQ(Said(), (Names{"win"}));
}

TEST_F(NumberEntryTest, TheDiesAnswerMovesOnAtEveryCheckAndShowsTheValueJustChecked) {
  auto* level = Place<GameLevelDice135>("dice_135");
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->Dices.size(), 3u);
  EXPECT_EQ(level->CorrectValue, 5);
  // An empty entry must not count as a check, or the answer would move on from 5 before the first
  // real attempt.
  level->CheckValue();  // 0: ignored
  EXPECT_EQ(level->CorrectValue, 5);
  EXPECT_TRUE(Said().empty());

  // The faces 1, 3 and 5 sit at indices 0, 1 and 2, which is the value halved and rounded down.
  // The die shows the value just checked, while CorrectValue already holds the next one: 5 gives 7
  // % 6 = 1, then 3, then 5 again.
  for (int expected : {5, 1, 3, 5}) {
    SCOPED_TRACE(expected);
    level->AppendDigit(2);  // always wrong
    level->CheckValue();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(level->Dices[i]->ActiveSelf(), i == static_cast<std::size_t>(expected / 2));
    float tilt = level->Dices[static_cast<std::size_t>(expected / 2)]->GetTransform().LocalEulerAngles().z;
    // Euler angles read back as 0 to 360, so a tilt of -10 arrives as 350 and is brought back to a
    // signed angle before the limit of 20 is applied.
    if (tilt > 180) tilt -= 360;
    EXPECT_LE(std::abs(tilt), 20.001f);
    EXPECT_EQ(level->CorrectValue, (expected + 2) % 6);
  }
  EXPECT_EQ(Said(), (Names{"wrongSign", "wrongSign", "wrongSign", "wrongSign"}));
  // The last pass checked 5 and moved the answer on to 1.
  level->AppendDigit(1);
  level->CheckValue();
  EXPECT_EQ(Said().back(), "win");
}

// The autoplay script of random_dots types this count: the first draw of seed 1.
constexpr int kSeedOneBlackDots = 6;

TEST_F(NumberEntryTest, TheDotsDrawTheirCountsAndSetTheTipTexts) {
  // The seed has to be set before the level is placed, because the counts are drawn as it starts.
  Seed(1);
  auto* level = Place<GameLevelRandomDots>("random_dots");
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->Dots.size(), 10u);
  EXPECT_EQ(level->CorrectValue, kSeedOneBlackDots)
      << "seed 1 draws another count now: change the digit in tests/levels/autoplay/random_dots.json";
  EXPECT_EQ(level->MaxValue, 18);
  const auto& tips = GameLevelTip::ReplaceValues();
  ASSERT_TRUE(tips.has_value());
  // A missing key gives a visible marker instead of an empty text, so the failure message tells a
  // key that was not set from one set to nothing.
  auto value = [&](const std::string& key) {
    for (const auto& [k, v] : *tips)
      if (k == key) return v;
    return std::string("(unset)");
  };
  const std::string correct = std::to_string(level->CorrectValue);
  EXPECT_EQ(value("{0}"), correct);
  EXPECT_EQ(value("%CORRECT%"), correct);
  EXPECT_EQ(value("%BLUE%"), std::to_string(level->mBlueCount));
  EXPECT_EQ(value("%RED%"), std::to_string(level->mRedCount));
  EXPECT_EQ(value("%TOTAL%"), std::to_string(level->CorrectValue + level->mBlueCount + level->mRedCount));

  // One draw could fall within the limits by luck, so thirty are sampled.
  for (int i = 0; i < 30; ++i) {
    level->ResetLevel();
    EXPECT_GE(level->CorrectValue, 5);
    EXPECT_LE(level->CorrectValue, 8);
    EXPECT_EQ(level->mBlueCount, 2);  // four decoys: [2, 2]
  }
  // With a single red decoy the draw gives 0. The maximum falls by the three removed decoys, from
  // 18 to 15.
  level->WrongDotsRed.resize(1);
  level->ResetLevel();
  EXPECT_EQ(level->mRedCount, 0);
  EXPECT_EQ(level->MaxValue, 15);
}

TEST_F(NumberEntryTest, TheDotsFlashForTwoSecondsAndAWrongCountStartsANewShowingASecondLater) {
  Seed(1);
  auto* level = Place<GameLevelRandomDots>("random_dots");
  ASSERT_NE(level, nullptr);
  ASSERT_TRUE(Tap("Ready"));
  const double readyAt = Engine().GetClock().Time();
  Seconds(1.0);
  auto shown = [](const std::vector<engine::Ref<engine::Node>>& dots) {
    int n = 0;
    for (const auto& d : dots) n += d->ActiveSelf() ? 1 : 0;
    return n;
  };
  EXPECT_EQ(shown(level->Dots), level->CorrectValue);
  EXPECT_EQ(shown(level->WrongDotsBlue), level->mBlueCount);
  EXPECT_EQ(shown(level->WrongDotsRed), level->mRedCount);
  EXPECT_FALSE(level->QuestionPanel->ActiveSelf());
  // Subtracts the time already spent since Ready, so this lands at 2.45 s whatever went before.
  // The 0.1 s step after it crosses the 2.5 s mark.
  Seconds(2.45 - (Engine().GetClock().Time() - readyAt));
  EXPECT_FALSE(level->QuestionPanel->ActiveSelf()) << "the question shows 2.5 s after Ready";
  Seconds(0.1);
  EXPECT_TRUE(level->QuestionPanel->ActiveSelf());
  EXPECT_FALSE(level->DotsContainer->ActiveSelf());

  const int resets = level->ResetCount();
  // Picks a digit that is wrong for any draw: 1, or 2 should the answer be 1.
  level->AppendDigit(level->CorrectValue == 1 ? 2 : 1);
  ASSERT_TRUE(Tap("Check"));
  EXPECT_EQ(Said(), (Names{"wrongSign"}));
  EXPECT_FALSE(level->LevelActive);
  // The steps of 0.9 and 0.2 s enclose the reset one second after the wrong check. Until then the
  // level stays closed to input, unlike the plain count level.
  Seconds(0.9);
  EXPECT_EQ(level->ResetCount(), resets);
  Seconds(0.2);
  EXPECT_EQ(level->ResetCount(), resets + 1);
  EXPECT_TRUE(level->LevelActive);
  EXPECT_TRUE(level->PrestartPanel->ActiveSelf());
  EXPECT_FALSE(level->QuestionPanel->ActiveSelf());
}

TEST_F(NumberEntryTest, TheDateWrapsItsMonthsShowsTheirNamesAndKeepsThemOnAWrongCheck) {
  auto* level = Place<GameLevelEnterDate>("enter_date");
  ASSERT_NE(level, nullptr);
  // Months wrap both ways, 12 to 1 and 1 to 12, whereas the day stops at 31.
  level->Month = 12;
  level->IncMonth();
  EXPECT_EQ(level->Month, 1);
  level->DecMonth();
  EXPECT_EQ(level->Month, 12);
  EXPECT_EQ(level->MonthText->text, Localization::Instance().Resolve("CALENDAR_MONTH_12"));
  // Pins the actual word, since the comparison before it would also pass if both sides held the
  // same unresolved text.
  EXPECT_EQ(level->MonthText->text, "December");
  level->Day = 31;
  level->IncDay();
  EXPECT_EQ(level->Day, 31);
  level->CheckValue();
  EXPECT_EQ(Said(), (Names{"wrongSign"}));
  EXPECT_EQ(level->Day, 31);
  EXPECT_EQ(level->Month, 12);
  EXPECT_TRUE(level->LevelActive);
  // The month's plus is bound by its content name.
  ASSERT_TRUE(Tap("MonthPlus"));
  EXPECT_EQ(level->Month, 1);
}

// One row of input and the display it must give. The time test feeds plain digits; the calculator
// test mixes in negative key codes.
struct DisplayCase {
  std::vector<int> digits;
  const char* shown;
};

TEST_F(NumberEntryTest, TheTimeShowsItsDigitsOverThePlaceholderAndWinsOnlyAtTheDevicesLocalTime) {
  auto* level = Place<GameLevelCurrentTime>("current_time");
  ASSERT_NE(level, nullptr);
  // Missing digits show as underscores, the colon keeps its place, and a fifth digit is dropped.
  const std::vector<DisplayCase> cases = {
      {{}, "__:__"}, {{1}, "1_:__"}, {{1, 2}, "12:__"}, {{1, 2, 3}, "12:3_"}, {{1, 2, 3, 4}, "12:34"}, {{1, 2, 3, 4, 5}, "12:34"}};
  for (const DisplayCase& c : cases) {
    level->ResetLevel();
    for (int d : c.digits) level->AppendDigit(d);
    EXPECT_EQ(level->ValueLabel->text, c.shown);
  }
  // An offset of -3:30 separates local time from UTC: 09:05 here is 12:35 UTC, so a check against
  // UTC could not win.
  Engine().Module<engine::Device>().SetUtcOffset(std::chrono::minutes(-210));
  autoplay::SetLocalTime(Engine(), {9, 5});
  level->ResetLevel();
  for (int d : {0, 9, 0}) level->AppendDigit(d);
  level->CheckValue();
  EXPECT_TRUE(Said().empty()) << "three digits are no answer";
  // Completes 09:04, one minute before the device's 09:05. A near miss is still wrong.
  level->AppendDigit(4);
  const int resets = level->ResetCount();
  level->CheckValue();
  // A wrong time counts as a failure and resets the level, while a wrong count gives the sign
  // alone.
  EXPECT_EQ(Said(), (Names{"fail", "wrongSign"}));
  EXPECT_EQ(level->ResetCount(), resets + 1);
  EXPECT_EQ(level->ValueLabel->text, "__:__");
  for (int d : {0, 9, 0, 5}) level->AppendDigit(d);
  level->CheckValue();
  EXPECT_EQ(Said().back(), "win");
}

TEST_F(NumberEntryTest, TheCalculatorTakesTheMinusOnlyOnAnEmptyDisplayAndKeepsItOnDelete) {
  auto* level = Place<GameLevelCalculatorMinus>("calculator_minus");
  ASSERT_NE(level, nullptr);
  // Negative codes cannot collide with the digits 0 to 9, so keys and digits share one list.
  enum Key { Minus = -1, Delete = -2 };
  // The sign takes one of the four places, so the 4 after -123 is dropped. Delete removes the 5
  // behind the sign but not the sign, and the 7 then follows it. A second minus takes the first
  // away, and a minus after a digit is ignored.
  const std::vector<DisplayCase> cases = {
      {{}, "____"},
      {{Minus}, "-___"},
      {{Minus, 1, 2}, "-12_"},
      {{Minus, 5, Delete, 7}, "-7__"},
      {{1, 2, 3, 4, 5}, "1234"},
      {{Minus, 1, 2, 3, 4}, "-123"},
      {{3, Minus}, "3___"},
      {{Minus, Minus}, "____"},
      {{Delete, 4}, "4___"},
  };
  for (const DisplayCase& c : cases) {
    level->ResetLevel();
    for (int k : c.digits) {
      if (k == Minus) level->ToggleMinus();
      else if (k == Delete) level->RemoveLastDigit();
      else level->AppendDigit(k);
    }
    EXPECT_EQ(level->ValueLabel->text, c.shown);
  }
  level->ResetLevel();
  // 7 without its sign is wrong and clears the display; -7 wins.
  level->AppendDigit(7);
  level->CheckLevelFinished();
  EXPECT_EQ(Said(), (Names{"fail", "wrongSign"}));
  EXPECT_EQ(level->ValueLabel->text, "____");
  level->ToggleMinus();
  level->AppendDigit(7);
  level->CheckLevelFinished();
  EXPECT_EQ(Said().back(), "win");
}

}  // namespace
