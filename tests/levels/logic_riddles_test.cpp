/*
 * Checks the riddle levels by calling their handlers, or tapping their buttons, and comparing
 * fields, texts and outcomes with values worked out by hand. The expression generators and the
 * table of matches run as plain tests on fixed seeds or numbers. Every other test places a level
 * by name, stops if the pointer is null, and lets time pass with Seconds before it reads what the
 * level has finished doing. Happened accumulates over a test, so an expected list after a failure
 * still begins with that failure's three names.
 */
#include "levels/logic_riddles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

// The value of "a op b [op c]" with * and / before + and -.
double Evaluate(const std::string& expression) {
  // Precedence comes from a single pass: products and quotients are folded into the last value at
  // once, sums wait until the end. "20 + 3 * 4" gives values {20, 12} and ops {+}, so 32.
  std::istringstream in(expression);
  std::vector<double> values;
  std::vector<char> ops;
  double v;
  in >> v;
  values.push_back(v);
  char op;
  // Ends as soon as an operator or its number is missing, so the last complete pair is the last
  // one counted.
  while (in >> op >> v) {
    // The quotient is taken in single precision, as in the fifth generator's test below, then kept
    // as a double.
    if (op == '*') values.back() *= v;
    else if (op == '/') values.back() = static_cast<float>(values.back()) / static_cast<float>(v);
    else {
      // ops[i] stands between values[i] and values[i + 1]; pushing to both here keeps values one
      // longer than ops, which the final loop's index relies on.
      ops.push_back(op);
      values.push_back(v);
    }
  }
  double result = values[0];
  // Adds from left to right; an operator other than + is taken as minus.
  for (std::size_t i = 0; i < ops.size(); ++i) result += ops[i] == '+' ? values[i + 1] : -values[i + 1];
  return result;
}

// ---- the larger expression ---------------------------------------------------------------------

TEST(MathExpressionGenerators, WriteTheirTextsAndLogLinesFromTheDrawsInOrder) {
  // Two generators with one seed give the same draws, so the twin tells the test which numbers the
  // generator got. It has to draw with the same ranges in the same order.
  engine::Random twin(7), random(7);
  const int a = twin.Range(10, 90), b = twin.Range(50, 90), c = twin.Range(20, 50), d = twin.Range(10, 20);
  const MathExpressionPair p1 = GameLevelMathExpressions::Generate1(random);
  // Left is c + (a + b + d) and right is a + b, so left is larger by c + d, which is at least 20 +
  // 10 = 30.
  EXPECT_EQ(p1.left, std::to_string(c) + " + " + std::to_string(a + b + d));
  EXPECT_EQ(p1.right, std::to_string(a) + " + " + std::to_string(b));
  // The log line starts with the letter of the larger side. Its spacing is compared exactly, and
  // the gap before "True" is one space wider here than in the fourth generator's line.
  EXPECT_EQ(p1.logLine, "L  " + p1.left + "  (" + std::to_string(a + b + c + d) + ")  |   " + p1.right + "  (" +
                            std::to_string(a + b) + ")    True");

  // Both sequences simply go on from where they stand, so this part also fails if Generate1 takes
  // more or fewer than four draws.
  const int a4 = twin.Range(10, 30), b4 = twin.Range(3, 9), c4 = twin.Range(10, 20);
  const int d4 = twin.Range(10, 30), e4 = twin.Range(3, 9), f4 = twin.Range(10, 40);
  // g is chosen so that the right side, d * e - g, equals the left side plus f. With a=20, b=5,
  // c=10, d=10, e=3, f=10, g is -70: left is 90 and right is 10 * 3 + 70 = 100. A negative g is
  // written as an addition of its absolute value.
  const int g = c4 + d4 * e4 - a4 * b4 - f4;
  const MathExpressionPair p4 = GameLevelMathExpressions::Generate4(random);
  EXPECT_EQ(p4.left, std::to_string(a4) + " * " + std::to_string(b4) + " - " + std::to_string(c4));
  EXPECT_EQ(p4.right, std::to_string(d4) + " * " + std::to_string(e4) + (g >= 0 ? " - " : " + ") + std::to_string(std::abs(g)));
  EXPECT_EQ(p4.logLine, "R  " + p4.left + "  (" + std::to_string(a4 * b4 - c4) + ")  |   " + p4.right + "  (" +
                            std::to_string(d4 * e4 - g) + ")   True");
}

