/*
 * Checks the static Game state: the current and best level, the tip balance, and how they are
 * clamped, stored, flushed and reported. The fixture boots on an empty directory with a fake
 * Firebase, and a test that needs remote values runs StartConfig before it goes on. Changes are
 * followed from the Game setters and listeners into the store, the user attributes and the
 * Firebase events. The time conversions at the end are tested without the engine.
 */
#include <gtest/gtest.h>

#include "foundation/config/firebase/firebase_helper.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

// Records the attribute writes of the backend's user-attribute module.
struct RecordingAttributes : IUserAttributes {
  void SetValue(const char* attribute, int value) override { writes.emplace_back(attribute, value); }
  std::vector<std::pair<std::string, int>> writes;
};

class GameTest : public gametest::GameFixture {
 protected:
  // startTips differs from the balance of 1 that a fresh game holds, so a balance of 25 proves
  // that the remote value arrived.
  void SetUp() override {
    Boot(empty_.path());
    sdk_ = gametest::InstallFakeFirebase({{"startTips", "25"}});
  }
  void StartConfig() { ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600)); }
  gametest::ScratchDir empty_;
  std::shared_ptr<gametest::FakeFirebaseSdk> sdk_;
};

// Without a level list the final level is 200. With one it is the list size minus one, because
// levels count from 1: 151 entries give 150.
TEST_F(GameTest, InitialState) {
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_EQ(Game::MaxLevel, 1);
  EXPECT_EQ(Game::TipMoney.Value(), 1);
  EXPECT_EQ(Game::FinalLevel(), 200);
  Game::LevelsNames = std::vector<std::string>(151, "x");
  EXPECT_EQ(Game::FinalLevel(), 150);
}

TEST_F(GameTest, SettingTheLevelRaisesTheBestLevel) {
  RecordingAttributes attrs;
  QuarnApi::SetUserAttr(&attrs);
  Game::SetLevel(0);
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 1);  // while the best level is 1 every set writes
  Game::SetLevel(-4);
  EXPECT_EQ(Game::Level(), 1);
  // Both 0 and -4 were raised to 1, and each call still wrote the attribute.
  EXPECT_EQ(attrs.writes.size(), 2u);

  Game::MaxLevel = 5;
  // Removed so that HasKey can show that SetLevel(3), below the best level of 5, writes nothing.
  Store().DeleteKey("MaxLevel");
  Game::SetLevel(3);
  EXPECT_EQ(Game::MaxLevel, 5);
  EXPECT_FALSE(Store().HasKey("MaxLevel"));
  Game::SetLevel(6);
  EXPECT_EQ(Game::MaxLevel, 6);
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 6);
  EXPECT_EQ(attrs.writes.back(), (std::pair<std::string, int>{"maxLevel", 6}));
  EXPECT_EQ(Store().SaveCount(), 0);  // written, not flushed
}

TEST_F(GameTest, LoadKeepsTheLargerBalanceAndRegistersTheListener) {
  StartConfig();
  Store().SetInt("MaxLevel", 7);
  Store().SetInt("TipMoney", 30);
  Game::TipMoney = 300;
  Game::Load();
  // The current level follows the stored best level, while the 300 in memory beats the stored 30
  // and is written back with a single flush.
  EXPECT_EQ(Game::MaxLevel, 7);
  EXPECT_EQ(Game::Level(), 7);
  EXPECT_EQ(Game::TipMoney.Value(), 300);
  EXPECT_EQ(Store().GetInt("TipMoney", -1), 300);
  EXPECT_EQ(Store().SaveCount(), 1);
  std::vector<int> seen;
  // Added after Load, so it sees the change to 250 and nothing from the loading.
  Game::OnTipsValueChanged.Add([&](int v) { seen.push_back(v); });
  Game::TipMoney = 250;
  EXPECT_EQ(seen, std::vector<int>{250});
  EXPECT_EQ(Store().GetInt("TipMoney", -1), 250);
}

