#pragma once
// StartScreen: the main view of the main scene, the first screen of the game. It shows the
// character, the best level and the games to the character's next level, the daily bonus, the
// shop and the options, and starts levels in one of two layouts chosen once at start by
// "mapEnabled": the classic one (Play and the levels list) or the level map.
//
// At start it queues the starter offer when it is available; a new player (best level 1) goes
// straight into level 1, a returning one gets the daily bonus once the privacy policy is
// approved and the bonus is due.

#include <vector>

#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "game/meta/character_window.h"

class MapController;

class StartScreen : public CharacterWindow {
 public:
  // The start screen of the scene, or null.
  static inline StartScreen* Instance = nullptr;

  engine::Ref<engine::Text> GameLevelLabel, CharacterNextLevelLabel;
  engine::Ref<engine::Node> MapCamera;
  engine::Ref<::MapController> MapController;
  engine::Ref<engine::Node> ButtonDailyBonus;
  std::vector<engine::Ref<engine::Node>> mapModeObjects, classicModeObjects;
  bool refreshMap = false;

  void UpdateUI();
  void RefreshTexts() override;
  void ShowDailyPopup();
  void MapPlayButtonClick();
  void RefreshAfterPopups();
  engine::Task<> CheckAndShowDailyBonusPopup();
  static void SetActiveList(const std::vector<engine::Ref<engine::Node>>& objects, bool active);
  void OnUiEventMessage(const engine::UiMessage& message);

  static void ResetStatics() { Instance = nullptr; }

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnStart() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  bool MapOn() const;
};
