#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/instantiate.h"
#include "engine/input/input.h"
#include "engine/ui/test_aids.h"
#include "game/levelkit/combinable_item.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_drag_item.h"
#include "game/levelkit/puzzle_piece.h"
#include "game/levelkit/scratch_items.h"
#include "game/levelkit/slotable_item.h"
#include "tests/engine/ui/ui_fixture.h"
#include "tests/game/support/game_test_support.h"

namespace {

using engine::Vec2;

// A level that records what its items tell it. Templates bind the items' callbacks to its
// operations with "dynamic": true.
class ItemsProbeLevel : public GameLevel {
 public:
  bool ResetAtStart = true;  // as a level's own start does; off, the items reset themselves
  int checks = 0, wins = 0, failures = 0, zoneDrags = 0, zoneDone = 0;
  std::vector<std::string> seen;  // items and pieces handed to OnItem / OnPiece, by name

  void CheckLevelFinished() override { ++checks; }
  void FinishLevel() override {
    ++wins;
    GameLevel::FinishLevel();
  }
  void LevelFailed() override {
    ++failures;
    GameLevel::LevelFailed();
  }
  void OnItem(DraggableItem* item) { seen.push_back(item ? item->Name() : "null"); }
  void OnPiece(PuzzlePiece* piece) { seen.push_back(piece ? piece->Name() : "null"); }
  void OnZoneDrag() { ++zoneDrags; }
  void OnZoneDone() { ++zoneDone; }

 protected:
  void OnStart() override {
    GameLevel::OnStart();
    if (ResetAtStart) ResetLevel();
  }
};

// A level that judges its puzzle pieces together.
class ProbePuzzleLevel : public ItemsProbeLevel, public IPuzzlePiecesLevel {
 public:
  int allPieceChecks = 0;
  void CheckAllPieces() override { ++allPieceChecks; }
};

ENGINE_REGISTER_TYPE(ItemsProbeLevel, GameLevel) {
  type.Field("ResetAtStart", &ItemsProbeLevel::ResetAtStart)
      .Method("OnItem", &ItemsProbeLevel::OnItem)
      .Method("OnPiece", &ItemsProbeLevel::OnPiece)
      .Method("OnZoneDrag", &ItemsProbeLevel::OnZoneDrag)
      .Method("OnZoneDone", &ItemsProbeLevel::OnZoneDone);
}
ENGINE_REGISTER_TYPE(ProbePuzzleLevel, ItemsProbeLevel) {}

// Binds an item's callback as a template does: the operation receives the item.
template <class... A>
void BindDynamic(engine::BoundEvent<A...>& event, engine::Object& target, const std::string& method) {
  event.calls.push_back({&target, method, {}, true});
}

// A screen-sized level under a screen-overlay canvas (1080 x 1920, world units = pixels; a
// centred child at anchored (0, 0) sits at (540, 960)). Items are built while the level is
// inactive; Start() activates it and runs the two frames after which every item is in its start
// place.
class ItemsTest : public gametest::GameFixture {
 protected:
  static constexpr Vec2 kCentre{540, 960};

  template <class L = ItemsProbeLevel>
  L& MakeLevel() {
    engine::Node& canvas = uitest::MakeCanvas(Engine());
    root_ = &Engine().GetWorld().CreateNode("Level", &canvas);
    root_->SetActive(false);
    engine::UiRect& r = engine::EnsureRect(*root_);
    r.SetAnchors({0, 0}, {1, 1});
    r.SetSizeDelta({0, 0});
    L& level = root_->Add<L>();
    level_ = &level;
    return level;
  }
  engine::Node& Box(const std::string& name, Vec2 size, Vec2 pos = {}, engine::Node* parent = nullptr) {
    return uitest::MakeBox(Engine(), parent ? *parent : *root_, name, size, pos);
  }
  template <class T>
  T& Item(const std::string& name, Vec2 size, Vec2 pos = {}, engine::Node* parent = nullptr) {
    return Box(name, size, pos, parent).Add<T>();
  }
  void Start() {
    root_->SetActive(true);
    Engine().StepFrames(2);
  }

