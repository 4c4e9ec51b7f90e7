/*
 * Runs the game's purchases against a store platform: it collects products, starts the store,
 * begins purchases and reports how they end. Initialize prepares the online services and then the
 * store, whose answers come back through a Listener; a failure schedules another attempt.
 * BuyProduct marks a purchase as new before handing it to the store, and ProcessPurchase uses that
 * mark to tell it from a redelivered one, which is dispatched but not tracked. The store
 * controller and extension provider are static and outlive a single service, while the product
 * prices, the mark and the cached payer flag belong to the instance.
 */
#include "services/purchases/in_app_purchasing_service.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"
#include "services/delayed_invoke.h"

namespace Ostrel::Framework {

using Purchasing::Product;

namespace {

// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files. A null pointer means that the store is not initialised, which is the test used
// throughout this code.
std::shared_ptr<Purchasing::IStoreController>& StoreController() {
  static std::shared_ptr<Purchasing::IStoreController> s_storeController;
  return s_storeController;
}
std::shared_ptr<Purchasing::IExtensionProvider>& StoreExtensionProvider() {
  static std::shared_ptr<Purchasing::IExtensionProvider> s_storeExtensionProvider;
  return s_storeExtensionProvider;
}

const std::string kPrefix = "[InAppPurchasingService] ";

// Replaces each "{0}" in the format and copies other characters as they are: "~{0}" with "1.99"
// gives "~1.99". The inserted value is not scanned again, and compare stops at the end of the
// text, so a short tail such as "{0" is simply copied.
std::string Apply(const std::string& format, const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    if (format.compare(i, 3, "{0}") == 0) {
      out += value;
      i += 3;
    } else {
      out += format[i++];
    }
  }
  return out;
}

// Writes two decimals only when the price has a fraction: 1.99 gives "1.99" and 5.0 gives "5",
// while 4.999 counts as a fraction and rounds to "5.00". to_chars ignores the locale, so the
// separator is a point on every machine.
std::string NumberText(double price) {
  char buffer[64];
  const bool fraction = price > std::trunc(price);
  auto result = fraction ? std::to_chars(buffer, buffer + sizeof buffer, price, std::chars_format::fixed, 2)
                         : std::to_chars(buffer, buffer + sizeof buffer, std::trunc(price), std::chars_format::fixed, 0);
  return std::string(buffer, result.ptr);
}

}  // namespace

// Forwards the store's calls while the service lives; a purchase delivered after it is gone is
// left pending, so the store delivers it again.
class InAppPurchasingService::Listener final : public Purchasing::IStoreListener {
 public:
  explicit Listener(InAppPurchasingService* owner) : owner(owner) {}
  void OnInitialized(std::shared_ptr<Purchasing::IStoreController> c, std::shared_ptr<Purchasing::IExtensionProvider> e) override {
    if (owner) owner->OnInitialized(std::move(c), std::move(e));
  }
  void OnInitializeFailed(Purchasing::InitializationFailureReason reason, const std::string& message) override {
    if (owner) owner->OnInitializeFailed(reason, message);
  }
  Purchasing::PurchaseProcessingResult ProcessPurchase(const std::shared_ptr<Product>& product) override {
    return owner ? owner->ProcessPurchase(product) : Purchasing::PurchaseProcessingResult::Pending;
  }
  void OnPurchaseFailed(const std::shared_ptr<Product>& p, const Purchasing::PurchaseFailureDescription& d) override {
    if (owner) owner->OnPurchaseFailed(p, d);
  }
  void OnPurchaseFailed(const std::shared_ptr<Product>& p, Purchasing::PurchaseFailureReason r) override {
    if (owner) owner->OnPurchaseFailed(p, r);
  }
  // Not owned. The service's destructor sets it to null, after which a listener still held by the
  // store ignores its calls. There is no lock, because everything runs on the main thread.
  InAppPurchasingService* owner;
};

// The ad service and the tracker are borrowed and may be null; they must outlive the service. The
// platform is used without a null check, so it has to be given.
InAppPurchasingService::InAppPurchasingService(IAdService* adService, Analytics::IPurchasingAnalyticsTracker* analyticsTracker,
                                               std::shared_ptr<Purchasing::IPurchasingPlatform> platform)
    : _analyticsTracker(analyticsTracker),
      _adService(adService),
      platform_(std::move(platform)),
      listener_(std::make_shared<Listener>(this)) {}

