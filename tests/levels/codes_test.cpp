/*
 * Plays the code-lock, safe, zero-picking and sliding-number levels by calling their handlers
 * directly, then checks entered values, lamps, labels and the recorded wins and fails. A fixture's
 * Build creates the level and its nodes and stores raw pointers to them, so after a second Build
 * the fixture refers to the newer level alone. Fields have to be filled before Start, since the
 * checks rely on the reset that runs there. Typed text and shakes show only after the engine has
 * stepped, while taps, swipes and digit presses are checked straight after the call.
 */
#include "levels/codes.h"

#include <string>
#include <vector>

#include "engine/device/screen.h"
#include "engine/input/input.h"
#include "engine/ui/test_aids.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;

class CodesTest : public canvastest::CanvasLevelTest {
 protected:
  // Returns the Text rather than its node, because the levels under test hold their digits as Text
  // components; the node is still reachable through GetNode().
  engine::Text& Label(engine::Node& parent, const std::string& name, float x, float y, const std::string& text = "") {
    auto& t = Box(parent, name, x, y, 100, 100).Add<engine::Text>();
    t.text = text;
    return t;
  }
  engine::Input& Input() { return Engine().Module<engine::Input>(); }
  // Returns a reference to the input module's own pointer, so each call sees the keyboard that is
  // current at that moment. It can be null, hence the tests assert it before the first use.
  const std::shared_ptr<engine::Keyboard>& Keyboard() { return Input().CurrentKeyboard(); }
  // Adds up the active flags as 0 or 1. The lamp tests compare this count and mostly ignore which
  // lamps are lit.
  static int Shown(const std::vector<engine::Ref<engine::Node>>& nodes) {
    int n = 0;
    for (const auto& node : nodes) n += node->ActiveSelf();
    return n;
  }
};

// ---- the guess-code lock ------------------------------------------------------------------------

class GuessCodeTest : public CodesTest {
 protected:
  // The number of labels and lamps follows `positions` and not the code's length, so a test can
  // give a lock more positions than its code has digits.
  void Build(std::vector<int> code, int positions) {
    level = &MakeLevel<GameLevelGuessCode>();
    engine::Node& root = level->GetNode();
    for (int i = 0; i < positions; ++i) {
      level->Digits.push_back(&Label(root, "Digit" + std::to_string(i), 100.f * i, 500));
      level->CorrectDigitsLamps.push_back(&Box(root, "Yellow" + std::to_string(i), 100.f * i, 300, 50, 50));
      level->CorrectPlacesLamps.push_back(&Box(root, "Green" + std::to_string(i), 100.f * i, 200, 50, 50));
    }
    level->CorrectDigits = std::move(code);
    Start(*level);
  }
  Recording<GameLevelGuessCode>* level = nullptr;
};

// Yellow lamps count distinct entered digits that occur in the code, green ones count positions
// that match. For code 1, 1, 2, 3 the entry 1, 1, 1, 1 gives one yellow (the digit 1) and two
// greens (positions 0 and 1). The full code gives four greens but only three yellows, as its
// distinct digits are 1, 2 and 3.
TEST_F(GuessCodeTest, LampsCountDistinctRightDigitsAndRightPlaces) {
  Build({1, 1, 2, 3}, 4);
  EXPECT_EQ(Shown(level->CorrectDigitsLamps), 0);
  for (int i = 0; i < 4; ++i) level->IncDigit(i);  // 1, 1, 1, 1
  EXPECT_EQ(level->Digits[3]->text, "1");
  EXPECT_EQ(Shown(level->CorrectDigitsLamps), 1);  // 1 entered four times counts once
  EXPECT_EQ(Shown(level->CorrectPlacesLamps), 2);
  EXPECT_TRUE(level->CorrectDigitsLamps[0]->ActiveSelf());
  EXPECT_TRUE(level->CorrectPlacesLamps[1]->ActiveSelf());
  // Position 2 goes from 1 to 2 and position 3 from 1 to 3; the entry matches the code only at the
  // last press, so exactly one win is recorded.
  level->IncDigit(2);
  level->IncDigit(3), level->IncDigit(3);  // 1, 1, 2, 3
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(Shown(level->CorrectPlacesLamps), 4);
  EXPECT_EQ(Shown(level->CorrectDigitsLamps), 3);
}