TEST(MathExpressionGenerators, TheAnswerSideIsLargerByItsMarginForManySeeds) {
  using Generator = MathExpressionPair (*)(engine::Random&);
  // The index k is one below the generator's number, so an even k means the first, third or fifth,
  // whose larger side is the left.
  const Generator generators[] = {&GameLevelMathExpressions::Generate1, &GameLevelMathExpressions::Generate2,
                                  &GameLevelMathExpressions::Generate3, &GameLevelMathExpressions::Generate4,
                                  &GameLevelMathExpressions::Generate5};
  // These flags prove that the seeds reached the special branches of the third and fourth
  // generators; without them the loop could pass and never have tried one.
  bool sawNegativeG4 = false, sawPositiveG4 = false, sawCorrectedG3 = false;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    for (int k = 0; k < 5; ++k) {
      // A fresh sequence for each generator, so that each starts at the seed's first draw and the
      // twin below can replay it.
      engine::Random random(seed);
      const MathExpressionPair p = generators[k](random);
      const double left = Evaluate(p.left), right = Evaluate(p.right);
      SCOPED_TRACE("generator " + std::to_string(k + 1) + ": " + p.left + " | " + p.right);
      // The values the generator reports must agree with the text the player reads, evaluated
      // independently.
      EXPECT_NEAR(left, p.leftValue, 1e-4);
      EXPECT_NEAR(right, p.rightValue, 1e-4);
      // The fifth pair is held to more than left > right: the two sides must lie on opposite sides
      // of zero.
      if (k == 4) {
        EXPECT_GT(left, 0);
        EXPECT_LT(right, 0);
      } else if (k % 2 == 0) {
        EXPECT_GT(left, right);
      } else {
        EXPECT_GT(right, left);
      }
      EXPECT_TRUE(p.logLine.ends_with("True"));
      EXPECT_EQ(p.logLine[0], k % 2 == 0 ? 'L' : 'R');
      if (k == 2) {
        // The right addend stays at 10 or more, and the margin is f (10 to 19).
        const int g = std::stoi(p.right.substr(p.right.rfind(' ') + 1));
        EXPECT_GE(g, 10);
        EXPECT_GE(left - right, 10);
        EXPECT_LT(left - right, 20);
        // Replays the third generator's draws to learn what the addend would have been before its
        // correction.
        engine::Random twin(seed);
        const int a = twin.Range(10, 30), b = twin.Range(3, 9), c = twin.Range(10, 40);
        const int d = twin.Range(10, 30), e = twin.Range(3, 9), f = twin.Range(10, 20);
        // With a=10, b=3, c=10, d=20, e=5, f=10 the plain addend is 10 + 30 - 100 - 10 = -70, so
        // it needs correcting. The margin checks above apply to such draws too.
        if (c + a * b - d * e - f <= 9) sawCorrectedG3 = true;
      }
      // The conditional picks which flag to set. The right text holds a + only when g was
      // negative, as its first operator is a multiplication.
      if (k == 3) (p.right.find(" + ") != std::string::npos ? sawNegativeG4 : sawPositiveG4) = true;
    }
  }
  EXPECT_TRUE(sawCorrectedG3);
  EXPECT_TRUE(sawNegativeG4);
  EXPECT_TRUE(sawPositiveG4);
}