// The store may still share the listener, so it is detached rather than just released. The waiting
// retry captures this and has to be cancelled as well.
InAppPurchasingService::~InAppPurchasingService() {
  listener_->owner = nullptr;
  retry_.Cancel();
}

void InAppPurchasingService::ResetStatics() {
  StoreController().reset();
  StoreExtensionProvider().reset();
}

void InAppPurchasingService::AddProduct(const std::string& id, Purchasing::ProductType type, double priceUsd,
                                        const Purchasing::StoreIDs& storeIDs) {
  AddProduct(id, type, priceUsd, storeIDs, {});
}

void InAppPurchasingService::AddProduct(const std::string& id, Purchasing::ProductType type, double priceUsd,
                                        const Purchasing::StoreIDs& storeIDs,
                                        const std::vector<Purchasing::PayoutDefinition>& payouts) {
  // Products belong in the builder before Initialize: OnInitialized drops the builder, and
  // Initialize does nothing once a controller exists.
  if (!_configurationBuilder) _configurationBuilder.emplace();
  _configurationBuilder->AddProduct(id, type, storeIDs, payouts);
  // Adding a known id again replaces its price in place, so _pricesUsd holds one entry per id and
  // keeps its insertion order. Adding an id at 1.99 and then at 2.99 leaves a single entry of
  // 2.99.
  for (auto& [known, price] : _pricesUsd) {
    if (known == id) {
      price = priceUsd;
      return;
    }
  }
  _pricesUsd.emplace_back(id, priceUsd);
}

void InAppPurchasingService::Initialize() {
  // The flag covers the time between the request and the store's answer, when there is no
  // controller yet. OnInitializeFailed clears it so that another attempt can pass.
  if (StoreController() || _initializationStarted) return;
  _initializationStarted = true;
  if (_gamingServicesInitialized) {
    StartStore();
    return;
  }
  // The answer may come after the service is gone. The listener can outlive the service when
  // something else shares it, so both the lock and its owner are checked before any member is
  // touched.
  std::weak_ptr<Listener> alive = listener_;
  platform_->InitializeOnlineServices("production", [this, alive](const std::optional<std::string>& error) {
    auto listener = alive.lock();
    if (!listener || !listener->owner) return;
    if (error) {
      engine::LogError(std::string("[") + kTag + "] An error occurred during services initialization: " + *error);
    } else {
      _gamingServicesInitialized = true;
    }
    // The store is started even when the online services failed. _gamingServicesInitialized then
    // stays false, so a later attempt asks for those services again, whereas after a success it
    // goes straight to StartStore.
    StartStore();
  });
}

void InAppPurchasingService::StartStore() {
  // The builder survives a failed attempt, so a retry offers the same products. It is created here
  // only when no product was added, as the calls below need one.
  if (!_configurationBuilder) _configurationBuilder.emplace();
  // Kept beyond the builder's life because BuyProduct writes the account id into it.
  _googlePlayConfiguration = _configurationBuilder->GooglePlay();
  platform_->InitializeStore(listener_, *_configurationBuilder);
}

void InAppPurchasingService::OnInitialized(std::shared_ptr<Purchasing::IStoreController> controller,
                                           std::shared_ptr<Purchasing::IExtensionProvider> extensions) {
  engine::Log(kPrefix + "OnInitialized");
  StoreController() = std::move(controller);
  StoreExtensionProvider() = std::move(extensions);
  _appleExtensions = StoreExtensionProvider() ? StoreExtensionProvider()->Apple() : nullptr;
  if (_appleExtensions)
    _appleExtensions->RegisterPurchaseDeferredListener(
        [](const Product& product) { engine::Log(kPrefix + "Purchase deferred: " + product.definition.id); });
  _configurationBuilder.reset();
  // Off Apple platforms, owned non-consumables are dispatched as soon as the store is ready. This
  // must follow the storing of the controller, since GetProduct returns null without it.
  if (!platform_->IsApplePlatform()) RestoreNonConsumablePurchases();
}

