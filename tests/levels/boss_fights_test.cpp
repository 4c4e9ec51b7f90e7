// The boss levels on the virtual clock at 60 fps: the listed levels, and small inline battles for
// the weapon rules.
#include "levels/boss_fights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "tests/levels/support/level_fixture.h"

namespace {

using Names = std::vector<std::string>;

// A battle with one weapon against a boss; the numbers are the template's.
std::string Battle(int playerHP, int bossHP, int damage, int amount, int cooldown) {
  auto n = [](int v) { return std::to_string(v); };
  return R"({"format": "bundle/1", "assets": {"assets/levels/battle_test.template": {"type": "Template", "root": 1, "objects": [
  {"id": 1, "name": "battle_test", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}, "components": [{"id": 900, "type": "GameLevelBossBattle", "fields": {"Weapons": [{"$ref": 901}], "PlayerStartHP": )" +
         n(playerHP) + R"(, "BossStartHP": )" + n(bossHP) + R"(}}]},
  {"id": 2, "name": "Club", "parent": 1, "rect": {"anchoredPosition": [0, -500], "sizeDelta": [300, 200]}, "components": [{"type": "Image"}, {"type": "Button", "fields": {"onClick": [{"target": {"$ref": 901}, "method": "Use"}]}}, {"id": 901, "type": "BattleWeaponButton", "fields": {"LevelController": {"$ref": 900}, "Damage": )" +
         n(damage) + R"(, "Amount": )" + n(amount) + R"(, "Cooldown": )" + n(cooldown) + R"(}}]}
]}}})";
}

class BossFightsTest : public leveltest::LevelFixture {};

// ---- the battle ----------------------------------------------------------------------------------

TEST_F(BossFightsTest, BattleDecidesOnlyAtTheEndOfTheBossTurn) {
  struct Case {
    const char* name;
    int playerHP, bossHP, damage, amount, cooldown;
    Names outcome;
  };
  const std::vector<Case> cases = {
      // Used once it rests two turns, so nothing is left to use at the first check.
      {"a weapon that rests a turn", 100, 200, 10, 3, 1, {"fail", "wrongSign", "reset"}},
      // The boss falls, but his answer still lands and takes the player's last 20.
      {"a killing blow with the player at 20", 20, 50, 50, 1, 0, {"fail", "wrongSign", "reset"}},
      {"a weapon that is ready again", 100, 200, 10, 3, 0, {}},
      {"a killing blow with the player at 21", 21, 50, 50, 1, 0, {"win"}},  // last: a win ends the placement
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* level = Place<GameLevelBossBattle>(Battle(c.playerHP, c.bossHP, c.damage, c.amount, c.cooldown));
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(Tap("Club"));
    EXPECT_TRUE(Happened().empty());  // nothing is decided on the player's turn
    Seconds(1.6);
    EXPECT_EQ(Happened(), c.outcome);
  }
}

TEST_F(BossFightsTest, BattleBossTurnClosesInputForHitDelayAndRestsTheWeapons) {
  auto* level = Place<GameLevelBossBattle>("boss_battle");
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(level->Weapons.size(), 3u);
  BattleWeaponButton& sword = *level->Weapons[0];
  BattleWeaponButton& dagger = *level->Weapons[1];
  EXPECT_EQ(level->PlayerHPProgressor->maxValue, 100);
  EXPECT_EQ(level->BossHPProgressor->maxValue, 200);

  sword.Use();
  EXPECT_EQ(level->mBossHP, 150);
  EXPECT_EQ(sword.AmountLeft(), 2);
  EXPECT_EQ(sword.CooldownLeft(), 2);
  EXPECT_FALSE(level->LevelActive);
  EXPECT_TRUE(sword.ActiveState->ActiveSelf());  // redrawn at the end of the boss's turn

  dagger.Use();  // the boss's turn: ignored
  EXPECT_EQ(dagger.AmountLeft(), 4);
  EXPECT_EQ(level->mBossHP, 150);

  Seconds(89 / 60.0);  // 1.483 s
  EXPECT_EQ(level->mPlayerHP, 100);
  Seconds(2 / 60.0);
  EXPECT_EQ(level->mPlayerHP, 80);
  EXPECT_TRUE(level->LevelActive);
  EXPECT_EQ(sword.CooldownText->text, "1");
  EXPECT_FALSE(sword.IsAvailable());
  EXPECT_TRUE(sword.InactiveState->ActiveSelf());
  EXPECT_FALSE(sword.ActiveState->ActiveSelf());

  // The potion heals past the start value; the bar just shows full.
  ASSERT_TRUE(Tap("Potion"));
  EXPECT_EQ(level->mPlayerHP, 120);
  Seconds(2);
  EXPECT_EQ(level->mPlayerHP, 100);
  EXPECT_FLOAT_EQ(level->PlayerHPProgressor->Value(), 100);
  EXPECT_TRUE(sword.IsAvailable());
  EXPECT_EQ(sword.CooldownText->text, "");
  EXPECT_TRUE(sword.ActiveState->ActiveSelf());
  EXPECT_TRUE(Happened().empty());

  // BossHit is the boss's blow from the template: it starts a turn of its own.
  level->BossHit();
  EXPECT_EQ(level->mPlayerHP, 80);
  Seconds(1.6);
  EXPECT_EQ(level->mPlayerHP, 60);
}

TEST_F(BossFightsTest, BattleRestartDuringTheBossTurnDropsHisPendingBlow) {
  auto* level = Place<GameLevelBossBattle>("boss_battle");
  ASSERT_NE(level, nullptr);
  BattleWeaponButton& sword = *level->Weapons[0];
  sword.Use();
  Seconds(0.5);
  level->ResetLevel();  // the level screen's restart
  EXPECT_TRUE(level->LevelActive);
  EXPECT_EQ(level->mBossHP, 200);
  Seconds(2);
  EXPECT_EQ(level->mPlayerHP, 100);
  EXPECT_EQ(sword.AmountLeft(), 3);
  EXPECT_TRUE(sword.IsAvailable());
  // The new fight's turns run as before.
  sword.Use();
  Seconds(1.6);
  EXPECT_EQ(level->mPlayerHP, 80);
  EXPECT_EQ(sword.CooldownLeft(), 1);
}

// ---- the health bar ------------------------------------------------------------------------------

TEST_F(BossFightsTest, HealthbarWinsOnlyAtTheSlidersLowestValue) {
  auto* level = Place<GameLevelBossHealthbar>("boss_healthbar");
  ASSERT_NE(level, nullptr);
  engine::Slider& bar = *level->BossHealthbar;
  EXPECT_EQ(bar.Value(), bar.maxValue);
  ASSERT_TRUE(Tap("Sword"));  // the weapons only shake
  bar.SetValue(bar.minValue + 0.01f);
  Seconds(0.1);
  EXPECT_TRUE(Happened().empty());
  bar.SetValue(bar.minValue);
  Seconds(0.1);
  EXPECT_EQ(Happened(), (Names{"win"}));
}

// ---- the zoom boss -------------------------------------------------------------------------------

class BossZoomTest : public BossFightsTest {
 protected:
  void SetUp() override {
    BossFightsTest::SetUp();
    level = Place<GameLevelBossZoom>("boss_zoom");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->mZoom.Get(), nullptr);
    sword = Find("Sword")->Get<engine::Button>();
  }
  GameLevelBossZoom* level = nullptr;
  engine::Button* sword = nullptr;
};