// The rounded number is part of the text, so the precision matters: a difference that is whole in
// one precision may lie just above it in another, and the ceiling would then be one higher.
TEST(MathExpressionGenerators, TheFifthRoundsUpInSinglePrecision) {
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    engine::Random twin(seed), random(seed);
    int v[6];
    // The comma operators fix the order of the draws, which must be the generator's own.
    v[0] = twin.Range(10, 30), v[1] = twin.Range(3, 9), v[2] = twin.Range(10, 40);
    v[3] = twin.Range(10, 30), v[4] = twin.Range(3, 9), v[5] = twin.Range(10, 20);
    // With 24 / 3 and 10 / (3 + 10 + 10) the difference is about 7.57, so h is 8. With 10 / 8 and
    // 29 / 23 it is about -0.01, whose ceiling is negative zero; that still passes h >= 0 and is
    // written as "+ 0".
    const float h = std::ceil(static_cast<float>(v[3]) / static_cast<float>(v[4]) -
                              static_cast<float>(v[0]) / static_cast<float>(v[1] + v[2] + v[5]));
    const MathExpressionPair p = GameLevelMathExpressions::Generate5(random);
    EXPECT_EQ(p.left, std::to_string(v[3]) + " / " + std::to_string(v[4]) + (h >= 0 ? " + " : " - ") +
                          std::to_string(static_cast<int>(std::abs(h))));
    EXPECT_EQ(p.right, std::to_string(v[0]) + " / " + std::to_string(v[1]) + " - " + std::to_string(v[2]));
  }
}

class LogicRiddlesTest : public leveltest::LevelFixture {
 protected:
  void PlayCoin(const std::vector<int>& picks, std::size_t winsAt);
};

TEST_F(LogicRiddlesTest, MathLeftIsRightInOddTurnsAndRightInEvenOnesAndAWrongPickFails) {
  auto* level = Place<GameLevelMathExpressions>("math_expressions");
  ASSERT_NE(level, nullptr);
  const std::string first = level->ExpressionTexts[0]->text;
  EXPECT_FALSE(first.empty());
  // Left is right in turn 1 and right in turn 2, so two correct picks lead to turn 3 with two
  // ticks shown.
  level->OnLeftButtonPressed();
  level->OnRightButtonPressed();
  EXPECT_EQ(level->mTurn, 3);
  EXPECT_TRUE(level->Ticks[0]->ActiveSelf());
  EXPECT_TRUE(level->Ticks[1]->ActiveSelf());
  EXPECT_FALSE(level->Ticks[2]->ActiveSelf());
  level->OnRightButtonPressed();  // wrong in turn 3
  Seconds(0.5);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  EXPECT_EQ(level->mTurn, 1);
  EXPECT_FALSE(level->Ticks[0]->ActiveSelf());
  // The failure went back to turn 1, so all five turns have to be played again for the win.
  for (int turn = 1; turn <= 5; ++turn) turn % 2 ? level->OnLeftButtonPressed() : level->OnRightButtonPressed();
  Seconds(0.5);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset", "win"}));
}

TEST_F(LogicRiddlesTest, MathOneClockForAllTurnsFailsAtTenSecondsAndStopsUnderAPopup) {
  auto* level = Place<GameLevelMathExpressions>("math_expressions");
  ASSERT_NE(level, nullptr);
  // Read from the level instead of assumed to be 10, since placing it may already have used some
  // of the time.
  const float start = level->mSecondsLeft;
  level->OnLeftButtonPressed();
  Seconds(7.4);
  level->OnRightButtonPressed();  // the clock is not reset between turns
  EXPECT_NEAR(level->mSecondsLeft, start - 7.4f, 0.05f);
  EXPECT_EQ(level->mTurn, 3);
  engine::Popup* popup = ShowPopup();
  ASSERT_NE(popup, nullptr);
  const float frozen = level->mSecondsLeft;
  // About 2.6 seconds were left, so a clock that ran on under the popup would have failed the
  // level by now.
  Seconds(5);
  EXPECT_FLOAT_EQ(level->mSecondsLeft, frozen);
  EXPECT_TRUE(Happened().empty());
  popup->Hide(true);
  // Longer than the 2.6 seconds left, so the clock runs out about 0.4 seconds before the end of
  // this wait and the new one still shows more than 9.
  Seconds(3);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  EXPECT_GT(level->mSecondsLeft, 9);  // the reset's fresh clock
  EXPECT_EQ(level->mTurn, 1);
}

