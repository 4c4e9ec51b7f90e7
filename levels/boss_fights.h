#pragma once
// Boss fights: three levels dressed as a fight against a boss with weapon buttons.
//
//   GameLevelBossBattle     a real turn-based fight: every weapon use is answered by the boss's
//                           blow HitDelay seconds later; weapons have limited uses and rest for
//                           their cooldown turns
//   GameLevelBossHealthbar  the weapons only shake; the boss's health bar is a slider the player
//                           can drag, and the level is won when it stands at its lowest value
//   GameLevelBossZoom       the boss heals 10 per second and never drops below 10 until the
//                           player pinch-zooms (the level's ZoomMechanics completes)
//
// All three keep ResetOnLevelFailed set; only the battle can fail. The weapon shake of all three
// is a 0.5 s rotation shake about the screen axis (5 degrees, 10 vibrations, randomness 90,
// fading out); a shake still running on the same weapon is completed first, so rapid presses
// never leave a weapon tilted.

#include <vector>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/zoom_mechanics.h"

class GameLevelBossBattle;

// Shakes a weapon (see the header comment); does nothing without one.
void ShakeWeapon(engine::Node* weapon);

// A weapon of the battle, a plain component beside its Button (bind the button to Use).
class BattleWeaponButton : public engine::Component {
 public:
  engine::Ref<GameLevelBossBattle> LevelController;
  int Amount = 0;    // uses per fight
  int Cooldown = 0;  // turns the weapon rests after a use
  int Damage = 0;    // dealt to the boss
  int Healing = 0;   // added to the player
  engine::Ref<engine::Node> ActiveState;    // shown while available (optional)
  engine::Ref<engine::Node> InactiveState;  // shown otherwise (optional)
  engine::Ref<engine::Text> CooldownText;   // the turns left to rest (optional)

  int AmountLeft() const { return mAmountLeft; }
  int CooldownLeft() const { return mCooldownLeft; }
  bool IsAvailable() const { return mAmountLeft > 0 && mCooldownLeft <= 0; }

  // Ignored while the level's input is closed or the weapon is not available. Otherwise one use
  // less, the rest starts (Cooldown + 1: the boss's answer takes one turn off at once), the
  // level's ChangeHP(Damage, Healing), and the shake.
  void Use();
  // A full stock, no rest.
  void Reset();
  // One turn of rest less, then Refresh.
  void CooldownStep();
  // Available: ActiveState shown, InactiveState hidden, no text. Otherwise the reverse, and the
  // text shows the turns left to rest when there are any.
  void Refresh();

 private:
  int mAmountLeft = 0;
  int mCooldownLeft = 0;
};

class GameLevelBossBattle : public GameLevel {
 public:
  engine::Ref<engine::ProgressBar> PlayerHPProgressor;  // optional
  engine::Ref<engine::ProgressBar> BossHPProgressor;    // optional
  std::vector<engine::Ref<BattleWeaponButton>> Weapons;
  int PlayerStartHP = 100;
  int BossStartHP = 200;
  int BossHitDamage = 20;
  float HitDelay = 1.5f;  // scaled seconds of the boss's turn

  int mPlayerHP = 0;
  int mBossHP = 0;

  // Player += player_delta_hp, boss -= boss_damage, the bars animate; while input is open a
  // battle step (the boss's turn) starts.
  void ChangeHP(int boss_damage, int player_delta_hp);
  void RefreshUI(bool instantly);
  // The boss's blow (no caller in code; for the template).
  void BossHit();
  // Decides at the end of the boss's turn: the player alive and the boss down wins; the player
  // down, or no weapon left to use, fails. Hit points have no upper cap.
  void CheckLevelFinished() override;
  void ResetLevel() override;

 protected:
  void OnStart() override;
  // Input closed, HitDelay, the boss's blow, every weapon rests one turn, input open, the check.
  engine::Routine BattleStep();

 private:
  // The boss's turn waiting for its blow: a reset (the restart control) ends it, so the blow of
  // the old fight never lands in the new one.
  engine::RoutineId mBossTurn{};
  bool mBossTurnWaiting = false;
};

class GameLevelBossHealthbar : public GameLevel {
 public:
  engine::Ref<engine::Slider> BossHealthbar;

  // Bound to the weapon buttons with the weapon: the shake, nothing else.
  void FakeUseWeapon(engine::Ref<engine::Node> weapon);
  void PlayHitAnimation() {}
  // Bound to the slider's change: a value at the slider's lowest wins. There is no failure.
  void CheckLevelFinished() override;
  void ResetLevel() override;

 protected:
  void OnStart() override;
};

class GameLevelBossZoom : public GameLevel {
 public:
  static constexpr float MAX_HEALTH = 100;
  static constexpr float COOLDOWN_TIME = 1;

  struct LockedButton {
    engine::Ref<engine::Button> button;
    float timeleft = 0;
  };

  engine::Ref<engine::Slider> BossHealthbar;

  float mHealth = MAX_HEALTH;
  engine::Ref<ZoomMechanics> mZoom;  // the first ZoomMechanics of Mechanics, found at start
  std::vector<LockedButton> mCooldowns;

  // Bound to each weapon button with that button (ungated): the shake, 15 to 20 damage (held at
  // 10 until the zoom is done), the button locked for COOLDOWN_TIME of open input, the check.
  void UseWeapon(engine::Ref<engine::Button> weapon);
  // Health at 0 or below wins. There is no failure.
  void CheckLevelFinished() override;
  // Full health, the slider full, input open; buttons still locked are given back.
  void ResetLevel() override;

 protected:
  void OnStart() override;
  // While input is open: regeneration until the zoom is done, the slider, the locks.
  void OnUpdate() override;
};
