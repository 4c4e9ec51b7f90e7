#pragma once
// The starter offer: its availability rule, its re-show countdown and its popup ("PopupOffer").
//
// The offer is available while it was not bought, advertisements run, the shop knows the starter
// product, "starterEnabled" is on and the best level is above "starterFirstLevel". After a win
// the popup is queued only when the countdown of "starterTimeout" seconds (from the start and
// from each showing) has run out.

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"

class OneTimeOfferController : public engine::Component {
 public:
  static inline OneTimeOfferController* Instance = nullptr;
  static inline bool _offerAvailable = false;

  static bool CheckOfferIsAvailable();
  void ShowOfferPopup();
  void StartOfferTimeout();
  engine::Routine OfferTimerRoutine(int timeout);

  static void ResetStatics();

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::RoutineId timer_;
};

class OneTimeOfferPopup : public engine::Component {
 public:
  engine::Ref<engine::Popup> _popup;
  engine::Ref<engine::Text> _tipsCountText, _noAdsTimeText, _buyButtonText;

  void OnBuyOfferButtonClick();
  void OnUiEventMessage(const engine::UiMessage& message);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool subscribed_ = false;
};
