/*
 * Plays every store-side role in one object: the platform the service starts, the controller it
 * buys through and the Apple extensions. InitializeStore keeps the listener and the builder, and
 * AnswerInit then reports a failure or hands this same object back as controller and extension
 * provider. A purchase is only recorded; the test ends it with Deliver or Fail, which need a
 * listener from an earlier InitializeStore that is still alive.
 */
#pragma once
// A scripted store for the purchasing tests: its catalogue, its initialisation answers, its
// online-services answer and the platform flag are set by the test; the calls it got are recorded.
//
//   auto store = std::make_shared<ScriptedStore>();
//   store->Add("tk2_tips1", ProductType::Consumable);
//   service.Initialize();  store->AnswerInit();   // or autoAnswer = true

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "services/purchases/store_seams.h"

namespace purchasetest {

using namespace Ostrel::Purchasing;

class ScriptedStore : public IPurchasingPlatform,
                      public IStoreController,
                      public IExtensionProvider,
                      public IAppleExtensions,
                      public std::enable_shared_from_this<ScriptedStore> {
 public:
  // ---- the script ----
  std::optional<std::string> onlineError;
  // Compared with the count over the store's whole life, so a second service over the same store
  // does not start again from zero.
  int failInits = 0;  // the first N initialisations fail
  bool autoAnswer = true;
  bool apple = false;

  // The returned product is the one in the catalogue, so a test can change its receipt or
  // availability afterwards and the service sees it.
  std::shared_ptr<Product> Add(const std::string& id, ProductType type, const std::string& price = "$1.99", double value = 1.99,
                               const std::string& currency = "USD") {
    auto p = std::make_shared<Product>();
    p->definition = {id, id, type};
    p->availableToPurchase = true;
    // The value is kept as text and as a number; std::to_string writes six decimals, so 1.99
    // becomes "1.990000".
    p->metadata = {price, {std::to_string(value), value}, currency};
    products.push_back(p);
    return p;
  }

  // ---- what it got ----
  std::vector<std::string> calls;  // "online production", "init", "buy <id>"
  ConfigurationBuilder lastBuilder;
  std::function<void(const Product&)> deferredListener;
  int inits = 0;
  // Entry i belongs to initialisation i + 1, and the gaps between entries are the retry waits.
  std::vector<double> initTimes;  // real time of each initialisation

  void InitializeOnlineServices(const std::string& environment,
                                std::function<void(const std::optional<std::string>&)> done) override {
    calls.push_back("online " + environment);
    done(onlineError);
  }
  void InitializeStore(std::weak_ptr<IStoreListener> l, ConfigurationBuilder builder) override {
    calls.push_back("init");
    initTimes.push_back(engine::Engine::Current().GetClock().RealtimeSinceStartup());
    listener = std::move(l);
    lastBuilder = std::move(builder);
    ++inits;
    // Comes last, because AnswerInit needs the listener and the raised count: with failInits at 3,
    // the third call fails and the fourth succeeds.
    if (autoAnswer) AnswerInit();
  }
  bool IsApplePlatform() const override { return apple; }
  void AnswerInit() {
    auto l = listener.lock();
    // The listener is held weakly, so an answer for a destroyed service, or one before
    // InitializeStore, does nothing.
    if (!l) return;
    if (inits <= failInits) {
      l->OnInitializeFailed(InitializationFailureReason::PurchasingUnavailable, "store down");
    } else {
      // Works only while a shared_ptr owns the store. Both pointers below share that ownership and
      // point at one base each, so whoever keeps the controller keeps the whole store alive.
      auto self = shared_from_this();
      l->OnInitialized(std::shared_ptr<IStoreController>(self, static_cast<IStoreController*>(this)),
                       std::shared_ptr<IExtensionProvider>(self, static_cast<IExtensionProvider*>(this)));
    }
  }

  // ---- controller ----
  std::shared_ptr<Product> WithID(const std::string& id) const override {
    for (const auto& p : products)
      if (p->definition.id == id) return p;
    return nullptr;
  }
  std::vector<std::shared_ptr<Product>> All() const override { return products; }
  void InitiatePurchase(const std::shared_ptr<Product>& product) override { calls.push_back("buy " + product->definition.id); }

  // ---- extensions ----
  IAppleExtensions* Apple() override { return apple ? this : nullptr; }
  void RegisterPurchaseDeferredListener(std::function<void(const Product&)> l) override { deferredListener = std::move(l); }
  void RestoreTransactions(std::function<void(bool, const std::string&)> done) override {
    calls.push_back("restore transactions");
    done(false, "no network");
  }

  // ---- answers ----
  PurchaseProcessingResult Deliver(const std::string& id, const std::string& receipt = "", const std::string& transaction = "") {
    // The id has to be in the catalogue, as the product is used without a null check. An empty
    // receipt also clears hasReceipt.
    auto p = WithID(id);
    p->receipt = receipt;
    p->transactionID = transaction;
    p->hasReceipt = !receipt.empty();
    return listener.lock()->ProcessPurchase(p);
  }
  void Fail(const std::string& id, PurchaseFailureReason reason) { listener.lock()->OnPurchaseFailed(WithID(id), reason); }

  std::vector<std::shared_ptr<Product>> products;
  std::weak_ptr<IStoreListener> listener;
};

}  // namespace purchasetest
