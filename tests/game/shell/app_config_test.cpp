/*
 * Checks how remote texts turn into typed settings, which defaults replace missing or unreadable
 * ones, and what AppConfig passes on to analytics. Start installs the scripted values, waits until
 * the configuration is ready and returns it, so the getters must be called after it.
 */
#include <gtest/gtest.h>

#include "foundation/message/invariant.h"
#include "game/shell/app_config.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {


// A configuration over an empty packaged root, so only the scripted remote values count.
class AppConfigTest : public gametest::GameFixture {
 protected:
  // Boots with the empty folder in place of the packaged content and does not call the base SetUp.
  void SetUp() override { Boot(empty_.path()); }

  AppConfig& Start(std::vector<std::pair<std::string, std::string>> remote) {
    sdk_ = gametest::InstallFakeFirebase(std::move(remote));
    AppConfig& config = AppConfig::Instance();
    config.AddInitializedCallback();
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(Engine().RunUntil([&] { return config.Initialized(); }, 600));
    return config;
  }

  gametest::ScratchDir empty_;
  std::shared_ptr<gametest::FakeFirebaseSdk> sdk_;
};

TEST_F(AppConfigTest, CodeDefaultsApplyToMissingKeys) {
  AppConfig& c = Start({});
  EXPECT_EQ(c.GetAdsInterval(), 60);
  EXPECT_EQ(c.GetLevelUpLevelsArray(), (std::vector<int>{0, 10, 25, 45, 70}));
  // The list getters return an empty optional when there is no list, which differs from an empty
  // list.
  EXPECT_FALSE(c.GetTipsPrices());
  EXPECT_FALSE(c.GetShopTipCounts());
  EXPECT_EQ(c.GetSkipPrice(), 0);
  EXPECT_FALSE(c.GetRewardedButtonsDisabled());
  EXPECT_FALSE(c.GetDailyBonusEnabled());
  EXPECT_FALSE(c.GetAdOnAppUnpauseEnabled());
  EXPECT_EQ(c.GetMigrationTOx10BallanceEnabled(), 0);
  const auto keys = c.GetQuarnProjectKeys();
  EXPECT_EQ(keys.ProjectId, "o0001_tinkrel_2");
}

// Feeds each getter a text at the edge of its format, so one start covers the parsing rules.
TEST_F(AppConfigTest, RulesOfTheKeyTable) {
  AppConfig& c = Start({{"ad_timeout", "-5"},
                        {"levelupLevels", "-3,7"},
                        {"tipsPrice", "[3; 5, 8]"},
                        {"shop", "99999999999"},
                        {"abReturnInterstitial", "1"},
                        {"skipPrice", "4"},
                        {"startTips", "4.5"},
                        {"gameplayNewUI", "TRUE"},
                        {"mapEnabled", "0"},
                        {"offerEnabled", ""},
                        {"daily_bonus_enabled", "false"},
                        {"quarnClientKeyLive", "client-abcdef123456"}});
  // A negative interval is raised to 0, while negative entries in the level list lose their sign:
  // -3 becomes 3.
  EXPECT_EQ(c.GetAdsInterval(), 0);
  EXPECT_EQ(c.GetLevelUpLevelsArray(), (std::vector<int>{3, 7}));
  // Brackets, spaces and semicolons are tolerated around the numbers.
  EXPECT_EQ(c.GetTipsPrices(), (std::vector<int>{3, 5, 8}));
  EXPECT_FALSE(c.GetShopTipCounts());  // a number too large for an integer: no list
  EXPECT_TRUE(c.GetAdOnAppUnpauseEnabled());
  EXPECT_EQ(c.GetSkipPrice(), 4);
  EXPECT_EQ(c.GetStarTipsCount(), 0);  // not an integer text
  EXPECT_TRUE(c.GetGamePlayNewUI());
  EXPECT_FALSE(c.GetMapEnabled());
  EXPECT_FALSE(c.GetGamePlayOfferEnabled());  // empty text: the default
  EXPECT_EQ(c.GetQuarnProjectKeys().ClientKeyLive, "client-abcdef123456");
  // The preference wins over the key.
  EXPECT_FALSE(c.GetDailyBonusEnabled());
  // Read on each call, so the change takes effect without restarting the configuration.
  Store().SetInt("DailyBonusEnabled", 1);
  EXPECT_TRUE(c.GetDailyBonusEnabled());
  // A new list each call.
  auto a = c.GetLevelUpLevelsArray();
  a[0] = 99;
  EXPECT_EQ(c.GetLevelUpLevelsArray()[0], 3);
}

TEST_F(AppConfigTest, ABooleanTextOutsideTheAcceptedFormsRaises) {
  AppConfig& c = Start({{"rewardedButtonsDisabled", "yes"}, {"mapEnabled", "2"}});
  // The text is parsed when the getter is called; starting with a bad value does not throw.
  EXPECT_THROW(c.GetRewardedButtonsDisabled(), Ostrel::FormatError);
  EXPECT_TRUE(c.GetMapEnabled());  // any number other than 0
}

TEST_F(AppConfigTest, RemoteValuesBecomeUserPropertiesExceptTestKeys) {
  Start({{"skipPrice", "4"}, {"x_test_y", "1"}, {"test_name", "a"}, {"adReward", "2"},
         {"quarnClientKeyLive", "client-abcdef123456"}});
  std::vector<std::string> names;
  for (const auto& [name, value] : Analytics().properties)
    if (name.rfind("RC ", 0) == 0) names.push_back(name);
  // Both names containing "test" are left out, and so is the client key, which must not reach
  // analytics.
  EXPECT_EQ(names, (std::vector<std::string>{"RC skipPrice", "RC adReward"}));
}

// Counts Init calls across Hub objects, so the test sets it to zero first.
int hubInits = 0;
struct Hub : AnalyticsTracker {
  void Init(Ostrel::Framework::Config&) override { ++hubInits; }
};

TEST_F(AppConfigTest, TheInstanceIsMadeOnceAndInitialisesTheHub) {
  AnalyticsTracker::ResetStatics();
  hubInits = 0;
  // The factory has to be in place before the first AppConfig::Instance call, which creates and
  // initialises the hub.
  AnalyticsTracker::SetFactory([] { return std::make_unique<Hub>(); });
  AppConfig& a = AppConfig::Instance();
  AppConfig& b = AppConfig::Instance();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(hubInits, 1);
}

}  // namespace
