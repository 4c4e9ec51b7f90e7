/*
 * Checks when the one-time offer may be shown, how often it comes up after a win, and what buying
 * it changes. The conditions come from three places, which the tests set separately: remote values
 * through Start, stored flags through Store, and the products of a scripted shop. Start has to run
 * before the others, since it boots the engine they act on. The later tests follow the offer from
 * the controller's countdown to the popup's purchase, which pays tip money and stores the flag
 * that ends the offer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "game/meta/one_time_offer.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/localization.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/game/support/scripted_shop.h"

namespace {

class OneTimeOfferTest : public gametest::GameFixture {
 protected:
  // Boots the engine itself, so a test may call it repeatedly: each case of the table gets a new
  // world, without the shop added by the case before.
  void Start(std::vector<std::pair<std::string, std::string>> remote) {
    Boot(OSTREL_CONTENT_DIR);
    gametest::InstallFakeFirebase(std::move(remote));
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    Store().SetInt("PolicyApproved", 1);
  }
  gametest::ScriptedShop& AddShop() {
    auto& shop = Engine().GetWorld().CreateNode("Shop").Add<gametest::ScriptedShop>();
    shop.products = {{"tk2_starter", "$1.99"}};
    return shop;
  }
  int OfferShowings() {
    int n = 0;
    for (engine::Popup* p : Engine().Module<engine::Ui>().VisiblePopups()) n += p->popupName == "PopupOffer";
    return n;
  }
};

TEST_F(OneTimeOfferTest, AvailableOnlyWhenEveryConditionHolds) {
  // The first case meets all the conditions and each later one breaks a single condition, so a
  // wrong answer points to the check responsible.
  struct Case {
    const char* what;
    const char* enabled;
    bool shop, product;
    int bought, policy, maxLevel;
    bool available;
  };
  const Case cases[] = {
      {"all met", "1", true, true, 0, 1, 4, true},
      {"bought", "1", true, true, 1, 1, 4, false},
      {"advertisements disabled", "1", true, true, 0, 0, 4, false},
      {"no product", "1", true, false, 0, 1, 4, false},
      {"no shop component", "1", false, false, 0, 1, 4, false},
      {"switched off", "0", true, true, 0, 1, 4, false},
      {"best level at the first level", "1", true, true, 0, 1, 3, false},
  };
  for (const Case& c : cases) {
    Start({{"starterEnabled", c.enabled}, {"starterFirstLevel", "3"}});
    // Replaces the approval that Start has just stored.
    Store().SetInt("PolicyApproved", c.policy);
    Store().SetInt("StarterOfferBuyed", c.bought);
    if (c.shop) {
      auto& shop = AddShop();
      // A shop that exists but does not list the product is a different case from no shop at all.
      if (!c.product) shop.products.clear();
    }
    // The best level must be above starterFirstLevel: with 3 configured, 4 passes and 3 does not.
    Game::MaxLevel = c.maxLevel;
    EXPECT_EQ(OneTimeOfferController::CheckOfferIsAvailable(), c.available) << c.what;
  }
}

TEST_F(OneTimeOfferTest, ThePopupShowsAfterAWinAtMostOncePerCountdown) {
  Start({{"starterEnabled", "1"}, {"starterTimeout", "120"}});
  AddShop();
  Game::MaxLevel = 2;
  engine::Ui& ui = Engine().Module<engine::Ui>();
  ASSERT_TRUE(ui.RefreshPopupDatabase());
  auto& controller = Engine().GetWorld().CreateNode("Offer").Add<OneTimeOfferController>();
  // A second controller removes itself.
  engine::Ref<engine::Node> second = &Engine().GetWorld().CreateNode("Offer2");
  second->Add<OneTimeOfferController>();
  Engine().Step();
  // The whole node goes, not just the component; the Ref turns false because of that.
  EXPECT_FALSE(second);
  EXPECT_EQ(OneTimeOfferController::Instance, &controller);

  // Runs the given seconds at 60 frames each, reports a win, and returns how many offers are
  // visible. Everything is then hidden, so the next call counts only its own showing.
  auto winAfter = [&](int seconds) {
    Engine().StepFrames(seconds * 60);
    controller.ShowOfferPopup();
    Engine().StepFrames(2);
    const int shown = OfferShowings();
    for (engine::Popup* p : ui.VisiblePopups()) p->Hide(true);
    Engine().StepFrames(2);
    return shown;
  };
  // A win that comes too early does not restart the countdown: another 60 seconds are enough to
  // reach 120.
  EXPECT_EQ(winAfter(60), 0);
  EXPECT_EQ(winAfter(60), 1);   // 120 s after the start
  EXPECT_EQ(winAfter(100), 0);  // 100 s after that showing
  // 100 + 20 seconds make up the 120 counted from the last showing, and again the refused win in
  // between cost nothing.
  EXPECT_EQ(winAfter(20), 1);
}

TEST_F(OneTimeOfferTest, ThePopupNamesTheOfferAndHidesOnceBought) {
  Start({{"starterEnabled", "1"}, {"starterReward", "50"}, {"starterNoAdsDuration", "10800"}});
  gametest::ScriptedShop& shop = AddShop();
  Game::TipMoney = 10;
  engine::Ui& ui = Engine().Module<engine::Ui>();
  ASSERT_TRUE(ui.RefreshPopupDatabase());
  engine::Popup* popup = ui.ShowPopup("PopupOffer");
  ASSERT_NE(popup, nullptr);
  Engine().StepFrames(30);
  auto text = [&](const char* path) { return popup->GetNode().Find(path)->Get<engine::Text>()->text; };
  EXPECT_EQ(text("Panel/Tips"), "50 tips");
  // The duration is configured in seconds: 10800 / 3600 = 3 hours.
  EXPECT_EQ(text("Panel/NoAds"), "No ads for 3 hours");
  EXPECT_EQ(text("Panel/Buy/Price"), "$1.99");
  // Another screen's purchase does not close it; its own does.
  ui.Send("OneTimeOfferBuyed");
  Engine().StepFrames(30);
  EXPECT_TRUE(popup->IsVisible());
  popup->GetNode().GetInChildren<OneTimeOfferPopup>()->OnBuyOfferButtonClick();
  EXPECT_EQ(shop.purchases, std::vector<std::string>{"tk2_starter"});
  // 10 tips from before plus the reward of 50.
  EXPECT_EQ(Game::TipMoney.Value(), 60);
  EXPECT_EQ(Store().GetInt("StarterOfferBuyed", 0), 1);
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());
  // The stored flag now rules the offer out, although the shop still lists the product.
  EXPECT_FALSE(OneTimeOfferController::CheckOfferIsAvailable());
}

}  // namespace
