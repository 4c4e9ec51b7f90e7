// The packaged game with the services installed, over a fresh data folder: the shop buys through
// the local store's purchase screen, and an owned removal of advertisements comes back in the
// next run; a broken catalogue leaves purchases refused and the game playing.

#include <fstream>

#include "engine/ui/test_aids.h"
#include "foundation/analytics/local_events_file.h"
#include "game/meta/prefs.h"
#include "game/shell/game.h"
#include "services/purchases/local_store.h"
#include "services/purchases/shop_iap_manager.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/support/game_boot.h"

namespace {

using Ostrel::Framework::PurchaseFader;
using Ostrel::Framework::ShopIAPManager;

class ShopGameTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    engine_.reset();
    Reset();
  }
  static void Reset() { ServicesTest::ResetGameRunStatics(); }
  // One run over the data folder (its own preference file), up to the Main scene.
  void Boot() {
    if (engine_) engine_->Module<engine::Platform>().Prefs().Save();
    engine_.reset();
    Reset();
    ServicesTest::BootGame(engine_, data_.path());
  }
  engine::Engine& E() { return *engine_; }
  engine::Popup* Visible(const std::string& name) {
    for (engine::Popup* p : E().Module<engine::Ui>().VisiblePopups())
      if (p->popupName == name) return p;
    return nullptr;
  }
  PurchaseFader* Fader() { return E().GetWorld().FindOne<PurchaseFader>(true); }
  // Taps a button of the purchase screen.
  void Answer(const std::string& button) {
    engine::Popup* screen = Visible("PopupStorePurchase");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(engine::TapNode(E(), *screen->GetNode().Find("Panel/" + button)));
    E().StepFrames(30);
  }
  int FileLines(const std::string& call, const std::string& product) {
    std::ifstream in(data_.path() / Ostrel::Framework::LocalEventsFile::kFileName);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(call) != std::string::npos && line.find(product) != std::string::npos;
    return n;
  }

  gametest::ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
};

TEST_F(ShopGameTest, BuyingTipsAndTheRemovalOfAdvertisements) {
  Boot();
  IAPManager* shop = IAPManager::Instance();
  ASSERT_NE(shop, nullptr);
  ASSERT_TRUE(E().RunUntil([&] { return shop->CheckProductIsAvailable(IAPManager::PRODUCT_TIPS_10); }, 120));
  EXPECT_EQ(shop->GetPrice(IAPManager::PRODUCT_TIPS_10), "USD 1.99");

  // The first pack: the purchase screen over the fader, then the tips of the first "shop" number.
  const int tips = Game::TipMoney.Value();
  shop->BuyTipMoney10();
  E().StepFrames(30);
  ASSERT_NE(Visible("PopupStorePurchase"), nullptr);
  EXPECT_EQ(Visible("PopupStorePurchase")->GetNode().Find("Panel/Price")->Get<engine::Text>()->text, "$1.99");
  ASSERT_NE(Fader(), nullptr);
  EXPECT_TRUE(Fader()->Visible());
  Answer("Buy");
  EXPECT_EQ(Game::TipMoney.Value(), tips + 10);
  EXPECT_FALSE(Fader()->Visible());
  EXPECT_EQ(Visible("PopupStorePurchase"), nullptr);
  // The purchase reports.
  EXPECT_EQ(FileLines("\"call\":\"TrackInAppPurchaseEvent\"", "\"itemId\":\"tk2_tips1\""), 1);
  EXPECT_EQ(FileLines("\"name\":\"Purchase\"", "\"id\":\"tk2_tips1\""), 1);

  // Declined: nothing granted, the fader goes.
  shop->BuyTipMoney20();
  E().StepFrames(30);
  Answer("Decline");
  EXPECT_EQ(Game::TipMoney.Value(), tips + 10);
  EXPECT_FALSE(Fader()->Visible());

  shop->BuyRemoveAds();
  E().StepFrames(30);
  Answer("Buy");
  EXPECT_EQ(E().Module<engine::Platform>().Prefs().GetInt(Prefs::NO_ADVERTISEMENTS, 0), 1);

  // The next run over the same data folder: no advertisements from the start.
  Boot();
  EXPECT_EQ(E().Module<engine::Platform>().Prefs().GetInt(Prefs::NO_ADVERTISEMENTS, 0), 1);
  ASSERT_TRUE(E().RunUntil([] { return AdController::AdService() != nullptr; }, 300));
  E().StepFrames(2);
  EXPECT_FALSE(AdController::AdService()->Banner().Allowed());
  EXPECT_FALSE(AdController::AdService()->Interstitial().Allowed());
  // The owned product was delivered again at the store's start, and granted again.
  EXPECT_TRUE(IAPManager::Instance()->GetProduct(IAPManager::PRODUCT_REMOVE_ADS)->hasReceipt);
  const auto& sent = E().Module<engine::Ui>().SentLog();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "NoAdBuyed"), sent.end());
}

TEST_F(ShopGameTest, ABrokenCatalogueRefusesPurchasesAndTheGamePlaysOn) {
  std::ofstream(data_.path() / Ostrel::Purchasing::LocalStoreCatalogue::kFile) << "{\"products\": [";
  engine::LogCapture log;
  Boot();
  int catalogueErrors = 0;
  for (const auto& line : log.Lines())
    catalogueErrors += engine::IsErrorLevel(line.level) && line.text.find("store_catalog.json") != std::string::npos;
  EXPECT_EQ(catalogueErrors, 1);
  IAPManager* shop = IAPManager::Instance();
  ASSERT_NE(shop, nullptr);
  E().RunFor(1);
  shop->BuyTipMoney10();
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] BuyProductID FAIL. Not initialized."));
  EXPECT_FALSE(Fader()->Visible());
  EXPECT_EQ(Visible("PopupStorePurchase"), nullptr);
  // The game runs on: the level is playable.
  EXPECT_TRUE(E().GetWorld().FindByPath("Canvas/LevelView")->ActiveInHierarchy());
}

}  // namespace