TEST_F(GameTest, AfterLoadEveryChangeOfTheBalanceOrTheBestLevelIsSavedAtOnce) {
  StartConfig();
  Game::Load();
  const int loaded = Store().SaveCount();
  struct Step {
    const char* what;
    void (*act)();
    // A running total since Load, not the step's own share: the repeated 2 means that setting the
    // same level again flushed nothing.
    int newSaves;
  };
  const Step steps[] = {
      {"a spend", [] { Game::TipMoney = Game::TipMoney.Value() - 1; }, 1},
      {"an earning", [] { Game::TipMoney = Game::TipMoney.Value() + 5; }, 2},
      {"the same level again", [] { Game::SetLevel(1); }, 2},
      {"a new best level", [] { Game::SetLevel(2); }, 3},
      {"an earlier level", [] { Game::SetLevel(1); }, 3},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(Store().SaveCount() - loaded, step.newSaves) << step.what;
  }
}

TEST_F(GameTest, FirstLoadTakesTheStartingAmount) {
  StartConfig();
  // A stored best level below 1 is raised to 1 and written back. No balance is stored, so it comes
  // from startTips.
  Store().SetInt("MaxLevel", -3);
  Game::Load();
  EXPECT_EQ(Game::MaxLevel, 1);
  EXPECT_EQ(Game::TipMoney.Value(), 25);
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 1);
}

TEST_F(GameTest, BalanceChangesAreWrittenAndReportedAsCurrencyEvents) {
  RecordingAttributes attrs;
  QuarnApi::SetUserAttr(&attrs);
  Game::TipMoney = 10;
  Game::TipMoney.AddListener(&Game::OnValueChanged);  // the registration call: no event
  EXPECT_TRUE(sdk_->events.empty());
  EXPECT_EQ(attrs.writes.back(), (std::pair<std::string, int>{"tipMoney", 10}));
  Game::TipMoney = 4;
  // Not fetched yet: no event.
  EXPECT_TRUE(sdk_->events.empty());
  StartConfig();  // the configuration's start fetches the remote values
  ASSERT_TRUE(Ostrel::Framework::FirebaseHelper::Fetched());
  Game::TipMoney = 10;
  Game::TipMoney = 4;
  ASSERT_EQ(sdk_->events.size(), 2u);
  EXPECT_EQ(sdk_->events[0].name, "earn_virtual_currency");
  EXPECT_EQ(sdk_->events[1].name, "spend_virtual_currency");
  using P = Ostrel::Framework::Firebase::Parameter;
  // The value is the signed change, 4 - 10 = -6, not the new balance or its size.
  EXPECT_EQ(sdk_->events[1].parameters,
            (std::vector<P>{{"virtual_currency_name", std::string("tipMoney")}, {"value", std::int64_t{-6}}}));
  EXPECT_EQ(Store().GetInt("TipMoney", -1), 4);
  const auto& props = Analytics().properties;
  ASSERT_FALSE(props.empty());
  EXPECT_EQ(props.back().first, "TipMoney");
}

// Load has not run, so assigning the balance flushes nothing by itself and the one flush is Save's
// own.
TEST_F(GameTest, SaveWritesBothValuesAndFlushes) {
  Game::MaxLevel = 9;
  Game::TipMoney = 42;
  Game::Save();
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 9);
  EXPECT_EQ(Store().GetInt("TipMoney", -1), 42);
  EXPECT_EQ(Store().SaveCount(), 1);
}

TEST(GameTimeTest, TimestampsAndDates) {
  using namespace std::chrono;
  EXPECT_EQ(Game::GetTimestamp(Game::DateTime{}), 0);
  EXPECT_EQ(Game::DateTimeFromTimestamp(86400), Game::DateTime(seconds(86400)));
  // The fraction is cut off: 1999 ms gives 1, and -1999 ms gives -1 where rounding down would give
  // -2.
  EXPECT_EQ(Game::GetTimestamp(Game::DateTime(milliseconds(1999))), 1);
  EXPECT_EQ(Game::GetTimestamp(Game::DateTime(milliseconds(-1999))), -1);  // towards zero
}

}  // namespace
