#pragma once
// The tip windows: the tip popup ("PopupTip") with its locked next-tip item and carousel tips,
// the no-tips popup and the skip popup.
//
// The tip popup is rebuilt each time it is shown: it shows the balance, buys the first tip at once
// when none was bought on this level and the balance allows it, places the panels of the tips
// bought so far under Container, then a locked item for the next tip: its price (TipLocked), or
// tip money for a rewarded advertisement when the balance is below the price (TipLocked2).
// The price of the next tip is the element LevelTipsBought of the tip prices, clamped to the list.
//
// Rewarded buttons follow the dimming rule when "rewardedButtonsDisabled" is on: dimmed (alpha 0.5)
// until an advertisement is ready; a press on a dimmed button only asks for one to load.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "foundation/events/bus_events.h"

class TipLocked;
class TipCarousel;

enum class TipsDotStates { Selected = 0, Unselected = 1, Locked = 2 };

class TipWindow : public engine::Component {
 public:
  engine::Ref<engine::Text> _tipCoutText;
  engine::Ref<engine::Node> Container;
  engine::Ref<engine::Node> TipLocked;   // template: the next tip for its price
  engine::Ref<engine::Node> TipLocked2;  // template: tip money for a rewarded advertisement

  void OnTipsValueChanged(int value);
  void BuyTip();
  void BuyAdditionalTip();
  void CreateTipItem(int index);
  void CreateBuyItem();
  // Hides the popup that holds the window (animated).
  void Hide();
  void OnUiEventMessage(const engine::UiMessage& message);

  ::TipLocked* LockedItem() const { return _tipLockedInstance.Get(); }
  int TipsCount() const { return _tipsCount; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  std::optional<int> NextTipPrice() const;
  void ShowRewardedAd();

  bool _disableRewardedButton = false;
  std::optional<std::vector<int>> _tipsPrices;
  engine::Ref<::TipLocked> _tipLockedInstance;
  int _tipsCount = 0;
  bool _tipsIsCarousel = false;
  engine::Ref<TipCarousel> _tipCarousel;
  bool subscribed_ = false;
};

class TipLocked : public engine::Component {
 public:
  engine::Ref<engine::Text> _tipCount;
  engine::Ref<engine::Text> _oneMoreTipText;
  engine::Ref<engine::CanvasGroup> _adButton;  // absent on the price item

  bool IsRewardedButtonEnabled() const { return isRewardedButtonEnabled_; }
  void SetTipText(const std::string& tipCount);
  void SetAdButtonEnable(bool value);
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool _disableRewardedButton = false;
  bool isRewardedButtonEnabled_ = false;
};

class TipCarouselDot : public engine::Component {
 public:
  engine::Ref<engine::Node> selected;
  engine::Ref<engine::Node> locked;
  void SetState(TipsDotStates state);
};

// A tip panel of several slides: each bought tip opens one more slide.
class TipCarousel : public engine::Component {
 public:
  engine::Ref<engine::Text> titleText;
  std::vector<engine::Ref<engine::Node>> tipSlides;
  engine::Ref<engine::Node> buttonLeft, buttonRight;
  engine::Ref<TipCarouselDot> dotTemplate;
  engine::Ref<engine::Node> dotsParent;

  void Refresh(bool onStart);
  void ChangeSlide(int newIndex);
  void SetActiveSlide(int index);
  void SetDotsState(TipCarouselDot* dot, int index, bool onStart);
  void NextSlide();
  void PreviousSlide();
  int GetSlidesCount() const { return static_cast<int>(tipSlides.size()); }
  int CurrentSlide() const { return _currentSlideIndex; }

 protected:
  void OnStart() override;

 private:
  TipCarouselDot* DotOf(const engine::Node* slide) const;

  std::optional<std::vector<std::pair<engine::Ref<engine::Node>, engine::Ref<TipCarouselDot>>>> _slideToDotMap;
  engine::Ref<engine::Node> _selectedSlide;
  int _currentSlideIndex = 0;
};

// The popup for a player who lacks tip money: a rewarded advertisement grants tip money and
// starts the tip flow again once the popup has gone.
class NoTipsPopup : public engine::Component {
 public:
  engine::Ref<engine::CanvasGroup> _adTipsButton;
  engine::Ref<engine::Text> _tipsCount, _skipPrice, _tipsNote;

  void ShowRewardedAd();
  void SetAdButtonEnabled(bool value);
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<engine::Popup> _popup;
  bool _disableRewardedButton = false;
  bool _isRewardedButtonEnabled = false;
};

// The skip popup's texts and tip money for a rewarded advertisement (its button is never dimmed).
class SkipPopup : public engine::Component {
 public:
  engine::Ref<engine::Text> _tipsCount, _tipsAdCount, _tipsNote;
  engine::Ref<engine::CanvasGroup> _adTipsButton;

  void ShowRewardedAd();

 protected:
  void OnEnable() override;

 private:
  engine::Ref<engine::Popup> _popup;
};
