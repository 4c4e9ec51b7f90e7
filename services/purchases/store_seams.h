#pragma once
// What the purchasing service calls on the platform's purchasing layer, and nothing more: the
// online-services start, the catalogue builder with its store configuration, the store's
// initialisation with a listener, the purchase start, the listener's answers and the other phone
// platform's extension. The desktop game runs it over LocalStore (local_store.h); tests over a
// scripted double.
//
//   ConfigurationBuilder builder;
//   builder.AddProduct("tk2_tips1", ProductType::Consumable, {{"GooglePlay", "tk2_tips1"}});
//   platform->InitializeStore(listener, std::move(builder));   // answered on the main thread
//
// Main thread only: every answer comes on the main thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/purchases/product.h"

namespace Ostrel::Purchasing {

// Store name -> the product's id in that store ("GooglePlay", "AppleAppStore").
using StoreIDs = std::map<std::string, std::string>;

struct PayoutDefinition {
  std::string type;
  std::string subtype;
  double quantity = 0;
  std::string data;
};

enum class PurchaseFailureReason {
  PurchasingUnavailable,
  ExistingPurchasePending,
  ProductUnavailable,
  SignatureInvalid,
  UserCancelled,
  PaymentDeclined,
  DuplicateTransaction,
  Unknown,
};
std::string ReasonName(PurchaseFailureReason reason);
std::optional<PurchaseFailureReason> ParseReason(const std::string& name);

struct PurchaseFailureDescription {
  std::string productId;
  PurchaseFailureReason reason = PurchaseFailureReason::Unknown;
  std::string message;
};

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
std::string ReasonName(InitializationFailureReason reason);

// What the listener answers for a delivered purchase.
enum class PurchaseProcessingResult { Complete, Pending };

// The Google Play part of the catalogue: the obfuscated ids sent with each purchase.
struct GooglePlayConfiguration {
  std::string obfuscatedAccountId;
  std::string obfuscatedProfileId;
};

class ConfigurationBuilder {
 public:
  struct Entry {
    std::string id;
    ProductType type = ProductType::Consumable;
    StoreIDs storeIds;
    std::vector<PayoutDefinition> payouts;
  };
  void AddProduct(std::string id, ProductType type, StoreIDs storeIds, std::vector<PayoutDefinition> payouts = {}) {
    products_.push_back({std::move(id), type, std::move(storeIds), std::move(payouts)});
  }
  const std::vector<Entry>& Products() const { return products_; }
  // Shared with the store: an id set here after the initialisation goes with later purchases.
  const std::shared_ptr<GooglePlayConfiguration>& GooglePlay() const { return googlePlay_; }

 private:
  std::vector<Entry> products_;
  std::shared_ptr<GooglePlayConfiguration> googlePlay_ = std::make_shared<GooglePlayConfiguration>();
};

// The initialised store: its catalogue and the purchase start.
class IStoreController {
 public:
  virtual ~IStoreController() = default;
  // The product of that id, or null.
  virtual std::shared_ptr<Product> WithID(const std::string& id) const = 0;
  virtual std::vector<std::shared_ptr<Product>> All() const = 0;
  // The answer comes later through the listener (ProcessPurchase or OnPurchaseFailed), or not at
  // all for a purchase left pending.
  virtual void InitiatePurchase(const std::shared_ptr<Product>& product) = 0;
};

// The other phone platform's extension: deferred purchases and the restore of transactions.
class IAppleExtensions {
 public:
  virtual ~IAppleExtensions() = default;
  virtual void RegisterPurchaseDeferredListener(std::function<void(const Product&)> listener) = 0;
  // Answered with success and, on failure, an error message.
  virtual void RestoreTransactions(std::function<void(bool success, const std::string& error)> done) = 0;
};

class IExtensionProvider {
 public:
  virtual ~IExtensionProvider() = default;
  virtual IAppleExtensions* Apple() = 0;
};

class IStoreListener {
 public:
  virtual ~IStoreListener() = default;
  virtual void OnInitialized(std::shared_ptr<IStoreController> controller, std::shared_ptr<IExtensionProvider> extensions) = 0;
  virtual void OnInitializeFailed(InitializationFailureReason reason, const std::string& message) = 0;
  virtual PurchaseProcessingResult ProcessPurchase(const std::shared_ptr<Product>& product) = 0;
  virtual void OnPurchaseFailed(const std::shared_ptr<Product>& product, const PurchaseFailureDescription& description) = 0;
  virtual void OnPurchaseFailed(const std::shared_ptr<Product>& product, PurchaseFailureReason reason) = 0;
};

class IPurchasingPlatform {
 public:
  virtual ~IPurchasingPlatform() = default;
  // The online-services layer; answered with none or an error text.
  virtual void InitializeOnlineServices(const std::string& environment,
                                        std::function<void(const std::optional<std::string>& error)> done) = 0;
  // The listener is held weakly: a listener gone before the answer hears nothing.
  virtual void InitializeStore(std::weak_ptr<IStoreListener> listener, ConfigurationBuilder builder) = 0;
  // iPhone or macOS.
  virtual bool IsApplePlatform() const = 0;
};

}  // namespace Ostrel::Purchasing
