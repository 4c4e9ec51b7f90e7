/*
 * Checks when the daily bonus can be claimed and how a claim moves the day counter. The engine
 * clock is set by hand, so a day passes without waiting, and the claim time and day are read back
 * from UserData.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine/core/clock.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

class DailyBonusRulesTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gametest::InstallFakeFirebase();
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  }
  void SetNow(std::int64_t unixSeconds) {
    Engine().GetClock().SetUtcNow(engine::Clock::UtcTime(std::chrono::seconds(unixSeconds)));
  }
  static constexpr std::int64_t kT0 = 1'800'000'000;
};

TEST_F(DailyBonusRulesTest, ReadyFullTwentyFourHoursAfterTheLastClaim) {
  SetNow(kT0);
  EXPECT_TRUE(Game::CheckDailyBonusReady());  // never claimed
  Game::SaveDailyBonusReceivedTime();
  EXPECT_EQ(UserData::Instance().DailyReceivedTS().Value(), kT0);
  EXPECT_FALSE(Game::CheckDailyBonusReady());
  // One minute short of a full day is still too early; the bonus opens at exactly 24 hours.
  SetNow(kT0 + 23 * 3600 + 59 * 60);
  EXPECT_FALSE(Game::CheckDailyBonusReady());
  SetNow(kT0 + 24 * 3600);
  EXPECT_TRUE(Game::CheckDailyBonusReady());
}

TEST_F(DailyBonusRulesTest, EachClaimAdvancesTheCycleOfSevenDays) {
  SetNow(kT0);
  UserData& data = UserData::Instance();
  // Days run from 0 to 6, so 6 wraps to 0. A negative day counts as 0 and therefore moves to 1.
  const std::pair<int, int> cases[] = {{0, 1}, {5, 6}, {6, 0}, {-3, 1}};
  for (const auto& [before, after] : cases) {
    data.DailyDay().SetValue(before);
    Game::SaveDailyBonusReceivedTime();
    EXPECT_EQ(data.DailyDay().Value(), after) << before;
  }
}

}  // namespace
