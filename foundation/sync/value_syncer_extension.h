#pragma once
// Short forms of a synced value's read and write, for the game's callers:
//
//   ValueSyncerExtension::Increase(UserData::Instance().CharProgress(), 1);

#include "foundation/sync/value_syncer.h"

namespace Ostrel::Framework::ValueSyncer {

struct ValueSyncerExtension {
  template <class T>
  static T GetValue(ValueSyncer<T>& syncer) {
    return syncer.Value();
  }
  template <class T>
  static void SetValue(ValueSyncer<T>& syncer, const T& value) {
    syncer.SetValue(value);
  }
  static void Increase(ValueSyncer<int>& syncer, int amount) { syncer.SetValue(amount + syncer.Value()); }
  static void Decrease(ValueSyncer<int>& syncer, int amount) { syncer.SetValue(syncer.Value() - amount); }
};

}  // namespace Ostrel::Framework::ValueSyncer
