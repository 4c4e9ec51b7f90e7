/*
 * Brings up the starter offer when its countdown is over and its conditions hold. One controller
 * registers itself as Instance, counts down and raises the static flag _offerAvailable;
 * ShowOfferPopup needs that flag and a fresh CheckOfferIsAvailable, queues the popup, lowers the
 * flag and counts again. The popup fills its labels when it is enabled. A press on its buy button
 * only starts the purchase, and the popup hides when the UI message "OneTimeOfferBuyed" arrives.
 */
#include "game/meta/one_time_offer.h"

#include <string>

#include "engine/content/content_check.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "game/meta/prefs.h"
#include "game/services/ad_controller.h"
#include "game/services/iap_manager.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"
#include "game/text/locale_manager.h"
#include "game/text/time_helper.h"

using Ostrel::Utils::LocaleManager;

ENGINE_REGISTER_TYPE(OneTimeOfferController, engine::Component) {}
ENGINE_REGISTER_TYPE(OneTimeOfferPopup, engine::Component) {
  type.Field("_popup", &OneTimeOfferPopup::_popup)
      .Field("_tipsCountText", &OneTimeOfferPopup::_tipsCountText)
      .Field("_noAdsTimeText", &OneTimeOfferPopup::_noAdsTimeText)
      .Field("_buyButtonText", &OneTimeOfferPopup::_buyButtonText)
      .Method("OnBuyOfferButtonClick", &OneTimeOfferPopup::OnBuyOfferButtonClick);
}
GAME_REGISTER_STATICS_RESET(OneTimeOfferController::ResetStatics);

namespace {
const char* Bool(bool b) { return b ? "True" : "False"; }
void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
}  // namespace

// ---- OneTimeOfferController ---------------------------------------------------------------------

bool OneTimeOfferController::CheckOfferIsAvailable() {
  AppConfig& config = AppConfig::Instance();
  // The store can be null; the offer then counts as not bought.
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  const bool bought = prefs && prefs->GetInt(Prefs::STARTER_OFFER_BUYED, 0) != 0;
  const bool adDisabled = AdController::AdDisabled();
  // Without a shop component the starter product is not for sale.
  IAPManager* shop = IAPManager::Instance();
  const bool productAvailable = shop && shop->CheckProductIsAvailable(IAPManager::PRODUCT_STARTER_OFFER);
  const bool enabled = config.GetOneTimeOfferEnabled();
  // Strictly above: with a first level of 5, a best level of 5 fails and 6 passes.
  const bool levelChecked = config.GetOneTimeOfferFirstLevel() < Game::MaxLevel;
  const bool available = !bought && !adDisabled && productAvailable && enabled && levelChecked;
  engine::Log(std::string("offerBuyed: ") + Bool(bought) + ", adDisable: " + Bool(adDisabled) +
              ", productAvailable: " + Bool(productAvailable) + ", offerEnabled: " + Bool(enabled) +
              ", levelChecked: " + Bool(levelChecked) + ", offerAvailable: " + Bool(available));
  return available;
}

void OneTimeOfferController::OnCreate() {
  if (Instance && Instance != this) {
    GetWorld().Destroy(GetNode());
    return;
  }
  Instance = this;
}

void OneTimeOfferController::OnStart() {
  // A duplicate that OnCreate has sent to destruction must not reset the shared flag or start a
  // second countdown.
  if (Instance != this) return;
  _offerAvailable = false;
  if (AppConfig::Instance().GetOneTimeOfferEnabled()) StartOfferTimeout();
}

void OneTimeOfferController::OnDestroy() {
  // A duplicate going away leaves the registered controller in place.
  if (Instance == this) Instance = nullptr;
}

void OneTimeOfferController::StartOfferTimeout() {
  // Only one countdown may run: an older one with 10 seconds left would raise the flag 10 seconds
  // after a showing.
  StopRoutine(timer_);
  timer_ = StartRoutine(OfferTimerRoutine(AppConfig::Instance().GetOneTimeOfferTimeout()));
}

engine::Routine OneTimeOfferController::OfferTimerRoutine(int timeout) {
  // Counts in steps of one second; a timeout of 0 or less skips the loop and raises the flag
  // without waiting.
  for (int left = timeout; left > 0; --left) co_await engine::WaitSeconds{1};
  _offerAvailable = true;
}

void OneTimeOfferController::ShowOfferPopup() {
  // When only the conditions fail, the flag stays up, so a later call can show the offer without a
  // new countdown.
  if (!_offerAvailable || !CheckOfferIsAvailable()) return;
  GetEngine().Module<engine::Ui>().QueuePopup("PopupOffer");
  _offerAvailable = false;
  StartOfferTimeout();
}

void OneTimeOfferController::ResetStatics() {
  Instance = nullptr;
  _offerAvailable = false;
}

// ---- OneTimeOfferPopup --------------------------------------------------------------------------

void OneTimeOfferPopup::OnEnable() {
  AppConfig& config = AppConfig::Instance();
  // A popup already set in the field is kept; otherwise the one that holds this component is
  // looked up.
  if (!_popup) _popup = engine::Popup::HolderOf(*this);
  SetText(_tipsCountText, LocaleManager::FormatString("STARTER_PACK_OPTION_1", {config.GetOneTimeOfferReward()}));
  SetText(_noAdsTimeText,
          LocaleManager::FormatString("STARTER_PACK_OPTION_2",
                                      {TimeHelper::GetTextTimeFormat(config.GetOneTimeOfferNoAdsDuration(), true)}));
  IAPManager* shop = IAPManager::Instance();
  SetText(_buyButtonText, shop ? shop->GetPrice(IAPManager::PRODUCT_STARTER_OFFER) : std::string());
}

void OneTimeOfferPopup::OnDisable() {
  if (subscribed_) GetEngine().Module<engine::Ui>().Unsubscribe(this, &OneTimeOfferPopup::OnUiEventMessage);
  subscribed_ = false;
}

void OneTimeOfferPopup::OnBuyOfferButtonClick() {
  // Subscribed before the purchase starts, so that a result sent during BuyStarterOffer is heard
  // too. OnDisable uses subscribed_ to undo this only after a press.
  GetEngine().Module<engine::Ui>().Subscribe(this, &OneTimeOfferPopup::OnUiEventMessage);
  subscribed_ = true;
  if (IAPManager* shop = IAPManager::Instance()) shop->BuyStarterOffer();
}

void OneTimeOfferPopup::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name != "OneTimeOfferBuyed") return;
  if (engine::Popup* popup = _popup.Get()) popup->Hide();
}
