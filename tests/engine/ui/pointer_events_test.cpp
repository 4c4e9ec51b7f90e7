/*
 * Listeners on PointerEvents turn presses, releases and clicks into text lines, and the tests
 * compare the whole list, so order and unwanted events count too. Relay places a 200 by 200 box on
 * the canvas and hooks up its four events. Input comes either from raw fingers followed by engine
 * steps, or from the tap helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/widgets.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using Events = std::vector<std::string>;

struct PointerEventsTest : ::testing::Test {
  // Declared before the engine so that it is destroyed after it: the listeners write into this
  // list.
  Events out;
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::Input& input = e.Module<engine::Input>();

  engine::PointerEvents& Relay(const std::string& name, engine::Vec2 pos) {
    auto& p = uitest::MakeBox(e, canvas, name, {200, 200}, pos).Add<engine::PointerEvents>();
    // The name is captured by value because the parameter is a reference that may end before the
    // event comes.
    p.onPointerDown.listeners.Add([this, name] { out.push_back(name + " down"); });
    p.onPointerUp.listeners.Add([this, name] { out.push_back(name + " up"); });
    p.onClick.listeners.Add([this, name] { out.push_back(name + " click"); });
    p.onDoubleClick.listeners.Add([this, name] { out.push_back(name + " double"); });
    return p;
  }
};

TEST_F(PointerEventsTest, TwoFingersOnTwoElementsEachGetOneDownAndOneUp) {
  Relay("A", {-300, 0});
  Relay("B", {300, 0});
  // A spans x 140 to 340 and B spans 740 to 940, so the fingers land on their centres.
  input.FingerDown(0, {240, 960});
  e.Step();
  input.FingerDown(1, {840, 960});
  e.Step();
  EXPECT_EQ(out, (Events{"A down", "B down"}));
  input.FingerUp(0);
  e.Step();
  // The second finger slides off its element before it goes up: the up still reaches B, no click.
  input.FingerMove(1, {540, 300});
  e.Step();
  input.FingerUp(1);
  e.StepFrames(2);
  EXPECT_EQ(out, (Events{"A down", "B down", "A up", "A click", "B up"}));
}

TEST_F(PointerEventsTest, DoubleClickNeedsTheSamePointerWithinTheInterval) {
  Relay("Lid", {});
  engine::Tap(e, {540, 960});
  engine::Tap(e, {540, 960});
  EXPECT_EQ(out, (Events{"Lid down", "Lid up", "Lid click", "Lid down", "Lid up", "Lid click", "Lid double"}));
  out.clear();
  // Half a second of frames lets the double-click interval run out, so the next tap starts a new
  // count.
  e.StepFrames(30);
  engine::Tap(e, {540, 960}, 0);
  engine::Tap(e, {540, 960}, 1);  // another finger: not a double click
  EXPECT_EQ(out, (Events{"Lid down", "Lid up", "Lid click", "Lid down", "Lid up", "Lid click"}));
}

TEST_F(PointerEventsTest, WorksBesideAButtonAndIgnoresItsInteractableFlag) {
  auto& relay = Relay("Pedal", {});
  auto& button = relay.GetNode().Add<engine::Button>();
  int pressed = 0;
  button.onClick.listeners.Add([&] { ++pressed; });
  ASSERT_TRUE(engine::TapNode(e, "Canvas/Pedal"));
  EXPECT_EQ(pressed, 1);
  button.SetInteractable(false);
  // The disabled button stays silent while the relay still gets its click; coming soon after the
  // first tap, it also completes a double click.
  ASSERT_TRUE(engine::TapNode(e, "Canvas/Pedal"));
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(out, (Events{"Pedal down", "Pedal up", "Pedal click", "Pedal down", "Pedal up", "Pedal click", "Pedal double"}));
}

}  // namespace
