/*
 * Runs the tapping levels by calling their handlers directly, on small scenes built in code. The
 * base fixture makes an engine with a canvas and an inactive level root. A test adds its level and
 * child nodes, wires their fields and then calls Start, which wakes the root and steps one frame,
 * so the wiring has to be finished by then. Where a level animates or repeats, the test steps the
 * clock at 60 fps, and it reads outcomes from counters in a wrapper around the level class. Tests
 * with several cases call SetUp and TearDown themselves to give each case a fresh engine.
 */
#include "levels/tapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/device/device.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "engine/ui/canvas.h"
#include "game/shell/game_statics.h"
#include "tests/engine/test_support.h"

namespace {

// Counts the outcomes where they reach the hand-over to the level screen.
template <class L>
class Recorded : public L {
 public:
  // A level reset does not touch these, so they add up over the whole test.
  int wins = 0, fails = 0;
  // Counts first and then calls the level's own version, so the hand-over goes on as it would
  // without the wrapper.
  void OnLevelWinAnimationFinished() override {
    ++wins;
    L::OnLevelWinAnimationFinished();
  }
  void OnLevelFailAnimationFinished() override {
    ++fails;
    L::OnLevelFailAnimationFinished();
  }
};

// A level root under a canvas, built in code; Start activates it and runs one frame.
class TappingTest : public ::testing::Test {
 protected:
  // Can be called again inside a test body. The old engine is destroyed before the game statics
  // are cleared, and the new one is built on clean statics.
  void SetUp() override {
    engine_.reset();
    gamestatics::ResetAll();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    engine::ApplicationOptions options;
    options.packagedRoot = content_.path();
    options.persistentDataPath = data_.path();
    engine_->Module<engine::Platform>().Start(std::move(options), std::make_unique<engine::MemoryPreferenceStore>());
    canvas_ = &World().CreateNode("Canvas");
    engine::EnsureRect(*canvas_);
    canvas_->Add<engine::Canvas>();
    root_ = &World().CreateNode("Level", canvas_);
    engine::EnsureRect(*root_);
    // Kept inactive so that components can be added and wired before Start wakes them.
    root_->SetActive(false);
  }
  // Safe to repeat: after a test's own call gtest runs it once more, and resetting an empty
  // engine_ does nothing.
  void TearDown() override {
    engine_.reset();
    gamestatics::ResetAll();
  }
  // Adds the level to the root. The reference is good until the engine is destroyed, so a test
  // that calls SetUp again must make a new level.
  template <class L>
  Recorded<L>& MakeLevel() {
    auto& level = root_->Add<Recorded<L>>();
    return level;
  }
  // Without a parent the node goes under the level root. Names may repeat, as callers keep the
  // returned references instead of searching.
  engine::Node& Child(const std::string& name, engine::Node* parent = nullptr) {
    engine::Node& n = World().CreateNode(name, parent ? parent : root_);
    engine::EnsureRect(n);
    return n;
  }
  engine::Text& Label(const std::string& name) { return Child(name).Add<engine::Text>(); }
  void Start() {
    root_->SetActive(true);
    engine_->Step();
  }
  // Adding 0.5 rounds to the nearest frame, so a product that falls a hair short of 18 for 0.3 s
  // still gives 18 steps and not 17.
  void Seconds(double s) {
    for (int i = 0; i < static_cast<int>(s * 60 + 0.5); ++i) engine_->Step(1.f / 60);
  }
  engine::World& World() { return engine_->GetWorld(); }