  // One finger, one frame per call.
  void Down(Vec2 at) {
    Input().FingerDown(0, at);
    Engine().Step();
  }
  void MoveTo(Vec2 at) {
    Input().FingerMove(0, at);
    Engine().Step();
  }
  void Up() {
    Input().FingerUp(0);
    Engine().Step();
  }
  // Presses at `from`, begins the drag with a first move of 12 px, then moves by `by` in `steps`
  // frames and releases: a dragged item moves by exactly `by`.
  void DragBy(Vec2 from, Vec2 by, int steps = 3) {
    Down(from);
    const Vec2 begun = from + Vec2{12, 0};
    MoveTo(begun);
    for (int i = 1; i <= steps; ++i) MoveTo(begun + by * (static_cast<float>(i) / static_cast<float>(steps)));
    Up();
  }
  void DragNodeBy(const engine::Node& node, Vec2 by) { DragBy(engine::ScreenCenterOf(node), by); }

  engine::Input& Input() { return Engine().Module<engine::Input>(); }
  static Vec2 WorldOf(const engine::Component& c) { return c.GetTransform().Position().xy(); }
  static Vec2 AnchoredOf(const engine::Component& c) { return engine::RectOf(c.GetNode())->AnchoredPosition(); }

  engine::Node* root_ = nullptr;
  ItemsProbeLevel* level_ = nullptr;
};

// ---- start places ----------------------------------------------------------------------------

// The trap for content: the items jump to their start places one frame after they start, whatever
// place the template laid them out at. The callbacks bound in the template receive the item.
TEST_F(ItemsTest, TemplateItemsTakeTheirStartPlaceOneFrameLateAndOnEveryReset) {
  const auto json = engine::ContentJson::parse(R"({"root": 1, "objects": [
    {"id": 1, "name": "Level", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
     "components": [{"id": 10, "type": "ItemsProbeLevel", "fields": {"ResetAtStart": false}}]},
    {"id": 2, "name": "Home", "parent": 1, "rect": {"anchoredPosition": [300, -400]}},
    {"id": 3, "name": "Card", "parent": 1, "rect": {"anchoredPosition": [200, 300], "sizeDelta": [120, 120]},
     "components": [{"type": "Image"}, {"type": "Shadow"},
       {"type": "DraggableItem", "fields": {"StartPosition": [-100, 50],
        "EndDragCallback": [{"target": {"$ref": 10}, "method": "OnItem", "dynamic": true}]}}]},
    {"id": 4, "name": "Token", "parent": 1, "rect": {"anchoredPosition": [0, 0]},
     "components": [{"type": "Image"}, {"type": "SlotableItem", "fields": {"StartRect": {"$ref": 2}}}]},
    {"id": 5, "name": "Piece", "parent": 1, "rect": {"anchoredPosition": [-300, -300]},
     "components": [{"type": "Image"}, {"type": "PuzzlePiece", "fields": {"StartPosition": [10, 20],
        "PlacedIncorrectlyCallback": [{"target": {"$ref": 10}, "method": "OnPiece", "dynamic": true}]}}]}]})");
  std::string error;
  auto tree = engine::ParseObjectTree(json, true, &error);
  ASSERT_TRUE(tree) << error;
  engine::Node& canvas = uitest::MakeCanvas(Engine());
  auto built = engine::BuildObjectTree(Engine().GetWorld(), *tree, &canvas, {}, &error);
  ASSERT_TRUE(built) << error;
  engine::Node& level = *built->front();
  auto& probe = *level.Get<ItemsProbeLevel>();
  auto& card = *level.Find("Card")->Get<DraggableItem>();
  auto& token = *level.Find("Token")->Get<SlotableItem>();
  auto& piece = *level.Find("Piece")->Get<PuzzlePiece>();
  engine::Shadow& shadow = *card.Get<engine::Shadow>();

  Engine().Step();  // the start: still where the template laid them out, the shadow hidden
  EXPECT_EQ(AnchoredOf(card), Vec2(200, 300));
  EXPECT_EQ(AnchoredOf(token), Vec2(0, 0));
  EXPECT_EQ(AnchoredOf(piece), Vec2(-300, -300));
  EXPECT_FALSE(shadow.Enabled());
  Engine().Step();  // one frame later: in their start places
  const auto atStart = [&] {
    EXPECT_EQ(AnchoredOf(card), Vec2(-100, 50));
    EXPECT_EQ(WorldOf(token), kCentre + Vec2(300, -400));
    EXPECT_EQ(AnchoredOf(piece), Vec2(10, 20));
  };
  atStart();

  DragNodeBy(card.GetNode(), {-150, 0});
  DragNodeBy(piece.GetNode(), {0, 150});  // no correct place within 100: placed incorrectly
  EXPECT_EQ(AnchoredOf(card), Vec2(-250, 50));
  EXPECT_EQ(probe.seen, (std::vector<std::string>{"Card", "Piece"}));
  engine::RectOf(token.GetNode())->SetAnchoredPosition({5, 5});
  probe.ResetLevel();
  atStart();
}

