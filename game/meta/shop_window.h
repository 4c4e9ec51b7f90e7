#pragma once
// ShopWindow: the shop popup ("PopupShop"): three tip-money packs, the removal of advertisements,
// the starter offer, restoring purchases and tip money for a rewarded advertisement.
//
// The labels and prices come from the shop component (IAPManager); without one they stay as the
// template wrote them and the purchase buttons do nothing. While shown, multi-touch input is off
// and the window is the tip-money flight's shop (its icons are where a bought pack flies from).

#include "engine/core/node.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "foundation/events/bus_events.h"

class ShopWindow : public engine::Component {
 public:
  engine::Ref<engine::Node> RemoveAdsButton, OneTimeOfferButton;
  engine::Ref<engine::CanvasGroup> ShowAdButton;
  engine::Ref<engine::Text> TipsAdPriceCount, TipsCountText, NoAdsTimeText;
  engine::Ref<engine::Text> Tips100CountLabel, Tips200CountLabel, Tips400CountLabel;
  engine::Ref<engine::Text> Tips100PriceLabel, Tips200PriceLabel, Tips400PriceLabel, RemoveAdsPriceLabel,
      OneTimeOfferPriceLabel;
  engine::Ref<engine::Node> Tips10PriceIcon, Tips20PriceIcon, Tips40PriceIcon, AdsTipsIcon;

  void BuyRemoveAds();
  void BuyTips10();
  void BuyTips20();
  void BuyTips40();
  void RestorePurchases();
  void ShowRewardedAd();
  // Queues "PopupOffer" and closes the shop.
  void ShowOfferPopup();
  void DisableRemoveAdsButton();
  void SetCountText();
  void SetPricesText();
  void SetAdButtonEnabled(bool value);
  void OnUiEventMessage(const engine::UiMessage& message);
  void OnRewardedAdAvailable(const Ostrel::Framework::RewardedAdReadyEvent& e);
  bool IsRewardedButtonEnabled() const { return _isRewardedButtonEnabled; }

 protected:
  void OnEnable() override;
  void OnStart() override;
  void OnDisable() override;

 private:
  void Close();
  bool _disableRewardedButton = false;
  bool _isRewardedButtonEnabled = false;
  bool started_ = false;
};