void InAppPurchasingService::OnInitializeFailed(Purchasing::InitializationFailureReason reason, const std::string& message) {
  engine::Log(std::string("[") + kTag + "] OnInitializeFailed InitializationFailureReason: " + Purchasing::ReasonName(reason) +
              " - " + message);
  _initializationStarted = false;
  // One retry at a time: a failure of an attempt started by hand replaces the waiting one.
  retry_.Cancel();
  // The old source has been cancelled, so the new wait needs a fresh one. If an attempt fails at 0
  // s and one started by hand fails at 1.5 s, the retry due at 3 s is dropped and the next runs at
  // 4.5 s. A retry that fires while another attempt is running returns at once in Initialize.
  retry_ = engine::CancelSource();
  Services::DelayedInvokeTask(kInitializeRetryMilliseconds, retry_.Token(), [this] { Initialize(); }).Detach();
}

bool InAppPurchasingService::CheckInitialized() {
  // Starting the store does not wait for its answer, so the first call usually returns false and
  // the caller has to try again later.
  if (!StoreController() && !_initializationStarted) Initialize();
  return StoreController() != nullptr;
}

// Goes through the registered ids and dispatches a success for each non-consumable with a receipt.
// It bypasses ProcessPurchase, so nothing is tracked and the payer flag is unchanged, but success
// handlers can see the same product repeatedly and must tolerate that.
void InAppPurchasingService::RestoreNonConsumablePurchases() {
  for (const auto& [id, price] : _pricesUsd) {
    std::shared_ptr<Product> product = GetProduct(id);
    if (product && product->hasReceipt && product->definition.type == Purchasing::ProductType::NonConsumable)
      DispatchSuccess(product);
  }
}

std::shared_ptr<Product> InAppPurchasingService::GetProduct(const std::string& productId) const {
  const auto& controller = StoreController();
  return controller ? controller->WithID(productId) : nullptr;
}

const Purchasing::ProductMetadata* InAppPurchasingService::GetProductMetadata(const std::string& productId) const {
  std::shared_ptr<Product> product = GetProduct(productId);
  if (!product) return nullptr;
  const Purchasing::ProductMetadata& metadata = product->metadata;
  // A product with neither a price text nor a currency code is treated as having no metadata,
  // which lets GetFormattedPrice fall back to the US-dollar price.
  if (metadata.localizedPriceString.empty() && metadata.isoCurrencyCode.empty()) return nullptr;
  // The controller keeps the product alive for the run.
  return &product->metadata;
}

std::string InAppPurchasingService::GetLocalizedPrice(const std::string& productId) const {
  const Purchasing::ProductMetadata* metadata = GetProductMetadata(productId);
  return metadata ? metadata->localizedPriceString : "NaN";
}

std::string InAppPurchasingService::GetFormattedPrice(const std::string& productId) const {
  return GetFormattedPrice(productId, "{0}", "{0}");
}

std::string InAppPurchasingService::GetFormattedPrice(const std::string& productId, const std::string& priceFormat,
                                                      const std::string& currencyFormat) const {
  if (const Purchasing::ProductMetadata* metadata = GetProductMetadata(productId)) {
    const std::string& text = metadata->localizedPriceString;
    // The side of the currency is taken from the store's own text: a leading digit puts the number
    // first. "$1.99" with code USD becomes "USD 1.99", and "1,99 €" with code EUR becomes "1.99
    // EUR".
    const bool currencyBefore = text.empty() || !(text[0] >= '0' && text[0] <= '9');
    return GetFormattedPrice(currencyBefore, priceFormat, metadata->localizedPrice.value, currencyFormat,
                             metadata->isoCurrencyCode);
  }
  // Without store metadata the price given to AddProduct is shown, for example "USD 1.99". An id
  // that was never added gives an empty string.
  if (std::optional<double> usd = PriceUsd(productId)) return GetFormattedPrice(true, priceFormat, *usd, currencyFormat, "USD");
  return {};
}

std::string InAppPurchasingService::GetFormattedPrice(bool currencyBefore, const std::string& priceFormat, double price,
                                                      const std::string& currencyFormat, const std::string& currency) {
  std::string number = NumberText(price);
  std::string unit = currency;
  // An empty format leaves the text unchanged, just as "{0}" does.
  if (!priceFormat.empty()) number = Apply(priceFormat, number);
  if (!currencyFormat.empty()) unit = Apply(currencyFormat, unit);
  return currencyBefore ? unit + " " + number : number + " " + unit;
}