// ---- DraggableItem ---------------------------------------------------------------------------

TEST_F(ItemsTest, DroppedItemIsPushedBackInsideTheScreen) {
  struct Case {
    const char* what;
    Vec2 size, by;
    bool keep;
    Vec2 dropped;  // the item's centre after the drop
  };
  const Case cases[] = {
      {"30 over the right edge moves left 30", {200, 200}, {470, 0}, true, {980, 960}},
      {"20 over the top moves down 20", {200, 200}, {0, 880}, true, {540, 1820}},
      {"over the left and the bottom moves right and up", {200, 200}, {-500, -900}, true, {100, 100}},
      {"wider than the screen is pushed by its left edge only", {1200, 200}, {30, 0}, true, {600, 960}},
      {"inside stays", {200, 200}, {100, 100}, true, {640, 1060}},
      {"without the option stays over the edge", {200, 200}, {470, 0}, false, {1010, 960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeLevel();
    auto& item = Item<DraggableItem>("Item", c.size);
    item.KeepInScreenBounds = c.keep;
    Start();
    DragNodeBy(item.GetNode(), c.by);
    EXPECT_EQ(WorldOf(item), c.dropped);
    Engine().GetWorld().Destroy(*root_->Parent());
    Engine().Step();
  }
}

TEST_F(ItemsTest, DraggedItemRisesAboveItsSiblingsAndReturnsUnderItsParent) {
  auto& level = MakeLevel();
  engine::Node& top = Box("Top", {10, 10}, {-500, 900});
  auto& card = Item<DraggableItem>("Card", {100, 100}, {}, nullptr);
  engine::Shadow& shadow = card.GetNode().Add<engine::Shadow>();
  card.DragContainer = engine::RectOf(top);
  auto& coin = Item<DraggableItem>("Coin", {100, 100});
  coin.StartPosition = {300, 0};
  Box("Cover", {10, 10}, {-500, -900});  // a later sibling
  BindDynamic(card.BeginDragCallback, level, "OnItem");
  BindDynamic(card.EndDragCallback, level, "OnItem");
  int drags = 0;
  card.DragCallback.listeners.Add([&](DraggableItem* item) { drags += item == &card; });
  Start();
  engine::Node* parent = card.GetNode().Parent();
  EXPECT_FALSE(shadow.Enabled());

  Down(kCentre);
  MoveTo(kCentre + Vec2{20, 0});  // the drag begins: under the container, shadow on
  EXPECT_EQ(card.GetNode().Parent(), &top);
  EXPECT_EQ(WorldOf(card), kCentre);
  EXPECT_TRUE(shadow.Enabled());
  MoveTo(kCentre + Vec2{20, 100});
  EXPECT_EQ(WorldOf(card), kCentre + Vec2(0, 100));
  Up();
  EXPECT_EQ(card.GetNode().Parent(), parent);
  EXPECT_EQ(WorldOf(card), kCentre + Vec2(0, 100));
  EXPECT_FALSE(shadow.Enabled());
  EXPECT_EQ(level.seen, (std::vector<std::string>{"Card", "Card"}));
  EXPECT_EQ(drags, 2);  // the move that began the drag, then one more
  card.MoveToStartDragPosition();
  EXPECT_EQ(WorldOf(card), kCentre);

  DragNodeBy(coin.GetNode(), {0, -200});  // without a container: drawn on top of its siblings
  EXPECT_EQ(coin.GetNode().Parent(), parent);
  EXPECT_EQ(coin.GetNode().SiblingIndex(), static_cast<int>(parent->ChildCount()) - 1);

  coin.Interactable = false;
  DragNodeBy(coin.GetNode(), {0, 300});
  EXPECT_EQ(AnchoredOf(coin), Vec2(300, -200));
}

TEST_F(ItemsTest, GameDragItemFollowsThePointerAndSnapsBack) {
  MakeLevel();
  auto& item = Item<GameDragItem>("Fly", {100, 100}, {100, 0});
  Start();
  Down(kCentre + Vec2{100, 0});
  MoveTo({700, 500});
  MoveTo({800, 400});
  EXPECT_EQ(WorldOf(item), Vec2(800, 400));
  Up();
  EXPECT_EQ(WorldOf(item), kCentre + Vec2(100, 0));
}

// ---- SlotableItem ----------------------------------------------------------------------------

TEST_F(ItemsTest, OccupiedCorrectSlotSendsTheItemBackUnlessTheCheckIsOff) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "check on" : "check off");
    auto& level = MakeLevel();
    engine::Node& slot = Box("Slot", {200, 200}, {0, 500});
    auto& first = Item<SlotableItem>("First", {100, 100}, {-200, 0});
    auto& second = Item<SlotableItem>("Second", {100, 100}, {200, 0});
    for (SlotableItem* item : {&first, &second}) {
      item->CorrectSlots = {engine::RectOf(slot), nullptr};
      item->CheckIfSlotIsNotEmpty = check;
      item->LevelController = &level;
      item->StartPosition = AnchoredOf(*item);
      BindDynamic(item->EndDragCallback, level, "OnItem");
    }
    bool secondPlacedWhenTold = false;
    second.EndDragCallback.listeners.Add([&](DraggableItem*) { secondPlacedWhenTold = second.PlacedCorrectly(); });
    Start();

    DragNodeBy(first.GetNode(), {230, 480});  // dropped inside the slot, off its centre
    EXPECT_TRUE(first.PlacedCorrectly());
    EXPECT_EQ(first.CurrentSlot(), engine::RectOf(slot));
    EXPECT_EQ(AnchoredOf(first), Vec2(0, 500));  // snapped
    DragNodeBy(second.GetNode(), {-170, 520});
    EXPECT_EQ(second.PlacedCorrectly(), !check);
    EXPECT_EQ(secondPlacedWhenTold, !check);  // the callback comes after the check
    EXPECT_EQ(second.CurrentSlot(), check ? nullptr : engine::RectOf(slot));
    EXPECT_EQ(AnchoredOf(second), check ? Vec2(200, 0) : Vec2(0, 500));
    EXPECT_EQ(level.seen, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(level.checks, 2);
    Engine().GetWorld().Destroy(*root_->Parent());
    Engine().Step();
  }
}