TEST_F(BossZoomTest, BeforeTheZoomHealthNeverDropsBelowTenAndRegenerates) {
  for (int hit = 0; hit < 20; ++hit) {
    level->UseWeapon(sword);
    EXPECT_GE(level->mHealth, 10) << hit;
  }
  EXPECT_FLOAT_EQ(level->mHealth, 10);
  Seconds(1);
  EXPECT_NEAR(level->mHealth, 20, 0.2);
  EXPECT_NEAR(level->BossHealthbar->Value(), level->BossHealthbar->maxValue * level->mHealth / 100, 1e-3);
  Seconds(10);
  EXPECT_FLOAT_EQ(level->mHealth, 100);  // capped
  EXPECT_TRUE(Happened().empty());
}

TEST_F(BossZoomTest, AfterTheZoomSevenHitsWinWithAnySeedAndNothingHeals) {
  level->mZoom->Complete();
  level->UseWeapon(sword);
  const float hit = level->mHealth;
  Seconds(1);
  EXPECT_FLOAT_EQ(level->mHealth, hit);
  // No frames between the hits: each seed's seven draws alone empty the bar.
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    level->ResetLevel();
    level->mZoom->Complete();
    Engine().GetRandom().Seed(seed);
    for (int i = 0; i < 6; ++i) level->UseWeapon(nullptr);
    level->UseWeapon(nullptr);
    ASSERT_EQ(level->mHealth, 0) << seed;
    ASSERT_FALSE(level->LevelActive) << seed;
  }
  Seconds(0.1);
  const Names happened = Happened();
  EXPECT_NE(std::find(happened.begin(), happened.end(), "win"), happened.end());
}

TEST_F(BossZoomTest, AWeaponIsLockedForOneSecondOfOpenInput) {
  level->UseWeapon(sword);
  EXPECT_FALSE(sword->interactable);
  level->LevelActive = false;  // the lock waits while input is closed
  Seconds(2);
  EXPECT_FALSE(sword->interactable);
  level->LevelActive = true;
  Seconds(0.95);
  EXPECT_FALSE(sword->interactable);
  Seconds(0.1);
  EXPECT_TRUE(sword->interactable);
  EXPECT_TRUE(level->mCooldowns.empty());
  // A restart gives back a button that is still locked.
  level->UseWeapon(sword);
  level->ResetLevel();
  EXPECT_TRUE(sword->interactable);
  EXPECT_TRUE(level->mCooldowns.empty());
}

}  // namespace
