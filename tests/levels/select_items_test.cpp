// The selecting levels: the spotable item's order and its wrong-item actions on the clock, the
// spot count, the last choice, tic-tac-toe with its cheat and its two held slots, the falling
// ball, the office and the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/shell/platform_access.h"
#include "levels/select_items.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Records what the item shows when its level is asked to check.
class SelectProbeLevel : public GameLevel {
 public:
  struct Seen {
    bool selected, marked;
  };
  std::vector<Seen> seen;
  void CheckLevelFinished() override {
    // Looks at the first item found, so the world must hold one, as the probe template does. The
    // level only records and never decides a win or fail, which leaves the item's own actions
    // visible.
    auto* item = GetWorld().FindAll<SpotableItem>().front();
    seen.push_back({item->Selected, item->SelectedState->ActiveSelf()});
  }
};

}  // namespace

// Registering the type lets the template below create the level by name.
ENGINE_REGISTER_TYPE(SelectProbeLevel, GameLevel) {}

namespace {

// One level with one item whose mark starts hidden. The button calls the item's OnClick, so a tap
// on the screen takes the same path as in a real level. The references give the item its level
// (10) and its mark (3).
constexpr const char* kProbe = R"({"format": "bundle/1", "assets": {
  "assets/levels/probe.template": {"type": "Template", "root": 1, "objects": [
    {"id": 1, "name": "probe", "components": [{"id": 10, "type": "SelectProbeLevel"}]},
    {"id": 2, "name": "Item", "parent": 1, "rect": {"sizeDelta": [300, 300]},
     "components": [{"type": "Image"}, {"id": 20, "type": "SpotableItem", "fields": {"LevelController": {"$ref": 10}, "SelectedState": {"$ref": 3}}},
                    {"type": "Button", "fields": {"onClick": [{"target": {"$ref": 20}, "method": "OnClick"}]}}]},
    {"id": 3, "name": "Mark", "parent": 2, "active": false, "rect": {"sizeDelta": [100, 100]}, "components": []}]}}})";