std::optional<double> InAppPurchasingService::PriceUsd(const std::string& productId) const {
  for (const auto& [id, price] : _pricesUsd)
    if (id == productId) return price;
  return std::nullopt;
}

// Refusals before the store is called are logged and tracked but dispatch no event, so the caller
// must act on the false result. True means only that the purchase was handed over; its outcome
// arrives later through the listener.
bool InAppPurchasingService::BuyProduct(const std::string& productId, const std::string& location) {
  if (!CheckInitialized()) {
    engine::Log(kPrefix + "BuyProductID FAIL. Not initialized.");
    TrackFailed(productId, location, "Not initialized");
    return false;
  }
  std::shared_ptr<Product> product = GetProduct(productId);
  if (!product || !product->availableToPurchase) {
    engine::Log(kPrefix + "BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase");
    TrackFailed(productId, location, "Not purchasing product");
    return false;
  }
  if (_googlePlayConfiguration && GooglePlayProfileIdGetter) {
    const std::string profileId = GooglePlayProfileIdGetter();
    if (!profileId.empty()) {
      _googlePlayConfiguration->obfuscatedAccountId = profileId;
      _googlePlayConfiguration->obfuscatedProfileId = profileId;
    }
  }
  if (_adService) _adService->Interstitial().SetResetTimerOnAppUnpaused(true);
  // The location and the mark are set before InitiatePurchase, because the store could answer
  // within that call. ProcessPurchase would otherwise take the purchase for a redelivered one, and
  // HandleFailure would report an earlier location.
  _purchaseLocation = location;
  _newPurchase = true;
  engine::Log(kPrefix + "Purchasing product asychronously: '" + product->definition.id + "'");
  StoreController()->InitiatePurchase(product);
  return true;
}

Purchasing::PurchaseProcessingResult InAppPurchasingService::ProcessPurchase(const std::shared_ptr<Product>& product) {
  const std::string id = product ? product->definition.id : std::string();
  // A product that was never added with a price is tracked at 0.
  const double priceUsd = PriceUsd(id).value_or(0);
  // Only a purchase begun by BuyProduct is tracked and sets the payer flag. Other deliveries take
  // the else branch and are just dispatched.
  if (_newPurchase) {
    std::string receipt, signature, token;
    std::chrono::system_clock::time_point date{};
    const std::string receiptText = product ? product->receipt : std::string();
    std::string payload;
    bool havePayload = false;
    // The receipt is JSON within JSON: the outer object's "Payload" is a text that holds an
    // object, whose "json" is again a text with the purchase itself. A receipt that cannot be
    // parsed, an empty one included, is logged and leaves these fields empty; the purchase still
    // goes through.
    try {
      const nlohmann::json outer = nlohmann::json::parse(receiptText);
      if (outer.is_object() && outer.contains("Payload") && outer["Payload"].is_string()) {
        payload = outer["Payload"].get<std::string>();
        havePayload = true;
      }
    } catch (const std::exception& e) {
      engine::LogError(kPrefix + "ProcessPurchase - Failed to parse receipt json: " + e.what());
      engine::LogError("product.receipt = " + receiptText);
    }
    if (havePayload) {
      try {
        const nlohmann::json inner = nlohmann::json::parse(payload);
        if (inner.contains("json") && inner["json"].is_string()) receipt = inner["json"].get<std::string>();
        if (inner.contains("signature") && inner["signature"].is_string()) signature = inner["signature"].get<std::string>();
      } catch (const std::exception& e) {
        engine::LogError(kPrefix + "ProcessPurchase - Failed to parse receipt payload json: " + e.what());
        engine::LogError("receiptPayload = " + payload);
      }
    }
    // The token and the date of this transaction, as the purchase the receipt holds states them.
    if (!receipt.empty()) {
      // With exceptions turned off, bad JSON gives a discarded value, which is_object rejects. A
      // non-empty receipt also implies a product, since without one there was no text to parse, so
      // reading product->transactionID below is valid.
      const nlohmann::json purchase = nlohmann::json::parse(receipt, nullptr, false);
      if (purchase.is_object() && purchase.value("orderId", std::string()) == product->transactionID) {
        token = purchase.value("purchaseToken", std::string());
        // The time is in milliseconds, so 1500 means 1.5 s after the clock's epoch. If it is
        // missing or not an integer, the date stays at the epoch.
        if (purchase.contains("purchaseTime") && purchase["purchaseTime"].is_number_integer())
          date = std::chrono::system_clock::time_point(std::chrono::milliseconds(purchase["purchaseTime"].get<std::int64_t>()));
      }
    }
    if (_analyticsTracker) {
      Analytics::PurchaseAnalyticsProperties properties;
      properties.SetProduct(product);
      properties.SetPriceUsd(priceUsd);
      properties.SetReceipt(receipt);
      properties.SetReceiptSignature(signature);
      properties.SetPurchaseToken(token);
      properties.SetPurchaseDate(date);
      // Must be read before SetHasPaid(true) below, or no purchase would ever count as the first.
      properties.SetIsFirstPayment(!HasPaid());
      _analyticsTracker->TrackPurchase(properties);
    }
    SetHasPaid(true);
    if (_analyticsTracker) _analyticsTracker->AddPurchasesCount(1);
    engine::Log(kPrefix + "ProcessPurchase: PASS. Product: '" + id + "'");
    DispatchSuccess(product);
  } else {
    // The text says "old purchase (not recorded)": this delivery was not started by BuyProduct.
    engine::Log(kPrefix + "СТАРАЯ ПОКУПКА (НЕ ЗАПИСЫВАЕМ)");
    engine::Log(kPrefix + "ProcessPurchase: PASS. Product: '" + id + "'");
    DispatchSuccess(product);
  }
  _newPurchase = false;
  // Reached by both branches and only after the success has been dispatched, so handlers have run
  // before the store is told that the purchase is complete.
  return Purchasing::PurchaseProcessingResult::Complete;
}

