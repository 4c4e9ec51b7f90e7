/*
 * Drives each widget as a player or a caller would, through simulated taps, drags and keyboard
 * input or through its setters, and checks the value, the reports to listeners and the resulting
 * geometry. Every test builds its widgets under the fixture's canvas, whose centre is at (540,
 * 960); the expected positions and drag points are worked out from that centre.
 */
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/ui/test_aids.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using engine::Vec2;

struct WidgetTest : ::testing::Test {
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
};

TEST_F(WidgetTest, TogglesInAGroupKeepExactlyOneOn) {
  engine::Node& g = uitest::MakeBox(e, canvas, "Group", {10, 10}, {0, 500}, false);
  auto& group = g.Add<engine::ToggleGroup>();
  std::vector<engine::Toggle*> toggles;
  std::vector<std::string> changes;
  for (int i = 0; i < 3; ++i) {
    engine::Node& n = uitest::MakeBox(e, canvas, "T" + std::to_string(i), {100, 100}, {-300.f + 300.f * i, 0});
    auto& t = n.Add<engine::Toggle>();
    t.group = &group;
    // Sets the field directly and not through SetIsOn, so the starting state of T0 produces no
    // entry in `changes`.
    t.isOn = i == 0;
    t.onValueChanged.listeners.Add([&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? " on" : " off")); });
    toggles.push_back(&t);
  }
  e.Step();
  EXPECT_TRUE(engine::TapNode(e, "Canvas/T2"));
  // The toggle that loses its place reports before the one that takes it.
  EXPECT_EQ(changes, (std::vector<std::string>{"0 off", "2 on"}));
  EXPECT_TRUE(engine::TapNode(e, "Canvas/T2"));  // the only one on stays on
  EXPECT_TRUE(toggles[2]->IsOn());
  toggles[1]->SetIsOn(true, false);  // without notifying
  EXPECT_FALSE(toggles[2]->IsOn());
  // After the two entries of the first tap, the second tap on T2 and the silent switch to T1
  // together add just one.
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(WidgetTest, SliderFollowsThePointerAndRoundsWholeNumbers) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Slider", {400, 40});
  engine::Node& fill = e.GetWorld().CreateNode("Fill", &n);
  engine::EnsureRect(fill).SetSizeDelta({0, 0});
  auto& s = n.Add<engine::Slider>();
  s.maxValue = 10;
  s.wholeNumbers = true;
  s.fillRect = engine::RectOf(fill);
  std::vector<float> values;
  s.onValueChanged.listeners.Add([&](float v) { values.push_back(v); });
  // The slider is 400 wide around x 540, so it runs from 340 to 740. Releasing at 640 gives (640 -
  // 340) / 400 = 0.75, which is 7.5 of 10 and rounds to 8.
  engine::Drag(e, {340, 960}, {640, 960}, 3);  // from the left end to 3/4
  EXPECT_EQ(s.Value(), 8);
  EXPECT_EQ(values.back(), 8);  // pressing at the left end left it at 0: no report then
  // The fill follows the rounded value, 8 / 10, and not the pointer's 0.75.
  EXPECT_FLOAT_EQ(engine::RectOf(fill)->AnchorMax().x, 0.8f);
  s.SetValue(42);
  EXPECT_EQ(s.Value(), 10);
}

TEST_F(WidgetTest, SliderRangeSettersClampTheValueAndNotifyOnChange) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Slider", {400, 40});
  engine::Node& fill = e.GetWorld().CreateNode("Fill", &n);
  engine::EnsureRect(fill).SetSizeDelta({0, 0});
  auto& s = n.Add<engine::Slider>();
  s.maxValue = 100;
  s.fillRect = engine::RectOf(fill);
  // Set silently and before the listener exists, so 80 is not among the recorded values.
  s.SetValue(80, false);
  std::vector<float> values;
  s.onValueChanged.listeners.Add([&](float v) { values.push_back(v); });
  s.SetMaxValue(75);
  EXPECT_EQ(s.Value(), 75);
  EXPECT_EQ(values, (std::vector<float>{75}));
  // The fill is measured against the new range: 75 of 75 is full. Once the maximum is back at 100,
  // the same value fills 0.75.
  EXPECT_FLOAT_EQ(engine::RectOf(fill)->AnchorMax().x, 1.0f);
  s.SetMaxValue(100);  // raising the bound keeps the value
  EXPECT_EQ(s.Value(), 75);
  EXPECT_EQ(values.size(), 1u);
  EXPECT_FLOAT_EQ(engine::RectOf(fill)->AnchorMax().x, 0.75f);
  // The range is now 90 to 100 and 75 lies below it, so the value moves up to 90 and is reported.
  // Lowering the minimum again afterwards leaves 90 in place and reports nothing.
  s.SetMinValue(90);
  EXPECT_EQ(s.Value(), 90);
  EXPECT_EQ(values, (std::vector<float>{75, 90}));
  s.SetMinValue(0);
  EXPECT_EQ(s.Value(), 90);
  EXPECT_EQ(values.size(), 2u);
}

