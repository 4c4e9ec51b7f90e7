#pragma once
// A scripted shop for the game tests: the products it knows, their prices, and purchases that
// succeed or fail on command. A success grants what the real shop grants:
//   starter offer    "starterReward" tip money, "StarterOfferBuyed" 1, "StarterOfferBuyDate" now,
//                    the UI event "OneTimeOfferBuyed";
//   remove ads       "HasPaid" 1, "NoAdvertisements" 1, the UI event "NoAdBuyed" and
//                    onAdsRemovePurcachedSuccesfully;
//   tip packs        the "shop" amount, "HasPaid" 1 and onTipsPurcachedSuccesfully(amount);
//   restore          every product named in `restorable`, granted as a purchase.
//
//   auto& shop = node.Add<gametest::ScriptedShop>();
//   shop.products = {{"tk2_starter", "$1.99"}};

#include <map>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/services/iap_manager.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/platform_access.h"

namespace gametest {

class ScriptedShop : public IAPManager {
 public:
  std::map<std::string, std::string> products;  // id -> price text
  bool succeed = true;
  std::vector<std::string> purchases;  // every purchase asked for, in order
  std::vector<std::string> restorable;

  void BuyRemoveAds() override { Buy(PRODUCT_REMOVE_ADS); }
  void BuyStarterOffer() override { Buy(PRODUCT_STARTER_OFFER); }
  void BuyTipMoney10() override { Buy("tk2_tips1"); }
  void BuyTipMoney20() override { Buy("tk2_tips2"); }
  void BuyTipMoney40() override { Buy("tk2_tips3"); }
  void RestorePurchases() override {
    for (const std::string& id : restorable) Grant(id);
  }
  bool CheckProductIsAvailable(const std::string& id) const override { return products.count(id) != 0; }
  std::string GetPrice(const std::string& id) const override {
    auto it = products.find(id);
    return it == products.end() ? std::string() : it->second;
  }

 private:
  void Buy(const std::string& id) {
    purchases.push_back(id);
    if (succeed) Grant(id);
  }
  void Grant(const std::string& id) {
    engine::PreferenceStore& prefs = GamePrefs();
    engine::Ui& ui = GetEngine().Module<engine::Ui>();
    AppConfig& config = AppConfig::Instance();
    if (id == PRODUCT_STARTER_OFFER) {
      Game::TipMoney = Game::TipMoney.Value() + config.GetOneTimeOfferReward();
      prefs.SetInt(Prefs::STARTER_OFFER_BUYED, 1);
      prefs.SetString(Prefs::STARTER_OFFER_BUY_DATE, std::to_string(GetClock().UtcUnixSeconds()));
      ui.Send("OneTimeOfferBuyed");
    } else if (id == PRODUCT_REMOVE_ADS) {
      prefs.SetInt(Prefs::HAS_PAID, 1);
      prefs.SetInt(Prefs::NO_ADVERTISEMENTS, 1);
      ui.Send("NoAdBuyed");
      onAdsRemovePurcachedSuccesfully.Invoke();
    } else {
      const char* packs[] = {"tk2_tips1", "tk2_tips2", "tk2_tips3"};
      const std::vector<int> amounts = config.GetShopTipCounts().value_or(std::vector<int>{});
      for (std::size_t i = 0; i < 3; ++i) {
        if (id != packs[i]) continue;
        const int amount = i < amounts.size() ? amounts[i] : 0;
        Game::TipMoney = Game::TipMoney.Value() + amount;
        prefs.SetInt(Prefs::HAS_PAID, 1);
        onTipsPurcachedSuccesfully.Invoke(amount);
      }
    }
  }
};

}  // namespace gametest
