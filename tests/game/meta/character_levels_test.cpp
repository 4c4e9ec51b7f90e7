/*
 * Checks the two ways a character's level is found: from a stored level with progress that fills a
 * span, and from a count compared with thresholds. Each test calls Start first, because the remote
 * values it installs choose the mode and must be loaded before CharacterLevels is asked. The tests
 * then write level and progress through UserData, call the static functions, and read back
 * UserData and the messages sent.
 */
#include <gtest/gtest.h>

#include "engine/ui/ui.h"
#include "game/meta/character_levels.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

class CharacterLevelsTest : public gametest::GameFixture {
 protected:
  void Start(std::vector<std::pair<std::string, std::string>> remote) {
    gametest::InstallFakeFirebase(std::move(remote));
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  }
  // Counts over the whole message log, so the result adds up within a test: the 2 expected near
  // the end of the progress test covers both level-ups.
  int LevelUps() {
    int n = 0;
    for (const auto& s : Engine().Module<engine::Ui>().SentLog()) n += s == "ShowCharacterLevelUpPopup";
    return n;
  }
};

TEST_F(CharacterLevelsTest, ProgressModeRaisesTheLevelWhenTheSpanIsFull) {
  Start({{"gameoverLevelupProgress", "1"}, {"charBoostProgress", "5"}});
  UserData& data = UserData::Instance();
  // Level 1 spans 10, so 9 + 1 fills it exactly; reaching the span is enough, and progress
  // restarts at 0.
  data.CharProgress().SetValue(9);
  CharacterLevels::IncreaseCharacterProgress(1);
  EXPECT_EQ(LevelUps(), 1);
  EXPECT_EQ(data.CharLevel().Value(), 2);
  EXPECT_EQ(data.CharProgress().Value(), 0);
  // Level 2 spans 15: progress 3 and an extra 5 fill 33 percent.
  data.CharProgress().SetValue(3);
  // 5 of 15 is 33.3, reported as 33. The stored 3 is not part of the share: 8 of 15 would give 53.
  EXPECT_EQ(CharacterLevels::GetAdRewardPercentage(), 33);
  // Extra progress beyond the span raises the level; the surplus is lost.
  CharacterLevels::IncreaseCharacterProgress(40);
  EXPECT_EQ(data.CharLevel().Value(), 3);
  EXPECT_EQ(data.CharProgress().Value(), 0);
  // At the last level progress keeps rising without a level-up.
  data.CharLevel().SetValue(5);
  CharacterLevels::IncreaseCharacterProgress(100);
  EXPECT_EQ(data.CharLevel().Value(), 5);
  EXPECT_EQ(data.CharProgress().Value(), 100);
  EXPECT_EQ(LevelUps(), 2);
  EXPECT_EQ(CharacterLevels::GetCharacterLevel(999), 5);
}

TEST_F(CharacterLevelsTest, ClassicModeDerivesTheLevelFromTheThresholds) {
  Start({});
  const std::pair<int, int> cases[] = {{0, 1}, {9, 1}, {10, 2}, {24, 2}, {25, 3}, {44, 3}, {45, 4}, {69, 4}, {70, 5}, {500, 5}};
  for (const auto& [game, level] : cases) EXPECT_EQ(CharacterLevels::GetCharacterLevel(game), level) << game;
  EXPECT_EQ(CharacterLevels::GetGamesToLevelUp(9), 1);
  EXPECT_EQ(CharacterLevels::GetGamesToLevelUp(70), 0);
  int next = 0;
  // The lower bound is returned and the upper one is written to next, here 0 and 10.
  EXPECT_EQ(CharacterLevels::GetMinMaxLevels(next), 0);  // stored level 1
  EXPECT_EQ(next, 10);
  EXPECT_FLOAT_EQ(CharacterLevels::GetNormalizeProgress(5), 0.5f);
}

}  // namespace

namespace {
TEST_F(CharacterLevelsTest, TheLastLevelShowsAFullBarAndNoExtraPercentage) {
  Start({{"gameoverLevelupProgress", "1"}, {"charBoostProgress", "5"}});
  UserData::Instance().CharLevel().SetValue(5);  // span 0
  UserData::Instance().CharProgress().SetValue(3);
  // With a span of 0 there is nothing to divide by, so the bar reads full whatever the progress.
  EXPECT_FLOAT_EQ(CharacterLevels::GetNormalizeProgress(3), 1.f);
  EXPECT_EQ(CharacterLevels::GetAdRewardPercentage(), 0);
}
}  // namespace
