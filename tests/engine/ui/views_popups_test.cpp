/*
 * Checks the message bus, the views and the popups of the Ui module by the order in which things
 * happen. Listeners, hide-end actions and Probe components all append to one list of texts, and
 * each test compares that list with the expected sequence. Time moves only when a test steps the
 * engine, so a fade can be examined one frame before its end and again at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/ui.h"
#include "tests/engine/ui/ui_fixture.h"

namespace {

using Events = std::vector<std::string>;
// Points at the list of the running test. SetUp sets it, and Probe uses it without a null check,
// so no probe may be enabled before SetUp has run.
Events* gOut = nullptr;

struct Probe : engine::Component {
  void OnEnable() override { gOut->push_back(Name() + " enable"); }
  void OnStart() override { gOut->push_back(Name() + " start"); }
  void OnDisable() override { gOut->push_back(Name() + " disable"); }
  void OnDestroy() override { gOut->push_back(Name() + " destroy"); }
};

// The order of the members matters: they are destroyed in reverse, so `out` is still alive while
// the engine is torn down and any remaining probe reports through gOut.
struct UiTest : ::testing::Test {
  Events out;
  engine::Engine e;
  engine::Ui& ui = e.Module<engine::Ui>();
  void SetUp() override {
    gOut = &out;
    engine::TypeRegistry::Global().Register<Probe, engine::Component>("UiTestProbe");
  }
  // A popup template: a detached tree whose root carries a Popup and a Probe.
  engine::Node& PopupTemplate(const std::string& name, float seconds = 0.5f) {
    engine::Node& t = e.GetWorld().CreateDetached(name);
    engine::EnsureRect(t);
    auto& p = t.Add<engine::Popup>();
    p.showSeconds = p.hideSeconds = seconds;
    t.Add<Probe>();
    ui.RegisterPopup(name, t);
    return t;
  }
};

TEST_F(UiTest, SendIsSynchronousInRegistrationOrderOverACopy) {
  // Declared before the first listener because that one captures it by reference; it gets its
  // value two statements later, before anything is sent.
  engine::Ui::Listener second;
  ui.Subscribe([&](const engine::UiMessage& m) {
    out.push_back("first " + m.name);
    ui.Unsubscribe(second);  // the others still get this message
  });
  second = ui.Subscribe([&](const engine::UiMessage& m) { out.push_back("second " + m.name); });
  // An exception from one listener is logged as an error and does not stop the round, so "third"
  // still arrives after it.
  ui.Subscribe([&](const engine::UiMessage&) { throw std::runtime_error("listener broke"); });
  ui.Subscribe([&](const engine::UiMessage& m) { out.push_back("third " + m.name); });
  engine::LogCapture log;
  ui.Send("OnGameWin");
  EXPECT_EQ(out, (Events{"first OnGameWin", "second OnGameWin", "third OnGameWin"}));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "listener broke"));
  out.clear();
  ui.Send("OnGameExit");
  EXPECT_EQ(out, (Events{"first OnGameExit", "third OnGameExit"}));
  EXPECT_EQ(ui.SentLog(), (std::vector<std::string>{"OnGameWin", "OnGameExit"}));
}

TEST_F(UiTest, ViewEnablesInsideShowAndDisablesWhenTheHideEnds) {
  engine::Node& canvas = uitest::MakeCanvas(e);
  engine::Node& n = uitest::MakeBox(e, canvas, "WinView", {100, 100});
  n.SetActive(false);
  auto& view = n.Add<engine::View>();
  view.viewName = "Win";
  view.hideSeconds = 0.5f;
  n.Add<Probe>();
  view.onHideEnd.listeners.Add([&] { out.push_back("hide end"); });
  EXPECT_EQ(ui.FindView("Win"), &view);

  view.Show();
  // Show enables the node before it returns. There is no "start" yet, as that comes with a frame
  // and none has run.
  EXPECT_EQ(out, (Events{"WinView enable"}));
  EXPECT_TRUE(view.IsVisible());
  e.StepFrames(20);
  EXPECT_EQ(view.State(), engine::VisibilityState::Visible);
  out.clear();
  view.Hide();
  // A step is 1/60 of a second, so 0.5 seconds take 30 frames: after 29 the node is still active,
  // and the next one ends the hide.
  e.StepFrames(29);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(n.ActiveSelf());
  e.Step();
  EXPECT_EQ(out, (Events{"WinView disable", "hide end"}));
  EXPECT_FALSE(n.ActiveSelf());
  out.clear();
  view.Show(true);
  view.Hide(true);
  // With true, both calls finish without a single step. No "start" appears, because the component
  // started during the earlier frames and a component starts once.
  EXPECT_EQ(out, (Events{"WinView enable", "WinView disable", "hide end"}));
}

TEST_F(UiTest, PopupIsFreshAtEachOpeningVisibleUntilItsHideEndedThenDestroyed) {
  PopupTemplate("PopupTip");
  engine::Popup* first = ui.ShowPopup("PopupTip");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->popupName, "PopupTip");
  // The raw pointer `first` dangles once the popup is destroyed; this reference turns empty
  // instead and can still be tested then.
  engine::Ref<engine::Popup> firstRef = first;
  e.StepFrames(30);
  EXPECT_EQ(out, (Events{"PopupTip enable", "PopupTip start"}));
  EXPECT_EQ(first->State(), engine::VisibilityState::Visible);
  EXPECT_TRUE(ui.AnyPopupVisible());
  first->onHideEnd.listeners.Add([&] { out.push_back("hide-end action"); });
  first->Hide();
  e.StepFrames(29);
  EXPECT_TRUE(ui.AnyPopupVisible());
  e.Step();
  EXPECT_FALSE(ui.AnyPopupVisible());
  // The hide-end action runs after the disable but before the destroy, so it can still use the
  // popup.
  EXPECT_EQ(out, (Events{"PopupTip enable", "PopupTip start", "PopupTip disable", "hide-end action", "PopupTip destroy"}));
  EXPECT_FALSE(firstRef);

  out.clear();
  engine::Popup* second = ui.ShowPopup("PopupTip");
  ASSERT_NE(second, nullptr);
  e.Step();
  EXPECT_EQ(out, (Events{"PopupTip enable", "PopupTip start"}));  // made anew: it starts again
  EXPECT_EQ(engine::Popup::HolderOf(*second->GetNode().Get<Probe>()), second);

  engine::LogCapture log;
  EXPECT_EQ(ui.ShowPopup("Nope"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "no popup named \"Nope\""));
  engine::Node& bare = e.GetWorld().CreateDetached("Bare");
  // Registering a template without a Popup is accepted here; the error comes when it is shown.
  ui.RegisterPopup("Bare", bare);
  EXPECT_EQ(ui.ShowPopup("Bare"), nullptr);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "has no Popup on its root"));
}

TEST_F(UiTest, QueuedPopupAppearsOnlyAfterThePreviousOneHid) {
  PopupTemplate("A", 0.25f);
  PopupTemplate("B", 0.25f);
  engine::Popup* a = ui.QueuePopup("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ui.QueuePopup("B"), nullptr);  // waits
  EXPECT_EQ(ui.QueuedPopups(), 1u);
  e.StepFrames(30);
  EXPECT_EQ(ui.VisiblePopups().size(), 1u);
  a->Hide();
  // The hide lasts 0.25 seconds, which is 15 frames. B must be up by the end of them, with no
  // further call from the test.
  e.StepFrames(15);
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  EXPECT_EQ(ui.VisiblePopups().front()->popupName, "B");
  EXPECT_EQ(ui.QueuedPopups(), 0u);
  // ShowPopup bypasses the queue.
  EXPECT_NE(ui.ShowPopup("A"), nullptr);
  EXPECT_EQ(ui.VisiblePopups().size(), 2u);
}

}  // namespace
