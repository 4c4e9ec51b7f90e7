#pragma once
// Value providers over the local preference store. They never ask the store to save, and they
// do not notice writes made to the preference by other code (only their own Set notifies).

#include <string>

#include "foundation/sync/value_syncer.h"

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Framework::ValueSyncer {

// The integer preference under `key` (`defaultValue` when absent). Without a store, the running
// engine's preference store.
class LocalPrefsIntValueProvider final : public ValueProvider<int> {
 public:
  explicit LocalPrefsIntValueProvider(std::string key, int defaultValue = 0,
                                      engine::PreferenceStore* store = nullptr);
};

// A boolean kept as the integer preference 1 or 0 under `key`; any non-zero integer reads true.
class LocalPrefsBoolValueProvider final : public ValueProvider<bool> {
 public:
  LocalPrefsBoolValueProvider(std::string key, bool defaultValue,
                              engine::PreferenceStore* store = nullptr);
};

}  // namespace Ostrel::Framework::ValueSyncer
