/*
 * Checks the synced values of UserData, each kept in a preference and, except for the migration
 * flag, in a server attribute as well. Local changes go out to both stores, while server pushes
 * come back through the attribute's ValueChanged and may only raise the local value. Stores have
 * to be installed and preferences written before UserData::Instance() is first used, because the
 * values are read then. The last tests look at the provider and the store factory on their own.
 */
#include <gtest/gtest.h>

#include "backend/data/gamelink/quarn_user_attribute_value_provider.h"
#include "backend/data/gamelink/user_data_attribute_stores.h"
#include "foundation/sync/value_syncer_extension.h"
#include "tests/backend/data/gamelink/gamelink_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;
namespace vs = Ostrel::Framework::ValueSyncer;

class UserDataSyncTest : public OstrelTest::GameLinkFixture {
 protected:
  UserDataSyncTest() { GameLink::InstallUserDataAttributeStores(); }
  static bool IntWritePending() { return Api::UserAttributeWriteQueue::Int().Pending(); }
  static size_t Listeners(const Api::QuarnApiReadOnlyUserAttribute<int32_t>& a) {
    // Snapshot can return null instead of an empty list, which counts as no listeners.
    auto list = a.ValueChanged.Snapshot();
    return list ? list->size() : 0;
  }
};

TEST_F(UserDataSyncTest, FirstStartGivesLevelOneInBothStoresAndTheFlagStaysLocal) {
  UserData& data = UserData::Instance();
  EXPECT_EQ(data.CharLevel().Value(), 1);
  EXPECT_EQ(Prefs().GetInt("Persistent_charLevel", -1), 1);
  EXPECT_EQ(Attributes().charLevel().GetValue(), 1);  // stored silently: nothing to send yet
  EXPECT_FALSE(IntWritePending());
  for (auto* s : {&data.CharProgress(), &data.DailyTotalDays(), &data.DailyDay(), &data.DailyReceivedTS()})
    EXPECT_EQ(vs::ValueSyncerExtension::GetValue(*s), 0);

  // The flag's attribute stays without a value and nothing is queued, so a change here reaches the
  // preference alone. It is the login merge that carries the flag to the server.
  vs::ValueSyncerExtension::SetValue(data.UserSuccessfullyMigrated(), true);
  EXPECT_EQ(Prefs().GetInt("UserSuccessfullyMigrated", -1), 1);
  EXPECT_FALSE(Attributes().UserSuccesfullyMigrated().Initialized());
  EXPECT_FALSE(Api::UserAttributeWriteQueue::Bool().Pending());
}

TEST_F(UserDataSyncTest, ServerPushesRaiseTheLocalValueButNeverLowerIt) {
  // The local level starts at 3. A push of 5 raises it to 5; a push of 2 leaves it at 3 although
  // the attribute then holds 2; an equal push changes nothing.
  struct Case {
    int pushed;
    int level;  // CharLevel afterwards
  } cases[] = {{5, 5}, {2, 3}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pushed);
    UserData::ResetStatics();
    Api::UserAttributeWriteQueue::ResetStatics();
    for (const auto& context : QuarnContext::All()) context->Dispose();
    GameLink::InstallUserDataAttributeStores();
    // Written before Instance() creates UserData, which would otherwise start at level 1.
    Prefs().SetInt("Persistent_charLevel", 3);
    UserData& data = UserData::Instance();
    ASSERT_EQ(data.CharLevel().Value(), 3);
    ServerSends("attr.getAll", "charLevel", 3);  // the attribute's first value
    ServerSends("attr.changed", "charLevel", c.pushed);
    EXPECT_EQ(data.CharLevel().Value(), c.level);
    EXPECT_EQ(Prefs().GetInt("Persistent_charLevel", -1), c.level);
    EXPECT_EQ(Attributes().charLevel().GetValue(), c.pushed);  // a lower push stays on the attribute
  }
}

