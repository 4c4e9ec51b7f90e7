/*
 * Runs three levels in which weapon buttons are used against a boss. In the battle a weapon's Use
 * spends a charge and calls ChangeHP, which starts BattleStep; that routine closes input through
 * LevelActive, waits, strikes back, advances the cooldowns and only then checks the result. The
 * zoom level works from its frame update instead, healing the boss, writing the slider and
 * unlocking buttons while LevelActive is set. The health bar level keeps no hit points of its own
 * and reads the slider.
 */
#include "levels/boss_fights.h"

#include <algorithm>
#include <string>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"

ENGINE_REGISTER_TYPE(BattleWeaponButton, engine::Component) {
  type.Field("LevelController", &BattleWeaponButton::LevelController)
      .Field("Amount", &BattleWeaponButton::Amount)
      .Field("Cooldown", &BattleWeaponButton::Cooldown)
      .Field("Damage", &BattleWeaponButton::Damage)
      .Field("Healing", &BattleWeaponButton::Healing)
      .Field("ActiveState", &BattleWeaponButton::ActiveState)
      .Field("InactiveState", &BattleWeaponButton::InactiveState)
      .Field("CooldownText", &BattleWeaponButton::CooldownText)
      .Method("Use", &BattleWeaponButton::Use)
      .Method("Reset", &BattleWeaponButton::Reset)
      .Method("CooldownStep", &BattleWeaponButton::CooldownStep)
      .Method("Refresh", &BattleWeaponButton::Refresh);
}
ENGINE_REGISTER_TYPE(GameLevelBossBattle, GameLevel) {
  type.Field("PlayerHPProgressor", &GameLevelBossBattle::PlayerHPProgressor)
      .Field("BossHPProgressor", &GameLevelBossBattle::BossHPProgressor)
      .Field("Weapons", &GameLevelBossBattle::Weapons)
      .Field("PlayerStartHP", &GameLevelBossBattle::PlayerStartHP)
      .Field("BossStartHP", &GameLevelBossBattle::BossStartHP)
      .Field("BossHitDamage", &GameLevelBossBattle::BossHitDamage)
      .Field("HitDelay", &GameLevelBossBattle::HitDelay)
      .Method("RefreshUI", &GameLevelBossBattle::RefreshUI)
      .Method("BossHit", &GameLevelBossBattle::BossHit);
}
ENGINE_REGISTER_TYPE(GameLevelBossHealthbar, GameLevel) {
  type.Field("BossHealthbar", &GameLevelBossHealthbar::BossHealthbar)
      .Method("FakeUseWeapon", &GameLevelBossHealthbar::FakeUseWeapon)
      .Method("PlayHitAnimation", &GameLevelBossHealthbar::PlayHitAnimation);
}
ENGINE_REGISTER_TYPE(GameLevelBossZoom, GameLevel) {
  type.Field("BossHealthbar", &GameLevelBossZoom::BossHealthbar).Method("UseWeapon", &GameLevelBossZoom::UseWeapon);
}

void ShakeWeapon(engine::Node* weapon) {
  if (!weapon) return;
  auto& tweens = weapon->GetEngine().Module<engine::Tweens>();
  tweens.Kill(*weapon, true);  // a shake still running ends where it began
  tweens.ShakeRotation(weapon->GetTransform(), 0.5f, {0, 0, 5}, 10, 90, true);
}

// ---- BattleWeaponButton ------------------------------------------------------------------------

void BattleWeaponButton::Use() {
  GameLevelBossBattle* level = LevelController.Get();
  if ((level && !level->LevelActive) || !IsAvailable()) return;
  --mAmountLeft;
  // With a Cooldown of 2 this stores 3, CooldownStep at the end of the same turn makes it 2, and
  // the weapon sits out the next two turns. With 0 it stores 1 and is rested again when input
  // opens.
  mCooldownLeft = Cooldown + 1;
  if (level) level->ChangeHP(Damage, Healing);
  ShakeWeapon(&GetNode());
}

void BattleWeaponButton::Reset() {
  mAmountLeft = Amount;
  mCooldownLeft = 0;
  Refresh();
}

void BattleWeaponButton::CooldownStep() {
  if (mCooldownLeft > 0) --mCooldownLeft;
  Refresh();
}

void BattleWeaponButton::Refresh() {
  const bool available = IsAvailable();
  if (engine::Node* n = ActiveState.Get()) n->SetActive(available);
  if (engine::Node* n = InactiveState.Get()) n->SetActive(!available);
  if (engine::Text* text = CooldownText.Get())
    text->SetText(!available && mCooldownLeft > 0 ? std::to_string(mCooldownLeft) : std::string());
}

// ---- GameLevelBossBattle -----------------------------------------------------------------------

void GameLevelBossBattle::OnStart() {
  GameLevel::OnStart();
  // The maxima go in before ResetLevel, whose RefreshUI sets both bars to the starting hit points
  // and needs the right scale for them.
  if (engine::ProgressBar* bar = PlayerHPProgressor.Get()) bar->maxValue = static_cast<float>(PlayerStartHP);
  if (engine::ProgressBar* bar = BossHPProgressor.Get()) bar->maxValue = static_cast<float>(BossStartHP);
  ResetLevel();
}

void GameLevelBossBattle::ResetLevel() {
  // Only a step still in its delay is stopped. BattleStep lowers the flag before the blow, so a
  // reset made later in the same step does not stop the routine it is running in.
  if (mBossTurnWaiting) {
    StopRoutine(mBossTurn);
    mBossTurnWaiting = false;
  }
  GameLevel::ResetLevel();
  mPlayerHP = PlayerStartHP;
  mBossHP = BossStartHP;
  for (const auto& w : Weapons)
    if (BattleWeaponButton* weapon = w.Get()) weapon->Reset();
  RefreshUI(true);
}