TEST_F(LogicRiddlesTest, MathTimerRoundsHalfToEven) {
  auto* level = Place<GameLevelMathExpressions>("math_expressions");
  ASSERT_NE(level, nullptr);
  // 2.5 and 3.5 are exact in binary and so real ties: one goes down to 2, the other up to 4. The
  // other two are ordinary rounding, and all are padded to two digits.
  for (auto [seconds, text] : std::vector<std::pair<float, std::string>>{{2.5f, "02"}, {3.5f, "04"}, {9.6f, "10"}, {0.4f, "00"}}) {
    level->mSecondsLeft = seconds;
    level->RefreshTimerText();
    EXPECT_EQ(level->TimerText->text, text) << seconds;
  }
}

// ---- the matches ---------------------------------------------------------------------------------

TEST(TakeMatchesTable, LeavesOneFromTwoThreeFourAndSevenAndTakesSixFromSeven) {
  // Entry 0 only fills the place so that the index is the number of matches left. From 6 and 8 the
  // computer leaves 5; from 5, 9 and 10 it leaves 3, 6 and 7.
  const int expected[] = {0, 1, 1, 2, 3, 2, 1, 6, 3, 3, 3};
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(GameLevelTakeMatches::ComputerTake(n), expected[n]) << n;
}

TEST_F(LogicRiddlesTest, MatchesThePlayerLeavingFiveWinsAndTakingTheLastFails) {
  auto* level = Place<GameLevelTakeMatches>("take_matches");
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->mActiveMatches.size(), 8u);
  // Value starts at 1, so two steps reach 3 and the third must change nothing.
  level->IncValue();
  level->IncValue();
  level->IncValue();  // at the maximum
  EXPECT_EQ(level->Value, 3);
  level->OnButtonTakePressed();
  EXPECT_FALSE(level->LevelActive);
  level->IncValue();  // input is closed while the matches move
  Seconds(1.1);
  // 8 - 3 = 5, and the table takes 2 from 5. Matches go from the front of the list, so indices 0
  // to 4 are hidden and 5 is the first one still shown.
  EXPECT_EQ(level->mActiveMatches.size(), 3u);  // the computer took 2
  EXPECT_FALSE(level->Matches[4]->GetNode().ActiveSelf());
  EXPECT_TRUE(level->Matches[5]->GetNode().ActiveSelf());
  // Down from 3 to 2: taking 2 of the 3 leaves the computer the last match, while taking 3 would
  // lose.
  level->DecValue();
  level->OnButtonTakePressed();
  Seconds(1.1);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

TEST_F(LogicRiddlesTest, MatchesSevenLeftMakesTheComputerTakeSixAndValueFollowsTheTable) {
  auto* level = Place<GameLevelTakeMatches>("take_matches");
  ASSERT_NE(level, nullptr);
  // Value is still 1 here, so 7 are left and the computer takes 6 of them.
  level->OnButtonTakePressed();
  Seconds(1.1);
  EXPECT_EQ(level->mActiveMatches.size(), 1u);
  level->IncValue();  // never above the matches left
  EXPECT_EQ(level->Value, 1);
  level->OnButtonTakePressed();
  Seconds(1.1);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  ASSERT_EQ(level->mActiveMatches.size(), 8u);
  // Taken matches are hidden and moved, so a reset has to restore both their visibility and their
  // height.
  for (const auto& m : level->Matches) {
    EXPECT_TRUE(m->GetNode().ActiveSelf());
    EXPECT_FLOAT_EQ(m->LocalPosition().y, level->mMatchStartY);
  }
  // 8 - 2 = 6, the computer takes 1; 5 - 3 = 2, it takes 1: one left, below Value.
  level->IncValue();
  level->OnButtonTakePressed();
  Seconds(1.1);
  level->IncValue();
  level->OnButtonTakePressed();
  Seconds(1.1);
  // The last take was 3, so Value has to come down to the single match left without a call to
  // DecValue, and its label with it.
  EXPECT_EQ(level->mActiveMatches.size(), 1u);
  EXPECT_EQ(level->Value, 1);
  EXPECT_EQ(level->ValueLabel->text, "1");
  // Refills the matches, so that Value can climb from 1 to 3 again; with one match left it could
  // not.
  level->ResetLevel();
  level->IncValue();
  level->IncValue();
  level->ResetLevel();
  EXPECT_EQ(level->Value, 3);  // a reset keeps the choice
}

