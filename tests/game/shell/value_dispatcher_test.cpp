/*
 * Checks a value holder that tells its listeners of each change, passing the new and the old
 * value. Adding a listener calls it at once with the current value as both arguments, and setting
 * an equal value calls nobody. The dispatch walks the live listener list by index and reads the
 * stored value again for each call, so a nested set or a removal during the walk changes what
 * later listeners get.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/value_dispatcher.h"

namespace {

struct Recorder {
  std::vector<std::pair<int, int>> calls;
  void OnChanged(int value, int old) { calls.emplace_back(value, old); }
};

TEST(ValueDispatcherTest, ListenersHearChangesAndAreCalledWhenAdded) {
  ValueDispatcher<int> money(1);
  Recorder r;
  money.AddListener(&r, &Recorder::OnChanged);
  money.AddListener(&r, &Recorder::OnChanged);  // not added twice, but called again
  EXPECT_EQ(money.ListenerCount(), 1u);
  money.SetValue(1);  // equal: nobody is called
  money = 5;
  money.SetValue(3);
  // The two pairs of ones come from the two AddListener calls. SetValue(1) adds nothing, and the
  // steps from 1 to 5 and from 5 to 3 give the rest.
  EXPECT_EQ(r.calls, (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {5, 1}, {3, 5}}));
  const int now = money;
  EXPECT_EQ(now, 3);
  money.RemoveListener(&r, &Recorder::OnChanged);
  money.RemoveListener(&r, &Recorder::OnChanged);  // not listed: ignored
  money = 9;
  EXPECT_EQ(r.calls.size(), 4u);
  money.AddListener(ValueDispatcher<int>::ValueChangedCallback());  // null: ignored
  EXPECT_EQ(money.ListenerCount(), 0u);
}

TEST(ValueDispatcherTest, NestedDispatchAndRemovalDuringTheWalk) {
  ValueDispatcher<int> v;
  std::vector<std::string> log;
  ValueDispatcher<int>::ValueChangedCallback second;
  auto first = ValueDispatcher<int>::ValueChangedCallback::FromCallable([&](int value, int old) {
    log.push_back("first " + std::to_string(value) + "/" + std::to_string(old));
    // The check for 10 ends the recursion, since the nested call arrives with 20.
    if (value == 10) v.SetValue(20);  // a nested dispatch
  });
  second = ValueDispatcher<int>::ValueChangedCallback::FromCallable(
      [&](int value, int old) { log.push_back("second " + std::to_string(value) + "/" + std::to_string(old)); });
  v.AddListener(first);
  v.AddListener(second);
  // Drops the entries made by adding the listeners, so only the dispatch under test is recorded.
  log.clear();
  v.SetValue(10);
  // The nested dispatch runs inside the first call; the outer walk then reads the value stored now.
  EXPECT_EQ(log, (std::vector<std::string>{"first 10/0", "first 20/10", "second 20/10", "second 20/0"}));

  // A listener that removes itself shifts the next one into its index, which the walk then skips.
  ValueDispatcher<int> w;
  // Declared before it is assigned because the lambda captures it by reference, to name the very
  // callback it removes.
  ValueDispatcher<int>::ValueChangedCallback self;
  self = ValueDispatcher<int>::ValueChangedCallback::FromCallable([&](int value, int) {
    log.push_back("self");
    // The call made on adding passes 0, so the listener stays in the list until SetValue(1).
    if (value == 1) w.RemoveListener(self);
  });
  auto after = ValueDispatcher<int>::ValueChangedCallback::FromCallable([&](int, int) { log.push_back("after"); });
  w.AddListener(self);
  w.AddListener(after);
  log.clear();
  w.SetValue(1);
  EXPECT_EQ(log, (std::vector<std::string>{"self"}));
  w.SetValue(2);
  EXPECT_EQ(log, (std::vector<std::string>{"self", "after"}));
}

TEST(ValueDispatcherTest, ConstructorsAndConversions) {
  std::vector<std::pair<int, int>> calls;
  ValueDispatcher<int> withListener(ValueDispatcher<int>::ValueChangedCallback::FromCallable(
      [&](int v, int o) { calls.emplace_back(v, o); }));
  // A listener given to the constructor is called at once as well, with the default int value 0 on
  // both sides.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}}));
  auto fromValue = ValueDispatcher<int>(7);
  EXPECT_EQ(fromValue.Value(), 7);
  EXPECT_EQ(fromValue.ListenerCount(), 0u);
  ValueDispatcher<std::string> text;
  text = std::string("a");
  EXPECT_EQ(text.Value(), "a");
}

}  // namespace