TEST_F(UserDataSyncTest, IncreaseWritesThePreferenceAndQueuesTheAttribute) {
  Prefs().SetInt("Persistent_charProgress", 4);
  UserData& data = UserData::Instance();
  // Gives the attribute a server value first, so the increase to 5 is a change and gets queued; a
  // first value would be stored silently.
  ServerSends("attr.getAll", "charProgress", 4);
  ASSERT_EQ(data.CharProgress().Value(), 4);
  vs::ValueSyncerExtension::Increase(data.CharProgress(), 1);
  EXPECT_EQ(Prefs().GetInt("Persistent_charProgress", -1), 5);
  EXPECT_EQ(Attributes().charProgress().GetValue(), 5);
  EXPECT_TRUE(IntWritePending());
  // The rule against lowering applies to server pushes only: an explicit decrease takes 5 down to
  // 3 in the value and the preference.
  vs::ValueSyncerExtension::Decrease(data.CharProgress(), 2);
  EXPECT_EQ(data.CharProgress().Value(), 3);
  EXPECT_EQ(Prefs().GetInt("Persistent_charProgress", -1), 3);
}

TEST_F(UserDataSyncTest, ReinitialisingLeavesOneListenerPerAttribute) {
  UserData& data = UserData::Instance();
  data.Initialize();  // the glue's first start initialises twice
  for (int reconnection = 0; reconnection < 3; ++reconnection) data.Initialize();
  for (auto* a : {&Attributes().charLevel(), &Attributes().charProgress(), &Attributes().dailyBonusTotal(),
                  &Attributes().dailyBonusDay(), &Attributes().dailyBonusReceivedTS()})
    EXPECT_EQ(Listeners(*a), 1u) << a->Key();
  // A count of one could also be a stale listener, so a push has to show that the remaining one
  // still feeds the current value.
  ServerSends("attr.getAll", "charLevel", 1);
  ServerSends("attr.changed", "charLevel", 4);
  EXPECT_EQ(data.CharLevel().Value(), 4);
}

TEST_F(UserDataSyncTest, ProviderOverAReadOnlyAttributeOnlyNotifiesAndDisposeStopsListening) {
  // Find returns a general attribute type; the cast gives null if the attribute does not hold an
  // int.
  auto attribute = std::dynamic_pointer_cast<Api::QuarnApiReadOnlyUserAttribute<int32_t>>(Attributes().Find("_version"));
  ASSERT_NE(attribute, nullptr);
  auto provider = std::make_shared<vs::QuarnUserAttributeValueProvider<int>>(attribute);
  std::vector<int> seen;
  auto observer = std::make_shared<vs::ValueProviderObserver<int>>([&](const int& v) { seen.push_back(v); });
  provider->Subscribe(observer);

  provider->Set(7);  // no setter: the attribute keeps its value
  EXPECT_EQ(attribute->GetValue(), 0);
  ServerSends("attr.getAll", "_version", 2);
  ServerSends("attr.changed", "_version", 3);
  EXPECT_EQ(provider->Get(), 3);
  // The 7 comes from Set, which tells observers even though the attribute stays at 0. The 2 is
  // missing because a first value raises no change, and the 3 is the first real one.
  EXPECT_EQ(seen, (std::vector<int>{7, 3}));

  // Dispose only detaches the listener. Get still reads the attribute itself, so it returns 4
  // while the observer hears nothing more.
  provider->Dispose();
  EXPECT_EQ(Listeners(*attribute), 0u);
  ServerSends("attr.changed", "_version", 4);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(provider->Get(), 4);
}

TEST_F(UserDataSyncTest, UnknownAttributeGivesNoStore) {
  // Null has two causes, a key that does not exist and an attribute whose type has no store, so
  // callers must check the result.
  EXPECT_EQ(GameLink::MakeUserAttributeStore("noSuchAttribute"), nullptr);
  EXPECT_EQ(GameLink::MakeUserAttributeStore("facebookBlob"), nullptr);  // a text attribute
}

}  // namespace