void GameLevelBossBattle::RefreshUI(bool instantly) {
  if (engine::ProgressBar* bar = PlayerHPProgressor.Get()) bar->SetValue(static_cast<float>(mPlayerHP), instantly);
  if (engine::ProgressBar* bar = BossHPProgressor.Get()) bar->SetValue(static_cast<float>(mBossHP), instantly);
}

void GameLevelBossBattle::ChangeHP(int boss_damage, int player_delta_hp) {
  // A negative player_delta_hp is a hit, a positive one heals. Neither total is clamped, so a bar
  // may be sent a value below 0 or above its maximum.
  mPlayerHP += player_delta_hp;
  mBossHP -= boss_damage;
  RefreshUI(false);
  if (LevelActive) mBossTurn = StartRoutine(BattleStep());
}

void GameLevelBossBattle::BossHit() { ChangeHP(0, -BossHitDamage); }

engine::Routine GameLevelBossBattle::BattleStep() {
  LevelActive = false;
  mBossTurnWaiting = true;
  co_await engine::WaitSeconds{HitDelay};
  mBossTurnWaiting = false;
  // Input is closed, so the blow starts no further step; it lands even after a killing blow.
  ChangeHP(0, -BossHitDamage);
  // Resting turns are counted before the check below, because that check asks IsAvailable; a
  // weapon with Cooldown 0 would otherwise still count as resting and could lose the fight.
  for (const auto& w : Weapons)
    if (BattleWeaponButton* weapon = w.Get()) weapon->CooldownStep();
  LevelActive = true;
  CheckLevelFinished();
}

void GameLevelBossBattle::CheckLevelFinished() {
  // Defeat is tested first. With the player at 20 and the boss at 10, a weapon of Damage 10 and no
  // Healing brings the boss to 0, but the blow of 20 then brings the player to 0 and the level
  // fails.
  if (mPlayerHP <= 0) {
    LevelFailed();
    return;
  }
  if (mBossHP <= 0) {
    FinishLevel();
    return;
  }
  // A weapon must be ready, not just have uses left: a lone weapon with Cooldown 1 is still
  // resting after its first turn, so the fight is lost if the boss still stands. An empty list
  // fails too.
  const bool anyAvailable = std::any_of(Weapons.begin(), Weapons.end(), [](const engine::Ref<BattleWeaponButton>& w) {
    return w.Get() && w->IsAvailable();
  });
  if (!anyAvailable) LevelFailed();
}

// ---- GameLevelBossHealthbar --------------------------------------------------------------------

void GameLevelBossHealthbar::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelBossHealthbar::ResetLevel() {
  GameLevel::ResetLevel();
  if (engine::Slider* slider = BossHealthbar.Get()) slider->SetValue(slider->maxValue);
}

void GameLevelBossHealthbar::FakeUseWeapon(engine::Ref<engine::Node> weapon) { ShakeWeapon(weapon.Get()); }

void GameLevelBossHealthbar::CheckLevelFinished() {
  const engine::Slider* slider = BossHealthbar.Get();
  if (LevelActive && slider && slider->Value() == slider->minValue) FinishLevel();
}

// ---- GameLevelBossZoom -------------------------------------------------------------------------

void GameLevelBossZoom::OnStart() {
  GameLevel::OnStart();
  mZoom = FindMechanics<ZoomMechanics>();
  ResetLevel();
}

void GameLevelBossZoom::ResetLevel() {
  GameLevel::ResetLevel();
  mHealth = MAX_HEALTH;
  // mCooldowns is the only record of which buttons are locked, so they are unlocked before it is
  // cleared.
  for (const LockedButton& locked : mCooldowns)
    if (engine::Button* button = locked.button.Get()) button->SetInteractable(true);
  mCooldowns.clear();
  if (engine::Slider* slider = BossHealthbar.Get()) slider->SetValue(slider->maxValue);
  LevelActive = true;
}

void GameLevelBossZoom::UseWeapon(engine::Ref<engine::Button> weapon) {
  engine::Button* button = weapon.Get();
  if (button) ShakeWeapon(&button->GetNode());
  mHealth -= MAX_HEALTH * GetEngine().GetRandom().Range(0.15f, 0.2f);
  // At 22 health a hit of 18 would leave 4, so it is raised to 10. A level without ZoomMechanics
  // has no such floor, though OnUpdate still heals its boss.
  if (mZoom && !mZoom->IsDone() && mHealth < 10) mHealth = 10;
  if (button) {
    button->SetInteractable(false);
    mCooldowns.push_back({weapon, COOLDOWN_TIME});
  }
  CheckLevelFinished();
}

void GameLevelBossZoom::OnUpdate() {
  if (!LevelActive) return;
  const float dt = GetClock().DeltaTime();
  if (!(mZoom && mZoom->IsDone())) mHealth = std::min(MAX_HEALTH, mHealth + 10 * dt);
  if (engine::Slider* slider = BossHealthbar.Get()) slider->SetValue(slider->maxValue * mHealth / MAX_HEALTH);
  // Walking from the back lets an expired entry be erased without shifting those not yet visited.
  for (std::size_t i = mCooldowns.size(); i-- > 0;) {
    mCooldowns[i].timeleft -= dt;
    if (mCooldowns[i].timeleft > 0) continue;
    if (engine::Button* button = mCooldowns[i].button.Get()) button->SetInteractable(true);
    mCooldowns.erase(mCooldowns.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void GameLevelBossZoom::CheckLevelFinished() {
  if (mHealth > 0) return;
  mHealth = 0;
  FinishLevel();
}