  // Declared before engine_ and therefore destroyed after it, so the directories outlive the
  // engine that uses them.
  enginetest::ScratchDir content_, data_;
  std::unique_ptr<engine::Engine> engine_;
  // Owned by the engine's world, so both pointers are stale between TearDown and the next SetUp.
  engine::Node *canvas_ = nullptr, *root_ = nullptr;
};

// ---- number tiles ----------------------------------------------------------------------------

class NumbersTest : public TappingTest {
 protected:
  // A tile with `indicators` hidden markers, each with a label.
  GameLevelClickNumbersItem& Tile(GameLevel& level, float value, int indicators = 1) {
    engine::Node& n = Child("Tile" + std::to_string(tiles_.size()));
    auto& tile = n.Add<GameLevelClickNumbersItem>();
    tile.LevelController = &level;
    tile.Value = value;
    // The list position matters: a sum level shows the indicator at the index of its tap, so the
    // second tap looks for indicator 1.
    for (int i = 0; i < indicators; ++i) {
      engine::Node& marker = Child("Marker", &n);
      Child("Label", &marker).Add<engine::Text>();
      tile.ClickNumberIndicators.emplace_back(&marker);
    }
    tiles_.push_back(&tile);
    return tile;
  }
  // The index is not checked and must be below the number of indicators the tile was made with.
  static bool Shown(const GameLevelClickNumbersItem& tile, std::size_t i) {
    return tile.ClickNumberIndicators[i]->ActiveSelf();
  }
  static std::string Mark(const GameLevelClickNumbersItem& tile) {
    return tile.ClickNumberIndicators[0]->GetInChildren<engine::Text>()->text;
  }
  // In creation order, which is also how the cases refer to tiles. The pointers die with the
  // engine, so a test that rebuilds it must clear the list.
  std::vector<GameLevelClickNumbersItem*> tiles_;
};

// Taps are indices into `values`. In the first case tiles 1, 2, 0 give the values 1, 2, 3 and win.
// In the fourth, tiles 1, 0, 2 give 1, 3, 2 and fail at the last tap.
TEST_F(NumbersTest, MinToMaxJudgesTheTapOrderOnceEveryTileIsTapped) {
  struct Case {
    std::vector<float> values;
    std::vector<int> taps;  // tile indices
    int wins, fails;
  };
  const Case cases[] = {
      {{3, 1, 2}, {1, 2, 0}, 1, 0},
      {{2, 2, 1}, {2, 1, 0}, 1, 0},  // equal values pass in either order
      {{2, 2, 1}, {2, 0, 1}, 1, 0},
      {{3, 1, 2}, {1, 0, 2}, 0, 1},  // the last tap is smaller
      {{3, 1, 2}, {1, 2}, 0, 0},     // not every tile yet
  };
  for (const Case& c : cases) {
    // gtest has already run SetUp once. This call replaces that engine, and later rounds need it
    // after their TearDown.
    SetUp();
    auto& level = MakeLevel<GameLevelClickMinToMax>();
    for (float v : c.values) Tile(level, v);
    Start();
    for (int t : c.taps) tiles_[static_cast<std::size_t>(t)]->OnClick();
    EXPECT_EQ(level.wins, c.wins) << c.taps.size();
    EXPECT_EQ(level.fails, c.fails) << c.taps.size();
    // Without this the next case's indices would reach the destroyed tiles of this one.
    tiles_.clear();
    TearDown();
  }
}

// Tap numbers count accepted taps: b takes 1, its second tap is dropped, and so a takes 2 and not
// 3.
TEST_F(NumbersTest, MinToMaxMarksEachTileWithItsTapNumberOnceAndAResetStartsOver) {
  auto& level = MakeLevel<GameLevelClickMinToMax>();
  GameLevelClickNumbersItem& a = Tile(level, 1);
  GameLevelClickNumbersItem& b = Tile(level, 2);
  GameLevelClickNumbersItem& c = Tile(level, 3);
  Start();
  EXPECT_FALSE(Shown(a, 0));
  b.OnClick();
  b.OnClick();  // again: ignored, still the first
  a.OnClick();
  EXPECT_TRUE(Shown(b, 0));
  EXPECT_EQ(Mark(b), "1");
  EXPECT_EQ(Mark(a), "2");
  c.OnClick();  // 2, 1, 3: fails and resets
  EXPECT_EQ(level.fails, 1);
  EXPECT_FALSE(Shown(a, 0));
  // The collection sits behind a handle that can be empty, so that is asserted before it is looked
  // into.
  ASSERT_TRUE(level.mClickedItems);
  EXPECT_TRUE(level.mClickedItems->empty());
  // The same tiles accept taps again after the reset, and 1, 2, 3 is the rising order.
  for (auto* t : {&a, &b, &c}) t->OnClick();
  EXPECT_EQ(level.wins, 1);
}

TEST_F(NumbersTest, SumTruncatesValuesCountsRepeatedTilesAndJudgesAtTheLastTap) {
  auto& level = MakeLevel<GameLevelClickNumbers>();
  level.TotalClicksCount = 3;
  level.CorrectValue = 8;
  GameLevelClickNumbersItem& odd = Tile(level, 2.7f, 3);
  // Two indicators for a tile that is also tapped third: the missing index 2 must be skipped
  // without stopping the count.
  GameLevelClickNumbersItem& three = Tile(level, 3, 2);
  Start();
  odd.OnClick();
  EXPECT_EQ(level.mValue, 2);
  EXPECT_TRUE(Shown(odd, 0));
  three.OnClick();
  EXPECT_TRUE(Shown(three, 1));  // the indicator of the level's tap number
  EXPECT_FALSE(Shown(three, 0));
  three.OnClick();  // the third tap: 2 + 3 + 3 = 8; it has no third indicator
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.fails, 0);
  odd.OnClick();  // closed after the win
  EXPECT_EQ(level.mClickCount, 3);
}

