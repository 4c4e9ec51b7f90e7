/*
 * Builds and owns the syncers for the player's progress behind one lazily made instance. An
 * integer syncer gets a local preference provider first and then an attribute store if the
 * installed source supplies one, with Max as its resolution rule. Stores are looked up while the
 * syncers are built, so installing a source later changes nothing until Initialize runs again.
 */
#include "game/services/user_data.h"

#include "foundation/sync/local_prefs_value_provider.h"

namespace {
namespace vs = Ostrel::Framework::ValueSyncer;

struct Statics {
  std::mutex lock;
  std::unique_ptr<UserData> instance;
  UserData::AttributeStores stores;
};
Statics& S() {
  static Statics s;
  return s;
}

std::unique_ptr<UserData::IntSyncer> MakeInt(const char* preference, const char* attribute) {
  auto syncer = std::make_unique<UserData::IntSyncer>(&vs::ValueResolution::Max<int>);
  syncer->AddProvider(std::make_shared<vs::LocalPrefsIntValueProvider>(preference, 0));
  if (S().stores)
    if (auto store = S().stores(attribute)) syncer->AddProvider(store);
  return syncer;
}
}  // namespace

UserData& UserData::Instance() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The constructor is private, so make_unique cannot be used. It builds the syncers under this
  // lock, so the attribute source must not call Instance.
  if (!s.instance) s.instance.reset(new UserData());
  return *s.instance;
}

void UserData::DestroyInstance() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.instance.reset();
}

void UserData::ResetStatics() {
  DestroyInstance();
  S().stores = nullptr;
}

void UserData::SetAttributeStores(AttributeStores stores) { S().stores = std::move(stores); }

UserData::UserData() { Initialize(); }

UserData::~UserData() { DisposeAll(); }

void UserData::DisposeAll() {
  if (userSuccessfullyMigrated_) userSuccessfullyMigrated_->Dispose();
  for (auto* s : {charLevel_.get(), dailyTotalDays_.get(), dailyDay_.get(), dailyReceivedTS_.get(), charProgress_.get()})
    if (s) s->Dispose();
}

void UserData::Initialize() {
  // On the first run the pointers are null and are skipped; on a rebuild the old syncers are
  // disposed before new ones use the same preferences.
  DisposeAll();
  userSuccessfullyMigrated_ = std::make_unique<BoolSyncer>(&vs::ValueResolution::First<bool>);
  userSuccessfullyMigrated_->AddProvider(std::make_shared<vs::LocalPrefsBoolValueProvider>("UserSuccessfullyMigrated", false));
  charLevel_ = MakeInt("Persistent_charLevel", "charLevel");
  // With nothing stored, the preference default of 0 becomes level 1; a nonzero level is left
  // unchanged.
  if (charLevel_->Value() == 0) charLevel_->SetValue(1);
  dailyTotalDays_ = MakeInt("DailyBonusTotalDays", "dailyBonusTotal");
  dailyDay_ = MakeInt("DailyBonusDay", "dailyBonusDay");
  dailyReceivedTS_ = MakeInt("DailyBonusReceivedTimestamp", "dailyBonusReceivedTS");
  charProgress_ = MakeInt("Persistent_charProgress", "charProgress");
}
