/*
 * Runs the shop window: fills its labels from the configuration and the store, hides what cannot
 * be bought and passes button presses on to IAPManager or AdController. OnStart does the set-up
 * and adds the listeners, OnDisable removes them, and OnEnable repeats OnStart for later showings.
 * Purchases are only started here; their success comes back through a UI message or an IAPManager
 * callback, which hides the buttons no longer needed.
 */
#include "game/meta/shop_window.h"

#include <string>
#include <vector>

#include "engine/content/content_check.h"
#include "engine/core/type_registry.h"
#include "engine/input/input.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/add_tip_money_anim.h"
#include "game/meta/one_time_offer.h"
#include "game/meta/prefs.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/locale_manager.h"
#include "game/text/text_format.h"
#include "game/text/time_helper.h"

using Ostrel::Framework::EventDispatcher;
using Ostrel::Framework::RewardedAdReadyEvent;
using Ostrel::Utils::LocaleManager;

ENGINE_REGISTER_TYPE(ShopWindow, engine::Component) {
  type.Field("RemoveAdsButton", &ShopWindow::RemoveAdsButton)
      .Field("OneTimeOfferButton", &ShopWindow::OneTimeOfferButton)
      .Field("ShowAdButton", &ShopWindow::ShowAdButton)
      .Field("TipsAdPriceCount", &ShopWindow::TipsAdPriceCount)
      .Field("TipsCountText", &ShopWindow::TipsCountText)
      .Field("NoAdsTimeText", &ShopWindow::NoAdsTimeText)
      .Field("Tips100CountLabel", &ShopWindow::Tips100CountLabel)
      .Field("Tips200CountLabel", &ShopWindow::Tips200CountLabel)
      .Field("Tips400CountLabel", &ShopWindow::Tips400CountLabel)
      .Field("Tips100PriceLabel", &ShopWindow::Tips100PriceLabel)
      .Field("Tips200PriceLabel", &ShopWindow::Tips200PriceLabel)
      .Field("Tips400PriceLabel", &ShopWindow::Tips400PriceLabel)
      .Field("RemoveAdsPriceLabel", &ShopWindow::RemoveAdsPriceLabel)
      .Field("OneTimeOfferPriceLabel", &ShopWindow::OneTimeOfferPriceLabel)
      .Field("Tips10PriceIcon", &ShopWindow::Tips10PriceIcon)
      .Field("Tips20PriceIcon", &ShopWindow::Tips20PriceIcon)
      .Field("Tips40PriceIcon", &ShopWindow::Tips40PriceIcon)
      .Field("AdsTipsIcon", &ShopWindow::AdsTipsIcon)
      .Method("BuyRemoveAds", &ShopWindow::BuyRemoveAds)
      .Method("BuyTips10", &ShopWindow::BuyTips10)
      .Method("BuyTips20", &ShopWindow::BuyTips20)
      .Method("BuyTips40", &ShopWindow::BuyTips40)
      .Method("RestorePurchases", &ShopWindow::RestorePurchases)
      .Method("ShowRewardedAd", &ShopWindow::ShowRewardedAd)
      .Method("ShowOfferPopup", &ShopWindow::ShowOfferPopup);
}
ENGINE_REGISTER_CONTENT_NAMES(names) {
  names.AddUiEvents({"NoAdBuyed", "OneTimeOfferBuyed"});
}

namespace {
void SetText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* label = t.Get()) label->text = std::move(text);
}
void Show(const engine::Ref<engine::Node>& n, bool shown) {
  if (engine::Node* node = n.Get()) node->SetActive(shown);
}
std::string Price(IAPManager& shop, const char* product) { return shop.GetPrice(product); }
}  // namespace

void ShopWindow::OnEnable() {
  // Multi-touch stays off while the window is enabled; OnDisable turns it on again.
  GetEngine().Module<engine::Input>().SetMultiTouchEnabled(false);
  if (started_) OnStart();  // a shown-again window sets itself up again
}

void ShopWindow::OnStart() {
  // Set before the check below: if the window is inactive now, the next OnEnable still does the
  // set-up.
  started_ = true;
  if (!ActiveAndEnabled()) return;
  AppConfig& config = AppConfig::Instance();
  // Each listener added in this method needs its removal in OnDisable, since the method runs again
  // at the next showing.
  GetEngine().Module<engine::Ui>().Subscribe(this, &ShopWindow::OnUiEventMessage);
  // The button is only ever hidden here, never shown again. It is also hidden while the policy is
  // not approved, because CheckAdsAllowed is false then.
  if (!Prefs::CheckAdsAllowed() || AdController::AdDisabled()) Show(RemoveAdsButton, false);
  SetText(TipsAdPriceCount, FormatText("+{0}", {config.GetAdReward()}));
  SetText(TipsCountText, LocaleManager::FormatString("STARTER_PACK_OPTION_1", {config.GetOneTimeOfferReward()}));
  SetText(NoAdsTimeText,
          LocaleManager::FormatString("STARTER_PACK_OPTION_2",
                                      {TimeHelper::GetTextTimeFormat(config.GetOneTimeOfferNoAdsDuration(), true)}));
  // Without a shop, the count and price labels keep the texts they have.
  if (IAPManager::Instance()) {
    SetCountText();
    SetPricesText();
  }
  // Evaluated at each showing, so the offer button can come back as well as go.
  Show(OneTimeOfferButton, OneTimeOfferController::CheckOfferIsAvailable());
  // With this setting on, the ad button follows whether a rewarded ad is ready; with it off, the
  // button's look is left alone and each press tries to show an ad.
  _disableRewardedButton = config.GetRewardedButtonsDisabled();
  if (_disableRewardedButton) {
    EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &ShopWindow::OnRewardedAdAvailable);
    // Sets the starting look; the listener above handles ads that become ready later.
    SetAdButtonEnabled(AdController::RewardedVideoIsReady());
  }
  IAPManager::onAdsRemovePurcachedSuccesfully.AddUnique(this, &ShopWindow::DisableRemoveAdsButton);
  AddTipMoneyAnimController::RegisterShop(this);
  AnalyticsTracker::Instance().TrackWindowShown("ShopWindow");
}