TEST_F(WidgetTest, ProgressBarSetsAtOnceOrAnimates) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Bar", {400, 40});
  // Despite its name this is the node that carries the image, which is why the image is fetched
  // from it again below.
  auto& fillImage = uitest::MakeBox(e, n, "Fill", {400, 40}).Get<engine::Image>()->GetNode();
  auto& bar = n.Add<engine::ProgressBar>();
  bar.maxValue = 100;
  bar.fill = fillImage.Get<engine::Image>();
  bar.animationSeconds = 0.5f;
  e.Step();
  bar.SetValue(50, true);
  EXPECT_EQ(bar.Value(), 50);
  EXPECT_FLOAT_EQ(fillImage.Get<engine::Image>()->fillAmount, 0.5f);
  bar.SetValue(100);
  // 15 frames are a quarter of a second, half of the animation, so the shown value is halfway
  // between 50 and 100.
  e.StepFrames(15);
  EXPECT_NEAR(bar.Value(), 75, 0.1);
  e.StepFrames(15);
  EXPECT_EQ(bar.Value(), 100);
  bar.SetValue(-5, true);
  EXPECT_EQ(bar.Value(), 0);
}

TEST_F(WidgetTest, ProgressBarStatesFollowTheShownValue) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Indicator", {100, 100});
  auto& bar = n.Add<engine::ProgressBar>();
  bar.minValue = 1;  // the states count from minValue
  bar.maxValue = 3;
  bar.animationSeconds = 0.5f;
  std::vector<engine::Node*> states;
  for (const char* name : {"A", "B", "C"}) {
    states.push_back(&e.GetWorld().CreateNode(name, &n));
    bar.states.push_back(states.back());
  }
  auto active = [&] {
    std::string out;
    for (engine::Node* s : states) out += s->ActiveSelf() ? '1' : '0';
    return out;
  };
  e.Step();
  // 2.4 lies 1.4 above the minimum, which rounds to index 1, the state B.
  bar.SetValue(2.4f, true);  // rounded to the nearest state
  EXPECT_EQ(active(), "010");
  bar.SetValue(3);  // animated: the state switches when the change ends
  // Halfway from 2.4 to 3 the value is about 2.7, and 1.7 above the minimum would already round to
  // index 2. B must still show, as the switch waits for the end of the change.
  e.StepFrames(15);
  EXPECT_EQ(active(), "010");
  // The animation takes 30 frames; 15 + 16 goes one past its end.
  e.StepFrames(16);
  EXPECT_EQ(active(), "001");
  bar.SetValue(1, true);
  EXPECT_EQ(active(), "100");
}

TEST_F(WidgetTest, ScrollViewNormalisedPosition) {
  engine::Node& view = uitest::MakeBox(e, canvas, "View", {400, 400});
  engine::Node& content = e.GetWorld().CreateNode("Content", &view);
  engine::UiRect& c = engine::EnsureRect(content);
  // The content hangs from the top edge of the view with its pivot at its own top, so an anchored
  // y of 0 shows the top and a larger y moves the content up.
  c.SetAnchors({0, 1}, {1, 1});
  c.SetPivot({0.5f, 1});
  c.SetSizeDelta({0, 1200});
  auto& sr = view.Add<engine::ScrollRect>();
  sr.content = &c;
  EXPECT_NEAR(sr.VerticalNormalizedPosition(), 1, 1e-5);  // the top shows
  sr.SetVerticalNormalizedPosition(0);
  // The content can travel 1200 - 400 = 800 units. Position 0 is the bottom and uses all of it,
  // 0.5 uses 400.
  EXPECT_NEAR(c.AnchoredPosition().y, 800, 1e-3);
  sr.SetVerticalNormalizedPosition(0.5f);
  EXPECT_NEAR(c.AnchoredPosition().y, 400, 1e-3);
}