TEST_F(ItemsTest, ItemMovedOutOfItsCorrectSlotIntoAnotherFreesTheFirst) {
  MakeLevel();
  engine::Node& correct = Box("Correct", {200, 200}, {0, 500});
  engine::Node& other = Box("Other", {200, 200}, {0, -500});
  auto& item = Item<SlotableItem>("Item", {100, 100});
  auto& rival = Item<SlotableItem>("Rival", {100, 100}, {300, 0});
  for (SlotableItem* i : {&item, &rival}) {
    i->CorrectSlots = {engine::RectOf(correct)};
    i->Slots = {engine::RectOf(other)};
    i->StartPosition = AnchoredOf(*i);
  }
  Start();
  DragNodeBy(item.GetNode(), {0, 500});
  ASSERT_EQ(item.CurrentSlot(), engine::RectOf(correct));
  DragNodeBy(item.GetNode(), {0, -1000});
  EXPECT_EQ(item.CurrentSlot(), engine::RectOf(other));
  EXPECT_FALSE(item.PlacedCorrectly());
  EXPECT_EQ(AnchoredOf(item), Vec2(0, -500));
  DragNodeBy(rival.GetNode(), {-300, 500});  // the correct slot is free again
  EXPECT_TRUE(rival.PlacedCorrectly());
  DragNodeBy(item.GetNode(), {400, 0});  // no slot: back to the start
  EXPECT_EQ(item.CurrentSlot(), nullptr);
  EXPECT_EQ(AnchoredOf(item), Vec2(0, 0));

  rival.Interactable = false;  // the whole drag is ignored, its end and slot check included
  rival.CorrectSlots.clear();
  DragNodeBy(rival.GetNode(), {0, -300});
  EXPECT_EQ(rival.CurrentSlot(), engine::RectOf(correct));
}