// One tile tapped twice gives 1 + 1 = 2 against a target of 10. The failure and its reset both
// happen inside the second OnClick, so no frames are needed before the checks.
TEST_F(NumbersTest, AWrongSumFailsAndTheResetHidesTheMarksAndClearsTheCount) {
  auto& level = MakeLevel<GameLevelClickNumbers>();
  level.TotalClicksCount = 2;
  level.CorrectValue = 10;
  GameLevelClickNumbersItem& one = Tile(level, 1, 2);
  Start();
  one.OnClick();
  one.OnClick();
  EXPECT_EQ(level.fails, 1);
  EXPECT_EQ(level.mClickCount, 0);
  EXPECT_EQ(level.mValue, 0);
  EXPECT_FALSE(Shown(one, 0));
  EXPECT_FALSE(Shown(one, 1));
}

// ---- the 1000 presses ------------------------------------------------------------------------

TEST_F(TappingTest, Buttons1000WrapsBefore999AndRepeatsWhileHeld) {
  auto& level = MakeLevel<GameLevelButtons1000>();
  engine::Text& counter = Label("Counter");
  level.RedCounter = &counter;
  Start();
  EXPECT_EQ(counter.text, "0");
  // Sets the value close to the wrap instead of pressing hundreds of times: the next step gives
  // 998 and the one after that 0.
  level.mRedValue = 997;
  level.IncValue();
  EXPECT_EQ(counter.text, "998");
  level.IncValue();
  EXPECT_EQ(counter.text, "0");  // 999 never shows

  level.OnRedButtonPressed();
  EXPECT_EQ(level.mRedValue, 1);  // a step at the press
  // Nine frames are short of the 0.2 s before the first repeat. The next 0.1 s brings the hold to
  // 0.25 s, past that repeat but before another.
  Seconds(0.15);
  EXPECT_EQ(level.mRedValue, 1);
  Seconds(0.1);
  EXPECT_EQ(level.mRedValue, 2);  // after 0.2 s
  // Thirty more frames at one step in four add seven or eight, which gives 9 or 10. The accepted
  // range leaves one more below for rounding in the timer.
  Seconds(0.5);
  // then a step each time 0.05 s have run down: every fourth 60 fps frame
  EXPECT_GE(level.mRedValue, 8);
  EXPECT_LE(level.mRedValue, 10);
  // The reset zeroes the counter while the button is still held, so only the release below ends
  // the repeating.
  level.ResetLevel();
  EXPECT_EQ(counter.text, "0");
  EXPECT_TRUE(level.mButtonPressed);  // the hold outlives a reset
  level.OnRedButtonReleased();
  // Read after the release. The following 0.5 s would hold several repeats if the timer were still
  // running.
  const int held = level.mRedValue;
  Seconds(0.5);
  EXPECT_EQ(level.mRedValue, held);
  EXPECT_EQ(level.wins + level.fails, 0);
}

// ---- red and blue ----------------------------------------------------------------------------

class ChangeColorTest : public TappingTest {
 protected:
  Recorded<GameLevelButtonsChangeColor>& Make() {
    auto& level = MakeLevel<GameLevelButtonsChangeColor>();
    level.RedCounter = &Label("Red");
    level.BlueCounter = &Label("Blue");
    level.BlueButton = &Child("BlueButton");
    level.WrongButton = &Child("WrongButton");
    Start();
    return level;
  }
};

