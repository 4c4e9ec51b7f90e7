/*
 * Checks that a finger press and release is logged as one analytics event, carrying the tap's
 * position and the interface elements beneath it.
 */
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "foundation/message/quarn_object.h"
#include "game/ui/tap_listener.h"
#include "tests/game/support/game_test_support.h"

namespace {

class TapListenerTest : public gametest::GameFixture {};

// Both images cover the tap. Front is the later sibling and so drawn on top, which puts it first
// in the list; each name is followed by " > ", the last one too.
TEST_F(TapListenerTest, ATapIsReportedWithTheElementsUnderIt) {
  engine::World& w = Engine().GetWorld();
  engine::Node& canvas = w.CreateNode("Canvas");
  engine::EnsureRect(canvas);
  canvas.Add<engine::Canvas>();
  engine::Node& back = w.CreateNode("Back", &canvas);
  engine::EnsureRect(back).SetSizeDelta({1080, 1920});
  back.Add<engine::Image>();
  engine::Node& front = w.CreateNode("Front", &canvas);
  engine::EnsureRect(front).SetSizeDelta({100, 100});
  front.Add<engine::Image>();
  w.CreateNode("Listener").Add<TapListener>();
  Engine().Step();

  Engine().Module<engine::Input>().FingerDown(0, {540.5f, 960.25f});
  Engine().StepFrames(2);
  Engine().Module<engine::Input>().FingerUp(0);
  Engine().StepFrames(2);
  const auto taps = Analytics().Named("On level tap");
  ASSERT_EQ(taps.size(), 1u);
  const Ostrel::QuarnObject p(taps[0]->properties);
  // The relative position is rounded: 540.5 of 1080 is about 0.5005 and is reported as "0.5",
  // while the absolute position keeps its fraction.
  EXPECT_EQ(p.SafeGetString("-relX", ""), "0.5");
  EXPECT_EQ(p.SafeGetString("-relY", ""), "0.5");
  EXPECT_EQ(p.SafeGetString("-posX", ""), "540.5");
  EXPECT_EQ(p.SafeGetString("-posY", ""), "960.25");
  EXPECT_EQ(p.SafeGetString("-objects", ""), "Front > Back > ");
}

}  // namespace
