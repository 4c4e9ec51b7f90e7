/*
 * Exercises delegates and the events that hold them. An event is an ordered list of delegates, and
 * removal works by comparing delegates, so the identity rules tested first are what the later
 * tests rest on. Invoke calls a snapshot of the list in subscription order and lets an exception
 * escape. InvokeGuarded hands each exception to a callback and carries on.
 */
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Listener {
  // Not owned; the vector must outlive each call made through the listener.
  std::vector<std::string>* out;
  std::string name;
  void OnValue(int v) { out->push_back(name + ":" + std::to_string(v)); }
  void OnOther(int v) { out->push_back(name + "/other:" + std::to_string(v)); }
  void OnConst(int v) const { out->push_back(name + "/const:" + std::to_string(v)); }
};

// A free function cannot capture, so the test must point this at its own vector before the event
// is invoked.
std::vector<std::string>* gFreeOut = nullptr;
void FreeHandler(int v) { gFreeOut->push_back("free:" + std::to_string(v)); }

TEST(Delegate, IdentityRules) {
  std::vector<std::string> out;
  Listener a{&out, "a"}, b{&out, "b"};
  using D = engine::Delegate<int>;
  EXPECT_EQ(D::Bind(&a, &Listener::OnValue), D::Bind(&a, &Listener::OnValue));
  EXPECT_FALSE(D::Bind(&a, &Listener::OnValue) == D::Bind(&b, &Listener::OnValue));
  // Identity is the pair of object and method; a difference in either one makes the delegates
  // unequal.
  EXPECT_FALSE(D::Bind(&a, &Listener::OnValue) == D::Bind(&a, &Listener::OnOther));
  EXPECT_EQ(D::Bind(&a, &Listener::OnConst), D::Bind(&a, &Listener::OnConst));
  EXPECT_EQ(D::From(&FreeHandler), D::From(&FreeHandler));
  D lambda = D::FromCallable([](int) {});
  D copy = lambda;
  EXPECT_EQ(lambda, copy);
  // Callables have no comparable content, so equality follows the delegate they were wrapped in: a
  // copy is equal, a second wrap of the same code is not.
  EXPECT_FALSE(lambda == D::FromCallable([](int) {}));
  EXPECT_FALSE(lambda == D::From(&FreeHandler));
}

TEST(Event, AddRemoveInvokeInSubscriptionOrder) {
  std::vector<std::string> out;
  gFreeOut = &out;
  Listener a{&out, "a"}, b{&out, "b"};
  engine::Event<int> e;
  e.Add(&a, &Listener::OnValue);
  e.Add(&FreeHandler);
  // Add returns the delegate it stored. For a lambda that value is the only way to remove it
  // later.
  auto lam = e.Add([&](int v) { out.push_back("lambda:" + std::to_string(v)); });
  e.Add(&b, &Listener::OnValue);
  e.Add(&a, &Listener::OnValue);  // duplicates allowed
  e.Invoke(1);
  EXPECT_EQ(out, (std::vector<std::string>{"a:1", "free:1", "lambda:1", "b:1", "a:1"}));

  // Remove drops the last equal entry only.
  out.clear();
  EXPECT_TRUE(e.Remove(&a, &Listener::OnValue));
  EXPECT_TRUE(e.Remove(lam));
  EXPECT_FALSE(e.Remove(lam));
  e.Invoke(2);
  // The second a entry went and the first kept its place ahead of free.
  EXPECT_EQ(out, (std::vector<std::string>{"a:2", "free:2", "b:2"}));

  // AddUnique moves an existing registration to the end instead of duplicating it.
  out.clear();
  e.AddUnique(&a, &Listener::OnValue);
  EXPECT_EQ(e.Count(), 3u);
  e.Invoke(3);
  EXPECT_EQ(out, (std::vector<std::string>{"free:3", "b:3", "a:3"}));
}

TEST(Event, InvokeWalksASnapshot) {
  engine::Event<> e;
  std::vector<std::string> out;
  engine::Delegate<> second;
  // Captured by reference because it is assigned only after the first handler has been added.
  e.Add([&] {
    out.push_back("first");
    e.Remove(second);                              // removed during the walk: still called now
    e.Add([&] { out.push_back("added"); });        // added during the walk: next time
  });
  second = e.Add([&] { out.push_back("second"); });
  e.Invoke();
  EXPECT_EQ(out, (std::vector<std::string>{"first", "second"}));
  out.clear();
  e.Invoke();
  // The second walk adds one more "added" handler, but that one again waits for the next walk, so
  // the word appears once.
  EXPECT_EQ(out, (std::vector<std::string>{"first", "added"}));
}

TEST(Event, FirstExceptionStopsInvokeButGuardedRaiseIsolatesIt) {
  engine::Event<int> e;
  std::vector<int> calls;
  e.Add([&](int v) { calls.push_back(v); });
  auto bad = e.Add([](int) { throw std::runtime_error("boom"); });
  e.Add([&](int v) { calls.push_back(v * 10); });

  EXPECT_THROW(e.Invoke(1), std::runtime_error);
  // The third handler would have pushed 10; the exception kept it from running.
  EXPECT_EQ(calls, (std::vector<int>{1}));

  calls.clear();
  std::vector<std::string> errors;
  // The error callback comes first and the event's own arguments follow it, here the single value
  // 2.
  e.InvokeGuarded(
      [&](const engine::Delegate<int>& who, std::exception_ptr err) {
        EXPECT_EQ(who, bad);
        try {
          std::rethrow_exception(err);
        } catch (const std::exception& ex) {
          errors.push_back(ex.what());
        }
      },
      2);
  // The handlers on both sides of the failing one ran: 2, then 2 * 10.
  EXPECT_EQ(calls, (std::vector<int>{2, 20}));
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

TEST(Event, ReferenceArgumentsAreNotCopied) {
  engine::Event<const std::string&> e;
  const std::string* seen = nullptr;
  e.Add([&](const std::string& s) { seen = &s; });
  std::string msg = "x";
  e.Invoke(msg);
  // Comparing addresses proves that the handler saw the caller's string itself; a copy would have
  // equal text at another address.
  EXPECT_EQ(seen, &msg);
}

}  // namespace