void InAppPurchasingService::OnPurchaseFailed(const std::shared_ptr<Product>& product,
                                              const Purchasing::PurchaseFailureDescription& description) {
  HandleFailure(product, description.reason);
}

void InAppPurchasingService::OnPurchaseFailed(const std::shared_ptr<Product>& product, Purchasing::PurchaseFailureReason reason) {
  HandleFailure(product, reason);
}

// Both listener overloads end here, so a failure is handled alike in either form; of a
// description, only the reason is used. The location is the one from the last BuyProduct that
// reached the store.
void InAppPurchasingService::HandleFailure(const std::shared_ptr<Product>& product, Purchasing::PurchaseFailureReason reason) {
  const std::string name = Purchasing::ReasonName(reason);
  DispatchFailure(product);
  _newPurchase = false;
  TrackFailed(product ? product->definition.id : std::string(), _purchaseLocation, name);
  engine::Log(kPrefix + "OnPurchaseFailed: FAIL. Product: '" + (product ? product->definition.storeSpecificId : std::string()) +
              "', PurchaseFailureReason: " + name);
}

void InAppPurchasingService::TrackFailed(const std::string& productId, const std::string& location, const std::string& reason) {
  if (!_analyticsTracker) return;
  Analytics::PurchaseFailedAnalyticsProperties properties;
  properties.SetProductID(productId);
  properties.SetLocation(location);
  properties.SetReason(reason);
  _analyticsTracker->TrackPurchaseFailed(properties);
}

// The subclass hook runs before the bus event. Without a product the hook is skipped but the event
// still goes out, so its handlers must accept a null product.
void InAppPurchasingService::DispatchSuccess(const std::shared_ptr<Product>& product) {
  if (product) OnPurchaseSucceeded(*product);
  EventDispatcher::Dispatch(PurchaseSucceededEvent(product));
}

void InAppPurchasingService::DispatchFailure(const std::shared_ptr<Product>& product) {
  // Passing the product itself selects the protected hook, not the listener overloads that lead to
  // HandleFailure, so this does not loop.
  if (product) OnPurchaseFailed(*product);
  EventDispatcher::Dispatch(PurchaseFailedEvent{});
}