class SelectItemsTest : public leveltest::LevelFixture {
 protected:
  template <class T = engine::Component>
  T* Comp(const std::string& path) {
    engine::Node* n = Find(path);
    return n ? n->Get<T>() : nullptr;
  }
  SpotableItem* Item(const std::string& path) { return Comp<SpotableItem>(path); }
  // The outcomes after the first `from`.
  Names After(std::size_t from) const {
    // The clamp keeps a start index beyond the list from running past its end; the result is then
    // empty.
    Names all = OutcomeNames();
    return Names(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  int Vibrations() { return Engine().Module<engine::Device>().VibrationCount(); }
  // The node must exist and carry a Text, as nothing here checks for null.
  std::string Label(const std::string& path) { return Comp<engine::Text>(path)->text; }
};

// ---- the item ---------------------------------------------------------------------------------

TEST_F(SelectItemsTest, ATapSelectsThenChecksThenShowsTheSelection) {
  auto* level = dynamic_cast<SelectProbeLevel*>(PlaceInline(kProbe));
  ASSERT_NE(level, nullptr);
  SpotableItem* item = Item("Item");
  ASSERT_TRUE(Tap("Item"));
  ASSERT_EQ(level->seen.size(), 1u);
  // Shows the order inside the tap: the item is already selected when the level checks, but its
  // mark is still hidden. A level that counts selected items therefore includes the one just
  // tapped.
  EXPECT_TRUE(level->seen[0].selected);
  EXPECT_FALSE(level->seen[0].marked);
  EXPECT_TRUE(item->SelectedState->ActiveSelf());
  EXPECT_EQ(Vibrations(), 0);  // a correct item

  item->LevelController = nullptr;  // without a level a tap does nothing
  // Unselects the item first, so that a tap that still worked would be seen in Selected.
  item->ResetLevel();
  ASSERT_TRUE(Tap("Item"));
  EXPECT_FALSE(item->Selected);
  EXPECT_EQ(level->seen.size(), 1u);
}

TEST_F(SelectItemsTest, AWrongItemActsAfterItsTimeout) {
  struct Case {
    const char* name;
    bool fail, reset;
    float timeout;
    // At 0.23 s (for a timeout of 0: at once) and at 0.27 s; a failure resets the level in place,
    // which unselects every item.
    bool selectedBefore, failedBefore;
    bool selectedAfter, failedAfter;
  };
  const Case cases[] = {
      {"reset after 0.25", false, true, 0.25f, true, false, false, false},
      {"fail after 0.25", true, false, 0.25f, true, false, false, true},
      {"fail at once", true, false, 0, false, true, false, true},
      {"reset at once", false, true, 0, false, false, false, false},
      {"neither", false, false, 0.25f, true, false, true, false},
  };
  // Each case places the level anew, so the flags set on one item do not reach the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(PlaceInline(kProbe), nullptr);
    SpotableItem* item = Item("Item");
    item->Correct = false;
    item->FailLevelOnIncorrect = c.fail;
    item->ResetLevelOnIncorrect = c.reset;
    item->IncorrectLevelActionTimeout = c.timeout;
    // Taken after the placement, so the outcomes of placing the level are not counted.
    const std::size_t from = OutcomeNames().size();
    const auto failed = [&] {
      Names n = After(from);
      return std::find(n.begin(), n.end(), "fail") != n.end();
    };
    // Called directly, not through a tap: with a timeout of 0 the checks below follow with no
    // engine time in between.
    item->OnClick();
    if (c.timeout > 0) Seconds(0.23);
    EXPECT_EQ(item->Selected, c.selectedBefore);
    EXPECT_EQ(failed(), c.failedBefore);
    // 0.23 + 0.04 = 0.27 s, so the two checks enclose the 0.25 s timeout. With a timeout of 0 the
    // wait only confirms that nothing changes later.
    Seconds(c.timeout > 0 ? 0.04 : 0.27);
    EXPECT_EQ(item->Selected, c.selectedAfter);
    EXPECT_EQ(failed(), c.failedAfter);
  }
}

TEST_F(SelectItemsTest, AWrongItemVibratesOnlyWithVibrationOn) {
  for (int setting : {1, 0}) {
    SCOPED_TRACE(setting);
    GamePrefs().SetInt(Prefs::VIBRATION_ENABLED, setting);
    ASSERT_NE(PlaceInline(kProbe), nullptr);
    SpotableItem* item = Item("Item");
    item->Correct = false;
    const int before = Vibrations();
    ASSERT_TRUE(Tap("Item"));
    // The setting doubles as the expected count: 1 gives one vibration, 0 gives none.
    EXPECT_EQ(Vibrations() - before, setting);
  }
}

// ---- spot levels ------------------------------------------------------------------------------

TEST_F(SelectItemsTest, TheCountFormatsTheNumber) {
  struct Case {
    const char* format;
    int value;
    const char* shown;
  };
  // Every {0} is replaced, a blank format shows the bare number, and a format without {0} is
  // returned as it is.
  for (const Case& c : {Case{"{0}/3", 2, "2/3"}, Case{"", 7, "7"}, Case{"  ", 7, "7"}, Case{"{0} of {0}", 1, "1 of 1"},
                        Case{"none", 4, "none"}})
    EXPECT_EQ(FormatCount(c.format, c.value), c.shown) << c.format;
}

TEST_F(SelectItemsTest, EveryStarAndNothingElseWins) {
  ASSERT_NE(PlaceListed("spot_three_stars"), nullptr);
  const std::size_t from = OutcomeNames().size();
  // The counter counts wrong picks too.
  ASSERT_TRUE(Tap("Star1"));
  Item("Heart")->FailLevelOnIncorrect = false;  // stays selected
  ASSERT_TRUE(Tap("Heart"));
  // Star1 and Heart make 2, though Heart is wrong.
  EXPECT_EQ(Label("Counter"), "2/3");
  ASSERT_TRUE(Tap("Star2"));
  ASSERT_TRUE(Tap("Star3"));
  Seconds(0.5);
  // Three stars and the heart are selected. The stars alone would win, but one wrong item that
  // stays selected prevents it.
  EXPECT_EQ(Label("Counter"), "4/3");
  EXPECT_TRUE(After(from).empty());

  // A wrong item that unselects itself: the next correct tap after its reset wins.
  Level()->ResetLevel();
  EXPECT_EQ(Label("Counter"), "0/3");
  Seconds(0.05);  // the reset is recorded as an outcome at the end of the frame
  const std::size_t again = OutcomeNames().size();
  // Square is still selected when the last star is tapped, so that check does not win.
  for (const char* name : {"Square", "Star1", "Star2", "Star3"}) ASSERT_TRUE(Tap(name));
  EXPECT_TRUE(After(again).empty());
  Seconds(0.3);
  EXPECT_FALSE(Item("Square")->Selected);
  // Square's reset alone does not make the level check again. Star1 is already selected and stays
  // so; tapping it only triggers the check, which now finds the three stars and nothing else.
  ASSERT_TRUE(Tap("Star1"));
  EXPECT_EQ(After(again), (Names{"win"}));
}

TEST_F(SelectItemsTest, AMissShowsTheSignAtThePointerAndNeverFails) {
  ASSERT_NE(PlaceListed("spot_three_stars"), nullptr);
  const std::size_t from = OutcomeNames().size();
  const int before = Vibrations();
  engine::Node* sign = dynamic_cast<GameLevelSpotItems*>(Level())->MisclickSign.Get();
  ASSERT_TRUE(Tap("Background"));
  EXPECT_TRUE(sign->ActiveSelf());
  // The tap goes to the centre of the background, so the sign's x must match that centre.
  EXPECT_NEAR(sign->GetTransform().Position().x, engine::ScreenCenterOf(*Find("Background")).x, 1);
  // A miss vibrates once, but it is not an outcome: the list stays empty to the end of the test.
  EXPECT_EQ(Vibrations() - before, 1);
  ASSERT_TRUE(Tap("Star1"));  // any check hides the sign
  EXPECT_FALSE(sign->ActiveSelf());
  EXPECT_TRUE(After(from).empty());
}

TEST_F(SelectItemsTest, TheFullSelectionOpensTheChoiceWhichDecides) {
  ASSERT_NE(PlaceListed("spot_with_choice"), nullptr);
  const std::size_t from = OutcomeNames().size();
  // The pointer can be used through the whole test because a fail resets the level in place and
  // does not build a new one.
  engine::Node* choice = dynamic_cast<GameLevelSpotWithChoise*>(Level())->_choiseCollider.Get();
  ASSERT_TRUE(Tap("KeyA"));
  ASSERT_TRUE(Tap("KeyB"));  // the hidden choice items do not count
  EXPECT_TRUE(choice->ActiveSelf());
  EXPECT_TRUE(After(from).empty());
  ASSERT_TRUE(Tap("OtherOne"));
  Seconds(0.3);
  // A wrong choice is a full fail, and its three outcomes come in this order.
  EXPECT_EQ(After(from), (Names{"fail", "wrongSign", "reset"}));
  EXPECT_FALSE(choice->ActiveSelf());  // the search starts over
  ASSERT_TRUE(Tap("KeyA"));
  ASSERT_TRUE(Tap("KeyB"));
  ASSERT_TRUE(Tap("ThisOne"));
  // Only the last entry is compared, as the list still holds the three outcomes of the first try.
  EXPECT_EQ(After(from).back(), "win");
}

TEST_F(SelectItemsTest, ACorrectExtraObjectWinsWithoutTheCheck) {
  ASSERT_NE(PlaceListed("spot_with_choice"), nullptr);
  const std::size_t from = OutcomeNames().size();
  // Opened by hand, so neither key is selected. The full selection therefore cannot be what wins.
  dynamic_cast<GameLevelSpotWithChoise*>(Level())->_choiseCollider->SetActive(true);
  auto* extra = Item("OtherOne");
  ASSERT_NE(extra, nullptr);
  // Turns the wrong choice into a correct one; its tap must then win on its own, and only once.
  extra->Correct = true;
  extra->OnClick();  // nothing else selected
  Seconds(0.1);
  EXPECT_EQ(After(from), (Names{"win"}));
}

TEST_F(SelectItemsTest, TheKeyScrollsTheViewBackToTheChest) {
  ASSERT_NE(PlaceListed("spot_open_chest"), nullptr);
  auto* scroll = Comp<engine::ScrollRect>("View");
  const engine::Vec2 start = scroll->NormalizedPosition();
  // Moves the view away from its start first; otherwise there would be no way back to observe.
  scroll->SetNormalizedPosition({1, 0});
  ASSERT_TRUE(Tap("Key"));
  Seconds(0.4);
  // The scroll is a movement, not a jump: it is still under way after 0.4 s and has arrived after
  // 0.8 s.
  EXPECT_GT(scroll->NormalizedPosition().x, start.x + 0.01f);  // still on its way
  Seconds(0.4);
  EXPECT_NEAR(scroll->NormalizedPosition().x, start.x, 1e-4);
}

// ---- tic-tac-toe ------------------------------------------------------------------------------

TEST_F(SelectItemsTest, TicTacToeFailsWithTheTappedSlotsTrigger) {
  ASSERT_NE(PlaceListed("tic_tac_toe"), nullptr);
  GameLevel* level = Level();
  const std::size_t from = OutcomeNames().size();
  // A plain slot, then a correct slot pressed and released alone: each is a tap that fails.
  for (const auto& [slot, trigger] : {std::pair{"Slot01", "Slot01"}, std::pair{"WinSlot", "Slot22"}, std::pair{"CheatSlot", "Slot11"}}) {
    SCOPED_TRACE(slot);
    const std::size_t before = OutcomeNames().size();
    ASSERT_TRUE(Tap(slot));
    EXPECT_EQ(level->LevelFailAnimatorTrigger, trigger);
    Seconds(0.1);
    // The animator's state has the same name as the trigger, so one string serves both checks.
    EXPECT_EQ(level->LevelFailAnimator->CurrentState(), trigger);
    Seconds(0.6);
    EXPECT_EQ(After(before), (Names{"fail", "wrongSign", "reset"}));
    // Lets the fail run out before the next slot is tapped.
    Seconds(1);
  }
  // Three slots with three outcomes each; more would mean that a tap failed twice.
  EXPECT_EQ(After(from).size(), 9u);
}

TEST_F(SelectItemsTest, TicTacToeWinsWithTheCheatOrWithTwoSlotsHeld) {
  ASSERT_NE(PlaceListed("tic_tac_toe"), nullptr);
  const std::size_t from = OutcomeNames().size();
  // Dropped elsewhere the cheat piece goes back.
  auto* cheat = Comp<PuzzlePiece>("CheatX");
  const engine::Vec2 home = engine::RectOf(cheat->GetNode())->AnchoredPosition();
  ASSERT_TRUE(Drag("CheatX", {400, 300}));
  EXPECT_NEAR(engine::RectOf(cheat->GetNode())->AnchoredPosition().x, home.x, 1);
  // This offset takes the piece to its place, where it stays; the earlier offset missed it.
  ASSERT_TRUE(Drag("CheatX", {0, 700}));
  EXPECT_TRUE(cheat->Placed());
  // The same single tap failed in the test above; with the cheat piece placed it wins.
  ASSERT_TRUE(Tap("WinSlot"));
  EXPECT_EQ(After(from), (Names{"win"}));

  // The other way: a second correct slot pressed while the first is held; the releases after
  // the win do nothing.
  Seconds(2);  // the level screen finishes the win before the next placement
  ASSERT_NE(PlaceListed("tic_tac_toe"), nullptr);
  const std::size_t again = OutcomeNames().size();
  auto first = Press("WinSlot");
  ASSERT_TRUE(first);
  // The first slot is still held, so this press makes two held slots and wins at once, before
  // either is released.
  auto second = Press("CheatSlot");
  ASSERT_TRUE(second);
  EXPECT_EQ(After(again), (Names{"win"}));
  // Releasing a lone slot would count as a failing tap. After the win neither release may add an
  // outcome.
  Release(*second);
  Release(*first);
  Seconds(1);
  EXPECT_EQ(After(again), (Names{"win"}));
}

// ---- the ball ---------------------------------------------------------------------------------

TEST_F(SelectItemsTest, TheBallDropsAndWhereItLandsDecides) {
  GameLevel* level = PlaceListed("ball_not_into_box");
  ASSERT_NE(level, nullptr);
  const std::size_t from = OutcomeNames().size();
  // The level's win animator is the one that plays the ball, so its state tells where the ball is.
  engine::Animator* ball = level->LevelWinAnimator.Get();
  ASSERT_TRUE(Tap("Plank1"));
  ASSERT_TRUE(Tap("Plank2"));
  Seconds(0.1);
  EXPECT_EQ(ball->CurrentState(), "Drop");
  // The planks already started the drop; the selection is judged again at the landing, so this
  // pick still spoils it.
  ASSERT_TRUE(Tap("Pillow"));  // a wrong pick while it falls
  Seconds(1);
  // The ball goes back and the wrong sign shows, but there is neither a fail nor a reset, so both
  // planks stay selected.
  EXPECT_EQ(After(from), (Names{"wrongSign"}));
  EXPECT_EQ(ball->CurrentState(), "Return");
  Seconds(1.5);  // the pillow unselects itself; a correct tap drops the ball again
  // The plank was selected all along; tapping it again only makes the level check once more.
  ASSERT_TRUE(Tap("Plank1"));
  Seconds(1.2);
  EXPECT_EQ(After(from), (Names{"wrongSign", "win"}));
}

TEST_F(SelectItemsTest, TheBallLevelStopsListeningWhenDestroyed) {
  GameLevel* level = PlaceListed("ball_not_into_box");
  ASSERT_NE(level, nullptr);
  auto& ui = Engine().Module<engine::Ui>();
  // Counted while the level lives, so exactly one of these subscriptions must be gone after the
  // destroy.
  const std::size_t listeners = ui.SubscriberCount();
  Engine().GetWorld().Destroy(level->GetNode());
  Seconds(0.1);
  EXPECT_EQ(ui.SubscriberCount(), listeners - 1);
  const std::size_t from = OutcomeNames().size();
  // Sent by hand in place of the animation. With the level gone, nothing may answer it with an
  // outcome.
  ui.Send("LevelFailAnimationFinished");
  Seconds(0.1);
  EXPECT_TRUE(After(from).empty());
}

// ---- the office -------------------------------------------------------------------------------

TEST_F(SelectItemsTest, TheOfficeWinsOnTheLastOfItsThreeTasks) {
  const std::vector<std::string> tasks = {"power", "boxes", "notes"};
  // Each task takes its turn as the last one, so the win cannot depend on the order or on one
  // particular task.
  for (const std::string& last : tasks) {
    SCOPED_TRACE(last);
    ASSERT_NE(PlaceListed("office_todo"), nullptr);
    const std::size_t from = OutcomeNames().size();
    // An ASSERT in here leaves only the lambda, not the test, so the checks after the call still
    // run.
    auto run = [&](const std::string& task) {
      if (task == "power") {
        ASSERT_TRUE(Tap("Power"));
      }
      if (task == "boxes") {
        ASSERT_TRUE(Tap("Box1") && Tap("Box2"));
      }
      if (task == "notes") {
        // The calendar cannot be dragged and need not be placed.
        for (const char* note : {"Note1", "Note2"}) {
          // The character at index 4 is the digit: Note1 goes to Spot1, Note2 to Spot2.
          const std::string spot = std::string("Spot") + note[4];
          const engine::Vec2 by = engine::ScreenCenterOf(*Find(spot)) - engine::ScreenCenterOf(*Find(note));
          ASSERT_TRUE(Drag(note, by));
        }
      }
    };
    for (const std::string& task : tasks)
      if (task != last) run(task);
    // Two of three tasks are done and there must be no outcome yet.
    EXPECT_TRUE(After(from).empty());
    run(last);
    EXPECT_EQ(After(from), (Names{"win"}));
    Seconds(2);  // the level screen finishes the win before the next placement
  }
}

TEST_F(SelectItemsTest, TheComputerTogglesItsScreenAndLed) {
  ASSERT_NE(PlaceListed("office_todo"), nullptr);
  auto* office = dynamic_cast<GameLevelOfficeToDo*>(Level());
  ASSERT_TRUE(office->IsComputerOn());
  // The black screen is the opposite of the computer's state: hidden while it is on, shown while
  // it is off.
  EXPECT_FALSE(office->ComputerBlackscreen->ActiveSelf());
  ASSERT_TRUE(Tap("Power"));
  EXPECT_FALSE(office->IsComputerOn());
  EXPECT_TRUE(office->ComputerBlackscreen->ActiveSelf());
  ASSERT_TRUE(Tap("Power"));
  EXPECT_TRUE(office->IsComputerOn());
}

// ---- the map ----------------------------------------------------------------------------------

TEST_F(SelectItemsTest, TheMapTakesItsToolsInOrderOnly) {
  ASSERT_NE(PlaceListed("restore_map"), nullptr);
  auto* map = dynamic_cast<GameLevelRestoreMap*>(Level());
  const std::size_t from = OutcomeNames().size();
  // The map expects the compass first, so these three taps must leave the state at 0 with no
  // penalty.
  for (const char* tool : {"Spyglass", "Pencil", "Chest"}) ASSERT_TRUE(Tap(tool));
  EXPECT_EQ(map->mState, 0);
  EXPECT_FALSE(map->MapStates[0]->ActiveSelf());
  ASSERT_TRUE(Tap("Compass"));
  ASSERT_TRUE(Tap("Spyglass"));
  // Each right tool moves the state on by one, so compass and spyglass make 2, and the second
  // entry of MapStates is shown.
  EXPECT_EQ(map->mState, 2);
  EXPECT_TRUE(map->MapStates[1]->ActiveSelf());
  ASSERT_TRUE(Tap("Pencil"));  // before the candle has filled the map
  // From state 2 only the candle leads on; the pencil is ignored until then.
  EXPECT_EQ(map->mState, 2);

  // With the default speed the hundredth drag event fills it.
  for (int i = 0; i < 99; ++i) map->OnCandleDrag(nullptr);
  EXPECT_EQ(map->mState, 2);
  EXPECT_LT(map->mCandleEffect, 1);
  map->OnCandleDrag(nullptr);
  EXPECT_EQ(map->mState, 3);
  // Compared exactly: the effect ends at 1 itself and the image is fully opaque.
  EXPECT_EQ(map->mCandleEffect, 1);
  EXPECT_EQ(map->MapCandleAppearingImage->color.a, 1);
  map->OnCandleDrag(nullptr);
  // Once full, a further drag event must not move the state on again.
  EXPECT_EQ(map->mState, 3);
  ASSERT_TRUE(Tap("Pencil"));
  // The pencil is accepted now, but only the chest, as the last step, ends the level.
  EXPECT_TRUE(After(from).empty());
  ASSERT_TRUE(Tap("Chest"));
  EXPECT_EQ(After(from), (Names{"win"}));
}

}  // namespace
