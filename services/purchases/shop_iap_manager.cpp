/*
 * Takes the shop from start-up to granting what was bought. A start routine waits for the
 * analytics tracker, picks a purchasing platform, builds the service over it and registers the
 * product table. Buying only starts a purchase: the grant is made when the success event comes in
 * on the bus, where the product id decides what is given. Until the start routine has run there is
 * no service, so the queries check for it and fall back to a default. Success, failure and refusal
 * each hide the fader, which also runs out by itself.
 */
#include "services/purchases/shop_iap_manager.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/core/world.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/prefs.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"
#include "services/purchases/local_store.h"

using Ostrel::Framework::PurchaseFader;
using Ostrel::Framework::ShopIAPManager;

ENGINE_REGISTER_TYPE(PurchaseFader, engine::Component) {
  type.Field("panel", &PurchaseFader::panel).Field("autoHideSeconds", &PurchaseFader::autoHideSeconds);
}
ENGINE_REGISTER_TYPE(ShopIAPManager, IAPManager) {
  type.Field("_popupBlocker", &ShopIAPManager::_popupBlocker)
      .Field("PurchaseLocation", &ShopIAPManager::PurchaseLocation);
}

namespace Ostrel::Framework {

using Purchasing::ProductType;

namespace {

// Held in a function-local static, which is built at first use, so a factory can be set before any
// shop exists.
ShopIAPManager::PlatformFactory& Factory() {
  static ShopIAPManager::PlatformFactory factory;
  return factory;
}

// InitializeShop registers these rows and looks up each price in USD_PRICES by id. A new product
// needs a row in both tables, or it is registered at price 0, and a branch in OnPurchaseSucceeded,
// or its purchase is treated as unrecognized.
const std::pair<const char*, ProductType> kProducts[] = {
    {IAPManager::PRODUCT_REMOVE_ADS, ProductType::NonConsumable}, {IAPManager::PRODUCT_TIPS_10, ProductType::Consumable},
    {IAPManager::PRODUCT_TIPS_20, ProductType::Consumable},       {IAPManager::PRODUCT_TIPS_40, ProductType::Consumable},
    {IAPManager::PRODUCT_STARTER_OFFER, ProductType::Consumable},
};

}  // namespace

// ---- the fader ----------------------------------------------------------------------------------

void PurchaseFader::Show() {
  // Starts the countdown afresh, so a Show while the panel is already up gives the full time
  // again.
  left_ = autoHideSeconds;
  if (engine::Node* node = panel.Get()) node->SetActive(true);
}

void PurchaseFader::Hide() {
  left_ = 0;
  if (engine::Node* node = panel.Get()) node->SetActive(false);
}

// Read from the panel itself instead of a separate flag. Without a panel the fader counts as
// hidden and OnUpdate leaves the countdown alone.
bool PurchaseFader::Visible() const {
  const engine::Node* node = panel.Get();
  return node && node->ActiveSelf();
}

void PurchaseFader::OnUpdate() {
  if (!Visible()) return;
  // Unscaled time keeps the countdown going while the game's time scale is zero. With 8 seconds
  // and frames of 0.1 second the panel goes after about 80 frames.
  left_ -= GetClock().UnscaledDeltaTime();
  if (left_ <= 0) Hide();
}

// ---- the shop -----------------------------------------------------------------------------------

void ShopIAPManager::SetPlatformFactory(PlatformFactory factory) { Factory() = std::move(factory); }
// Assigning null empties the std::function, so StartSequence takes the local store again.
void ShopIAPManager::ResetStatics() { Factory() = nullptr; }

const std::vector<std::pair<std::string, double>>& ShopIAPManager::USD_PRICES() {
  static const std::vector<std::pair<std::string, double>> prices = {
      {PRODUCT_REMOVE_ADS, 4.99}, {PRODUCT_TIPS_10, 1.99}, {PRODUCT_TIPS_20, 2.99},
      {PRODUCT_TIPS_40, 4.99},    {PRODUCT_STARTER_OFFER, 1.99},
  };
  return prices;
}

void ShopIAPManager::OnStart() {
  // A second shop leaves before it registers, listens or starts its routine; listening_ stays
  // false, so its OnDestroy has no listeners to remove.
  if (IAPManager* other = Registered(); other && other != this) {
    second_ = true;
    GetWorld().Destroy(GetNode());
    return;
  }
  Register(this);
  // The shop may sit below other nodes, so the climb finds the topmost one and the whole tree is
  // kept, not just this node.
  engine::Node* root = &GetNode();
  while (root->Parent()) root = root->Parent();
  GetWorld().KeepAcrossScenes(*root);
  StartRoutine(StartSequence());
}

engine::Routine ShopIAPManager::StartSequence() {
  // The game's tracker is the service's sink; the start-up makes it.
  while (!AnalyticsTracker::Exists()) co_await engine::NextFrame{};
  // The factory is looked at once, after the wait. Setting another one later does not change the
  // platform of a shop that has already started.
  if (Factory()) {
    platform_ = Factory()();
  } else {
    const engine::ApplicationInfo& app = GetEngine().Module<engine::Platform>().App();
    auto store = std::make_shared<Purchasing::LocalStore>(
        Purchasing::LocalStoreCatalogue::LoadFrom(app.PersistentDataPath(), app.PackagedRoot()), app.PersistentDataPath());
    // The store gets the address of a member of this shop, so the presenter lives only as long as
    // the shop does.
    store->SetPresenter(&presenter_);
    platform_ = store;
  }
  // The cast gives null when the tracker does not implement the purchasing interface; the service
  // is then built with a null sink.
  auto* sink = dynamic_cast<Analytics::IPurchasingAnalyticsTracker*>(&AnalyticsTracker::Instance());
  _iapService = std::make_unique<InAppPurchasingService>(nullptr, sink, platform_);
  InitializeShop();
}

// Runs once, at the end of StartSequence, because it needs _iapService. The listeners go in first
// and Initialize comes last, so a purchase reported during the store's start finds the shop
// listening and the products already added.
void ShopIAPManager::InitializeShop() {
  EventDispatcher::AddListener<PurchaseSucceededEvent>(this, &ShopIAPManager::OnPurchaseSucceeded);
  EventDispatcher::AddListener<PurchaseFailedEvent>(this, &ShopIAPManager::OnPurchaseFailed);
  listening_ = true;
  for (const auto& [id, type] : kProducts) {
    double price = 0;
    for (const auto& [known, usd] : USD_PRICES())
      if (known == id) price = usd;
    _iapService->AddProduct(id, type, price, {{"GooglePlay", id}, {"AppleAppStore", id}});
  }
  // Passed as a function, so the profile id is read when the service asks for it, not at start-up.
  // No id becomes an empty string.
  _iapService->GooglePlayProfileIdGetter = [] { return Server::StoreProfileId().value_or(std::string()); };
  _iapService->Initialize();
}

void ShopIAPManager::OnDestroy() {
  // The shop can be destroyed while StartSequence still waits; the flag then skips listeners that
  // were never added. Otherwise they go first, so no bus event reaches a shop whose service is
  // gone.
  if (listening_) {
    EventDispatcher::RemoveListener<PurchaseSucceededEvent>(this, &ShopIAPManager::OnPurchaseSucceeded);
    EventDispatcher::RemoveListener<PurchaseFailedEvent>(this, &ShopIAPManager::OnPurchaseFailed);
    listening_ = false;
  }
  // The service was built on the platform, so it is released before the shop gives up its own hold
  // on the platform.
  _iapService.reset();
  platform_.reset();
  IAPManager::OnDestroy();
}

void ShopIAPManager::BuyProduct(const std::string& productId, const std::string& location) {
  if (IAdService* ads = AdController::AdService()) ads->Interstitial().SetResetTimerOnAppUnpaused(true);
  // Shown first, so that an answer given inside the call still hides it; a refusal brings no bus
  // event, so the fader goes again at once.
  ShowFader();
  // Before the service exists this is false without a call, so an early purchase is handled like a
  // refusal. True only means the purchase was started.
  const bool accepted = _iapService && _iapService->BuyProduct(productId, location);
  if (!accepted) HideFader();
}

void ShopIAPManager::RestorePurchases() {
  if (_iapService) _iapService->RestorePurchases();
}

bool ShopIAPManager::CheckProductIsAvailable(const std::string& productId) const {
  return _iapService && _iapService->GetProduct(productId) != nullptr;
}

// Gives an empty string before the service exists, while GetLocalizedPrice gives "NaN"; code that
// shows prices has to expect both.
std::string ShopIAPManager::GetPrice(const std::string& itemId) const {
  return _iapService ? _iapService->GetFormattedPrice(itemId) : std::string();
}

std::shared_ptr<Purchasing::Product> ShopIAPManager::GetProduct(const std::string& productId) const {
  return _iapService ? _iapService->GetProduct(productId) : nullptr;
}

const Purchasing::ProductMetadata* ShopIAPManager::GetProductMetadata(const std::string& productId) const {
  return _iapService ? _iapService->GetProductMetadata(productId) : nullptr;
}

std::string ShopIAPManager::GetLocalizedPrice(const std::string& itemId) const {
  return _iapService ? _iapService->GetLocalizedPrice(itemId) : std::string("NaN");
}

// Grants by product id. Every branch, the unrecognized one included, goes on to HideFader at the
// end.
void ShopIAPManager::OnPurchaseSucceeded(const PurchaseSucceededEvent& e) {
  const std::string id = e.product ? e.product->definition.id : std::string();
  if (id == PRODUCT_REMOVE_ADS) {
    engine::Log("ProcessPurchase: PASS. Product: '" + id + "'");
    RemoveAds();
    onAdsRemovePurcachedSuccesfully.Invoke();
  } else if (id == PRODUCT_TIPS_10 || id == PRODUCT_TIPS_20 || id == PRODUCT_TIPS_40) {
    engine::Log("Bought " + id);
    // The position in the configured tip counts: PRODUCT_TIPS_10 takes entry 0, PRODUCT_TIPS_20
    // entry 1 and PRODUCT_TIPS_40 entry 2.
    AddShopPack(id == PRODUCT_TIPS_10 ? 0 : id == PRODUCT_TIPS_20 ? 1 : 2, id);
  } else if (id == PRODUCT_STARTER_OFFER) {
    AddTipMoney(AppConfig::Instance().GetOneTimeOfferReward());
    AdController::DisableAds();
    // Read once, so the preference and the server attribute carry the same purchase time.
    const auto now = static_cast<std::int32_t>(GetClock().UtcUnixSeconds());
    engine::PreferenceStore& prefs = GamePrefs();
    prefs.SetInt(Prefs::STARTER_OFFER_BUYED, 1);
    prefs.SetString(Prefs::STARTER_OFFER_BUY_DATE, std::to_string(now));
    bool written = false;
    // The local grant is already made here. A missing attribute service or an exception from it
    // only leads to the log line below and does not undo the purchase.
    try {
      if (IUserAttributes* attributes = QuarnApi::UserAttr()) {
        attributes->SetValue("starterPackTS", now);
        written = true;
      }
    } catch (const std::exception&) {
    }
    if (!written) engine::Log("[IAPMAnager] Server Not Connected");
    GetEngine().Module<engine::Ui>().Send("OneTimeOfferBuyed");
  } else {
    AnalyticsTracker::Instance().TrackIapFail(id, PurchaseLocation, Game::Level(), 0, "Unrecognized product");
    engine::Log("ProcessPurchase: FAIL. Unrecognized product: '" + id + "'");
  }
  HideFader();
}

void ShopIAPManager::OnPurchaseFailed(const PurchaseFailedEvent& /*e*/) { HideFader(); }

void ShopIAPManager::RemoveAds() {
  engine::PreferenceStore& prefs = GamePrefs();
  // The preferences are written before the interface is told, so a receiver of the message that
  // reads them finds the new state. They are set even when there is no ad service.
  prefs.SetInt(Prefs::HAS_PAID, 1);
  prefs.SetInt(Prefs::NO_ADVERTISEMENTS, 1);
  GetEngine().Module<engine::Ui>().Send("NoAdBuyed");
  if (AdController::AdService()) AdController::DisableAds();
  engine::Log("Запись покупки на сервер");
}

void ShopIAPManager::AddShopPack(std::size_t index, const std::string& productId) {
  const std::optional<std::vector<int>> counts = AppConfig::Instance().GetShopTipCounts();
  // The index counts from 0. With two configured counts, index 2 fails because 2 <= 2, the log
  // names number 3, and neither the balance nor HAS_PAID changes.
  if (!counts || counts->size() <= index) {
    engine::LogError("[IAPManager] the configuration value \"shop\" has no number " + std::to_string(index + 1) + " for " +
                     productId + "; nothing granted");
    return;
  }
  AddTipMoney((*counts)[index]);
}

void ShopIAPManager::AddTipMoney(int amount) {
  GamePrefs().SetInt(Prefs::HAS_PAID, 1);
  // The balance changes before the event goes out, so a handler sees the new total: 50 with an
  // amount of 20 is already 70, and the handler receives 20.
  Game::TipMoney = Game::TipMoney.Value() + amount;
  onTipsPurcachedSuccesfully.Invoke(amount);
}

void ShopIAPManager::ShowFader() {
  if (PurchaseFader* fader = _popupBlocker.Get()) fader->Show();
}

void ShopIAPManager::HideFader() {
  if (PurchaseFader* fader = _popupBlocker.Get()) fader->Hide();
}

}  // namespace Ostrel::Framework

GAME_REGISTER_STATICS_RESET(Ostrel::Framework::ShopIAPManager::ResetStatics);