// Each round leaves both counts even. An odd red count swaps in the wrong button and the second
// red press brings the blue one back, so five rounds give ten of each and the win.
TEST_F(ChangeColorTest, TwoRedTwoBlueFiveTimesWinsWithTheBlueButtonShownAtEachBluePress) {
  auto& level = Make();
  EXPECT_TRUE(level.BlueButton->ActiveSelf());
  EXPECT_FALSE(level.WrongButton->ActiveSelf());
  for (int round = 0; round < 5; ++round) {
    level.OnRedButtonPressed();
    EXPECT_TRUE(level.WrongButton->ActiveSelf());  // red odd
    EXPECT_FALSE(level.BlueButton->ActiveSelf());
    level.OnRedButtonPressed();
    for (int b = 0; b < 2; ++b) {
      // Checked before both blue presses: an odd blue count must not hide the button the way an
      // odd red count does.
      ASSERT_TRUE(level.BlueButton->ActiveSelf()) << round;
      level.OnBlueButtonPressed();
    }
  }
  EXPECT_EQ(level.RedCounter->text, "10");
  EXPECT_EQ(level.BlueCounter->text, "10");
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.fails, 0);
}

// Ten presses of one colour are allowed even with none of the other, and the eleventh goes over
// the limit. Both colours are tried on a fresh level.
TEST_F(ChangeColorTest, AnEleventhPressOfEitherColourFailsAndResets) {
  for (bool red : {true, false}) {
    SetUp();
    auto& level = Make();
    for (int i = 0; i < 11; ++i) red ? level.OnRedButtonPressed() : level.OnBlueButtonPressed();
    EXPECT_EQ(level.fails, 1) << red;
    EXPECT_EQ(level.mRedValue + level.mBlueValue, 0);
    EXPECT_EQ(level.RedCounter->text, "0");
    EXPECT_TRUE(level.BlueButton->ActiveSelf());
    EXPECT_FALSE(level.WrongButton->ActiveSelf());
    TearDown();
  }
}

// ---- tricky counters -------------------------------------------------------------------------

class TrickyTest : public TappingTest {
 protected:
  // CorrectIndex counts from zero in `values`, so 1 stands for the second entry.
  TrickyCounter& Counter(const std::string& name, GameLevel& level, std::vector<std::string> values, int correct) {
    engine::Node& n = Child(name);
    auto& c = n.Add<TrickyCounter>();
    c.ValueLabel = &Child("Label", &n).Add<engine::Text>();
    c.LevelController = &level;
    c.CounterValues = std::move(values);
    c.CorrectIndex = correct;
    return c;
  }
  // Both counters start at index 0 and are right at index 1, "Feb" and "29".
  Recorded<GameLevelTrickyCounters>& Make(int maxChanges) {
    auto& level = MakeLevel<GameLevelTrickyCounters>();
    level.MaxValueChanges = maxChanges;
    red_ = &Counter("Red", level, {"Jan", "Feb", "Mar"}, 1);
    blue_ = &Counter("Blue", level, {"28", "29", "30"}, 1);
    level.RedCounter = red_;
    level.BlueCounter = blue_;
    Start();
    return level;
  }
  TrickyCounter *red_ = nullptr, *blue_ = nullptr;
};

// Follows red through 0, 1, 2 and back to 0 with blue resting on 1. Red's return to 0 completes
// the first phase, and its next step to 1 wins.
TEST_F(TrickyTest, RedMovedFirstKeepsThePhaseOpenUntilRedIsBackAtZeroWithBlueRight) {
  // A limit of 20 is far above the five changes made here, so it cannot interfere.
  auto& level = Make(20);
  EXPECT_EQ(red_->ValueLabel->text, "Jan");
  red_->NextValue();  // Feb: red right, but blue is not set yet
  blue_->NextValue();  // blue right, red not at 0
  EXPECT_FALSE(level.mFirstCounterReady);
  EXPECT_EQ(level.wins, 0);
  red_->NextValue();
  red_->NextValue();  // wraps back to Jan: the phase is done
  EXPECT_EQ(red_->ValueLabel->text, "Jan");
  EXPECT_TRUE(level.mFirstCounterReady);
  red_->NextValue();
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.mValueChangesCount, 4);  // the winning change is not counted
}