TEST_F(GuessCodeTest, DigitsWrapAndIgnoreIndicesOutsideTheCode) {
  Build({5, 5}, 2);
  struct Case {
    int ups, downs, digit;
  };
  // Digits count modulo 10 from 0. Three up and five down pass 3, 2, 1, 0, 9 and end at 8; ten
  // steps either way return to 0.
  for (const Case c : {Case{9, 0, 9}, Case{10, 0, 0}, Case{0, 1, 9}, Case{0, 10, 0}, Case{3, 5, 8}}) {
    // Takes the digit back to 0, otherwise each case would start from the previous case's result.
    level->ResetLevel();
    for (int i = 0; i < c.ups; ++i) level->IncDigit(0);
    for (int i = 0; i < c.downs; ++i) level->DecDigit(0);
    EXPECT_EQ(level->EnteredDigits()[0], c.digit) << c.ups << " up, " << c.downs << " down";
    EXPECT_EQ(level->Digits[0]->text, std::to_string(c.digit));
  }
  // The code has two digits, so -1, 2 and 100 all lie outside it. The comma runs both the up and
  // the down press for each index.
  for (int bad : {-1, 2, 100}) level->IncDigit(bad), level->DecDigit(bad);
  // The 8 is left over from the last case above; the second digit was never touched.
  EXPECT_EQ(level->EnteredDigits(), (std::vector<int>{8, 0}));
  EXPECT_EQ(level->wins, 0);
}

// The entry starts as all zeros, so a code of zeros already matches when Start runs the reset,
// before any press.
TEST_F(GuessCodeTest, AnAllZeroCodeWinsAtTheResetAndAShortCodeNever) {
  Build({0, 0, 0}, 3);
  EXPECT_EQ(level->wins, 1);
  EXPECT_TRUE(level->LevelActive);  // the reset opens input after its check
  level->IncDigit(0);
  EXPECT_EQ(level->EnteredDigits()[0], 1);

  // `level` now points at a new recorder whose wins start at 0. The code has one digit for two
  // positions: seven presses make the first one right, and ten presses on the second, a full turn
  // of a digit, must not produce a win.
  Build({7}, 2);
  for (int i = 0; i < 7; ++i) level->IncDigit(0);
  for (int d = 0; d < 10; ++d) {
    level->IncDigit(1);
    EXPECT_EQ(level->wins, 0);
  }
  // The matching first position still lights its green lamp although the lock cannot be won.
  EXPECT_EQ(Shown(level->CorrectPlacesLamps), 1);
}

// ---- the safes ----------------------------------------------------------------------------------

template <class Safe>
class SafeTest : public CodesTest {
 protected:
  // Leaves Start to the test, unlike the other Build methods here, so that a test can still change
  // fields or node states before the first reset.
  void Build(int digits = 4) {
    level = &MakeLevel<Safe>();
    engine::Node& root = level->GetNode();
    level->ValueLabel = &Label(root, "Label", 0, 800);
    level->DigitsCount = digits;
    door = &Box(root, "Door", 0, 0, 500, 500);
    gold = &Box(root, "Gold", 0, 0, 100, 100);
    // A win hides the door and shows the gold; the swipe tests read the opened or closed state
    // from these two nodes.
    level->DeactivateOnWin.push_back(door);
    level->ActivateOnWin.push_back(gold);
  }
  Recording<Safe>* level = nullptr;
  engine::Node* door = nullptr;
  engine::Node* gold = nullptr;
};

using TwoButtonSafeTest = SafeTest<GameLevelSafeTwoButtons>;

// The number of held buttons decides: falling back to 0 before a win is a failure, reaching 2 is
// the win.
TEST_F(TwoButtonSafeTest, ReleasingTheOnlyHeldBoltFailsAndBothHeldWin) {
  Build();
  Start(*level);
  level->CorrectButtonPressed();
  level->CorrectButtonReleased();
  EXPECT_EQ(level->fails, 1);
  // One reset comes from the start and one from the failure, which also leaves the level open for
  // another try.
  EXPECT_EQ(level->ResetCount(), 2);
  EXPECT_TRUE(level->LevelActive);

  level->CorrectButtonPressed();
  level->CorrectButtonPressed();
  EXPECT_EQ(level->wins, 1);
  // Three releases answer two presses. After the win they add no failure, and the surplus one
  // leaves the count at 0.
  level->CorrectButtonReleased();
  level->CorrectButtonReleased();
  level->CorrectButtonReleased();  // never below 0
  EXPECT_EQ(level->fails, 1);
  EXPECT_EQ(level->CorrectButtonsPressed(), 0);
}

