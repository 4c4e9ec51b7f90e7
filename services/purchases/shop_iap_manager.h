#pragma once
// The game's shop: the IAPManager the services template holds. It owns the run's purchasing
// service, registers the five products, buys them and grants what each gives when the store
// reports the purchase on the event bus: tip money, the removal of advertisements, the starter
// offer with its period without advertisements. A blocking fader covers the game while a purchase
// is in progress.
//
//   if (IAPManager* shop = IAPManager::Instance()) shop->BuyTipMoney10();
//
// The store is the local store over the data folder unless a platform factory is set (tests).
// One shop per run: a second one destroys its object. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "foundation/events/bus_events.h"
#include "game/services/iap_manager.h"
#include "services/purchases/in_app_purchasing_service.h"
#include "services/purchases/local_store_presenter.h"

namespace Ostrel::Framework {

// Blocks the game while the store works; hides itself after `autoHideSeconds` of real time, so a
// purchase that never answers (one left pending) does not block the game.
class PurchaseFader : public engine::Component {
 public:
  engine::Ref<engine::Node> panel;
  float autoHideSeconds = 8;

  void Show();
  void Hide();
  bool Visible() const;

 protected:
  void OnUpdate() override;

 private:
  double left_ = 0;
};

class ShopIAPManager : public IAPManager {
 public:
  using PlatformFactory = std::function<std::shared_ptr<Purchasing::IPurchasingPlatform>()>;
  // Replaces the local store (tests); an empty factory goes back to it.
  static void SetPlatformFactory(PlatformFactory factory);
  static void ResetStatics();

  // Product id -> US-dollar price, in the order the products are registered.
  static const std::vector<std::pair<std::string, double>>& USD_PRICES();

  engine::Ref<PurchaseFader> _popupBlocker;
  std::string PurchaseLocation;

  void BuyProduct(const std::string& productId, const std::string& location) override;
  void RestorePurchases() override;
  bool CheckProductIsAvailable(const std::string& productId) const override;
  std::string GetPrice(const std::string& itemId) const override;
  std::shared_ptr<Purchasing::Product> GetProduct(const std::string& productId) const override;
  const Purchasing::ProductMetadata* GetProductMetadata(const std::string& productId) const override;
  std::string GetLocalizedPrice(const std::string& itemId) const override;

  InAppPurchasingService* Service() const { return _iapService.get(); }

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  engine::Routine StartSequence();
  void InitializeShop();
  void OnPurchaseSucceeded(const PurchaseSucceededEvent& e);
  void OnPurchaseFailed(const PurchaseFailedEvent& e);
  void RemoveAds();
  void AddTipMoney(int amount);
  void AddShopPack(std::size_t index, const std::string& productId);
  void ShowFader();
  void HideFader();

  std::unique_ptr<InAppPurchasingService> _iapService;
  std::shared_ptr<Purchasing::IPurchasingPlatform> platform_;
  Purchasing::UiStorePresenter presenter_;
  bool listening_ = false;
  bool second_ = false;
};

}  // namespace Ostrel::Framework
