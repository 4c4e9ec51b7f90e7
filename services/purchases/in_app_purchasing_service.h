#pragma once
// InAppPurchasingService: the store client. Products are added with their US-dollar prices, the
// store is initialised (again 3 s after each failure), purchases are started and completed, owned
// non-consumables are delivered again at every initialisation, prices are formatted and the payer
// flag is kept. Outcomes go out on the event bus (PurchaseSucceededEvent, PurchaseFailedEvent)
// and to the analytics sink.
//
//   InAppPurchasingService iap(nullptr, tracker, platform);
//   iap.AddProduct("tk2_tips1", ProductType::Consumable, 1.99, {{"GooglePlay", "tk2_tips1"}});
//   iap.Initialize();
//   if (!iap.BuyProduct("tk2_tips1", "shop")) ...;   // refused at once: no bus event follows
//
// The initialised store is shared by the run (static); ResetStatics forgets it (tests). Main
// thread only; the store's answers and the retries resume on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/wait.h"
#include "game/services/ad_service.h"
#include "services/purchases/purchase_analytics.h"
#include "services/purchases/store_seams.h"

namespace Ostrel::Framework {

class InAppPurchasingService {
 public:
  static constexpr const char* PREFS_HAS_PAID = "Analytics.HasPaid";
  static constexpr const char* kTag = "InAppPurchasingService";
  static constexpr int kInitializeRetryMilliseconds = 3000;

  InAppPurchasingService(IAdService* adService, Analytics::IPurchasingAnalyticsTracker* analyticsTracker,
                         std::shared_ptr<Purchasing::IPurchasingPlatform> platform);
  virtual ~InAppPurchasingService();
  InAppPurchasingService(const InAppPurchasingService&) = delete;
  InAppPurchasingService& operator=(const InAppPurchasingService&) = delete;

  // Gives the account id passed to Google Play with each purchase (empty: none).
  std::function<std::string()> GooglePlayProfileIdGetter;

  void AddProduct(const std::string& id, Purchasing::ProductType type, double priceUsd, const Purchasing::StoreIDs& storeIDs);
  void AddProduct(const std::string& id, Purchasing::ProductType type, double priceUsd, const Purchasing::StoreIDs& storeIDs,
                  const std::vector<Purchasing::PayoutDefinition>& payouts);
  void Initialize();
  // Starts an initialisation when none runs; whether the store is initialised.
  bool CheckInitialized();

  std::shared_ptr<Purchasing::Product> GetProduct(const std::string& productId) const;
  const Purchasing::ProductMetadata* GetProductMetadata(const std::string& productId) const;
  // The store's localized price text, "NaN" without the product or its metadata.
  std::string GetLocalizedPrice(const std::string& productId) const;
  std::string GetFormattedPrice(const std::string& productId) const;
  std::string GetFormattedPrice(const std::string& productId, const std::string& priceFormat, const std::string& currencyFormat) const;
  static std::string GetFormattedPrice(bool currencyBefore, const std::string& priceFormat, double price,
                                       const std::string& currencyFormat, const std::string& currency);

  void RestorePurchases();
  bool HasPaid();
  void SetHasPaid(bool paid);

  bool InitializationStarted() const { return _initializationStarted; }
  // Forgets the run's initialised store (tests).
  static void ResetStatics();

  // The store's listener calls, in their slot order, then the purchase start and the hooks.
  virtual void OnPurchaseFailed(const std::shared_ptr<Purchasing::Product>& product,
                                const Purchasing::PurchaseFailureDescription& description);
  virtual void OnInitializeFailed(Purchasing::InitializationFailureReason reason, const std::string& message);
  virtual Purchasing::PurchaseProcessingResult ProcessPurchase(const std::shared_ptr<Purchasing::Product>& product);
  virtual void OnPurchaseFailed(const std::shared_ptr<Purchasing::Product>& product, Purchasing::PurchaseFailureReason reason);
  virtual void OnInitialized(std::shared_ptr<Purchasing::IStoreController> controller,
                             std::shared_ptr<Purchasing::IExtensionProvider> extensions);
  // True when the purchase was handed to the store.
  virtual bool BuyProduct(const std::string& productId, const std::string& location);

 protected:
  virtual void OnPurchaseSucceeded(const Purchasing::Product& /*product*/) {}
  virtual void OnPurchaseFailed(const Purchasing::Product& /*product*/) {}

 private:
  class Listener;
  void StartStore();
  void RestoreNonConsumablePurchases();
  void DispatchSuccess(const std::shared_ptr<Purchasing::Product>& product);
  void DispatchFailure(const std::shared_ptr<Purchasing::Product>& product);
  void HandleFailure(const std::shared_ptr<Purchasing::Product>& product, Purchasing::PurchaseFailureReason reason);
  void TrackFailed(const std::string& productId, const std::string& location, const std::string& reason);
  std::optional<double> PriceUsd(const std::string& productId) const;

  Purchasing::IAppleExtensions* _appleExtensions = nullptr;
  bool _initializationStarted = false;
  bool _gamingServicesInitialized = false;
  std::optional<Purchasing::ConfigurationBuilder> _configurationBuilder;
  std::shared_ptr<Purchasing::GooglePlayConfiguration> _googlePlayConfiguration;
  std::vector<std::pair<std::string, double>> _pricesUsd;  // in insertion order
  std::string _purchaseLocation;
  bool _newPurchase = false;
  Analytics::IPurchasingAnalyticsTracker* _analyticsTracker = nullptr;
  IAdService* _adService = nullptr;
  std::optional<bool> _hasPaid;

  std::shared_ptr<Purchasing::IPurchasingPlatform> platform_;
  std::shared_ptr<Listener> listener_;
  engine::CancelSource retry_;
};

}  // namespace Ostrel::Framework
