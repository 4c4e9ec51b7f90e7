// Lifecycle order of components, proved with a recording component.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace {

using Events = std::vector<std::string>;

// Writes one "tag:callback" entry for each lifecycle call, so a whole frame can be compared as a
// list of strings. The optional hooks run after their entry is written, which puts whatever a hook
// triggers behind the callback that caused it.
struct Recorder : engine::Component {
  Events* out;
  std::string tag;
  // Turned off where Update and Late entries would only clutter the expected list; the onUpdate
  // hook still runs.
  bool recordFrames = true;
  std::function<void(Recorder&)> onStart, onUpdate, onEnable;
  Recorder(Events* o, std::string t) : out(o), tag(std::move(t)) {}
  void Rec(const char* what) { out->push_back(tag + ":" + what); }
  void OnCreate() override { Rec("Create"); }
  void OnEnable() override {
    Rec("Enable");
    if (onEnable) onEnable(*this);
  }
  void OnStart() override {
    Rec("Start");
    if (onStart) onStart(*this);
  }
  void OnUpdate() override {
    if (recordFrames) Rec("Update");
    if (onUpdate) onUpdate(*this);
  }
  void OnLateUpdate() override {
    if (recordFrames) Rec("Late");
  }
  void OnDisable() override { Rec("Disable"); }
  void OnDestroy() override { Rec("Destroy"); }
  void OnAppPause(bool p) override { Rec(p ? "Pause" : "Resume"); }
  void OnAppQuit() override { Rec("Quit"); }
};

struct Fixture {
  Events ev;  // outlives the engine, whose shutdown still records
  engine::Engine engine;
  // Bound while the fixture is being built, so it has to be declared after the engine it refers
  // to.
  engine::World& world = engine.GetWorld();
  engine::Node* parent = nullptr;
  engine::Node* child = nullptr;
  Recorder* p = nullptr;
  Recorder* c = nullptr;

  // Builds P with child C and one recorder on each. Both nodes are active, so the create and
  // enable entries are already in ev when this returns.
  void MakeTree() {
    parent = &world.CreateNode("P");
    child = &world.CreateNode("C", parent);
    p = &parent->Add<Recorder>(&ev, "P");
    c = &child->Add<Recorder>(&ev, "C");
  }
  // Hands over the entries so far and leaves ev empty, so a test can drop its setup noise and
  // record only what follows.
  Events Take() {
    Events e;
    e.swap(ev);
    return e;
  }
};

struct Row {
  const char* name;
  std::function<void(Fixture&)> act;
  Events expected;
};

