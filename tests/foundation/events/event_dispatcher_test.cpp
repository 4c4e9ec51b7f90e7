/*
 * Checks two ways of delivering events that treat failure differently. EventDispatcher is a static
 * registry keyed by event type: it calls listeners in registration order and lets an exception
 * stop the dispatch and reach the caller. SafeEventRaiser raises an engine event, carries on past
 * a failing listener and hands the exception to an optional handler. The listeners append to a
 * shared log, so the tests compare exact call order, and the fixture clears the registry around
 * each dispatcher test.
 */
#include "foundation/events/event_dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/events/bus_events.h"
#include "foundation/events/safe_event_raiser.h"

namespace Ostrel::Framework {
namespace {

struct BaseEvent : IEvent {};
struct DerivedEvent : BaseEvent {};

// A listener whose flags make it alter the registry or throw from inside its own handler. It owns
// neither the log nor the other window, so both must outlive the dispatches.
struct Window {
  std::vector<std::string>* log;
  std::string name;
  bool remove_self = false;
  bool add_other = false;
  // Must be set when add_other is true, since it is passed on as the listener to register.
  Window* other = nullptr;
  bool fail = false;

  // The name is logged before anything else, so even a call that ends in a throw leaves its trace.
  void OnReady(const RewardedAdReadyEvent&) {
    log->push_back(name);
    if (remove_self) EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &Window::OnReady);
    if (add_other) EventDispatcher::AddListener<RewardedAdReadyEvent>(other, &Window::OnReady);
    if (fail) throw std::runtime_error("failed in " + name);
  }
  void OnBase(const BaseEvent&) { log->push_back(name + ":base"); }
  void OnResult(const RewardedAdResultEvent& e) {
    log->push_back(name + (e.Success ? ":ok:" : ":no:") + e.Reward);
  }
};

class EventDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { EventDispatcher::ResetForTesting(); }
  void TearDown() override { EventDispatcher::ResetForTesting(); }
  std::vector<std::string> log;
};

TEST_F(EventDispatcherTest, DispatchWithoutListenersDoesNothing) {
  EXPECT_NO_THROW(EventDispatcher::Dispatch(RewardedAdReadyEvent{}));
  EXPECT_EQ(EventDispatcher::GetListeners(typeid(RewardedAdReadyEvent)), nullptr);
}

TEST_F(EventDispatcherTest, SameHandlerTwiceRegistersOnceAndOneRemovalTakesIt) {
  Window w{&log, "w"};
  EventDispatcher::AddListener<RewardedAdReadyEvent>(&w, &Window::OnReady);
  EventDispatcher::AddListener<RewardedAdReadyEvent>(&w, &Window::OnReady);
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
  EXPECT_EQ(log, (std::vector<std::string>{"w"}));
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(&w, &Window::OnReady);
  // Removing the last listener drops the whole entry: the lookup gives null, not an empty list,
  // and callers must check for that.
  EXPECT_EQ(EventDispatcher::GetListeners(typeid(RewardedAdReadyEvent)), nullptr);
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
  EXPECT_EQ(log.size(), 1u);
  // Removing what is not registered does nothing.
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(&w, &Window::OnReady);
}

TEST_F(EventDispatcherTest, ChangesDuringADispatchCountFromTheNextOne) {
  Window late{&log, "late"};
  // On its first call this window removes itself and registers late.
  Window first{&log, "first", true, true, &late};
  Window second{&log, "second"};
  EventDispatcher::AddListener<RewardedAdReadyEvent>(&first, &Window::OnReady);
  EventDispatcher::AddListener<RewardedAdReadyEvent>(&second, &Window::OnReady);
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
  // The running dispatch works on the list as it stood at the start: second is not skipped by the
  // removal, and late is not called yet.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  log.clear();
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
  // The next dispatch sees both changes. First is gone, and late was appended after second.
  EXPECT_EQ(log, (std::vector<std::string>{"second", "late"}));
  EXPECT_EQ(EventDispatcher::GetListeners(typeid(RewardedAdReadyEvent))->size(), 2u);
}

TEST_F(EventDispatcherTest, AFailingListenerStopsTheDispatchAndReachesTheCaller) {
  Window a{&log, "a"};
  Window b{&log, "b"};
  b.fail = true;
  Window c{&log, "c"};
  for (Window* w : {&a, &b, &c}) EventDispatcher::AddListener<RewardedAdReadyEvent>(w, &Window::OnReady);
  EXPECT_THROW(EventDispatcher::Dispatch(RewardedAdReadyEvent{}), std::runtime_error);
  // c was registered but never reached, because the exception from b ends the loop.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(EventDispatcherTest, ExactTypeOnlyAndFieldsArrive) {
  Window w{&log, "w"};
  EventDispatcher::AddListener<BaseEvent>(&w, &Window::OnBase);
  EventDispatcher::AddListener<RewardedAdResultEvent>(&w, &Window::OnResult);
  // Nobody is registered for DerivedEvent itself. A listener for its base class is not called, as
  // the lookup does not climb the inheritance chain.
  EventDispatcher::Dispatch(DerivedEvent{});
  EXPECT_TRUE(log.empty());
  EventDispatcher::Dispatch(BaseEvent{});
  EventDispatcher::Dispatch(RewardedAdResultEvent(true, "tips"));
  EXPECT_EQ(log, (std::vector<std::string>{"w:base", "w:ok:tips"}));
  // Binding the temporary to a const reference keeps the complete object alive until the end of
  // the test, so its dynamic type is still there for the dispatch.
  const IEvent& as_base = RewardedAdResultEvent(false, "x");
  EventDispatcher::Dispatch(as_base);  // the dynamic type decides
  EXPECT_EQ(log.back(), "w:no:x");
}

TEST(SafeEventRaiser, EveryListenerRunsAndTheHandlerHearsOfTheFailingOne) {
  engine::Event<int> event;
  std::vector<int> calls;
  struct Target {
    std::vector<int>* calls;
    void Fail(int v) {
      calls->push_back(v * 10);
      throw std::runtime_error("second");
    }
  } target{&calls};
  event.Add([&](int v) { calls.push_back(v); });
  event.Add(&target, &Target::Fail);
  event.Add([&](int v) { calls.push_back(v + 1); });
  std::vector<std::pair<const void*, std::string>> reports;
  // The exception arrives as a pointer and has to be rethrown to read its text. The target address
  // tells which object's listener failed.
  Utils::SafeEventRaiser raiser([&](const Utils::SafeEventRaiser::FailedListener& l, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reports.emplace_back(l.target, ex.what());
    }
  });
  EXPECT_NO_THROW(raiser.RaiseEvent(event, 3));
  // Raised with 3: the first listener adds 3, the failing one adds 3 * 10 = 30 before it throws,
  // and the last still runs and adds 3 + 1 = 4.
  EXPECT_EQ(calls, (std::vector<int>{3, 30, 4}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, &target);
  EXPECT_EQ(reports[0].second, "second");

  engine::Event<int> empty;
  raiser.RaiseEvent(empty, 1);  // nothing happens
  Utils::SafeEventRaiser no_handler;
  // With no handler the same failure is swallowed, so the caller gets no sign of it.
  EXPECT_NO_THROW(no_handler.RaiseEvent(event, 1));
}

}  // namespace
}  // namespace Ostrel::Framework
