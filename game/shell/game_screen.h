#pragma once
// GameScreen: the level screen. It loads one level at a time from its content bundles, places it,
// and runs the win, failure, skip and tip flows around it; it also carries the timed gameplay
// offer and the rewarded-advertisement buttons that grant tip money. Levels reach it through
// Instance().
//
// Every "OnBtnLevel" UI event loads the current level once, after the level view shows (the main
// scene's controller calls LoadCurrentLevel); controls that start a level only set Game.Level and
// send the event. Scene data binds RestartLevel, OnButtonSkipLevelPressed, SkipLevel and
// ShowRewardedAd ("lamps", "offer") to controls; the tip button sends the UI event "OnBtnTip".
//
// Outcome events (for the autoplay runner and the level tests; raised synchronously, in the call
// that caused them): WinAccepted at the first FinishLevel of a placement, LevelFailRan each time
// LevelFailed runs, WrongSignShown each time a wrong sign starts showing (LevelFailed's too).
// PlaceLevel is the one placement path: LoadLevel uses it, and so do the level tests.
//
// A level that cannot be placed (no bundle name, a missing or broken bundle, a template without a
// level component) logs why, hides the preloader and shows LoadFailedNotice; the skip control
// then moves on to the next level for free, and the way home works as usual. A level number
// beyond the level list is the end of the list: the final popup, as after the last level.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/content.h"
#include "engine/content/sprite.h"
#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/task.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "foundation/events/bus_events.h"

class GameLevel;
class TapListener;

class GameScreen : public engine::Component {
 public:
  GameScreen();
  ~GameScreen() override;

  // The screen, from its construction until it is destroyed.
  static GameScreen* Instance();

  // Scene data (each may be absent).
  engine::Ref<engine::Node> LevelContainer;  // default: the screen's own object
  engine::Ref<engine::Node> WrongSign, CorrectSign, Preloader;
  engine::Ref<engine::Node> LoadFailedNotice;  // shown while the current level could not be loaded
  engine::Ref<engine::Text> LevelLabel;
  engine::Ref<engine::Node> BottomPanel, BottomPanelNew, NewRestartButton;
  engine::Ref<engine::Node> SkipButton, SkipPrice;
  engine::Ref<engine::Text> SkipPriceText;
  engine::Ref<engine::Node> BuyTipIcon, TipPrice;
  engine::Ref<engine::Text> TipCurrentPrice;
  engine::Ref<engine::Button> AdTipButton;
  engine::Ref<engine::Node> AdTipButtonDisabled;
  engine::Ref<engine::Text> AdTipMoneyCount, AdTipMoneyCountDisabled;
  engine::Ref<engine::Text> OfferRewardText, OfferRewardTextNew;
  engine::Ref<engine::Node> OfferButton, OfferButtonNew;
  engine::Ref<engine::Text> OfferTimer, OfferTimerNew;
  engine::Ref<::TapListener> TapListener;

  // The placed level, or null.
  GameLevel* mGameLevel() const;
  // Tips bought for the running level (0 at every load; raised by the tip window).
  int LevelTipsBought = 0;
  bool LevelFinished() const { return mLevelFinished; }
  // The last load placed no level (LoadFailedNotice shows).
  bool LoadFailed() const { return loadFailed_; }
  bool OfferShown() const { return _offerShown; }
  float OfferTimeLeft() const { return _offerTimeLeft; }

  void LoadCurrentLevel();
  void LoadLevel();
  // Places a copy of a level template under the level container and makes it the running level
  // (stretched over the container, active, not finished, start time and analytics reported,
  // preloader hidden). Null when the copy cannot be built or holds no GameLevel (nothing stays).
  GameLevel* PlaceLevel(const engine::TemplateAsset& templ);
  void DisposeLevel();
  void UnloadLevelBundle();
  void RestartLevel();
  void FinishLevel();
  void DoFinishLevel();
  void LevelFailed();
  void ShowWrongSign(std::function<void()> callback);
  void ShowCorrectSign(std::function<void()> callback);
  void OnButtonSkipLevelPressed();
  void SkipLevel();
  void DoSkipLevel();
  void RefreshTipButton();
  void SetAdTipButtonEnable(bool value);
  void SetLevelUI();
  void EnableReporter(bool value);
  // The rewarded-advertisement buttons: "lamps" grants "adReward", "offer" the gameplay offer.
  void ShowRewardedAd(const std::string& location);
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);
  // The gameplay offer's switch: hides it (and restarts the hidden period) or shows it once a
  // rewarded advertisement is ready (with `restart`, for the shown period).
  engine::Routine GamePlayOfferSetEnable(bool show, bool restart);
  void OnUiEventMessage(const engine::UiMessage& message);

  engine::Event<> WinAccepted;
  engine::Event<> LevelFailRan;
  engine::Event<> WrongSignShown;

  static void ResetStatics();

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::Routine SignRoutine(engine::Ref<engine::Node> sign, std::function<void()> callback);
  engine::Task<> PostWinCheck();
  int SecondsSincePlacement() const;
  // The price shown for the next tip: element LevelTipsBought - 1 (clamped); none without a list.
  std::optional<int> ShownTipPrice() const;
  void OnTipMoneyChanged(int value, int oldValue);
  void HideTipWindow();
  void OnBtnTip();
  void Subscribe();
  void Unsubscribe();
  void StartOfferSwitch(bool show, bool restart);
  // Shows the offer button of the current layout while the offer is shown; every other offer
  // button is inactive, so a hidden offer takes no taps.
  void RefreshOfferButtons();
  void ShowFinalPopup();
  void SetLoadFailed(bool failed);
  // The skip of a level that could not be loaded: free, straight on to the next level.
  void SkipUnloadedLevel();

  engine::Ref<GameLevel> level_;
  bool mLevelFinished = false;
  bool loadFailed_ = false;
  double mLevelStartTime = 0;
  std::shared_ptr<engine::Bundle> mLevelBundle;
  std::vector<std::shared_ptr<engine::Bundle>> mDependencies;
  std::vector<std::shared_ptr<engine::SpriteAtlas>> mDependencieAtlases;
  bool _disableRewardedButton = false;
  bool _isRewardedButtonEnabled = false;
  float _offerTimeLeft = 0;
  bool _offerShown = false;
  bool _offerRoutine = false;  // a switch is running
  bool subscribed_ = false;
  bool tipListener_ = false;
};
