#pragma once
// IAPManager: the game's shop component as the game shell calls it. The purchase services
// derive the real shop from it; without one in the scene, Instance() is null and the shop's
// buttons do nothing.
//
//   if (IAPManager* shop = IAPManager::Instance()) shop->BuyTipMoney10();
//   IAPManager::onTipsPurcachedSuccesfully.Add(this, &TipMoneyFlight::OnTipsGranted);

#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"

class IAPManager : public engine::Component {
 public:
  static constexpr const char* PRODUCT_STARTER_OFFER = "tk2_starter";
  static constexpr const char* PRODUCT_REMOVE_ADS = "tk2_disableads";
  static constexpr const char* PRODUCT_TIPS_10 = "tk2_tips1";
  static constexpr const char* PRODUCT_TIPS_20 = "tk2_tips2";
  static constexpr const char* PRODUCT_TIPS_40 = "tk2_tips3";

  // The single shop component of the scene, looked up on first use; null when there is none.
  static IAPManager* Instance();

  // Raised after tip money was granted (by a pack purchase with its amount, by the screens with 1
  // after a rewarded advertisement or a level-up reward).
  static inline engine::Event<int> onTipsPurcachedSuccesfully;
  // Raised after the remove-advertisements purchase succeeded.
  static inline engine::Event<> onAdsRemovePurcachedSuccesfully;

  virtual void BuyRemoveAds() {}
  virtual void BuyStarterOffer() {}
  virtual void BuyTipMoney10() {}
  virtual void BuyTipMoney20() {}
  virtual void BuyTipMoney40() {}
  virtual void RestorePurchases() {}
  virtual bool CheckProductIsAvailable(const std::string& /*productId*/) const { return false; }
  virtual std::string GetPrice(const std::string& /*productId*/) const { return {}; }

  static void ResetStatics();

 protected:
  void OnDestroy() override;
};