TEST_F(TwoButtonSafeTest, TheLabelShowsTheDigitsAndTheMissingOnesBehindAMonospaceTag) {
  Build(4);
  Start(*level);
  EXPECT_EQ(level->ValueLabel->text, "<mspace=0.5em>____");
  level->EnterDigit(1);
  level->EnterDigit(2);
  EXPECT_EQ(level->ValueLabel->text, "<mspace=0.5em>12__");
  // Only four digits fit, so the 5 is dropped. A full label by itself neither wins nor fails.
  for (int d : {3, 4, 5}) level->EnterDigit(d);
  EXPECT_EQ(level->ValueLabel->text, "<mspace=0.5em>1234");
  EXPECT_EQ(level->wins + level->fails, 0);
  level->ResetLevel();
  EXPECT_EQ(level->ValueLabel->text, "<mspace=0.5em>____");
}

using SwipeSafeTest = SafeTest<GameLevelSafeSwipe>;

// At a width of 540 the distance is 50, and a swipe has to be longer than that: 49 and 50 are
// refused, 51 wins.
TEST_F(SwipeSafeTest, TheSwipeDistanceFollowsTheScreenWidth) {
  // The width is set before the level starts, so the distance is already the right one when the
  // first swipe arrives.
  Engine().Module<engine::Screen>().SetSize(540, 960);
  Build();
  Start(*level);
  EXPECT_FLOAT_EQ(level->SwipeDistance, 50);
  engine::SwipeInfo swipe;
  for (const float length : {49.f, 50.f}) {
    swipe.length = length;
    level->OnSwipe(swipe);
    EXPECT_FALSE(level->SwipeDone()) << length;
  }
  swipe.length = 51;
  level->OnSwipe(swipe);
  EXPECT_EQ(level->wins, 1);
  EXPECT_FALSE(door->ActiveSelf());
  EXPECT_EQ(level->ResetCount(), 1);  // reset once at the start
}

TEST_F(SwipeSafeTest, WithDontFinishOnSwipeTheSwipeOnlyOpensTheDoor) {
  Build();
  level->DontFinishOnSwipe = true;
  // Both nodes begin in the opened state on purpose, so the checks after Start prove that the
  // reset closes the door and hides the gold.
  gold->SetActive(true);
  door->SetActive(false);
  Start(*level);
  EXPECT_FALSE(gold->ActiveSelf());
  EXPECT_TRUE(door->ActiveSelf());
  engine::SwipeInfo swipe;
  swipe.length = 101;
  level->OnSwipe(swipe);
  EXPECT_TRUE(gold->ActiveSelf());
  EXPECT_FALSE(door->ActiveSelf());
  EXPECT_EQ(level->wins, 0);
  EXPECT_TRUE(level->LevelActive);
  level->IncorrectButtonPressed();  // the decoy still fails, and the door closes again
  EXPECT_EQ(level->fails, 1);
  EXPECT_FALSE(gold->ActiveSelf());
  EXPECT_TRUE(door->ActiveSelf());
  EXPECT_FALSE(level->SwipeDone());
}

// The cases run on one level and `fails` is a running total: cancelling leaves 0, Done makes it 1,
// and Done after a win keeps it at 1.
TEST_F(SwipeSafeTest, TheFakeKeyboardFailsOnDoneOnlyWhileInputIsOpen) {
  Build();
  Start(*level);
  struct Case {
    const char* name;
    bool done, winFirst;
    int fails;
  };
  for (const Case c : {Case{"cancel", false, false, 0}, Case{"done", true, false, 1}, Case{"done after the win", true, true, 1}}) {
    SCOPED_TRACE(c.name);
    level->ShowFakeKeyboard();
    ASSERT_TRUE(Keyboard() && Keyboard()->Active());
    EXPECT_EQ(Keyboard()->Type(), engine::KeyboardType::Default);
    EXPECT_EQ(Keyboard()->CharacterLimit(), 100);
    Engine().Step();
    // The win comes while the keyboard is already open, so its Done arrives when input has closed.
    if (c.winFirst) {
      engine::SwipeInfo swipe;
      swipe.length = 500;
      level->OnSwipe(swipe);
      ASSERT_EQ(level->wins, 1);
    }
    Keyboard()->TypeText("1234");
    if (c.done)
      Keyboard()->Submit();
    else
      Keyboard()->Cancel();
    // The outcome is read only after frames have run, not directly after the keyboard closes.
    Engine().StepFrames(2);
    EXPECT_EQ(level->fails, c.fails);
  }
}

// ---- the infinity zeros -------------------------------------------------------------------------

