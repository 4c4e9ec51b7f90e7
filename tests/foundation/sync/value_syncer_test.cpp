/*
 * Checks how a ValueSyncer resolves one value from several providers and writes it back to them.
 * Most tests use Store, whose setter counts writes, so they can tell a syncer's write from a
 * change made by Report or by direct assignment. A report goes from the store through its
 * observers to the syncer, which may then write the newly resolved value to the stores. The last
 * test swaps Store for providers over an in-memory preference store.
 */
#include "foundation/sync/value_syncer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/platform/preference_store.h"
#include "foundation/sync/local_prefs_value_provider.h"

namespace Ostrel::Framework::ValueSyncer {
namespace {

// A store in memory; Report plays a change arriving from outside (a server attribute).
class Store : public ValueProvider<int> {
 public:
  // The lambdas capture this before value and writes are initialised, so they must not run during
  // the base constructor. The body assigns value directly, which leaves writes at 0.
  explicit Store(int v)
      : ValueProvider<int>([this] { return value; }, [this](const int& x) {
          value = x;
          ++writes;
        }) {
    value = v;
  }
  // Bypasses the setter, so writes stays unchanged and any increase after a report comes from an
  // observer writing back.
  void Report(int v) {
    value = v;
    NotifyObservers(v);
  }
  int value = 0;
  int writes = 0;
};

struct Counter : IObserver<int> {
  int next = 0;
  void OnNext(const int&) override { ++next; }
  void OnError(std::exception_ptr) override {}
  void OnCompleted() override {}
};

TEST(ValueSyncer, ResolutionsReadWithoutWritingBack) {
  auto a = std::make_shared<Store>(3);
  auto b = std::make_shared<Store>(7);
  ValueSyncer<int> max(&ValueResolution::Max<int>, a, b);
  EXPECT_EQ(max.Value(), 7);
  EXPECT_EQ(a->value, 3);
  EXPECT_EQ(a->writes + b->writes, 0);
  ValueSyncer<int> none(&ValueResolution::Max<int>);
  EXPECT_EQ(static_cast<int>(none), 0);
  ValueSyncer<bool> first_none(&ValueResolution::First<bool>);
  EXPECT_FALSE(first_none.Value());
  EXPECT_EQ(ValueResolution::Max<int>({7, 7}), 7);
  // The fold gives 1 + 2 = 3, then 3 + 3 = 6.
  EXPECT_EQ(ValueResolution::Aggregate<int>({1, 2, 3}, [](int x, int y) { return x + y; }), 6);
  EXPECT_EQ(max.ToString(), "7");
}

// The second SetValue(5) changes nothing, yet it still writes and notifies. Exactly two writes per
// store also shows that the syncer does not answer its own writes with more.
TEST(ValueSyncer, EveryAssignmentWritesEveryStoreAndNotifies) {
  auto a = std::make_shared<Store>(5);
  auto b = std::make_shared<Store>(5);
  auto counter = std::make_shared<Counter>();
  a->Subscribe(counter);
  ValueSyncer<int> s(&ValueResolution::Max<int>, a, b);
  s.SetValue(5);
  s.SetValue(5);
  EXPECT_EQ(a->writes, 2);
  EXPECT_EQ(b->writes, 2);
  EXPECT_EQ(counter->next, 2);
}

TEST(ValueSyncer, ChangesFromAStoreReResolveOnlyWhenTheResultDiffers) {
  auto prefs = std::make_shared<Store>(5);
  auto attr = std::make_shared<Store>(5);
  ValueSyncer<int> s(&ValueResolution::Max<int>, prefs, attr);
  // This read caches 5. Reporting 8 then resolves to max(5, 8) = 8, which differs and is written
  // to both stores.
  EXPECT_EQ(s.Value(), 5);
  attr->Report(8);
  EXPECT_EQ(s.Value(), 8);
  EXPECT_EQ(prefs->value, 8);
  EXPECT_EQ(attr->value, 8);
  EXPECT_EQ(attr->writes, 1);  // written back, the reporter included
  // max(8, 2) is still the cached 8, so nothing is written and attr keeps its 2.
  attr->Report(2);
  EXPECT_EQ(s.Value(), 8);
  EXPECT_EQ(prefs->value, 8);
  EXPECT_EQ(attr->value, 2);
  // Reporting the cached value changes nothing, whatever the other store holds.
  attr->Report(8);
  prefs->value = 1;
  attr->Report(8);
  EXPECT_EQ(prefs->value, 1);
}

// Without a first read the cached value is the default 0. Reporting 3 resolves to max(5, 3) = 5,
// which differs from 0, so both stores get 5 and the reported 3 is overwritten.
TEST(ValueSyncer, UnreadSyncerWritesTheMaximumOnAChange) {
  auto prefs = std::make_shared<Store>(5);
  auto attr = std::make_shared<Store>(0);
  ValueSyncer<int> s(&ValueResolution::Max<int>, prefs, attr);
  attr->Report(0);  // the default before the first read: ignored
  EXPECT_EQ(prefs->writes + attr->writes, 0);
  attr->Report(3);
  EXPECT_EQ(prefs->value, 5);
  EXPECT_EQ(attr->value, 5);
  EXPECT_EQ(s.Value(), 5);
}

TEST(ValueSyncer, SameProviderOnceForeignHandleFailsAndDisposeDetaches) {
  auto a = std::make_shared<Store>(4);
  ValueSyncer<int> s(&ValueResolution::First<int>, a, a);
  EXPECT_EQ(s.ProviderCount(), 1u);
  s.AddProvider(a);
  EXPECT_EQ(s.ProviderCount(), 1u);

  struct Foreign : IValueProvider<int>, std::enable_shared_from_this<Foreign> {
    struct Handle : IDisposable {
      void Dispose() override {}
    };
    int Get() override { return 0; }
    void Set(const int&) override {}
    std::shared_ptr<IDisposable> Subscribe(std::shared_ptr<IObserver<int>>) override {
      return std::make_shared<Handle>();
    }
    void Dispose() override {}
  };
  // The provider's subscription handle is a type of its own, which the syncer refuses. The failed
  // add must leave no entry behind.
  EXPECT_THROW(s.AddProvider(std::make_shared<Foreign>()), InvalidCastError);
  EXPECT_EQ(s.ProviderCount(), 1u);

  ValueSyncer<int> never_read(&ValueResolution::First<int>, a);
  never_read.Dispose();
  s.Dispose();
  a->Report(9);  // no one hears it any more
  EXPECT_EQ(a->writes, 0);
  // A disposed syncer gives the default, although the store now holds 9.
  EXPECT_EQ(never_read.Value(), 0);
  EXPECT_EQ(s.ProviderCount(), 0u);
}

TEST(ValueSyncer, ChangingAListWhileItIsWalkedThrows) {
  auto a = std::make_shared<Store>(1);
  struct Subscriber : IObserver<int> {
    // A raw pointer, so the subscriber does not keep the store alive.
    Store* store = nullptr;
    void OnNext(const int&) override { store->Subscribe(std::make_shared<Counter>()); }
    void OnError(std::exception_ptr) override {}
    void OnCompleted() override {}
  };
  auto sub = std::make_shared<Subscriber>();
  sub->store = a.get();
  a->Subscribe(sub);
  EXPECT_THROW(a->Set(2), std::logic_error);
  a->Dispose();
}

TEST(ValueSyncer, AProviderOutlivingItsSyncerNoLongerCallsIt) {
  auto shared = std::make_shared<Store>(1);
  {
    // The read caches 1, so a subscription left behind would see 9 as a change and write it back,
    // raising writes above 0.
    ValueSyncer<int> s(&ValueResolution::Max<int>, shared);
    EXPECT_EQ(s.Value(), 1);
  }
  shared->Report(9);  // must not reach the destroyed syncer
  EXPECT_EQ(shared->writes, 0);
}

TEST(ValueSyncer, PreferenceProvidersStoreIntegers) {
  engine::MemoryPreferenceStore prefs;
  auto flag = std::make_shared<LocalPrefsBoolValueProvider>("Flag", true, &prefs);
  EXPECT_TRUE(flag->Get());
  flag->Set(false);
  // The fallback of -1 would show up if the key had not been written.
  EXPECT_EQ(prefs.GetInt("Flag", -1), 0);
  flag->Set(true);
  EXPECT_EQ(prefs.GetInt("Flag", -1), 1);
  // Any non-zero integer such as 5 reads as true, not just the 1 that Set writes.
  prefs.SetInt("Flag", 5);
  EXPECT_TRUE(flag->Get());
  auto level = std::make_shared<LocalPrefsIntValueProvider>("Persistent_charLevel", 0, &prefs);
  EXPECT_EQ(level->Get(), 0);
  ValueSyncer<int> s(&ValueResolution::Max<int>, level);
  s.SetValue(4);
  EXPECT_EQ(prefs.GetInt("Persistent_charLevel"), 4);
  EXPECT_EQ(prefs.SaveCount(), 0);  // never saved by the providers
}

}  // namespace
}  // namespace Ostrel::Framework::ValueSyncer