// A correct slot keeps the item's world placement when it becomes its parent; another slot keeps
// its local placement (the slot's anchored position, now taken inside the slot).
TEST_F(ItemsTest, SlotAsParentKeepsWorldPlacementForCorrectSlotsOnly) {
  MakeLevel();
  engine::Node& correct = Box("Correct", {200, 200}, {0, 500});
  engine::Node& other = Box("Other", {200, 200}, {0, -500});
  auto& a = Item<SlotableItem>("A", {100, 100}, {-300, 0});
  auto& b = Item<SlotableItem>("B", {100, 100}, {300, 0});
  for (SlotableItem* i : {&a, &b}) {
    i->CorrectSlots = {engine::RectOf(correct)};
    i->Slots = {engine::RectOf(other)};
    i->SetSlotAsParent = true;
    i->StartPosition = AnchoredOf(*i);
  }
  Start();
  DragNodeBy(a.GetNode(), {300, 500});
  EXPECT_EQ(a.GetNode().Parent(), &correct);
  EXPECT_EQ(WorldOf(a), correct.GetTransform().Position().xy());
  DragNodeBy(b.GetNode(), {-300, -500});
  EXPECT_EQ(b.GetNode().Parent(), &other);
  EXPECT_EQ(AnchoredOf(b), Vec2(0, -500));
  EXPECT_EQ(WorldOf(b), kCentre + Vec2(0, -1000));
  a.ResetLevel();
  EXPECT_EQ(a.GetNode().Parent(), root_);
  EXPECT_EQ(AnchoredOf(a), Vec2(-300, 0));
}

// ---- PuzzlePiece -----------------------------------------------------------------------------

TEST_F(ItemsTest, PuzzlePieceIsPlacedWithinToleranceOfItsPlace) {
  struct Case {
    Vec2 by;
    bool placed;
    Vec2 dropped;
  };
  const Case cases[] = {
      {{201, 0}, true, {300, 0}},     // 99 away: snapped to its place
      {{240, 80}, true, {300, 0}},    // exactly 100 away
      {{199, 0}, false, {199, 0}},    // 101 away: stays where dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.by.x);
    auto& level = MakeLevel();
    auto& piece = Item<PuzzlePiece>("Piece", {100, 100});
    piece.CorrectPosition = {300, 0};
    BindDynamic(piece.PlacedCorrectlyCallback, level, "OnPiece");
    int incorrect = 0;
    piece.PlacedIncorrectlyCallback.listeners.Add([&](PuzzlePiece*) { ++incorrect; });
    Start();
    DragNodeBy(piece.GetNode(), c.by);
    EXPECT_EQ(piece.Placed(), c.placed);
    EXPECT_EQ(AnchoredOf(piece), c.dropped);
    EXPECT_EQ(level.seen.size(), c.placed ? 1u : 0u);
    EXPECT_EQ(incorrect, c.placed ? 0 : 1);

    DragNodeBy(piece.GetNode(), {-150, -150});  // a placed piece stays put
    EXPECT_EQ(AnchoredOf(piece), c.placed ? c.dropped : c.dropped + Vec2(-150, -150));
    level.ResetLevel();
    EXPECT_FALSE(piece.Placed());
    EXPECT_EQ(AnchoredOf(piece), Vec2(0, 0));
    Engine().GetWorld().Destroy(*root_->Parent());
    Engine().Step();
  }
}

TEST_F(ItemsTest, PuzzlePieceWithoutPositionCheckKeepsItsPlacedValue) {
  MakeLevel();
  auto& piece = Item<PuzzlePiece>("Piece", {100, 100});
  piece.CorrectPosition = {300, 0};
  piece.CheckPosition = false;
  int incorrect = 0;
  piece.PlacedIncorrectlyCallback.listeners.Add([&](PuzzlePiece*) { ++incorrect; });
  Start();
  DragNodeBy(piece.GetNode(), {300, 0});
  EXPECT_FALSE(piece.Placed());
  EXPECT_EQ(incorrect, 1);
  piece.CheckPosition = true;
  ASSERT_TRUE(piece.CheckCorrectPosition());
  piece.CheckPosition = false;
  EXPECT_FALSE(piece.CheckCorrectPosition());
  EXPECT_TRUE(piece.Placed());
}