class InfinityTest : public CodesTest {
 protected:
  // The zeros sit at indices 1 and 3. The digits lie on a diagonal, so each has its own start
  // position and a mix-up at the reset would show.
  void Build() {
    level = &MakeLevel<GameLevelInfinityZeroes>();
    engine::Node& root = level->GetNode();
    scatter = &Box(root, "Scatter", 0, 0, 1080, 1000);
    const std::vector<std::string> texts = {"1", "0", "8", "0", "5"};
    for (std::size_t i = 0; i < texts.size(); ++i)
      level->Digits.push_back(&Label(*scatter, "D" + std::to_string(i), 150.f * static_cast<float>(i), 100.f * static_cast<float>(i), texts[i]));
    row = &Box(root, "Row", 100, 1200, 800, 200).Add<engine::LayoutGroup>();
    row->spacing = 10;
    level->Container = row;
    level->CorrectSpacing = -60;
    Start(*level);
  }
  Recording<GameLevelInfinityZeroes>* level = nullptr;
  engine::Node* scatter = nullptr;
  engine::LayoutGroup* row = nullptr;
};

TEST_F(InfinityTest, OnlyTheTwoZerosAloneInTheRowAreCorrect) {
  Build();
  struct Case {
    std::vector<int> taps;
    bool wins;
  };
  // Taps are indices into the digits, not their values: {1, 3} picks both zeros, {0, 1} a one and
  // a zero. In {1, 3, 1} the repeated tap on a zero already in the row changes nothing.
  const std::vector<Case> cases = {{{1, 3}, true}, {{1, 3, 4}, false}, {{0, 1}, false}, {{1}, false},
                                   {{1, 3, 1}, true}, {{}, false}};
  int wins = 0, fails = 0;
  for (const Case& c : cases) {
    std::string name;
    for (int t : c.taps) name += level->Digits[static_cast<std::size_t>(t)]->text;
    SCOPED_TRACE("taps " + name);
    for (int t : c.taps) level->OnDigitClick(level->Digits[static_cast<std::size_t>(t)].Get());
    // The spacing answers to the row's content before the ready button is pressed: -60 for the
    // right pair, otherwise the original 10.
    EXPECT_FLOAT_EQ(row->spacing, c.wins ? -60.f : 10.f);
    level->OnButtonReadyPressed();
    wins += c.wins, fails += !c.wins;
    EXPECT_EQ(level->wins, wins);
    EXPECT_EQ(level->fails, fails);
    if (c.wins) level->ResetLevel();  // a failure resets by itself
  }
}

TEST_F(InfinityTest, TheResetPutsEveryDigitAndTheSpacingBack) {
  Build();
  std::vector<engine::Vec3> start;
  for (const auto& d : level->Digits) start.push_back(d->GetNode().GetTransform().LocalPosition());
  for (int t : {1, 3}) level->OnDigitClick(level->Digits[static_cast<std::size_t>(t)].Get());
  // The digits must really be moved by the layout first; otherwise the position checks after the
  // reset would prove nothing.
  Engine().Step();  // the row lays them out
  EXPECT_EQ(level->Digits[1]->GetNode().Parent(), &row->GetNode());
  EXPECT_EQ(row->GetNode().Children().back(), &level->Digits[3]->GetNode());
  level->ResetLevel();
  EXPECT_FLOAT_EQ(row->spacing, 10);
  EXPECT_FALSE(level->Correct());
  for (std::size_t i = 0; i < start.size(); ++i) {
    EXPECT_EQ(level->Digits[i]->GetNode().Parent(), scatter) << i;
    // Compares exactly, so the reset has to restore the stored position and not merely come close
    // to it.
    EXPECT_TRUE(engine::ExactlyEqual(level->Digits[i]->GetNode().GetTransform().LocalPosition(), start[i])) << i;
  }
}

// ---- the sliding numbers ------------------------------------------------------------------------

