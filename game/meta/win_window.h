#pragma once
// WinWindow: the view shown after each won level (on "OnGameWin", inside that send, so the level
// label still reads the won level). It shows the level and its note, the character with its
// progress bar, rewarded-advertisement buttons (tip money, or extra character progress) and the
// purchase buttons, and asks the starter offer to show itself.
//
// In progress mode below the last character level the bar fills from the progress before this
// win to the progress after it, 2.1 s later; otherwise the top panel shows instead of the bar.

#include <string>

#include "engine/core/routine.h"
#include "game/meta/character_window.h"

class WinWindow : public CharacterWindow {
 public:
  // The localization key of the won level's note, handed over by the level screen before it
  // sends "OnGameWin"; empty once shown.
  static inline std::string CurrentLevelWinNote;

  engine::Ref<engine::Text> LevelLabel, NoteLabel, AdTipsCount, NewAdButtonText;
  engine::Ref<engine::CanvasGroup> AdTipButton, AdTipButtonAB, AddLevelUpProgressButton;
  engine::Ref<engine::Node> _oneTimeOfferButton, _noAdsButton;
  engine::Ref<engine::Node> _scaleContent, _topPanel;
  engine::Ref<engine::ProgressBar> LevelUpProgressor;
  engine::Ref<engine::Text> ProgressorText, ProgressorAdButtonText;

  // "adTips" (tip money) or "addLevelUpProgress" (extra character progress).
  void ShowRewardedAd(const std::string& value);
  void SetLevelUpProgress();
  void SetAdButtonEnabled(bool value);
  void OnUiEventMessage(const engine::UiMessage& message);
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);
  bool IsRewardedButtonEnabled() const { return _isRewardedButtonEnabled; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Routine ProgressRoutine(float value);
  void ApplyScale();

  bool _disableRewardedButton = false;
  bool _isRewardedButtonEnabled = false;
  engine::RoutineId progressRoutine_;
};