// The piece answers to the scene's puzzle level, whatever the template said: it asks it to check
// all pieces, fails it on a wrong drop when told to, and refuses to move while its input is closed.
TEST_F(ItemsTest, PuzzlePieceAnswersToTheScenesPuzzleLevel) {
  auto& level = MakeLevel<ProbePuzzleLevel>();
  auto& other = Box("Other", {10, 10}, {-500, -900}).Add<ItemsProbeLevel>();
  auto& piece = Item<PuzzlePiece>("Piece", {100, 100});
  piece.CorrectPosition = {0, 300};
  piece.LevelController = &other;
  auto& decoy = Item<PuzzlePiece>("Decoy", {100, 100}, {}, nullptr);
  decoy.StartPosition = {300, 0};
  decoy.CorrectPosition = {300, 300};
  decoy.FailLevelOnIncorrect = true;
  decoy.ResetPositionOnIncorrect = true;
  Start();
  ASSERT_EQ(piece.LevelController.Get(), &level);

  level.LevelActive = false;
  DragNodeBy(piece.GetNode(), {0, 300});
  EXPECT_EQ(AnchoredOf(piece), Vec2(0, 0));
  EXPECT_FALSE(piece.Placed());
  level.LevelActive = true;
  DragNodeBy(piece.GetNode(), {0, 300});
  EXPECT_TRUE(piece.Placed());
  EXPECT_EQ(level.allPieceChecks, 1);
  EXPECT_EQ(level.checks + other.checks, 0);
  EXPECT_EQ(piece.GetNode().SiblingIndex(), 0);  // drawn below the others once placed

  DragNodeBy(decoy.GetNode(), {0, -300});
  EXPECT_EQ(level.failures, 1);
  EXPECT_EQ(AnchoredOf(decoy), Vec2(300, 0));
}

TEST_F(ItemsTest, PuzzlePieceOfAnotherLevelHasNoController) {
  auto& level = MakeLevel();
  auto& piece = Item<PuzzlePiece>("Piece", {100, 100});
  piece.LevelController = &level;
  piece.FailLevelOnIncorrect = true;
  Start();
  EXPECT_EQ(piece.LevelController.Get(), nullptr);
  level.LevelActive = false;  // not consulted without a controller
  DragNodeBy(piece.GetNode(), {0, 50});
  EXPECT_TRUE(piece.Placed());
  EXPECT_EQ(level.checks, 0);
}

// ---- CombinableItem --------------------------------------------------------------------------

TEST_F(ItemsTest, CombinableItemJoinsItsParentItemWithinTolerance) {
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "within tolerance" : "beyond tolerance");
    auto& level = MakeLevel();
    engine::Node& group = Box("Group", {600, 600}, {}, nullptr);
    group.Get<engine::Image>()->raycastTarget = false;
    auto& parent = Item<CombinableItem>("Body", {300, 300}, {0, 400}, &group);
    engine::Node& wheel = Box("Wheel", {100, 100}, {0, -400});
    auto& draggable = wheel.Add<DraggableItem>();
    draggable.StartPosition = {0, -400};
    BindDynamic(draggable.EndDragCallback, level, "OnItem");  // taken over by the combinable item
    auto& child = wheel.Add<CombinableItem>();
    child.ParentItem = &parent;
    child.CorrectPositionInsideParentItem = {50, 0};
    Start();

    // Inside the body the wheel lands at (50 + 70, 0) or (50 + 101, 0).
    DragNodeBy(wheel, {inside ? 120.f : 151.f, 800});
    EXPECT_EQ(child.IsDone(), inside);
    EXPECT_EQ(draggable.Enabled(), !inside);
    EXPECT_EQ(wheel.Parent(), inside ? &parent.GetNode() : root_);
    EXPECT_EQ(AnchoredOf(child), inside ? Vec2(50, 0) : Vec2(151, 400));
    EXPECT_EQ(group.SiblingIndex(), static_cast<int>(root_->ChildCount()) - 1 - (inside ? 0 : 1));
    EXPECT_TRUE(level.seen.empty());

    level.ResetLevel();
    EXPECT_FALSE(child.IsDone());
    EXPECT_TRUE(draggable.Enabled());
    EXPECT_EQ(wheel.Parent(), root_);
    EXPECT_EQ(AnchoredOf(child), Vec2(0, -400));
    DragNodeBy(wheel, {120, 800});  // the reset bound the drop again
    EXPECT_TRUE(child.IsDone());
    Engine().GetWorld().Destroy(*root_->Parent());
    Engine().Step();
  }
}

// ---- rubbing ---------------------------------------------------------------------------------