class SlidingTest : public CodesTest {
 protected:
  // Lays nine cells out in three rows, index 0 at the top left. With `withLevel` false the cells
  // still belong to the level's list but have no controller of their own.
  void Build(std::vector<int> startValues, bool withLevel = true) {
    level = &MakeLevel<GameLevel15Like>();
    engine::Node& root = level->GetNode();
    for (int i = 0; i < 9; ++i) {
      // Column is i % 3 and row is i / 3, with y falling per row: cell 5 is column 2, row 1, at
      // (500, 800).
      engine::Node& n = Box(root, "Cell" + std::to_string(i), 100.f + 200.f * static_cast<float>(i % 3),
                            1000.f - 200.f * static_cast<float>(i / 3), 180, 180);
      n.Add<engine::Image>();
      auto& cell = n.Add<Level15LikeCell>();
      cell.BackgroundRed = &Box(n, "Red", 0, 0, 180, 180).Add<engine::Image>();
      cell.BackgroundGreen = &Box(n, "Green", 0, 0, 180, 180).Add<engine::Image>();
      cell.ValueText = &Label(n, "Value", 0, 0);
      if (withLevel) cell.LevelController = level;
      level->Cells.push_back(&cell);
    }
    level->StartValues = std::move(startValues);
    Start(*level);
  }
  Level15LikeCell& Cell(int i) { return *level->Cells[static_cast<std::size_t>(i)]; }
  std::vector<int> Values() {
    std::vector<int> v;
    for (const auto& c : level->Cells) v.push_back(c->Value());
    return v;
  }
  // The tilt appears only once a frame has run after the tap, so step the engine before asking.
  bool Shaking(int i) { return std::abs(Cell(i).GetTransform().LocalEulerAngles().z) > 1e-4f; }
  // Opens the cell's keyboard and closes it with `text` (Done) or cancels it.
  void Type(int i, const std::string& text, bool done = true) {
    Cell(i).OnDoubleClick();
    ASSERT_TRUE(Keyboard() && Keyboard()->Active());
    Keyboard()->TypeText(text);
    // The text is typed in both cases, so a cancel shows that typed text is discarded.
    done ? Keyboard()->Submit() : Keyboard()->Cancel();
    // The cell's value is examined after this step, in which the closed keyboard can be handled.
    Engine().Step();
  }
  Recording<GameLevel15Like>* level = nullptr;
};

