#pragma once
// UserData: the synced values of the player's progress, each kept in a local preference and, once
// the backend layer provides them, in a server user attribute.
//
//   int level = UserData::Instance().CharLevel().Value();
//   UserData::Instance().CharProgress().SetValue(progress + 1);   // written to every store
//
// Until the backend layer installs its attribute stores (SetAttributeStores), each integer value
// has its preference store only. The migration flag never has an attribute store.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/sync/value_syncer.h"

class UserData {
 public:
  using IntSyncer = Ostrel::Framework::ValueSyncer::ValueSyncer<int>;
  using BoolSyncer = Ostrel::Framework::ValueSyncer::ValueSyncer<bool>;
  using IntStore = std::shared_ptr<Ostrel::Framework::ValueSyncer::IValueProvider<int>>;
  // The attribute store of a server attribute ("charLevel", ...), or null while there is none.
  using AttributeStores = std::function<IntStore(const std::string& attribute)>;

  // Made on first use under a lock; the constructor runs Initialize.
  static UserData& Instance();
  static void DestroyInstance();
  // Forgets the instance and the installed attribute stores (tests).
  static void ResetStatics();
  // Installed by the backend layer; used by every later Initialize.
  static void SetAttributeStores(AttributeStores stores);

  // (Re)builds the six syncers; the replaced ones are disposed. A character level that resolves
  // to 0 is set to 1.
  void Initialize();

  BoolSyncer& UserSuccessfullyMigrated() { return *userSuccessfullyMigrated_; }
  IntSyncer& CharLevel() { return *charLevel_; }
  IntSyncer& DailyTotalDays() { return *dailyTotalDays_; }
  IntSyncer& DailyDay() { return *dailyDay_; }
  IntSyncer& DailyReceivedTS() { return *dailyReceivedTS_; }
  IntSyncer& CharProgress() { return *charProgress_; }

  ~UserData();

 private:
  UserData();
  void DisposeAll();

  std::unique_ptr<BoolSyncer> userSuccessfullyMigrated_;
  std::unique_ptr<IntSyncer> charLevel_, dailyTotalDays_, dailyDay_, dailyReceivedTS_, charProgress_;
};
