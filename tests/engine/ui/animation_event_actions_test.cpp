/*
 * Animation events switch child nodes on and off here. The root node carries an Animator next to
 * AnimationEventActions, and each event names an operation and a child path, which is resolved
 * below that root. Playing a state and stepping the engine past the event's time triggers the
 * operation.
 */
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

namespace {

TEST(AnimationEventActionsTest, AnEventShowsAndHidesADescendantByPath) {
  engine::Engine e;
  engine::Node& root = e.GetWorld().CreateNode("Tickets");
  engine::Node& holder = e.GetWorld().CreateNode("Holder", &root);
  engine::Node& second = e.GetWorld().CreateNode("Second", &holder);
  second.SetActive(false);
  root.Add<engine::AnimationEventActions>();
  auto c = std::make_shared<engine::AnimatorControllerAsset>("tickets.controller");
  c->entry = "Idle";
  c->states.push_back({"Idle", 1, true, {}});
  engine::AnimStateDesc show{"Show", 0.5f, false, {}};
  // The event sits at the very end of the 0.5 s state, so it fires as the state finishes.
  show.events.push_back({0.5f, "ShowChild", "Holder/Second"});
  c->states.push_back(show);
  engine::AnimStateDesc hide{"Hide", 0.1f, false, {}};
  hide.events.push_back({0.1f, "HideChild", "Holder/Second"});
  c->states.push_back(hide);
  engine::AnimStateDesc missing{"Missing", 0.1f, false, {}};
  missing.events.push_back({0.1f, "ShowChild", "Holder/Third"});
  c->states.push_back(missing);
  auto& anim = root.Add<engine::Animator>();
  anim.controller = c;

  anim.Play("Show", -1, 0);
  // Twenty frames at 60 per second are 0.33 s, short of 0.5 s; twenty more make 0.67 s and pass
  // the event.
  e.StepFrames(20);
  EXPECT_FALSE(second.ActiveSelf());
  e.StepFrames(20);
  EXPECT_TRUE(second.ActiveSelf());  // found although it was inactive
  anim.Play("Hide", -1, 0);
  e.StepFrames(10);
  EXPECT_FALSE(second.ActiveSelf());

  // Capturing starts here, so the count covers just the failing lookup.
  engine::LogCapture log;
  anim.Play("Missing", -1, 0);
  e.StepFrames(10);
  EXPECT_EQ(log.Count("No child Holder/Third under Tickets"), 1u);
}

TEST(AnimationEventActionsTest, ShowAndHideChildAreOperationsContentMayName) {
  const engine::TypeInfo* t = engine::TypeRegistry::Global().Find("AnimationEventActions");
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->FindMethod("ShowChild"), nullptr);
  EXPECT_NE(t->FindMethod("HideChild"), nullptr);
}

}  // namespace