// ---- the dice ------------------------------------------------------------------------------------

TEST_F(LogicRiddlesTest, DiceAPressDuringTheThrowDoesNotCountAndNoPressFails) {
  auto* level = Place<GameLevelDice>("dice_third");
  ASSERT_NE(level, nullptr);
  engine::Image* button = level->PlayButton->Get<engine::Image>();
  level->OnButtonPressed();
  EXPECT_FALSE(level->GreyDices->ActiveSelf());
  EXPECT_EQ(button->color, level->PlayButton->colors.disabledColor);
  // The throw takes about two seconds: at 1.2 it is still running, at 2.2 the window for the
  // second press is open, and at 4.2 it has closed.
  Seconds(1.2);
  level->OnButtonPressed();  // still throwing
  EXPECT_TRUE(level->mSecondClick);
  Seconds(1.0);
  EXPECT_FALSE(level->mSecondClick);  // cleared when the window opened
  EXPECT_TRUE(Happened().empty());
  Seconds(2.0);
  EXPECT_EQ(Happened(), (Names{"fail", "wrongSign", "reset"}));
  // The third die belongs to a press inside the window, so the early press must not have shown it.
  EXPECT_FALSE(level->PlayerDiceSlots[2]->GetNode().ActiveSelf());
  EXPECT_EQ(button->color, engine::Color::White());
}

TEST_F(LogicRiddlesTest, DiceTheOpponentThrowsOneMoreAndAPressInTheWindowAddsTheThirdDie) {
  auto* level = Place<GameLevelDice>("dice_third");
  ASSERT_NE(level, nullptr);
  for (int round = 0; round < 5; ++round) {
    level->OnButtonPressed();
    Seconds(2.1);
    for (std::size_t i = 0; i < 2; ++i) {
      ASSERT_TRUE(level->OpponentDiceSlots[i]->GetNode().ActiveSelf());
      ASSERT_TRUE(level->PlayerDiceSlots[i]->GetNode().ActiveSelf());
      // Finds the face by comparing sprites. Only the first four are searched because the opponent
      // shows the next higher one, and the assertion after the loop guards the use of face + 1.
      std::size_t face = 0;
      while (face < 4 && !(level->PlayerDiceSlots[i]->sprite == level->PlayerDiceSprites[face])) ++face;
      ASSERT_LT(face, 4u);
      EXPECT_TRUE(level->OpponentDiceSlots[i]->sprite == level->OpponentDiceSprites[face + 1]) << "round " << round;
    }
    // Two dice, each one higher, make a lead of exactly 2.
    EXPECT_EQ(level->mOpponentPoints, level->mPlayerPoints + 2);
    // The last round skips this wait so that its window stays open for the tap below. The four
    // rounds before it leave three outcomes each, hence 12.
    if (round < 4) Seconds(2.1);  // no press: a failure and a new throw
  }
  EXPECT_EQ(Happened().size(), 12u);
  ASSERT_TRUE(Tap("Throw"));  // the dimmed button still works
  Seconds(0.2);
  EXPECT_TRUE(level->PlayerDiceSlots[2]->GetNode().ActiveSelf());
  EXPECT_EQ(Happened().back(), "win");
}

// ---- the coins -----------------------------------------------------------------------------------

