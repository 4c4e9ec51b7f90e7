/*
 * Checks the saved user values: their defaults on a first start, and how the character level is
 * joined with an attribute store. The higher value wins when they are joined, and later changes
 * are written to both sides.
 */
#include <gtest/gtest.h>

#include "foundation/sync/value_syncer.h"
#include "game/services/user_data.h"
#include "tests/game/support/game_test_support.h"

namespace {

namespace vs = Ostrel::Framework::ValueSyncer;

class UserDataTest : public gametest::GameFixture {};

TEST_F(UserDataTest, FirstStartGivesCharacterLevelOneAndZeros) {
  UserData& data = UserData::Instance();
  EXPECT_EQ(data.CharLevel().Value(), 1);
  // The fallback of -1 tells a value that was really saved from a missing key.
  EXPECT_EQ(Store().GetInt("Persistent_charLevel", -1), 1);
  EXPECT_EQ(data.CharProgress().Value(), 0);
  EXPECT_EQ(data.DailyDay().Value(), 0);
  EXPECT_FALSE(data.UserSuccessfullyMigrated().Value());
  data.UserSuccessfullyMigrated().SetValue(true);
  EXPECT_EQ(Store().GetInt("UserSuccessfullyMigrated", -1), 1);
}

TEST_F(UserDataTest, AttributeStoresJoinByMaximumAndAreReplacedOnReinitialise) {
  Store().SetInt("Persistent_charLevel", 3);
  std::vector<std::shared_ptr<vs::ValueProvider<int>>> made;
  int serverLevel = 5;
  UserData::SetAttributeStores([&](const std::string& attribute) -> UserData::IntStore {
    // Other attributes get no store, so they work from local data alone.
    if (attribute != "charLevel") return nullptr;
    auto p = std::make_shared<vs::ValueProvider<int>>([&] { return serverLevel; }, [&](const int& v) { serverLevel = v; });
    made.push_back(p);
    return p;
  });
  UserData& data = UserData::Instance();
  // Local 3 and server 5 join to 5.
  EXPECT_EQ(data.CharLevel().Value(), 5);
  data.CharLevel().SetValue(6);
  EXPECT_EQ(serverLevel, 6);
  EXPECT_EQ(Store().GetInt("Persistent_charLevel", -1), 6);
  // Asks the factory for a store again, hence two entries in made.
  data.Initialize();
  ASSERT_EQ(made.size(), 2u);
  // The replaced syncer's store lost its observer: a change it reports reaches nobody.
  serverLevel = 9;
  made[0]->Set(9);
  EXPECT_EQ(Store().GetInt("Persistent_charLevel", -1), 6);
}

}  // namespace