void InAppPurchasingService::RestorePurchases() {
  if (!CheckInitialized()) {
    engine::Log(kPrefix + "RestorePurchases FAIL. Not initialized.");
    return;
  }
  if (!platform_->IsApplePlatform()) {
    RestoreNonConsumablePurchases();
    return;
  }
  engine::Log(kPrefix + "RestorePurchases started ...");
  if (!_appleExtensions) return;
  // The callback captures nothing of the service and only logs, so it may run after the service is
  // gone. It dispatches no purchase.
  _appleExtensions->RestoreTransactions([](bool success, const std::string& error) {
    engine::Log(std::string("[") + kTag + "] RestorePurchases continuing: " + (success ? "True" : "False"));
    if (!success && !error.empty()) engine::LogError(kPrefix + error);
  });
}

// Reads the flag once and caches it. The first key present decides, even when it says no:
// PREFS_HAS_PAID at 0 with "payer" at 1 gives false. PREFS_HAS_PAID counts only when it is exactly
// 1, the other two for any value but 0.
bool InAppPurchasingService::HasPaid() {
  if (!_hasPaid) {
    bool paid = false;
    if (engine::PreferenceStore* prefs = GamePrefsOrNull()) {
      if (prefs->HasKey(PREFS_HAS_PAID)) {
        paid = prefs->GetInt(PREFS_HAS_PAID, 0) == 1;
      } else if (prefs->HasKey("payer")) {
        paid = prefs->GetInt("payer", 0) != 0;
      } else if (prefs->HasKey("HasPaid")) {
        paid = prefs->GetInt("HasPaid", 0) != 0;
      }
    }
    _hasPaid = paid;
  }
  return *_hasPaid;
}

void InAppPurchasingService::SetHasPaid(bool paid) {
  // An unchanged value is not written, so a flag read from "payer" or "HasPaid" stays under that
  // key. With nothing cached yet, the value is always written if there are preferences.
  if (_hasPaid && *_hasPaid == paid) return;
  _hasPaid = paid;
  if (engine::PreferenceStore* prefs = GamePrefsOrNull()) prefs->SetInt(PREFS_HAS_PAID, paid ? 1 : 0);
}

}  // namespace Ostrel::Framework

namespace Ostrel::Purchasing {

namespace {
// Serves both directions, ReasonName and ParseReason. A new reason needs a row here, or it is
// reported as "Unknown" and its name cannot be parsed.
constexpr std::pair<PurchaseFailureReason, const char*> kReasons[] = {
    {PurchaseFailureReason::PurchasingUnavailable, "PurchasingUnavailable"},
    {PurchaseFailureReason::ExistingPurchasePending, "ExistingPurchasePending"},
    {PurchaseFailureReason::ProductUnavailable, "ProductUnavailable"},
    {PurchaseFailureReason::SignatureInvalid, "SignatureInvalid"},
    {PurchaseFailureReason::UserCancelled, "UserCancelled"},
    {PurchaseFailureReason::PaymentDeclined, "PaymentDeclined"},
    {PurchaseFailureReason::DuplicateTransaction, "DuplicateTransaction"},
    {PurchaseFailureReason::Unknown, "Unknown"},
};
}  // namespace

std::string ReasonName(PurchaseFailureReason reason) {
  for (const auto& [r, name] : kReasons)
    if (r == reason) return name;
  return "Unknown";
}

// The match is exact, case included: "UserCancelled" is found and "usercancelled" gives nullopt,
// which differs from the valid reason Unknown.
std::optional<PurchaseFailureReason> ParseReason(const std::string& name) {
  for (const auto& [r, text] : kReasons)
    if (name == text) return r;
  return std::nullopt;
}

std::string ReasonName(InitializationFailureReason reason) {
  switch (reason) {
    case InitializationFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case InitializationFailureReason::NoProductsAvailable: return "NoProductsAvailable";
    case InitializationFailureReason::AppNotKnown: return "AppNotKnown";
  }
  // Reached only by a value outside the cases above. With no default label, compilers can warn
  // when a new enumerator lacks a case.
  return "PurchasingUnavailable";
}

}  // namespace Ostrel::Purchasing

// The controller and provider outlast each service, so their reset is registered here; outside the
// namespaces the name must be fully qualified.
GAME_REGISTER_STATICS_RESET(Ostrel::Framework::InAppPurchasingService::ResetStatics);
