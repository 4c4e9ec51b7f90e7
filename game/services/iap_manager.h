#pragma once
// IAPManager: the game's shop component as the game shell calls it. The purchase services
// derive the real shop from it; without one in the scene, Instance() is null and the shop's
// buttons do nothing.
//
//   if (IAPManager* shop = IAPManager::Instance()) shop->BuyTipMoney10();
//   IAPManager::onTipsPurcachedSuccesfully.Add(this, &TipMoneyFlight::OnTipsGranted);

#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"

namespace Ostrel::Purchasing {
class Product;
struct ProductMetadata;
}  // namespace Ostrel::Purchasing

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

  // Each buys its product with an empty location.
  virtual void BuyRemoveAds() { BuyProduct(PRODUCT_REMOVE_ADS, ""); }
  virtual void BuyStarterOffer() { BuyProduct(PRODUCT_STARTER_OFFER, ""); }
  virtual void BuyTipMoney10() { BuyProduct(PRODUCT_TIPS_10, ""); }
  virtual void BuyTipMoney20() { BuyProduct(PRODUCT_TIPS_20, ""); }
  virtual void BuyTipMoney40() { BuyProduct(PRODUCT_TIPS_40, ""); }
  virtual void BuyProduct(const std::string& /*productId*/, const std::string& /*location*/) {}
  virtual void RestorePurchases() {}
  // The store knows the product.
  virtual bool CheckProductIsAvailable(const std::string& /*productId*/) const { return false; }
  // The formatted price ("USD 1.99"), empty when unknown.
  virtual std::string GetPrice(const std::string& /*productId*/) const { return {}; }
  // The store's product and its metadata (null when absent), its localized price text.
  virtual std::shared_ptr<Ostrel::Purchasing::Product> GetProduct(const std::string& /*productId*/) const { return nullptr; }
  virtual const Ostrel::Purchasing::ProductMetadata* GetProductMetadata(const std::string& /*productId*/) const {
    return nullptr;
  }
  virtual std::string GetLocalizedPrice(const std::string& /*itemId*/) const { return {}; }

  static void ResetStatics();

 protected:
  // The registered shop (none until one registers or Instance finds one).
  static IAPManager* Registered();
  static void Register(IAPManager* shop);
  void OnDestroy() override;
};