// Red stops at index 2, so blue being right does not complete the phase. The third change
// therefore reaches the limit of 3, and the failure resets at once.
TEST_F(TrickyTest, TheChangeLimitFailsAndTheResetPutsBothCountersBack) {
  auto& level = Make(3);
  red_->NextValue();  // red first: each change counts
  red_->NextValue();
  blue_->NextValue();
  EXPECT_EQ(level.fails, 1);  // the third change
  EXPECT_EQ(level.mValueChangesCount, 0);
  EXPECT_FALSE(level.mFirstCounterReady);
  EXPECT_EQ(red_->mValueIndex, 0);
  EXPECT_EQ(blue_->ValueLabel->text, "28");
}

// ---- the lock --------------------------------------------------------------------------------

class LockTest : public TappingTest {
 protected:
  Recorded<GameLevelBreakTheLock>& Make(bool shackle = true) {
    auto& level = MakeLevel<GameLevelBreakTheLock>();
    for (int i = 0; i < 3; ++i) {
      engine::UiRect& spring = engine::EnsureRect(Child("Spring" + std::to_string(i)));
      spring.SetSizeDelta({40, 200});
      engine::UiRect& pin = engine::EnsureRect(Child("Pin" + std::to_string(i)));
      // The pins get different heights of 50, 60 and 70, so a spring pushed by the wrong pin's
      // height would show in the numbers.
      pin.SetSizeDelta({60, 50.f + 10 * i});
      pin.SetAnchoredPosition({100.f * i, 0});
      level.Springs.emplace_back(&spring);
      level.Pins.emplace_back(&pin);
    }
    if (shackle) {
      shackle_ = &engine::EnsureRect(Child("Shackle"));
      level.Shackle = shackle_;
    }
    // Holds pin numbers in the order they must be pressed: 2 first, then 0, then 1.
    level.CorrectOrder = {2, 0, 1};
    Start();
    return level;
  }
  float SpringHeight(GameLevelBreakTheLock& level, int i) { return level.Springs[static_cast<std::size_t>(i)]->SizeDelta().y; }
  // Assigned only when Make is asked for a shackle, so read it only in such a case.
  engine::UiRect* shackle_ = nullptr;
};

TEST_F(LockTest, APinPushesItsSpringWithInputClosedAndAPressedPinCostsNothing) {
  auto& level = Make();
  EXPECT_FLOAT_EQ(level.mStartSpringHeight, 200);
  // On start the level moves each pin down by the spring height, from y = 0 to -200, and keeps its
  // x.
  EXPECT_EQ(level.Pins[1]->AnchoredPosition(), engine::Vec2(100, -200));
  level.OnItemClick(2);
  EXPECT_FALSE(level.LevelActive);
  level.OnItemClick(0);  // closed while the pin moves
  Seconds(0.3);
  // Spring 0 still has its full height, which shows that the click made during the movement was
  // dropped and not queued.
  EXPECT_FLOAT_EQ(SpringHeight(level, 0), 200);
  // Comes to 240, and the pin below comes to -240, so a pressed pin still sits at minus the height
  // of its spring.
  EXPECT_FLOAT_EQ(SpringHeight(level, 2), 200 - 70 + 110);
  EXPECT_FLOAT_EQ(level.Pins[2]->AnchoredPosition().y, 70 - 200 - 110);
  EXPECT_TRUE(level.LevelActive);
  // Holds the number of the pin wanted next, not a position in CorrectOrder: after pin 2 that is
  // pin 0, and after a reset it is 2 again.
  EXPECT_EQ(level.mCorrectIndex, 0);
  level.OnItemClick(2);  // already pressed: nothing moves, nothing fails
  EXPECT_TRUE(level.LevelActive);
  Seconds(0.3);
  EXPECT_EQ(level.fails, 0);
  EXPECT_EQ(level.mCorrectIndex, 0);
  level.OnItemClick(7);  // no such pin
  EXPECT_TRUE(level.LevelActive);
}

TEST_F(LockTest, AWrongPinFailsWhenItsSpringStopsAndTheResetRestoresTheLock) {
  auto& level = Make();
  level.OnItemClick(1);
  // At 0.2 s the spring is still moving and nothing has been judged. The failure arrives within
  // the next 0.1 s.
  Seconds(0.2);
  EXPECT_EQ(level.fails, 0);
  Seconds(0.1);
  EXPECT_EQ(level.fails, 1);
  EXPECT_FLOAT_EQ(SpringHeight(level, 1), 200);
  EXPECT_FLOAT_EQ(level.Pins[1]->AnchoredPosition().y, -200);
  EXPECT_EQ(level.mCorrectIndex, 2);
  EXPECT_TRUE(level.LevelActive);
}