TEST_F(WidgetTest, LayoutRowPlacesChildrenWithSpacingAndAlignment) {
  engine::Node& row = uitest::MakeBox(e, canvas, "Row", {600, 100}, {}, false);
  auto& layout = row.Add<engine::LayoutGroup>();
  layout.spacing = 10;
  layout.paddingLeft = 20;
  layout.childAlignment = engine::TextAlign::MiddleLeft;
  for (int i = 0; i < 3; ++i) uitest::MakeBox(e, row, "C" + std::to_string(i), {50, 40});
  // An inactive child takes neither room nor spacing, so C2 moves up to the place right after C0.
  row.Child(1)->SetActive(false);
  engine::RebuildLayoutImmediate(row);
  // The row spans x 240 to 840. C0 starts at 240 + 20 padding = 260, and C2 at 260 + 50 + 10 =
  // 320. Vertically the children are centred on 960, so they start at 940.
  EXPECT_EQ(engine::RectOf(*row.Child(0))->WorldRect(), (engine::Rect{260, 940, 50, 40}));
  EXPECT_EQ(engine::RectOf(*row.Child(2))->WorldRect(), (engine::Rect{320, 940, 50, 40}));
  layout.childAlignment = engine::TextAlign::UpperCenter;
  layout.Rebuild();
  // The padding leaves 580 units from x 260, and the two children with their gap take 110. Half of
  // the remaining 470 is 235, so C0 starts at 495; its top touches the row's top at 1010, which
  // puts y at 970.
  EXPECT_EQ(engine::RectOf(*row.Child(0))->WorldRect(), (engine::Rect{495, 970, 50, 40}));
}

TEST_F(WidgetTest, SwipeDetectorReportsLengthAndDirection) {
  auto& d = e.GetWorld().CreateNode("Swipes").Add<engine::SwipeDetector>();
  d.minSwipeLength = 100;
  std::vector<float> right;
  int any = 0;
  d.onSwipe.listeners.Add([&](engine::SwipeInfo) { ++any; });
  d.onSwipeRight.listeners.Add([&](engine::SwipeInfo i) { right.push_back(i.length); });
  e.Step();
  engine::Drag(e, {100, 500}, {400, 520}, 4);
  engine::Drag(e, {100, 500}, {150, 500}, 2);  // too short
  engine::Drag(e, {500, 500}, {100, 500}, 2);  // leftwards
  ASSERT_EQ(right.size(), 1u);
  EXPECT_NEAR(right[0], std::sqrt(300.f * 300 + 20 * 20), 1e-3);
  // The long drags to the right and to the left both count here; the one of 50 units is below the
  // minimum of 100.
  EXPECT_EQ(any, 2);
}

TEST_F(WidgetTest, InputFieldEditsThroughTheKeyboardAndEndsOnDoneOrCancel) {
  engine::Node& n = uitest::MakeBox(e, canvas, "Field", {400, 80});
  auto& field = n.Add<engine::InputField>();
  field.characterLimit = 4;
  field.SetText("12");
  std::vector<std::string> ended;
  field.onEndEdit.listeners.Add([&](const std::string& t) { ended.push_back(t); });
  EXPECT_TRUE(engine::TapNode(e, "Canvas/Field"));
  auto& input = e.Module<engine::Input>();
  ASSERT_TRUE(input.KeyboardVisible());
  // Typing appends to the "12" already in the field; "12345" is then cut to the limit of 4
  // characters.
  input.CurrentKeyboard()->TypeText("345");
  e.Step();
  EXPECT_EQ(field.text, "1234");
  input.CurrentKeyboard()->Submit();
  e.Step();
  EXPECT_EQ(ended, (std::vector<std::string>{"1234"}));
  EXPECT_FALSE(field.IsFocused());

  EXPECT_TRUE(engine::TapNode(e, "Canvas/Field"));
  input.CurrentKeyboard()->SetText("9");
  e.Step();
  input.CurrentKeyboard()->Cancel();
  e.Step();
  EXPECT_EQ(field.text, "1234");  // cancelling keeps what was there
  EXPECT_EQ(ended.back(), "1234");
}

TEST_F(WidgetTest, AButtonChangesALabelThroughABoundSetText) {
  engine::Node& label = uitest::MakeBox(e, canvas, "Price", {300, 100}, {0, 300});
  auto& text = label.Add<engine::Text>();
  text.text = "10 coins";
  engine::Node& b = uitest::MakeBox(e, canvas, "Coupon", {200, 200}, {0, -300});
  b.Add<engine::Image>();
  auto& button = b.Add<engine::Button>();
  // The call names its target method as text and carries its argument with it, so the click needs
  // no listener code.
  button.onClick.calls.push_back({&text, "SetText", engine::Value(std::string("0 coins")), false});
  e.Step();
  EXPECT_TRUE(engine::TapNode(e, "Canvas/Coupon"));
  EXPECT_EQ(text.text, "0 coins");
}

}  // namespace