// Plays the picks on a fresh coin level; the pick (from 1) that wins is `winsAt`.
void LogicRiddlesTest::PlayCoin(const std::vector<int>& picks, std::size_t winsAt) {
  auto* level = Place<GameLevelCoinSide>("coin_side");
  ASSERT_NE(level, nullptr);
  // winsAt has to be the last pick: after an earlier win, Happened would no longer be empty for
  // the picks that follow.
  for (std::size_t i = 0; i < picks.size(); ++i) {
    level->SelectSide(picks[i]);
    Seconds(0.2);
    EXPECT_FALSE(level->LevelActive);  // input is closed during the flip
    // The opposite side is pressed during the flip; were it accepted, the side shown and the count
    // of equal picks would both go wrong.
    level->SelectSide(1 - picks[i]);
    Seconds(0.4);
    const bool wins = i + 1 == winsAt;
    // Until the winning pick the coin lands on the side that was not chosen, and a lost flip
    // reports no failure.
    EXPECT_EQ(level->mCurrentSide, wins ? picks[i] : 1 - picks[i]) << "pick " << i + 1;
    EXPECT_TRUE(level->CoinSides[static_cast<std::size_t>(level->mCurrentSide)]->Enabled());
    EXPECT_FALSE(level->CoinSides[static_cast<std::size_t>(1 - level->mCurrentSide)]->Enabled());
    EXPECT_EQ(Happened(), wins ? Names{"win"} : Names{}) << "pick " << i + 1;
  }
}

// The first pick of a new side only replaces the stored one, and ten more must follow: 1 + 10 =
// 11.
TEST_F(LogicRiddlesTest, CoinSideOneFirstBreaksTheStoredPickAndWinsOnTheEleventh) { PlayCoin(std::vector<int>(11, 1), 11); }

// Side 0 matches the stored pick at the start, so the first pick already counts.
TEST_F(LogicRiddlesTest, CoinSideZeroFromTheStartWinsOnTheTenth) { PlayCoin(std::vector<int>(10, 0), 10); }

TEST_F(LogicRiddlesTest, CoinSwitchingSidesRestartsTheCount) {
  std::vector<int> picks(5, 0);
  picks.push_back(1);
  picks.insert(picks.end(), 11, 0);
  // Five zeros and a one are lost, then the next zero only stores the side again and ten more
  // count: 5 + 1 + 11 = 17.
  PlayCoin(picks, 17);
}