TEST_F(LockTest, TheLastPinWinsOnceTheShackleHasRisen) {
  for (bool shackle : {true, false}) {
    SetUp();
    auto& level = Make(shackle);
    for (int pin : {2, 0, 1}) {
      level.OnItemClick(pin);
      // Input is closed while a pin moves, so each click needs this wait or the next one would be
      // ignored.
      Seconds(0.3);
    }
    // With a shackle the last pin's stop is not yet the win, as the shackle has to rise first.
    // Without one the win is already there after the pin's 0.3 s.
    if (shackle) {
      EXPECT_EQ(level.wins, 0);
      Seconds(0.3);
      EXPECT_FLOAT_EQ(shackle_->AnchoredPosition().y, 200);
    }
    EXPECT_EQ(level.wins, 1) << shackle;
    EXPECT_EQ(level.fails, 0);
    TearDown();
  }
}

// ---- the cake --------------------------------------------------------------------------------

TEST_F(TappingTest, TheCakeWinsOnlyWhenThePricesFirstNumberIsZero) {
  // The whole first number is parsed, not its first digit: "00" is zero, while "10" is ten despite
  // its 0. Text without digits and a number too large for 64 bits count as not zero, and a refused
  // press costs no failure.
  const struct {
    const char* price;
    int wins;
  } cases[] = {
      {"0 coins, was 10", 1}, {"Price: 00 (was 25)", 1}, {"10 coins", 0},
      {"free", 0},            {"", 0},                   {"99999999999999999999 coins", 0},
  };
  for (const auto& c : cases) {
    SetUp();
    auto& level = MakeLevel<GameLevelBuyCake>();
    engine::Text& price = Label("Price");
    level.PriceLabel = &price;
    Start();
    // Changed after Start, so the level has to read the label at the moment of the press.
    price.text = c.price;
    level.OnCakePressed();
    EXPECT_EQ(level.wins, c.wins) << c.price;
    EXPECT_EQ(level.fails, 0);
    TearDown();
  }
}

// ---- in order -------------------------------------------------------------------------------

class InOrderTest : public TappingTest {
 protected:
  Recorded<GameLevelClickItemsConsequently>& Make(bool failOnIncorrect) {
    auto& level = MakeLevel<GameLevelClickItemsConsequently>();
    // The list becomes light 0, light 1, a gap, light 2, light 3, so list positions and click
    // counts differ after the second light.
    for (int i = 0; i < 4; ++i) {
      engine::Node& n = Child("Light" + std::to_string(i));
      auto& item = n.Add<SpotableItem>();
      item.LevelController = &level;
      item.FailLevelOnIncorrect = failOnIncorrect;
      item.SelectedState = &Child("On", &n);
      items_.push_back(&item);
      level.Items.emplace_back(&item);
      if (i == 1) level.Items.emplace_back(nullptr);  // gaps are skipped
    }
    first_ = &Child("FirstHint");
    second_ = &Child("SecondHint");
    // The first field is the count of correct clicks at which the entry acts: the first hint
    // appears at 1 and goes at 3, when the second appears.
    level.ActivateObjects = {{1, first_, false}, {3, second_, false}};
    level.DeactivateObjects = {{3, first_, false}};
    Start();
    return level;
  }
  std::vector<SpotableItem*> items_;
  engine::Node *first_ = nullptr, *second_ = nullptr;
};

TEST_F(InOrderTest, TheItemsInListOrderWinAndTheClickActionsFireAtTheirCounts) {
  auto& level = Make(true);
  // Just the next expected item is marked correct, and the mark moves on with each accepted click.
  EXPECT_TRUE(items_[0]->Correct);
  EXPECT_FALSE(items_[1]->Correct);
  EXPECT_FALSE(first_->ActiveSelf());
  items_[0]->OnClick();
  EXPECT_TRUE(items_[1]->Correct);  // the next allowed tap
  EXPECT_EQ(level.mCorrectClicksCount, 1);
  EXPECT_TRUE(first_->ActiveSelf());
  items_[1]->OnClick();
  items_[1]->OnClick();  // again: the same next item is not counted twice
  EXPECT_EQ(level.mCorrectClicksCount, 2);
  EXPECT_EQ(level._uniqueSpottedItems.size(), 2u);
  items_[2]->OnClick();
  EXPECT_TRUE(second_->ActiveSelf());
  EXPECT_FALSE(first_->ActiveSelf());
  items_[3]->OnClick();
  // The last item's win is not immediate, so the count is read after half a second.
  Seconds(0.5);
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.fails, 0);
}