// Each row acts on a fresh fixture, and its list is taken before that fixture dies, so shutdown
// callbacks do not show up in the expected entries.
TEST(Lifecycle, OrderTable) {
  const std::vector<Row> rows = {
      {"creation runs create and enable at once, parents first",
       [](Fixture& f) { f.MakeTree(); },
       {"P:Create", "P:Enable", "C:Create", "C:Enable"}},
      {"start comes in the next frame, before the first update",
       [](Fixture& f) {
         f.MakeTree();
         f.Take();
         // Each phase passes over all components before the next phase begins, so no component
         // updates until everyone waiting has started.
         f.engine.Step();
       },
       {"P:Start", "C:Start", "P:Update", "C:Update", "P:Late", "C:Late"}},
      {"deactivation disables children first; reactivation enables parents first",
       [](Fixture& f) {
         f.MakeTree();
         f.Take();
         f.parent->SetActive(false);
         f.parent->SetActive(true);
       },
       {"C:Disable", "P:Disable", "P:Enable", "C:Enable"}},
      {"inactive components get no frames and do not start until active",
       [](Fixture& f) {
         f.MakeTree();
         f.parent->SetActive(false);
         f.Take();
         // Both components are still waiting for their first start here. The wait survives being
         // switched off, and the start comes in the first frame after reactivation.
         f.engine.Step();
         f.parent->SetActive(true);
         f.engine.Step();
       },
       {"P:Enable", "C:Enable", "P:Start", "C:Start", "P:Update", "C:Update", "P:Late", "C:Late"}},
      {"destroy waits for the end of the frame: all disabled, then all destroyed, children first",
       [](Fixture& f) {
         f.MakeTree();
         f.engine.Step();
         f.Take();
         // Only marks the node. The marker pushed next lands ahead of every teardown entry, which
         // shows that nothing ran inside this call.
         f.world.Destroy(*f.parent);
         f.ev.push_back("-called-");
         f.engine.Step();
       },
       {"-called-", "C:Disable", "P:Disable", "C:Destroy", "P:Destroy"}},
      {"a component on an inactive node is created only when the node activates",
       [](Fixture& f) {
         engine::Node& n = f.world.CreateNode("N");
         n.SetActive(false);
         // Nothing is recorded here, not even Create: the marker comes first in the expected list.
         n.Add<Recorder>(&f.ev, "N");
         f.ev.push_back("-activate-");
         n.SetActive(true);
       },
       {"-activate-", "N:Create", "N:Enable"}},
      {"a disabled component is created but not enabled or started",
       [](Fixture& f) {
         engine::Node& n = f.world.CreateNode("N");
         n.SetActive(false);
         auto& r = n.Add<Recorder>(&f.ev, "N");
         // Set before the component was ever created. Activation then runs Create alone, and the
         // Step after it adds nothing because Enable and Start are both held back.
         r.SetEnabled(false);
         n.SetActive(true);
         f.engine.Step();
         r.SetEnabled(true);
         f.engine.Step();
       },
       {"N:Create", "N:Enable", "N:Start", "N:Update", "N:Late"}},
      {"a waiting component enabled during the start pass, after the pass went by it, starts in the next one",
       [](Fixture& f) {
         engine::Node& n = f.world.CreateNode("N");
         auto& b = n.Add<Recorder>(&f.ev, "B");
         // B was added before A, so the start pass has already gone by B's place when A's start
         // enables it.
         b.SetEnabled(false);
         auto& a = n.Add<Recorder>(&f.ev, "A");
         // B is enabled at once but gets no update in frame 1, as it has not started. In frame 2
         // it starts and then updates ahead of A, in the order they were added.
         a.onStart = [&b](Recorder&) { b.SetEnabled(true); };
         f.Take();
         f.engine.Step();
         f.ev.push_back("-frame 2-");
         f.engine.Step();
       },
       {"A:Start", "B:Enable", "A:Update", "A:Late", "-frame 2-", "B:Start", "B:Update", "A:Update", "B:Late",
        "A:Late"}},
      {"a component made in an update starts next frame; one made in a start starts at once",
       [](Fixture& f) {
         engine::Node& n = f.world.CreateNode("N");
         auto& r = n.Add<Recorder>(&f.ev, "A");
         r.recordFrames = false;
         // The new component joins the start pass that is still running, so it starts in the same
         // frame.
         r.onStart = [&f](Recorder& self) {
           auto& s = self.GetNode().Add<Recorder>(&f.ev, "FromStart");
           s.recordFrames = false;
         };
         r.onUpdate = [&f](Recorder& self) {
           // The first Step is frame 1. Without this check, each later update would add another
           // component.
           if (f.engine.GetClock().FrameCount() != 1) return;
           auto& u = self.GetNode().Add<Recorder>(&f.ev, "FromUpdate");
           u.recordFrames = false;
         };
         f.engine.Step();
         f.ev.push_back("-frame 2-");
         f.engine.Step();
       },
       {"A:Create", "A:Enable", "A:Start", "FromStart:Create", "FromStart:Enable", "FromStart:Start",
        "FromUpdate:Create", "FromUpdate:Enable", "-frame 2-", "FromUpdate:Start"}},
      {"a component destroyed alone is disabled and destroyed; its node lives on",
       [](Fixture& f) {
         f.MakeTree();
         f.Take();
         // The mark takes effect at once for frames: C gets no Start or Update in the coming step,
         // while P runs normally. Its disable and destroy follow at the end.
         f.world.Destroy(*f.c);
         f.engine.Step();
         // The recorder is gone by now and f.c dangles, but the child node may still be used.
         EXPECT_EQ(f.child->Components().size(), 0u);
       },
       {"P:Start", "P:Update", "P:Late", "C:Disable", "C:Destroy"}},
      {"destroying an inactive tree calls destroy only (disable already ran)",
       [](Fixture& f) {
         f.MakeTree();
         f.parent->SetActive(false);
         f.Take();
         f.world.Destroy(*f.parent);
         f.engine.Step();
       },
       {"C:Destroy", "P:Destroy"}},
      {"a node that never became active is destroyed without callbacks",
       [](Fixture& f) {
         engine::Node& n = f.world.CreateNode("N");
         n.SetActive(false);
         n.Add<Recorder>(&f.ev, "N");
         // Destroy pairs with Create. The recorder never had its Create call, so it gets no
         // Destroy either.
         f.world.Destroy(n);
         f.engine.Step();
       },
       {}},
      {"pause, resume and quit reach enabled components",
       [](Fixture& f) {
         f.MakeTree();
         // Leaves P as the only component that is active and enabled, so the three application
         // calls must skip C.
         f.child->SetActive(false);
         f.Take();
         f.engine.Pause(true);
         f.engine.Pause(true);  // no change, no call
         f.engine.Pause(false);
         f.engine.Quit();
       },
       {"P:Pause", "P:Resume", "P:Quit"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    row.act(f);
    EXPECT_EQ(f.Take(), row.expected);
  }
}

TEST(Lifecycle, ReparentingUnderAnInactiveNodeDisablesAndBack) {
  Fixture f;
  f.MakeTree();
  engine::Node& off = f.world.CreateNode("Off");
  off.SetActive(false);
  f.Take();
  // The child's own active flag stays set; it is the inactive ancestor that disables it. Moving it
  // back under an active parent is therefore enough to enable it again, without a second Create.
  f.child->SetParent(&off);
  f.child->SetParent(f.parent);
  EXPECT_EQ(f.Take(), (Events{"C:Disable", "C:Enable"}));
}

TEST(Lifecycle, CallbackThatDeactivatesDuringActivationIsHonoured) {
  Fixture f;
  f.MakeTree();
  f.parent->SetActive(false);
  f.Take();
  // The parent's OnEnable switches the child off: the child must not be enabled.
  f.p->onEnable = [&f](Recorder&) { f.child->SetActive(false); };
  f.parent->SetActive(true);
  EXPECT_EQ(f.Take(), (Events{"P:Enable"}));
  // The parent is active again, but the child's own flag was cleared before the activation got
  // down to it.
  EXPECT_FALSE(f.c->ActiveAndEnabled());
}

TEST(Lifecycle, ExceptionInACallbackIsLoggedWithTheNameAndTheFrameGoesOn) {
  engine::LogCapture log;
  Fixture f;
  f.MakeTree();
  // Thrown after "P:Update" was recorded, so that entry still appears. P is not switched off by
  // the failure and still gets its late update in the same frame.
  f.p->onUpdate = [](Recorder&) { throw std::runtime_error("kaboom"); };
  f.Take();
  f.engine.Step();
  EXPECT_EQ(f.Take(), (Events{"P:Start", "C:Start", "P:Update", "C:Update", "P:Late", "C:Late"}));
  ASSERT_TRUE(log.Contains(engine::LogLevel::Error, "kaboom"));
  // The line names both the callback and the node, which is what lets a reader find the failing
  // component.
  EXPECT_TRUE(log.Contains("OnUpdate on 'P'"));
}

TEST(Lifecycle, DestroyInsideUpdateNeverBreaksTheWalk) {
  Fixture f;
  f.MakeTree();
  engine::Node& other = f.world.CreateNode("O");
  auto& o = other.Add<Recorder>(&f.ev, "O");
  o.recordFrames = false;
  // Destroys another node and its own node, then creates a third, all while the update walk is
  // under way. Destruction waits for the end of the frame, so self and its node stay valid until
  // the hook returns.
  f.p->onUpdate = [&](Recorder& self) {
    f.world.Destroy(other);
    f.world.Destroy(self.GetNode());
    f.world.CreateNode("New").Add<Recorder>(&f.ev, "New");
  };
  f.engine.Step();
  // Drops everything from frame 1, including the teardown of both trees. Pointers to P, C and O
  // must not be used from here on.
  f.Take();
  f.engine.Step();
  // Objects marked for destruction get no more frames; the new one starts next frame.
  EXPECT_EQ(f.Take(), (Events{"New:Start", "New:Update", "New:Late"}));
}

}  // namespace