void ShopWindow::OnDisable() {
  GetEngine().Module<engine::Input>().SetMultiTouchEnabled(true);
  GetEngine().Module<engine::Ui>().Unsubscribe(this, &ShopWindow::OnUiEventMessage);
  // Called whether or not the setting had the listener added.
  EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &ShopWindow::OnRewardedAdAvailable);
  AddTipMoneyAnimController::UnregisterShop(this);
  // The callback list is static and outlives the window, so the window has to take itself off.
  IAPManager::onAdsRemovePurcachedSuccesfully.Remove(this, &ShopWindow::DisableRemoveAdsButton);
}

void ShopWindow::SetCountText() {
  const std::vector<int> counts = AppConfig::Instance().GetShopTipCounts().value_or(std::vector<int>{});
  const engine::Ref<engine::Text>* labels[] = {&Tips100CountLabel, &Tips200CountLabel, &Tips400CountLabel};
  // Counts go to the labels by position. With counts of 100 and 200 the first two read "+100" and
  // "+200", and the third keeps its text; a fourth count would be ignored.
  for (std::size_t i = 0; i < 3; ++i)
    if (i < counts.size()) SetText(*labels[i], FormatText("+{0}", {counts[i]}));
}

void ShopWindow::SetPricesText() {
  IAPManager* shop = IAPManager::Instance();
  if (!shop) return;
  // The labels named 100, 200 and 400 belong to the products 10, 20 and 40, the same numbers the
  // BuyTips methods carry.
  SetText(Tips100PriceLabel, Price(*shop, IAPManager::PRODUCT_TIPS_10));
  SetText(Tips200PriceLabel, Price(*shop, IAPManager::PRODUCT_TIPS_20));
  SetText(Tips400PriceLabel, Price(*shop, IAPManager::PRODUCT_TIPS_40));
  SetText(RemoveAdsPriceLabel, Price(*shop, IAPManager::PRODUCT_REMOVE_ADS));
  SetText(OneTimeOfferPriceLabel, Price(*shop, IAPManager::PRODUCT_STARTER_OFFER));
}

void ShopWindow::BuyRemoveAds() {
  // Without a shop the press does nothing, as in the other purchase methods.
  if (IAPManager* shop = IAPManager::Instance()) shop->BuyRemoveAds();
}
void ShopWindow::BuyTips10() {
  if (IAPManager* shop = IAPManager::Instance()) shop->BuyTipMoney10();
}
void ShopWindow::BuyTips20() {
  if (IAPManager* shop = IAPManager::Instance()) shop->BuyTipMoney20();
}
void ShopWindow::BuyTips40() {
  if (IAPManager* shop = IAPManager::Instance()) shop->BuyTipMoney40();
}
void ShopWindow::RestorePurchases() {
  if (IAPManager* shop = IAPManager::Instance()) shop->RestorePurchases();
}

// Does not check the offer again: OnStart hides the button while the offer is unavailable. The
// controller's countdown and flag are not touched by this way in.
void ShopWindow::ShowOfferPopup() {
  GetEngine().Module<engine::Ui>().QueuePopup("PopupOffer");
  Close();
}

void ShopWindow::ShowRewardedAd() {
  if (_disableRewardedButton) {
    // The dimmed button still gets presses; one made now asks for an ad to load and shows nothing.
    // The ready event lights the button later.
    if (!_isRewardedButtonEnabled) {
      if (IAdService* ads = AdController::AdService()) ads->Rewarded().Load();
      return;
    }
    // Dimmed before the ad starts, so a second press takes the loading branch above until a ready
    // event finds an ad.
    SetAdButtonEnabled(false);
  }
  // The callback captures nothing from the window, so the reward does not depend on the window
  // still being open when the ad ends.
  AdController::ShowRewardedVideo("shop", [](bool success) {
    if (!success) return;
    // The reward is read when the ad ends: a balance of 20 and a reward of 5 give 25. An
    // unsuccessful showing returns before this and changes nothing.
    Game::TipMoney = Game::TipMoney.Value() + AppConfig::Instance().GetAdReward();
    if (!IAPManager::onTipsPurcachedSuccesfully.Empty()) IAPManager::onTipsPurcachedSuccesfully.Invoke(1);
  });
}

void ShopWindow::DisableRemoveAdsButton() { Show(RemoveAdsButton, false); }

void ShopWindow::SetAdButtonEnabled(bool value) {
  // Only the look changes, full or half opacity. Whether a press shows an ad is decided by the
  // flag below, in ShowRewardedAd.
  if (engine::CanvasGroup* group = ShowAdButton.Get()) group->alpha = value ? 1.f : 0.5f;
  _isRewardedButtonEnabled = value;
}

// The event serves only as a signal; readiness itself is asked from AdController.
void ShopWindow::OnRewardedAdAvailable(const RewardedAdReadyEvent&) { SetAdButtonEnabled(AdController::RewardedVideoIsReady()); }

void ShopWindow::OnUiEventMessage(const engine::UiMessage& message) {
  // Either purchase hides both buttons: the starter offer also brings time without advertisements,
  // and it is not available while they are disabled.
  if (message.name == "NoAdBuyed" || message.name == "OneTimeOfferBuyed") {
    Show(RemoveAdsButton, false);
    Show(OneTimeOfferButton, false);
  }
}

void ShopWindow::Close() {
  // A window that no popup holds stays open.
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}