// Tapping the third light while the second is due starts the item's timeout, which ends between
// 0.2 s and 0.3 s. The reset then takes back the first click, its selection and the hint it had
// shown.
TEST_F(InOrderTest, AWrongTapFailsAfterTheItemsTimeoutAndTheResetStartsOver) {
  auto& level = Make(true);
  items_[0]->OnClick();
  items_[2]->OnClick();  // skips the second
  Seconds(0.2);
  EXPECT_EQ(level.fails, 0);
  Seconds(0.1);
  EXPECT_EQ(level.fails, 1);
  EXPECT_EQ(level.mCorrectClicksCount, 0);
  EXPECT_TRUE(level._uniqueSpottedItems.empty());
  EXPECT_FALSE(items_[0]->Selected);
  EXPECT_TRUE(items_[0]->Correct);
  EXPECT_FALSE(items_[1]->Correct);
  EXPECT_FALSE(first_->ActiveSelf());
}

// ---- the melody ------------------------------------------------------------------------------

TEST_F(TappingTest, TheMelodyIgnoresBlanksAndCaseWinsWhenCompleteAndFailsAtAWrongNote) {
  auto& level = MakeLevel<GameLevelClickMelody>();
  // Start strips the blanks and line break and raises the case, leaving "CEG" to compare with the
  // played letters.
  level.CorrectMelody = "c e\ng ";
  level.SoundC = "note_c";
  level.SoundD = "note_d";
  level.SoundE = "note_e";
  level.SoundG = "note_g";
  Start();
  EXPECT_EQ(level.CorrectMelody, "CEG");
  level.PlaySoundC();
  // "CD" is no beginning of "CEG", so the failure comes at the second note, without waiting for
  // three.
  level.PlaySoundD();
  EXPECT_EQ(level.fails, 1);
  EXPECT_EQ(level.mPlayedMelody, "");
  level.PlaySoundC();
  level.PlaySoundE();
  // The one outcome is the earlier failure: "CE" is a correct beginning and is not judged further.
  EXPECT_EQ(level.wins + level.fails, 1);  // waits
  level.PlaySoundG();
  EXPECT_EQ(level.wins, 1);
  level.PlaySoundA();  // closed: no clip for A, the letter still counts, nothing is judged
  level.PlaySoundC();
  EXPECT_EQ(level.mPlayedMelody, "CEGAC");
  EXPECT_EQ(level.fails, 1);
  std::vector<std::string> clips;
  for (const auto& p : engine_->Module<engine::Device>().PlayedSounds()) clips.push_back(p.clip);
  // Seven notes were played but six clips are listed, because A has no clip set.
  EXPECT_EQ(clips, (std::vector<std::string>{"note_c", "note_d", "note_c", "note_e", "note_g", "note_c"}));
}

// ---- the dice --------------------------------------------------------------------------------

class DiceTest : public TappingTest {
 protected:
  Recorded<GameLevelDicesSum>& Make(int dice, int sum) {
    auto& level = MakeLevel<GameLevelDicesSum>();
    level.NeededSum = sum;
    for (int d = 0; d < dice; ++d) {
      engine::Node& die = Child("Die" + std::to_string(d));
      DiceImages faces;
      for (int f = 0; f < 6; ++f) faces.Images.emplace_back(&Child("Face", &die).Add<engine::Image>());
      level.Dices.push_back(faces);
    }
    Start();
    return level;
  }
  // Gives the single enabled face as 1 to 6, 0 when none is enabled and -1 when several are, so a
  // die showing two faces cannot pass for a valid one.
  static int Shown(const DiceImages& die) {
    int face = 0;
    for (int i = 0; i < die.Length(); ++i)
      if (die.Item(i)->Enabled()) face = face ? -1 : i + 1;
    return face;
  }
};

