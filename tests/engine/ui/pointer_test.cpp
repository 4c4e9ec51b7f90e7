/*
 * Pointer input is followed from the hit test to the handlers on the elements. One group of tests
 * asks the EventSystem directly which nodes lie under a point, front first. The others feed
 * fingers, a mouse or helper gestures into the engine, step it and compare the text lines that
 * Recorder components wrote, in exact order. Two tests use real buttons to show how clicks, bound
 * calls and drags meet.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/ui/pointer.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using Events = std::vector<std::string>;

// Takes part in press, click, drag and drop by implementing their handler interfaces, and writes
// one line per call. The node's name leads the line, so several recorders can share one list.
struct Recorder : engine::Component,
                  engine::IPointerDownHandler,
                  engine::IPointerUpHandler,
                  engine::IPointerClickHandler,
                  engine::IBeginDragHandler,
                  engine::IDragHandler,
                  engine::IEndDragHandler,
                  engine::IDropHandler {
  // Must be set before a pointer event arrives, since the handlers write through it without a
  // check; Rec does this.
  Events* out = nullptr;
  void OnPointerDown(engine::PointerData&) override { out->push_back(Name() + " down"); }
  void OnPointerUp(engine::PointerData&) override { out->push_back(Name() + " up"); }
  void OnPointerClick(engine::PointerData& d) override { out->push_back(Name() + " click " + std::to_string(d.clickCount)); }
  void OnBeginDrag(engine::PointerData&) override { out->push_back(Name() + " begin"); }
  void OnDrag(engine::PointerData&) override { out->push_back(Name() + " drag"); }
  void OnEndDrag(engine::PointerData&) override { out->push_back(Name() + " end"); }
  void OnDrop(engine::PointerData&) override { out->push_back(Name() + " drop"); }
};

struct PointerTest : ::testing::Test {
  // Stands before the engine so that it outlives the recorders that point to it.
  Events out;
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::EventSystem& events = e.Module<engine::EventSystem>();
  engine::Input& input = e.Module<engine::Input>();
  Recorder& Rec(engine::Node& n) {
    auto& r = n.Add<Recorder>();
    r.out = &out;
    return r;
  }
};

TEST_F(PointerTest, HitsComeFrontToBackAndSkipBranchesThatDoNotBlockRaycasts) {
  engine::Node& first = uitest::MakeBox(e, canvas, "First", {300, 300});
  engine::Node& second = uitest::MakeBox(e, canvas, "Second", {300, 300});
  engine::Node& child = uitest::MakeBox(e, first, "Child", {100, 100});
  auto names = [&](engine::Vec2 p) {
    std::vector<std::string> n;
    for (auto& h : events.RaycastAll(p)) n.push_back(h.node->Name());
    return n;
  };
  // Later siblings lie in front of earlier ones and children in front of their parent, which gives
  // Second, Child, First.
  EXPECT_EQ(names({540, 960}), (std::vector<std::string>{"Second", "Child", "First"}));
  second.Add<engine::CanvasGroup>().blocksRaycasts = false;
  // Turning off the parent's own image leaves its child hittable, unlike the canvas group above,
  // which takes its branch out.
  first.Get<engine::Image>()->raycastTarget = false;
  EXPECT_EQ(names({540, 960}), (std::vector<std::string>{"Child"}));
  child.SetActive(false);
  EXPECT_TRUE(names({540, 960}).empty());

  // A later canvas of higher sorting order is in front; masks clip.
  engine::Node& front = uitest::MakeCanvas(e, "Front");
  front.Get<engine::Canvas>()->sortingOrder = 5;
  engine::Node& mask = uitest::MakeBox(e, front, "Mask", {100, 100}, {}, false);
  mask.Add<engine::RectMask>();
  uitest::MakeBox(e, mask, "Big", {1000, 1000});
  EXPECT_EQ(names({540, 960}), (std::vector<std::string>{"Big"}));
  // Big reaches from x 40 to 1040, but the mask cuts it to 490 to 590, so 800 misses.
  EXPECT_TRUE(names({800, 960}).empty());
}

// The hit test works the pointer down the tree instead of asking each element to walk up; on a
// grid of pointer positions it must find exactly the elements whose own geometry contains the
// pointer, front first. The tree mixes what the geometry depends on: stretched anchors, pivots,
// scales (one of them zero), z offsets, turns about z, a turn about x (the walk falls back
// there), a plain transform between rectangles, and a canvas placed under a moved parent.
TEST(PointerHitTest, AgreesWithEachElementsOwnGeometry) {
  engine::Engine e;
  engine::World& w = e.GetWorld();
  engine::Node& holder = w.CreateNode("Holder");
  holder.GetTransform().SetLocalPosition({30, -20, 5});
  holder.GetTransform().SetLocalEulerAngles({0, 0, 10});
  engine::Node& canvas = w.CreateNode("Canvas", &holder);
  engine::EnsureRect(canvas).SetSizeDelta({1080, 1920});
  canvas.Add<engine::Canvas>();
  auto box = [&](engine::Node& parent, const char* name, engine::Vec2 size, engine::Vec2 pos) -> engine::UiRect& {
    return engine::EnsureRect(uitest::MakeBox(e, parent, name, size, pos));
  };
  // The size is a delta, so negative values need the stretched anchors set next.
  engine::UiRect& panel = box(canvas, "Panel", {-200, -600}, {40, 30});
  panel.SetAnchors({0.1f, 0.2f}, {0.9f, 0.8f});
  panel.SetPivot({0.3f, 0.7f});
  panel.SetLocalScale({1.5f, 0.75f, 1});
  panel.SetLocalEulerAngles({0, 0, 25});
  engine::UiRect& cell = box(panel.GetNode(), "Cell", {120, 90}, {-60, 40});
  // Changes the depth alone; x and y are passed back as they were.
  cell.SetLocalPosition({cell.LocalPosition().x, cell.LocalPosition().y, -30});
  cell.SetLocalScale({0.8f, 1.25f, 2});
  box(cell.GetNode(), "Dot", {40, 40}, {10, -5}).SetAnchors({0, 0}, {0, 0});
  engine::Node& plain = w.CreateNode("Plain", &panel.GetNode());
  plain.GetTransform().SetLocalPosition({-100, -150, 3});
  plain.GetTransform().SetLocalEulerAngles({0, 0, -40});
  box(plain, "UnderPlain", {160, 60}, {20, 0});
  engine::UiRect& tilted = box(canvas, "Tilted", {300, 300}, {-250, -500});
  tilted.SetLocalEulerAngles({50, 0, 15});
  box(tilted.GetNode(), "InTilted", {120, 400}, {30, 0});
  // A scale of zero cannot be inverted, so the walk down the tree has to cope with it without
  // dividing by it.
  box(canvas, "Flat", {0, 200}, {250, 600}).SetLocalScale({0, 1, 1});
  box(canvas, "Wide", {900, 150}, {0, -800});

  std::vector<engine::UiRect*> elements;  // in the order of the tree
  // Lists a parent before its children and siblings in order, which is back to front. It is a
  // std::function because the lambda calls itself by name.
  std::function<void(engine::Node&)> gather = [&](engine::Node& n) {
    if (n.Get<engine::Image>()) elements.push_back(engine::RectOf(n));
    for (std::size_t i = 0; i < n.ChildCount(); ++i) gather(*n.Child(i));
  };
  gather(canvas);
  // Panel, Cell, Dot, UnderPlain, Tilted, InTilted, Flat and Wide; Plain has no image and is left
  // out.
  ASSERT_EQ(elements.size(), 8u);
  auto& events = e.Module<engine::EventSystem>();
  int hits = 0;
  // The grid has 51 by 69 points and starts and ends beyond the 1080 by 1920 area, so misses
  // outside the canvas are compared as well.
  for (float x = -40; x <= 1120; x += 23) {
    for (float y = -40; y <= 1960; y += 29) {
      std::vector<std::string> want;
      // Reading the list backwards gives the front element first, the order RaycastAll must
      // return.
      for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        if ((*it)->ContainsWorldPoint({x, y})) want.push_back((*it)->GetNode().Name());
      std::vector<std::string> got;
      for (auto& h : events.RaycastAll({x, y})) got.push_back(h.node->Name());
      ASSERT_EQ(got, want) << "at " << x << ", " << y;
      hits += static_cast<int>(got.size());
    }
  }
  // Without this, two empty lists at every point would also pass.
  EXPECT_GT(hits, 500);  // the grid does reach into the elements
}

TEST_F(PointerTest, DragPastTheThresholdGivesBeginDragsEndAndDrop) {
  engine::Node& target = uitest::MakeBox(e, canvas, "Target", {200, 200}, {300, 0});
  Rec(target);
  engine::Node& item = uitest::MakeBox(e, canvas, "Item", {100, 100});
  Rec(item);
  // The whole gesture is queued before the first step, yet both moves past the threshold arrive as
  // separate drags, and the drop comes before the end of the drag.
  input.FingerDown(0, {540, 960});
  input.FingerMove(0, {545, 960});  // below the threshold
  input.FingerMove(0, {600, 960});
  input.FingerMove(0, {840, 960});
  input.FingerUp(0);
  e.StepFrames(5);
  // Released over the target: no click on the item, a drop on the target.
  EXPECT_EQ(out, (Events{"Item down", "Item begin", "Item drag", "Item drag", "Item up", "Target drop", "Item end"}));
  out.clear();
  // The item spans x 490 to 590 and recorders do not move it, so the release at 560 is still over
  // it. As it handles drops too, it receives its own.
  engine::Drag(e, {540, 960}, {560, 960}, 2);  // released over the item itself: a click too
  EXPECT_EQ(out, (Events{"Item down", "Item begin", "Item drag", "Item drag", "Item up", "Item click 1", "Item drop",
                         "Item end"}));
}

TEST_F(PointerTest, DragHandledAboveThePressedElementCancelsItsClick) {
  engine::Node& list = uitest::MakeBox(e, canvas, "List", {600, 600});
  Rec(list);
  engine::Node& b = uitest::MakeBox(e, list, "Button", {100, 100});
  auto& button = b.Add<engine::Button>();
  int clicks = 0;
  button.onClick.listeners.Add([&] { ++clicks; });
  // The press lands on the button, so the list records no down or up, but the drag passes up to
  // the list. The release at y 1100 is above the button, which ends at 1010, and inside the list,
  // which therefore gets the drop.
  engine::Drag(e, {540, 960}, {540, 1100}, 3);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(out, (Events{"List begin", "List drag", "List drag", "List drag", "List drop", "List end"}));
}

TEST_F(PointerTest, ButtonTapRunsItsBoundCallAndSendsItsUiEvent) {
  struct Target : engine::Component {
    std::vector<int> got;
    void Take(int v) { got.push_back(v); }
  };
  // The bound call below names its method as text, so the type has to be registered with that
  // method for the name to be found.
  engine::TypeRegistry::Global().Register<Target, engine::Component>(
      "PointerTestTarget", [](engine::TypeBuilder<Target>& t) { t.Method("Take", &Target::Take); });
  engine::Node& b = uitest::MakeBox(e, canvas, "Play", {200, 100});
  auto& button = b.Add<engine::Button>();
  auto& target = e.GetWorld().CreateNode("T").Add<Target>();
  button.onClick.calls.push_back({&target, "Take", 7, false});
  button.uiEventName = "OnBtnLevel";
  EXPECT_TRUE(engine::TapNode(e, "Canvas/Play"));
  EXPECT_EQ(target.got, (std::vector<int>{7}));
  EXPECT_EQ(e.Module<engine::Ui>().SentLog(), (std::vector<std::string>{"OnBtnLevel"}));

  button.SetInteractable(false);
  // The tint changes at once, without a step.
  EXPECT_EQ(b.Get<engine::Image>()->tint, button.colors.disabledColor);
  // True although the button is disabled: the result tells whether the tap reached the node, not
  // whether a click ran.
  EXPECT_TRUE(engine::TapNode(e, "Canvas/Play"));
  EXPECT_EQ(target.got.size(), 1u);
  uitest::MakeBox(e, canvas, "Cover", {500, 500});
  EXPECT_FALSE(engine::TapNode(e, "Canvas/Play"));  // something else is on top
}

TEST_F(PointerTest, DoubleTapCountsTwoWithinTheInterval) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Lid", {200, 200});
  Rec(n);
  engine::Tap(e, {540, 960});
  engine::Tap(e, {540, 960});
  // After 30 frames, half a second, the click count starts again at 1.
  e.StepFrames(30);
  engine::Tap(e, {540, 960});
  EXPECT_EQ(out, (Events{"Lid down", "Lid up", "Lid click 1", "Lid down", "Lid up", "Lid click 2", "Lid down", "Lid up",
                         "Lid click 1"}));
}

TEST_F(PointerTest, WithMultiTouchOffASecondFingerIsNotCounted) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Pad", {400, 400});
  Rec(n);
  input.FingerDown(0, {500, 960});
  input.FingerDown(1, {600, 960});
  e.Step();
  EXPECT_EQ(input.TouchCount(), 2);
  EXPECT_EQ(out, (Events{"Pad down", "Pad down"}));
  input.SetMultiTouchEnabled(false);
  // The change works at once and keeps the finger that came first.
  EXPECT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);
  out.clear();
  input.FingerUp(1);
  input.FingerUp(0);
  e.Step();
  // Finger 0 still counts in the frame that delivers its release. Its up and click come first in
  // the list, although finger 1 was lifted before it.
  EXPECT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(out, (Events{"Pad up", "Pad click 1", "Pad up"}));  // finger 1 ends cancelled: no click
}

TEST_F(PointerTest, MouseDrivesPointerMinusOneWithoutTouches) {
  engine::Node& n = uitest::MakeBox(e, canvas, "M", {200, 200});
  Rec(n);
  // Press and release are queued together, and both still arrive; the shift of one pixel does not
  // spoil the click.
  input.MouseDown(0, {540, 960});
  input.MouseUp(0, {541, 960});
  e.StepFrames(2);
  EXPECT_EQ(out, (Events{"M down", "M up", "M click 1"}));
  EXPECT_FALSE(input.GetMouseButton(0));
}

}  // namespace
