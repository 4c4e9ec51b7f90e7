/*
 * A punch briefly shakes a node's position and scale, and these tests check that the node comes
 * back to its recorded values. The fixture builds a canvas with one box, and MakePunch gives that
 * box a button, a punch and a start scale and angle that differ from the defaults. The tests then
 * play the punch by call or by tap, step the engine and compare through AtStart.
 */
#include "engine/ui/button_punch.h"

#include <gtest/gtest.h>

#include "engine/ui/test_aids.h"
#include "engine/ui/widgets.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using engine::Vec3;

struct ButtonPunchTest : ::testing::Test {
  engine::Engine e;
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::Node& node = uitest::MakeBox(e, canvas, "Pinata", {200, 200}, {0, 100});
  engine::Transform& t = node.GetTransform();

  engine::ButtonPunch& MakePunch() {
    t.SetLocalScale({1.5f, 1.5f, 1});
    t.SetLocalEulerAngles({0, 0, 10});
    node.Add<engine::Button>();
    auto& punch = node.Add<engine::ButtonPunch>();
    punch.move = {true, {30, 0, 0}, 0.25f, 10, 1};
    punch.scale = {true, {0.3f, 0.3f, 0}, 0.3f, 8, 0.5f};
    return punch;
  }
  // Position and scale must match exactly, so leftover drift fails; the angle gets a small
  // tolerance.
  bool AtStart(Vec3 position) const {
    return engine::ExactlyEqual(t.LocalPosition(), position) && engine::ExactlyEqual(t.LocalScale(), Vec3{1.5f, 1.5f, 1}) &&
           std::abs(t.LocalEulerAngles().z - 10) < 1e-3f;
  }
};

TEST_F(ButtonPunchTest, ReplayingMidPunchRestartsFromTheRecordedValuesAndEndsExactlyThere) {
  engine::ButtonPunch& punch = MakePunch();
  e.Step();
  const Vec3 start = t.LocalPosition();
  punch.Play();
  e.StepFrames(3);  // 0.05 s in: moved and scaled away from the start
  EXPECT_FALSE(engine::ExactlyEqual(t.LocalPosition(), start));
  EXPECT_FALSE(engine::ExactlyEqual(t.LocalScale(), Vec3{1.5f, 1.5f, 1}));
  punch.Play();
  EXPECT_TRUE(AtStart(start));  // back at once, before the new punches start
  e.StepFrames(2);
  EXPECT_TRUE(punch.Playing());
  // The longer punch lasts 0.3 s, so 0.4 s ends both.
  e.RunFor(0.4);
  EXPECT_FALSE(punch.Playing());
  EXPECT_TRUE(AtStart(start));
  EXPECT_EQ(e.Module<engine::Tweens>().ActiveCount(), 0u);
}

TEST_F(ButtonPunchTest, ADisabledPartNeverMovesAndAClickPlaysOnlyWhenAsked) {
  engine::ButtonPunch& punch = MakePunch();
  e.Step();
  const Vec3 start = t.LocalPosition();
  ASSERT_TRUE(engine::TapNode(e, "Canvas/Pinata"));
  EXPECT_TRUE(punch.Playing());
  bool rotated = false;
  // The angle is sampled after each frame because a punch that ends where it began would not show
  // in a final check.
  for (int i = 0; i < 20; ++i) {
    e.Step();
    rotated = rotated || std::abs(t.LocalEulerAngles().z - 10) > 1e-3f;
  }
  EXPECT_FALSE(rotated);  // the rotate part is off
  e.RunFor(0.5);
  EXPECT_TRUE(AtStart(start));

  punch.playOnClick = false;
  ASSERT_TRUE(engine::TapNode(e, "Canvas/Pinata"));
  EXPECT_FALSE(punch.Playing());
}

TEST_F(ButtonPunchTest, AUiElementReturnsToItsAnchoredPlaceAfterItsParentWasResized) {
  engine::Node& panel = uitest::MakeBox(e, canvas, "Panel", {400, 400});
  engine::Node& b = uitest::MakeBox(e, panel, "Corner", {100, 100});
  engine::UiRect& r = *engine::RectOf(b);
  r.SetAnchors({0, 0}, {0, 0});
  r.SetAnchoredPosition({50, 50});
  auto& punch = b.Add<engine::ButtonPunch>();
  punch.move = {true, {20, 20, 0}, 0.2f, 10, 1};
  e.Step();
  // With the panel 400 wide, the corner lies at -200 + 50 = -150 from the panel's centre; at 800
  // wide it lies at -400 + 50 = -350. Going back to the old local position would therefore miss
  // the anchored place.
  engine::RectOf(panel)->SetSizeDelta({800, 800});  // the corner's reference point moves
  punch.Play();
  e.RunFor(0.3);
  EXPECT_TRUE(engine::ExactlyEqual(r.AnchoredPosition(), engine::Vec2{50, 50}));
}

}  // namespace