TEST_F(DiceTest, ARerollNeverRepeatsTheFaceAndEveryFaceImageTilts) {
  // Three dice reach 18 at most, so a needed sum of 100 keeps the level open through all 600
  // rerolls.
  auto& level = Make(3, 100);
  EXPECT_EQ(level.mValues, (std::vector<int>{4, 1, 2}));
  EXPECT_EQ(Shown(level.Dices[0]), 4);
  // Seven slots let the faces 1 to 6 be used as indices directly, with slot 0 left empty.
  std::vector<int> seen(7, 0);
  for (int i = 0; i < 600; ++i) {
    const int before = level.mValues[1];
    level.OnDiceClick(1);
    const int now = level.mValues[1];
    ASSERT_NE(now, before);
    ASSERT_EQ(Shown(level.Dices[1]), now);
    ++seen[static_cast<std::size_t>(now)];
    for (int f = 0; f < 6; ++f) {
      const float tilt = level.Dices[1].Item(f)->GetTransform().LocalEulerAngles().z;
      // Euler angles read from 0 to 360, so a tilt of -15 comes back as 345 and is turned into -15
      // again before the limit is checked.
      const float signedTilt = tilt > 180 ? tilt - 360 : tilt;
      ASSERT_LE(std::abs(signedTilt), 20.01f);
    }
  }
  // 600 rerolls over six faces average 100 each. More than 50 leaves wide room for chance but
  // catches a face that is hardly drawn.
  for (int face = 1; face <= 6; ++face) EXPECT_GT(seen[static_cast<std::size_t>(face)], 50) << face;
  EXPECT_EQ(level.wins + level.fails, 0);
}

TEST_F(DiceTest, TheSumWinsAndBadDiceAreSkipped) {
  auto& level = Make(3, 8);
  // The start values 4 + 1 + 2 make 7, so at least one reroll is needed. The loop stops at the
  // win, which leaves the winning faces in place for the sum check.
  for (int i = 0; i < 200 && level.wins == 0; ++i) level.OnDiceClick(i % 3);
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.mValues[0] + level.mValues[1] + level.mValues[2], 8);
  level.OnDiceClick(3);  // no such die: ignored
  level.OnDiceClick(-1);
  TearDown();

  SetUp();
  // The start values 4 + 1 already make the needed 5, yet nothing is won: the sum is judged on a
  // click and not when the dice are set.
  auto& two = Make(2, 5);  // fewer dice than the reset sets: only those present
  EXPECT_EQ(two.mValues, (std::vector<int>{4, 1}));
  EXPECT_EQ(two.wins, 0);
}

// ---- toggles ---------------------------------------------------------------------------------

TEST_F(TappingTest, TogglesWinOnThePatternAndAResetRestoresTheirStartStates) {
  auto& level = MakeLevel<GameLevelTogglesMap>();
  const bool start[] = {false, true, false};
  const bool wanted[] = {true, true, false};
  std::vector<engine::Toggle*> toggles;
  for (int i = 0; i < 3; ++i) {
    auto& t = Child("Toggle" + std::to_string(i)).Add<engine::Toggle>();
    t.isOn = start[i];
    // The test connects the check itself, so each changed toggle has the level compare the pattern
    // at once.
    t.onValueChanged.listeners.Add([&level](bool) { level.CheckLevelFinished(); });
    toggles.push_back(&t);
    level.Map.push_back({&t, wanted[i]});
  }
  level.Map.push_back({nullptr, true});  // a missing toggle is skipped
  Start();
  // The toggles then stand at on, on, on. The third differs from the wanted pattern, so even with
  // the first one right there is no win.
  toggles[2]->SetIsOn(true);
  toggles[0]->SetIsOn(true);
  EXPECT_EQ(level.wins, 0);
  // Goes back to the states the toggles had at Start, not to the wanted ones, so switching on the
  // first toggle completes the pattern.
  level.ResetLevel();
  EXPECT_FALSE(toggles[0]->IsOn());
  EXPECT_TRUE(toggles[1]->IsOn());
  EXPECT_FALSE(toggles[2]->IsOn());
  toggles[0]->SetIsOn(true);
  EXPECT_EQ(level.wins, 1);
}

}  // namespace