TEST_F(SlidingTest, TheResetSetsTheRightValuesAndTheBackgroundsShowThem) {
  Build({2, 1, 3, 4, 5, 6, 7, 8, 0});
  EXPECT_EQ(Values(), (std::vector<int>{2, 1, 3, 4, 5, 6, 7, 8, 0}));
  EXPECT_EQ(Cell(0).CorrectValue, 1);
  EXPECT_EQ(Cell(8).CorrectValue, 0);
  EXPECT_EQ(Cell(0).ValueText->text, "2");
  EXPECT_EQ(Cell(8).ValueText->text, "");
  EXPECT_TRUE(Cell(0).BackgroundRed->Enabled());
  EXPECT_FALSE(Cell(0).BackgroundGreen->Enabled());
  EXPECT_TRUE(Cell(2).BackgroundGreen->Enabled());
  EXPECT_TRUE(Cell(8).BackgroundGreen->Enabled());  // empty where empty belongs
  // Values outside 0 to 9 become 0, the empty cell, instead of being clamped or ignored.
  for (int bad : {-1, 10, 42}) {
    Cell(2).SetValue(bad);
    EXPECT_EQ(Cell(2).Value(), 0) << bad;
  }
  // Start values shorter than the board leave the remaining cells at 0.
  Build({1, 2});
  EXPECT_EQ(Values(), (std::vector<int>{1, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SlidingTest, OnlyNeighboursOfTheLastEmptyCellSlideOthersShake) {
  struct Case {
    int empty, clicked;
    bool slides;
  };
  // Neighbours share a side in the 3 by 3 grid. Cells 2 and 3 differ by one index but lie at the
  // end of row 0 and the start of row 1, so they do not count. Tapping the empty cell itself, {8,
  // 8}, shakes it.
  const std::vector<Case> cases = {
      {4, 1, true},  {4, 3, true},  {4, 5, true},  {4, 7, true},  {4, 0, false}, {4, 8, false},
      {3, 2, false},  // the end of one row and the start of the next are no neighbours
      {2, 3, false}, {3, 0, true},  {3, 6, true},  {8, 5, true},  {8, 7, true},  {8, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("empty " + std::to_string(c.empty) + ", clicked " + std::to_string(c.clicked));
    std::vector<int> values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // With cell 8 empty this is the solved order from the start, and a neighbour still slides.
    values[static_cast<std::size_t>(c.empty)] = 0;
    Build(values);
    Cell(c.clicked).OnClick();
    std::vector<int> expected = values;
    if (c.slides) std::swap(expected[static_cast<std::size_t>(c.empty)], expected[static_cast<std::size_t>(c.clicked)]);
    EXPECT_EQ(Values(), expected);
    // The values swap at once, but a shake needs a frame before it can be seen.
    Engine().Step();
    EXPECT_EQ(Shaking(c.clicked), !c.slides);
  }
}

TEST_F(SlidingTest, TheLastZeroIsTheEmptyCellAndWithoutOneEveryTapShakes) {
  Build({0, 1, 2, 3, 4, 5, 6, 7, 0});
  Cell(1).OnClick();  // next to cell 0, but the empty cell is the last zero
  EXPECT_EQ(Cell(1).Value(), 1);
  // Cell 7 lies directly left of cell 8, so its 7 moves there and leaves the zero behind.
  Cell(7).OnClick();
  EXPECT_EQ(Cell(8).Value(), 7);
  EXPECT_EQ(Cell(7).Value(), 0);

  Build({1, 2, 3, 4, 5, 6, 7, 9, 8});
  for (int i = 0; i < 9; ++i) Cell(i).OnClick();
  Engine().Step();
  EXPECT_EQ(Values(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 8}));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(Shaking(i)) << i;
  Cell(0).OnClick();  // a second shake of a shaking cell: the first completes, the new one runs
  // Long enough for the new shake to end; the cell must come back to zero rotation, with no tilt
  // kept from the interrupted one.
  Engine().RunFor(0.6);
  EXPECT_NEAR(Cell(0).GetTransform().LocalEulerAngles().z, 0, 1e-4);
}

TEST_F(SlidingTest, TypedDigitsSetTheCellAndTheLastCellIsNotExamined) {
  Build({2, 2, 3, 4, 5, 6, 7, 8, 9});
  struct Case {
    std::string text;
    bool done;
    int limit, value;
  };
  // The cases build on each other in cell 0. "abc" and the cancelled 5 leave 2; 12 is read whole
  // and, being above 9, becomes 0; spaces and a plus sign are accepted, giving 7 and 3; "-" and
  // the eleven nines, too large for a 32-bit int, keep 3; at a limit of 1 the last "12" is cut to
  // 1.
  const std::vector<Case> cases = {{"abc", true, 1, 2}, {"5", false, 1, 2},  {"12", true, 2, 0},
                                   {" 7 ", true, 3, 7}, {"+3", true, 2, 3},  {"-", true, 1, 3},
                                   {"99999999999", true, 0, 3}, {"12", true, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    Cell(0).KeyboardCharacterLimit = c.limit;
    Type(0, c.text, c.done);
    EXPECT_EQ(Cell(0).Value(), c.value);
  }
  EXPECT_EQ(Keyboard()->Type(), engine::KeyboardType::NumberPad);
  // Only the final case puts 1 into cell 0 and completes the order. Cell 8 holds 9 where 0 would
  // be correct, yet the win counts.
  EXPECT_EQ(level->wins, 1);  // cells 0..7 read 1..8; the last reads 9
}

TEST_F(SlidingTest, ATapThenADoubleTapOnlyTapsOnceAndACellWithoutALevelStillTakesDigits) {
  Build({2, 1, 3, 4, 5, 6, 7, 8, 0});
  // Cell 0 is not next to the empty cell 8, so this tap shakes it, and that shake later tells the
  // first tap from the second.
  ASSERT_TRUE(engine::TapNode(Engine(), Cell(0).GetNode()));
  Engine().Step();
  ASSERT_TRUE(engine::TapNode(Engine(), Cell(0).GetNode()));  // the second click of a double click
  ASSERT_TRUE(Keyboard() && Keyboard()->Active());
  EXPECT_EQ(Keyboard()->CharacterLimit(), 1);
  EXPECT_TRUE(Shaking(0));  // from the first tap only
  Keyboard()->TypeText("1");
  Keyboard()->Submit();
  Engine().Step();
  // Cell 0 was just set to 1, so a 2 here puts the first eight cells in order and wins.
  Type(1, "2");
  EXPECT_EQ(level->wins, 1);
  Cell(5).OnDoubleClick();  // the level is won: its cells no longer open the keyboard
  EXPECT_FALSE(Keyboard()->Active());

  Build({2, 1, 3, 4, 5, 6, 7, 8, 0}, /*withLevel=*/false);
  Type(4, "9");
  EXPECT_EQ(Cell(4).Value(), 9);
  // Cell 5 lies directly above the empty cell 8 and would slide if it had a level; here it keeps
  // its 6.
  Cell(5).OnClick();  // no level: a tap does nothing
  EXPECT_EQ(Cell(5).Value(), 6);
}

}  // namespace
