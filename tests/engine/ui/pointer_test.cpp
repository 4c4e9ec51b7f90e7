#include <gtest/gtest.h>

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

struct Recorder : engine::Component,
                  engine::IPointerDownHandler,
                  engine::IPointerUpHandler,
                  engine::IPointerClickHandler,
                  engine::IBeginDragHandler,
                  engine::IDragHandler,
                  engine::IEndDragHandler,
                  engine::IDropHandler {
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
  EXPECT_EQ(names({540, 960}), (std::vector<std::string>{"Second", "Child", "First"}));
  second.Add<engine::CanvasGroup>().blocksRaycasts = false;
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
  EXPECT_TRUE(names({800, 960}).empty());
}

TEST_F(PointerTest, DragPastTheThresholdGivesBeginDragsEndAndDrop) {
  engine::Node& target = uitest::MakeBox(e, canvas, "Target", {200, 200}, {300, 0});
  Rec(target);
  engine::Node& item = uitest::MakeBox(e, canvas, "Item", {100, 100});
  Rec(item);
  input.FingerDown(0, {540, 960});
  input.FingerMove(0, {545, 960});  // below the threshold
  input.FingerMove(0, {600, 960});
  input.FingerMove(0, {840, 960});
  input.FingerUp(0);
  e.StepFrames(5);
  // Released over the target: no click on the item, a drop on the target.
  EXPECT_EQ(out, (Events{"Item down", "Item begin", "Item drag", "Item drag", "Item up", "Target drop", "Item end"}));
  out.clear();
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
  engine::Drag(e, {540, 960}, {540, 1100}, 3);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(out, (Events{"List begin", "List drag", "List drag", "List drag", "List drop", "List end"}));
}

TEST_F(PointerTest, ButtonTapRunsItsBoundCallAndSendsItsUiEvent) {
  struct Target : engine::Component {
    std::vector<int> got;
    void Take(int v) { got.push_back(v); }
  };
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
  EXPECT_EQ(b.Get<engine::Image>()->tint, button.colors.disabledColor);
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
  EXPECT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(input.GetTouch(0).fingerId, 0);
  out.clear();
  input.FingerUp(1);
  input.FingerUp(0);
  e.Step();
  EXPECT_EQ(input.TouchCount(), 1);
  EXPECT_EQ(out, (Events{"Pad up", "Pad click 1", "Pad up"}));  // finger 1 ends cancelled: no click
}

TEST_F(PointerTest, MouseDrivesPointerMinusOneWithoutTouches) {
  engine::Node& n = uitest::MakeBox(e, canvas, "M", {200, 200});
  Rec(n);
  input.MouseDown(0, {540, 960});
  input.MouseUp(0, {541, 960});
  e.StepFrames(2);
  EXPECT_EQ(out, (Events{"M down", "M up", "M click 1"}));
  EXPECT_FALSE(input.GetMouseButton(0));
}

}  // namespace