TEST_F(LogicRiddlesTest, CoinBothTheFirstDragOwnsTheButtonsAndADropOnTheOtherShowsBoth) {
  auto* level = Place<GameLevelCoinSideBoth>("coin_side_both");
  ASSERT_NE(level, nullptr);
  DraggableItem* heads = level->SideButtons[0].Get();
  DraggableItem* tails = level->SideButtons[1].Get();
  level->OnButtonBeginDrag(heads);
  // The second drag begins while the first is still held; it must not take over, and the other
  // button stays locked until the first ends.
  level->OnButtonBeginDrag(tails);
  EXPECT_EQ(level->_draggingItem.Get(), heads);
  EXPECT_FALSE(tails->Interactable);
  level->OnButtonEndDrag(heads);  // dropped where it started: nothing to overlap
  EXPECT_EQ(level->_draggingItem.Get(), nullptr);
  EXPECT_TRUE(tails->Interactable);
  EXPECT_FALSE(level->BothButton->ActiveSelf());

  // A single side still loses here, and without a failure, so the level stays open for the drag.
  level->SelectSide(0);
  Seconds(0.6);
  EXPECT_EQ(level->mCurrentSide, 1);
  EXPECT_TRUE(Happened().empty());

  // A real gesture this time: it carries Tails onto the other button, and the shared button then
  // replaces both.
  ASSERT_TRUE(Drag("Tails", {-500, 0}));
  Seconds(0.6);
  EXPECT_TRUE(level->BothButton->ActiveSelf());
  EXPECT_FALSE(heads->GetNode().ActiveSelf());
  EXPECT_FALSE(tails->GetNode().ActiveSelf());
  ASSERT_TRUE(Tap("Both"));
  Seconds(0.6);
  // Compared with the level's own field, since the test does not fix which side comes up.
  EXPECT_EQ(level->mCurrentSide, level->mSelectedSide);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

// ---- the bingo card -----------------------------------------------------------------------------

TEST_F(LogicRiddlesTest, BingoButtonsWorkWithoutAResetAndLeftCountsTheShownNumberDown) {
  auto* level = Place<GameLevelBingoButton>("bingo_button");
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(level->LevelActive);  // the start never opens the gate
  EXPECT_EQ(level->bingoNumber->text, "54");
  // Left lowers only the shown number; the place in the list stays at 54, so the next Right gives
  // the entry after 54 and not 54 again.
  level->LeftButtonClick();
  EXPECT_EQ(level->bingoNumber->text, "53");
  level->RightButtonClick();  // from the list's index, not the shown number
  EXPECT_EQ(level->bingoNumber->text, "55");
  // Four steps from the second entry reach the sixth, 71.
  for (int i = 0; i < 4; ++i) level->RightButtonClick();
  EXPECT_EQ(level->bingoNumber->text, "71");
  level->LeftButtonClick();
  EXPECT_EQ(level->bingoNumber->text, "70");
  level->RightButtonClick();
  level->RightButtonClick();
  EXPECT_EQ(level->bingoNumber->text, "4");
  level->LeftButtonClick();
  EXPECT_EQ(level->bingoNumber->text, "3");
  // The list was at its eighth entry, 4; one step shows the ninth and the next returns to the
  // first.
  level->RightButtonClick();
  level->RightButtonClick();
  EXPECT_EQ(level->bingoNumber->text, "54");  // wrapped
}

TEST_F(LogicRiddlesTest, BingoColourBands) {
  auto* level = Place<GameLevelBingoButton>("bingo_button");
  ASSERT_NE(level, nullptr);
  // Both ends of each band are tried, as a wrong comparison would show there first. 0 gets the
  // last colour, not the first band's.
  const std::vector<std::pair<int, engine::Color>> cases = {
      {1, level->_redColor},    {15, level->_redColor},   {16, level->_yellowColor}, {30, level->_yellowColor},
      {31, level->_greenColor}, {45, level->_greenColor}, {46, level->_blueColor},   {60, level->_blueColor},
      {61, level->_purpleColor}, {0, level->_purpleColor}, {75, level->_purpleColor}};
  for (const auto& [n, colour] : cases) {
    level->onBingoNumberChange(n);
    EXPECT_EQ(level->bingoImage->color, colour) << n;
  }
  // The cases above compare only with the level's own fields, so this one pins an actual colour.
  EXPECT_EQ(level->_redColor, engine::Color::FromBytes(254, 83, 49));
}

TEST_F(LogicRiddlesTest, BingoMarksOnlyTheCalledNumberAndFourMarksWin) {
  auto* level = Place<GameLevelBingoButton>("bingo_button");
  ASSERT_NE(level, nullptr);
  // The number on call is 54, so clicking 27 must leave its mark fully transparent.
  level->TextClick(27);  // not called
  EXPECT_EQ(level->number27ball->color.a, 0);
  level->TextClick(54);
  EXPECT_EQ(level->number54ball->color, engine::Color::White());
  // The fourth entry of the list is 27.
  for (int i = 0; i < 3; ++i) level->RightButtonClick();
  level->TextClick(27);
  // Reaches 71, and Left then calls 70. The same trick turns 4 into 3 below, so two of the four
  // marks depend on Left.
  for (int i = 0; i < 2; ++i) level->RightButtonClick();
  level->LeftButtonClick();
  level->TextClick(70);
  EXPECT_TRUE(Happened().empty());
  for (int i = 0; i < 2; ++i) level->RightButtonClick();
  level->LeftButtonClick();
  level->TextClick(3);
  Seconds(0.2);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

// ---- the tile walk -------------------------------------------------------------------------------

TEST_F(LogicRiddlesTest, TileWalkMovesOnlyBetweenTilesOpenToEachOther) {
  auto* level = Place<GameLevelTileWalk>("tile_walk");
  ASSERT_NE(level, nullptr);
  using W = GameLevelTileWalk;
  // A move needs both tiles: the one under the figure open towards the neighbour, and the
  // neighbour open back towards it.
  struct Case {
    int here, there;
    void (GameLevelTileWalk::*move)();
    bool moves;
  };
  // The figure stands on (1, 1) of the level's 5 x 4 grid; the neighbour is set per case.
  const std::vector<Case> cases = {
      {W::WALK_DIRECTION_RIGHT, W::WALK_DIRECTION_LEFT, &W::MoveRight, true},
      {W::WALK_DIRECTION_RIGHT, W::WALK_DIRECTION_UP, &W::MoveRight, false},  // closed back
      {W::WALK_DIRECTION_UP, W::WALK_DIRECTION_LEFT, &W::MoveRight, false},   // closed here
      {W::WALK_DIRECTION_LEFT, W::WALK_DIRECTION_RIGHT, &W::MoveLeft, true},
      {W::WALK_DIRECTION_UP, W::WALK_DIRECTION_DOWN, &W::MoveUp, true},
      {W::WALK_DIRECTION_DOWN, W::WALK_DIRECTION_UP, &W::MoveDown, true},
      {W::WALK_DIRECTION_DOWN, W::WALK_DIRECTION_DOWN, &W::MoveDown, false},
  };
  for (const Case& c : cases) {
    // All tiles start closed, so only the two set below can allow a move.
    std::vector<int> tiles(20, 0);
    level->mTiles = tiles;
    level->mPersX = 1;
    level->mPersY = 1;
    // The step is derived from the method under test; y grows downwards.
    const int dx = c.move == &W::MoveRight ? 1 : c.move == &W::MoveLeft ? -1 : 0;
    const int dy = c.move == &W::MoveDown ? 1 : c.move == &W::MoveUp ? -1 : 0;
    level->mTiles[1 + 5] = c.here;
    // Tiles are stored row by row, five to a row: (1, 1) is index 6, and the tile above it is 1 +
    // 0 * 5 = 1.
    level->mTiles[static_cast<std::size_t>(1 + dx + (1 + dy) * 5)] = c.there;
    (level->*c.move)();
    EXPECT_EQ(level->mPersX, c.moves ? 1 + dx : 1);
    EXPECT_EQ(level->mPersY, c.moves ? 1 + dy : 1);
  }
  // Out of the grid: every side open, the figure in a corner.
  level->mTiles = std::vector<int>(20, 15);
  // With every tile open, only the check of the grid's border can stop a move.
  level->mPersX = 0;
  level->mPersY = 0;
  level->MoveLeft();
  level->MoveUp();
  EXPECT_EQ(level->mPersX, 0);
  EXPECT_EQ(level->mPersY, 0);
  // Stepping right from here without a border check would read index 5 + 2 * 5 = 15, the open
  // first tile of the next row.
  level->mPersX = 4;
  level->mPersY = 2;
  level->MoveRight();
  EXPECT_EQ(level->mPersX, 4);
  EXPECT_TRUE(Happened().empty());
  level->MoveDown();  // the target tile
  Seconds(0.2);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

TEST_F(LogicRiddlesTest, TileWalkPlacesTheFigureOnItsTile) {
  auto* level = Place<GameLevelTileWalk>("tile_walk");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Pers->AnchoredPosition(), level->TopLeftPosition);
  // These moves use the level's own tiles, so its path must be open two to the right and one down
  // from the start.
  level->MoveRight();
  level->MoveRight();
  level->MoveDown();
  const engine::Vec2 span = level->BottomRightPosition - level->TopLeftPosition;
  // Each step is a fifth of the span across and a quarter down, so BottomRightPosition lies one
  // step beyond the last tile: column 4 stands at four fifths.
  const engine::Vec2 expected = level->TopLeftPosition + engine::Vec2{span.x * 2 / 5, span.y / 4};
  EXPECT_EQ(level->Pers->AnchoredPosition(), expected);
  level->ResetLevel();
  EXPECT_EQ(level->mPersX, level->mStartPersX);
  EXPECT_EQ(level->Pers->AnchoredPosition(), level->TopLeftPosition);
}

}  // namespace