TEST_F(ItemsTest, ScratchItemShowsItsStatesAsRubbedAndWinsOnEveryLaterMovement) {
  auto& level = MakeLevel();
  auto& item = Item<ScratchItem>("Dirt", {400, 400});
  engine::Image* pictures[3];
  for (int i = 0; i < 3; ++i)
    pictures[i] = Box("Picture" + std::to_string(i + 1), {400, 400}, {}, &item.GetNode()).Get<engine::Image>();
  item.States = {{1000, pictures[2]}, {0, pictures[0]}, {500, pictures[1]}};  // sorted at start
  item.WinScratchAmount = 1000;
  item.LevelController = &level;
  Start();
  const auto shown = [&] {
    std::string out;
    for (int i = 0; i < 3; ++i)
      if (pictures[i]->Enabled()) out += std::to_string(i + 1);
    return out;
  };
  EXPECT_EQ(shown(), "1");

  Down(kCentre);
  MoveTo(kCentre + Vec2{12, 0});  // the drag begins here: nothing rubbed yet
  EXPECT_EQ(shown(), "1");
  MoveTo(kCentre + Vec2{13, 0});
  EXPECT_EQ(shown(), "2");  // 1
  MoveTo(kCentre + Vec2{13, 500});
  EXPECT_EQ(shown(), "3");  // 501
  MoveTo(kCentre + Vec2{13, 1});
  EXPECT_EQ(shown(), "");  // 1000: rubbed clean
  EXPECT_TRUE(item.IsDone());
  EXPECT_EQ(level.wins, 1);
  MoveTo(kCentre + Vec2{13, 2});
  EXPECT_EQ(level.wins, 2);
  Up();
  level.ResetLevel();  // the rubbed amount survives: the next drag event wins again
  Down(kCentre);
  MoveTo(kCentre + Vec2{12, 0});
  Up();
  EXPECT_EQ(level.wins, 3);
}

TEST_F(ItemsTest, ScratchZoneClampsAtItsMaximumAndIsDoneOnce) {
  auto& level = MakeLevel();
  auto& zone = Item<ScratchZone>("Zone", {400, 400});
  zone.MaxScratchAmount = 300;
  BindDynamic(zone.OnDragHandler, level, "OnZoneDrag");
  BindDynamic(zone.OnDone, level, "OnZoneDone");
  Start();
  Down(kCentre);
  MoveTo(kCentre + Vec2{12, 0});
  level.zoneDrags = 0;  // the movement that began the drag added nothing
  MoveTo(kCentre + Vec2{12, 200});
  EXPECT_FLOAT_EQ(zone.GetProgress(), 200.f / 300);
  EXPECT_EQ(level.zoneDone, 0);
  MoveTo(kCentre + Vec2{12, 50});
  EXPECT_EQ(level.zoneDone, 1);
  EXPECT_FLOAT_EQ(zone.GetProgress(), 1);
  MoveTo(kCentre + Vec2{12, 100});
  MoveTo(kCentre + Vec2{12, 0});
  Up();
  EXPECT_EQ(level.zoneDrags, 4);
  EXPECT_EQ(level.zoneDone, 1);
  level.ResetLevel();
  EXPECT_FLOAT_EQ(zone.GetProgress(), 1);
}

TEST_F(ItemsTest, ScratchProgressorDrivesItsAnimatorAndAsksTheScenesLevel) {
  auto& level = MakeLevel();
  auto& progressor = Item<ScratchProgressor>("Clock", {400, 400});
  progressor.WinScratchAmount = 400;
  auto& animator = progressor.GetNode().Add<engine::Animator>();
  progressor.ProgressAnimator = &animator;
  auto& idle = Item<ScratchProgressor>("Idle", {10, 10}, {-500, -900});
  Start();
  EXPECT_EQ(progressor.LevelController.Get(), &level);
  EXPECT_EQ(animator.GetFloat("Progress"), 0);
  DragBy(kCentre, {0, 100}, 2);
  EXPECT_FLOAT_EQ(progressor.GetProgress(), 0.25f);
  EXPECT_FLOAT_EQ(animator.GetFloat("Progress"), 0.25f);
  EXPECT_EQ(level.checks, 3);  // once per movement
  DragBy(kCentre, {0, 400});
  EXPECT_FLOAT_EQ(progressor.GetProgress(), 1);
  EXPECT_EQ(idle.GetProgress(), 0);  // no limit
}

}  // namespace
