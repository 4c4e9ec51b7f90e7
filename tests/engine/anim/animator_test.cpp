/*
 * Steps an Animator through a small controller built in code and checks when it changes state, by
 * trigger, bool, float threshold or exit time, and when the events of its states fire. The fixture
 * attaches the controller while the animator is disabled and then enables it, which puts it in the
 * entry state. Time comes from engine frames of 1/60 s, so 30 frames make the 0.5 s of "Win".
 * Events find their receivers by name among the components of the animator's node, and a missing
 * one shows up in the log.
 */
#include "engine/anim/animator.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/ui/ui.h"

namespace {

std::shared_ptr<engine::AnimatorControllerAsset> WinController() {
  auto c = std::make_shared<engine::AnimatorControllerAsset>("win.controller");
  c->entry = "Idle";
  c->states.push_back({"Idle", 1, true, {}});
  engine::AnimStateDesc win{"Win", 0.5f, false, {}};
  // The event sits at 0.5 s, the full length of the state, so it fires only when the state has
  // been played to its end.
  win.events.push_back({0.5f, "SendEvent", "LevelWinAnimationFinished"});
  c->states.push_back(win);
  engine::AnimStateDesc open{"Open", 0.2f, false, {}};
  open.events.push_back({0, "Opened", nullptr});
  c->states.push_back(open);
  c->states.push_back({"Done", 0, false, {}});
  // The event comes once per turn of the loop, at 0.1 s, 0.35 s, 0.6 s and so on.
  c->states.push_back({"Spin", 0.25f, true, {{0.1f, "Turned", nullptr}}});
  using K = engine::AnimConditionDesc::Kind;
  c->transitions.push_back({"", "Win", {{K::Trigger, "Win"}}, false});
  c->transitions.push_back({"Idle", "Open", {{K::Bool, "Correct", true}}, false});
  // With no condition and the last flag set, "Open" is left once its 0.2 s have run.
  c->transitions.push_back({"Open", "Done", {}, true});
  // The true only fills the bool's place so that the threshold can follow it. At 0.99 a progress
  // of 1 passes.
  c->transitions.push_back({"Idle", "Spin", {{K::FloatGreater, "Progress", true, 0.99f}}, false});
  return c;
}

struct Receiver : engine::Component {
  int opened = 0, turned = 0;
  void Opened() { ++opened; }
  void Turned() { ++turned; }
};

struct AnimatorTest : ::testing::Test {
  engine::Engine e;
  engine::Node& node = e.GetWorld().CreateNode("Level");
  engine::Animator& anim = node.Add<engine::Animator>();
  Receiver& receiver = node.Add<Receiver>();
  void SetUp() override {
    // Events carry method names as strings, so a method must be registered under the same name to
    // be called.
    engine::TypeRegistry::Global().Register<Receiver, engine::Component>("AnimatorTestReceiver", [](engine::TypeBuilder<Receiver>& t) {
      t.Method("Opened", &Receiver::Opened).Method("Turned", &Receiver::Turned);
    });
    // This component takes "SendEvent" and passes its text to the Ui; without it the event has no
    // receiver, as the last test shows.
    node.Add<engine::AnimationEventActions>();
    anim.SetEnabled(false);
    anim.controller = WinController();
    anim.SetEnabled(true);  // starts at the entry state
  }
};

TEST_F(AnimatorTest, TriggerSendsTheFinishEventWhenTheWinStateEnds) {
  auto& ui = e.Module<engine::Ui>();
  EXPECT_EQ(anim.CurrentState(), "Idle");
  anim.SetTrigger("Win");
  // The frame that takes the transition already counts towards "Win": 29 frames reach about 0.483
  // s, and the 30th reaches the event at 0.5 s.
  e.StepFrames(29);
  EXPECT_EQ(anim.CurrentState(), "Win");
  EXPECT_FALSE(anim.GetTrigger("Win"));  // taken by the transition
  EXPECT_TRUE(ui.SentLog().empty());
  e.Step();
  EXPECT_EQ(ui.SentLog(), (std::vector<std::string>{"LevelWinAnimationFinished"}));
  e.StepFrames(60);
  EXPECT_EQ(ui.SentLog().size(), 1u);  // a state that does not loop fires once
}

TEST_F(AnimatorTest, BoolFloatExitTimeLoopsPlayAndRestartOnEnable) {
  anim.SetBool("Correct", true);
  e.Step();
  EXPECT_EQ(anim.CurrentState(), "Open");
  EXPECT_EQ(receiver.opened, 1);  // an event at time 0
  // With the step above this makes 13 frames, just past the 0.2 s of "Open".
  e.StepFrames(12);
  EXPECT_EQ(anim.CurrentState(), "Done");  // left through its exit time

  anim.Play("Idle", -1, 0);
  // Were "Correct" still true, the transition from "Idle" to "Open" would hold as well, and it
  // stands before the one to "Spin".
  anim.SetBool("Correct", false);
  anim.SetFloat("Progress", 1);
  e.StepFrames(31);  // 0.5 s of a 0.25 s loop: two turns
  EXPECT_EQ(anim.CurrentState(), "Spin");
  EXPECT_EQ(receiver.turned, 2);

  anim.SetEnabled(false);
  e.StepFrames(30);
  EXPECT_EQ(receiver.turned, 2);  // disabled: no time passes
  anim.SetEnabled(true);
  EXPECT_EQ(anim.CurrentState(), "Idle");
  // Enabling again also clears the parameters; a progress still at 1 would send the animator back
  // to "Spin".
  EXPECT_EQ(anim.GetFloat("Progress"), 0);

  engine::LogCapture log;
  anim.Play("Nope");
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "has no state \"Nope\""));
}

TEST_F(AnimatorTest, AnEventWithoutAReceiverIsLogged) {
  engine::LogCapture log;
  engine::Node& bare = e.GetWorld().CreateNode("Bare");
  auto& a = bare.Add<engine::Animator>();
  a.controller = WinController();
  // The controller was set after the component was added, so the animator has to be bound to it
  // before it can play.
  a.Rebind();
  a.SetTrigger("Win");
  e.StepFrames(30);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "event 'SendEvent' of state \"Win\" has no receiver on 'Bare'"));
}

}  // namespace
