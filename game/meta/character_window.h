#pragma once
// The character's windows: the base window that shows the character for a character level, the
// level-up reward popup, the list of every character level and the window after the last level.
// (The win window, also a CharacterWindow, lives in win_window.h.)
//
// A character is a copy of the template "Character<level>" of the game's character database,
// placed under CharacterContainer (and, while the map is on, under MapCharacterContainer). The
// model is rebuilt only when the shown level changes.

#include <vector>

#include "engine/core/node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "foundation/events/bus_events.h"

class CharacterWindow : public engine::Component {
 public:
  engine::Ref<engine::Node> CharacterContainer;
  engine::Ref<engine::Text> CharacterLevelLabel;
  engine::Ref<engine::Text> CharacterLevelNameLabel;
  engine::Ref<engine::Node> MapCharacterContainer;
  engine::Ref<engine::Text> MapCharacterLevelNameLabel;
  int mCurrentCharacterLevel = 0;

  // The character of the best level's character level (0 taken as 1).
  void RefreshCharacter();
  void RefreshCharacter(int characterLevel);
  virtual void RefreshTexts();
  // Opens "PopupOffer" at once.
  void ShowOfferPopup();
  void NoAdsButtonClick();
};

// Shows the purchase buttons by the win window's rules: the starter offer while it is available,
// the remove-advertisements button while advertisements run and "gameoverDisableAds" is on.
void ShowPurchaseButtons(const engine::Ref<engine::Node>& offerButton, const engine::Ref<engine::Node>& noAdsButton);

// The level-up popup: the "levelupReward" tip money, doubled once for a rewarded advertisement.
class CharacterLevelUpWindow : public CharacterWindow {
 public:
  engine::Ref<engine::Text> _tipAddCount;
  engine::Ref<engine::Node> _oneTimeOfferButton;
  engine::Ref<engine::Node> _noAdsButton;
  engine::Ref<engine::Node> _takeButton;
  engine::Ref<engine::Node> _buttonsAB;
  engine::Ref<engine::CanvasGroup> _doubleRewardButton;
  int _levelUpReward = 0;

  void ShowRewardedAd();
  void ContinueBtnClick();
  void SetAdButtonEnabled(bool value);
  void OnUiEventMessage(const engine::UiMessage& message);
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);
  bool IsRewardedButtonEnabled() const { return _isRewardedButtonEnabled; }

 protected:
  void OnStart() override;
  void OnDisable() override;

 private:
  bool _disableRewardedButton = false;
  bool _isRewardedButtonEnabled = false;
};

// One row of the character list: its own level, passed (2), current (1) or locked (0).
class CharactersListItem : public engine::Component {
 public:
  int CharacterLevel = 1;
  engine::Ref<engine::ProgressBar> StateProgressor;
  engine::Ref<engine::Text> CharacterLevelLabel, CharacterLevelNameLabel, GameLevelLabel, CharacterNextLevelLabel;
  engine::Ref<engine::Node> CharacterLockedText;

  void Init(int currentCharacterLevel);
};

class CharactersListWindow : public engine::Component {
 public:
  std::vector<engine::Ref<CharactersListItem>> Items;

 protected:
  void OnStart() override;
};

// The popup after the last level: "OnGameExitAndStart" starts the game again from level 1.
class GameFinalWindow : public engine::Component {
 public:
  void ShowRateAppDialog();
  void OnUiEventMessage(const engine::UiMessage& message);

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Routine RestartRoutine();
  bool subscribed_ = false;
};
