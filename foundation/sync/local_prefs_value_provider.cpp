/*
 * Binds integer and boolean value providers to a preference store through getter and setter
 * lambdas. The base class runs them and notifies observers, so the constructors hold all the logic
 * here.
 */
#include "foundation/sync/local_prefs_value_provider.h"

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"

namespace Ostrel::Framework::ValueSyncer {

namespace {
engine::PreferenceStore& StoreOrCurrent(engine::PreferenceStore* store) {
  if (store != nullptr) return *store;
  return engine::Engine::Current().Module<engine::Platform>().Prefs();
}
}  // namespace

// The store is looked up once, at construction, and held by plain pointer, so it must outlive the
// provider.
LocalPrefsIntValueProvider::LocalPrefsIntValueProvider(std::string key, int defaultValue,
                                                       engine::PreferenceStore* store)
    : ValueProvider<int>(
          [s = &StoreOrCurrent(store), key, defaultValue] { return s->GetInt(key, defaultValue); },
          [s = &StoreOrCurrent(store), key](const int& v) { s->SetInt(key, v); }) {}

LocalPrefsBoolValueProvider::LocalPrefsBoolValueProvider(std::string key, bool defaultValue,
                                                         engine::PreferenceStore* store)
    : ValueProvider<bool>(
          [s = &StoreOrCurrent(store), key, defaultValue] {
            // The default takes the same integer route: true with an absent key asks for 1 and
            // reads back true.
            return s->GetInt(key, defaultValue ? 1 : 0) != 0;
          },
          [s = &StoreOrCurrent(store), key](const bool& v) { s->SetInt(key, v ? 1 : 0); }) {}

}  // namespace Ostrel::Framework::ValueSyncer
