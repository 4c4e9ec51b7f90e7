// The game's shop over a scripted store: what each product grants, the fader, and the shop's
// failure paths.

#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/prefs.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "services/purchases/shop_iap_manager.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/purchases/scripted_store.h"

namespace {

using namespace Ostrel::Framework;
using namespace purchasetest;

// The game's tracker, recording the shop's failure reports.
class IapFailTracker : public AnalyticsTracker {
 public:
  void TrackIapFail(const std::string& product, const std::string& location, int level, int stage,
                    const std::string& reason) override {
    // Product, location, level, stage and reason, in this order.
    fails.push_back(product + "|" + location + "|" + std::to_string(level) + "|" + std::to_string(stage) + "|" + reason);
  }
  // Static because the factory's tracker belongs to the game and the test has no pointer to it;
  // SetUp empties the list.
  static inline std::vector<std::string> fails;
};

// Stands in for the server's user attributes and keeps the last value set under each name.
struct RecordingAttributes : IUserAttributes {
  void SetValue(const char* attribute, int value) override { values[attribute] = value; }
  std::map<std::string, int> values;
};

// Runs the real shop component in an engine without the game around it. SetUp prepares the engine
// and the store, and Start builds the shop once the test has chosen the remote configuration.
class ShopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gametest::ResetGameStatics();
    EventDispatcher::ResetForTesting();
    IapFailTracker::fails.clear();
    AnalyticsTracker::SetFactory([] { return std::make_unique<IapFailTracker>(); });
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    engine::ApplicationOptions options;
    options.packagedRoot = OSTREL_CONTENT_DIR;
    options.persistentDataPath = data_.path();
    // Preferences live in memory, so nothing bought in one test is found by the next.
    engine_->Module<engine::Platform>().Start(std::move(options), std::make_unique<engine::MemoryPreferenceStore>());
    store = std::make_shared<ScriptedStore>();
    // The last id is one the shop does not register. The order counts, because a test removes
    // products by position.
    for (const char* id : {"tk2_disableads", "tk2_tips1", "tk2_tips2", "tk2_tips3", "tk2_starter", "other_game_pack"})
      store->Add(id, std::string(id) == "tk2_disableads" ? ProductType::NonConsumable : ProductType::Consumable);
    // Has to be in place before Start, since the shop obtains its platform through this factory.
    ShopIAPManager::SetPlatformFactory([this] { return store; });
  }
  void TearDown() override {
    // The engine goes first and takes the shop with it, before the dispatcher and the game statics
    // are reset.
    engine_.reset();
    EventDispatcher::ResetForTesting();
    gametest::ResetGameStatics();
  }
  // The configuration, then a shop with its fader, started over the scripted store.
  ShopIAPManager& Start(std::vector<std::pair<std::string, std::string>> remote) {
    gametest::InstallFakeFirebase(std::move(remote));
    // Waits for the configuration first: the sizes of the tip packs and the starter reward are
    // read from it.
    EXPECT_TRUE(engine_->RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    engine::World& world = engine_->GetWorld();
    engine::Node& faderNode = world.CreateNode("Fader");
    fader = &faderNode.Add<PurchaseFader>();
    fader->panel = &world.CreateNode("Panel", &faderNode);
    fader->panel->SetActive(false);
    // Built outside the world so that the fader and the location are already set when Attach
    // brings the shop in.
    engine::Node& shopNode = world.CreateDetached("Shop");
    ShopIAPManager& shop = shopNode.Add<ShopIAPManager>();
    shop._popupBlocker = fader;
    shop.PurchaseLocation = "shop window";
    world.Attach(shopNode, nullptr);
    // Turns true only after the store's answer, so a test can buy as soon as Start returns.
    EXPECT_TRUE(engine_->RunUntil([&] { return shop.CheckProductIsAvailable("tk2_tips1"); }, 10));
    AdController::SetAdService(&ads);
    IAPManager::onTipsPurcachedSuccesfully.Add(engine::Delegate<int>::FromCallable([this](int n) { tipEvents.push_back(n); }));
    IAPManager::onAdsRemovePurcachedSuccesfully.Add(engine::Delegate<>::FromCallable([this] { ++removeEvents; }));
    return shop;
  }
  engine::PreferenceStore& Prefs() { return engine_->Module<engine::Platform>().Prefs(); }
  int Sent(const std::string& name) {
    int n = 0;
    for (const auto& s : engine_->Module<engine::Ui>().SentLog()) n += s == name;
    return n;
  }

  // Declared before the engine, so the folder is still there when the engine is destroyed.
  gametest::ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
  std::shared_ptr<ScriptedStore> store;
  gametest::ScriptedAds ads;
  engine::Ref<PurchaseFader> fader;
  std::vector<int> tipEvents;
  int removeEvents = 0;
};

TEST_F(ShopTest, TheShopRegistersTheFiveProductsWithBothStoreIds) {
  ShopIAPManager& shop = Start({});
  EXPECT_EQ(IAPManager::Instance(), &shop);
  const auto& products = store->lastBuilder.Products();
  // The store's catalogue has six products; the builder's five come from the shop's own list.
  ASSERT_EQ(products.size(), 5u);
  const char* order[] = {"tk2_disableads", "tk2_tips1", "tk2_tips2", "tk2_tips3", "tk2_starter"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(products[i].id, order[i]);
    EXPECT_EQ(products[i].storeIds.at("GooglePlay"), order[i]);
    EXPECT_EQ(products[i].storeIds.at("AppleAppStore"), order[i]);
  }
  EXPECT_EQ(products[0].type, ProductType::NonConsumable);
  EXPECT_EQ(shop.GetPrice("tk2_tips1"), "USD 1.99");
  EXPECT_EQ(shop.GetLocalizedPrice("tk2_tips1"), "$1.99");

  // The profile id comes from the server seam with each purchase.
  Server::SetStoreProfileIdSource([] { return std::optional<std::string>("proj-live:77"); });
  shop.BuyTipMoney10();
  // The store received its builder before the id source was set. The value can only appear here
  // because each purchase writes it into a configuration object that this builder shares.
  EXPECT_EQ(store->lastBuilder.GooglePlay()->obfuscatedAccountId, "proj-live:77");

  // A second shop removes its own object.
  engine::Node& second = engine_->GetWorld().CreateNode("Shop2");
  second.Add<ShopIAPManager>();
  // Becomes null when the node is destroyed, which lets the test look for it after the removal.
  engine::Ref<engine::Node> secondRef(&second);
  engine_->StepFrames(2);
  EXPECT_EQ(secondRef.Get(), nullptr);
  EXPECT_EQ(IAPManager::Instance(), &shop);
}

TEST_F(ShopTest, WhatEachPurchaseGrants) {
  ShopIAPManager& shop = Start({{"shop", "10,25,60"}, {"starterReward", "30"}});
  // Starting from 5, the second pack adds 25 and gives 30, and the starter reward adds another 30
  // and gives 60.
  Game::TipMoney = 5;

  // A tip pack: its number of the "shop" list; the fader covers the game until the answer.
  shop.BuyTipMoney20();
  EXPECT_EQ(store->calls.back(), "buy tk2_tips2");
  EXPECT_TRUE(ads.resetTimerOnAppUnpaused);
  EXPECT_TRUE(fader->Visible());
  // Delivered without a receipt: the grant depends on the product alone.
  store->Deliver("tk2_tips2");
  EXPECT_EQ(Game::TipMoney.Value(), 30);
  EXPECT_EQ(tipEvents, (std::vector<int>{25}));
  EXPECT_EQ(Prefs().GetInt(Prefs::HAS_PAID, 0), 1);
  EXPECT_FALSE(fader->Visible());

  // The starter offer: its reward, the period without advertisements and the server record.
  RecordingAttributes attributes;
  QuarnApi::SetUserAttr(&attributes);
  ads.bannerShowing = true;
  const std::int64_t now = engine_->GetClock().UtcUnixSeconds();
  shop.BuyStarterOffer();
  store->Deliver("tk2_starter");
  EXPECT_EQ(Game::TipMoney.Value(), 60);
  EXPECT_EQ(tipEvents.back(), 30);
  EXPECT_EQ(Prefs().GetInt(Prefs::STARTER_OFFER_BUYED, 0), 1);
  EXPECT_EQ(Prefs().GetString(Prefs::STARTER_OFFER_BUY_DATE, ""), std::to_string(now));
  EXPECT_EQ(attributes.values.at("starterPackTS"), now);
  EXPECT_FALSE(ads.interstitialAllowed);
  EXPECT_FALSE(ads.bannerShowing);
  EXPECT_EQ(Sent("OneTimeOfferBuyed"), 1);
  // Without a backend context the record stays local.
  QuarnApi::SetUserAttr(nullptr);
  // From here on the starter offer has no attributes to write to. The local grant and the
  // "OneTimeOfferBuyed" message still have to come, which the second count shows.
  engine::LogCapture log;
  shop.BuyStarterOffer();
  store->Deliver("tk2_starter");
  EXPECT_TRUE(log.Contains("[IAPMAnager] Server Not Connected"));
  EXPECT_EQ(Sent("OneTimeOfferBuyed"), 2);

  // The removal of advertisements.
  ads.interstitialAllowed = true;
  // The tip pack has already set this key; deleting it makes the check below prove that the
  // removal sets it as well.
  Prefs().DeleteKey(Prefs::HAS_PAID);
  shop.BuyRemoveAds();
  store->Deliver("tk2_disableads");
  EXPECT_EQ(Prefs().GetInt(Prefs::HAS_PAID, 0), 1);
  EXPECT_EQ(Prefs().GetInt(Prefs::NO_ADVERTISEMENTS, 0), 1);
  EXPECT_EQ(Sent("NoAdBuyed"), 1);
  EXPECT_EQ(removeEvents, 1);
  EXPECT_FALSE(ads.interstitialAllowed);
  EXPECT_TRUE(log.Contains("ProcessPurchase: PASS. Product: 'tk2_disableads'"));

  // Another game's product: reported, nothing granted, and the fader goes all the same.
  Game::SetLevel(4);
  const int tips = Game::TipMoney.Value();
  shop.BuyProduct("other_game_pack", "offer");
  EXPECT_TRUE(fader->Visible());
  store->Deliver("other_game_pack");
  // The location is the shop's PurchaseLocation and not the "offer" given to BuyProduct; 4 is the
  // level set above, and the stage is 0.
  EXPECT_EQ(IapFailTracker::fails, (std::vector<std::string>{"other_game_pack|shop window|4|0|Unrecognized product"}));
  EXPECT_TRUE(log.Contains("ProcessPurchase: FAIL. Unrecognized product: 'other_game_pack'"));
  EXPECT_EQ(Game::TipMoney.Value(), tips);
  EXPECT_FALSE(fader->Visible());
}

TEST_F(ShopTest, TheFaderNeverStaysUp) {
  ShopIAPManager& shop = Start({{"shop", "10,25"}});
  // Refused at once (unknown to the store): no bus event follows, the fader goes at once.
  store->products.pop_back();
  // With the last entry gone, index 3 is the third tip pack. The shop is already running, so the
  // purchase is refused by the lookup made at the time of buying.
  store->products.erase(store->products.begin() + 3);  // tk2_tips3
  shop.BuyTipMoney40();
  EXPECT_FALSE(fader->Visible());
  // A failure hides it.
  shop.BuyTipMoney10();
  EXPECT_TRUE(fader->Visible());
  store->Fail("tk2_tips1", PurchaseFailureReason::UserCancelled);
  EXPECT_FALSE(fader->Visible());
  // A purchase that never answers: the fader goes by itself.
  shop.BuyTipMoney10();
  // Still covered after 5 seconds and free after 8.5, so the fader's own limit lies between the
  // two.
  engine_->RunFor(5);
  EXPECT_TRUE(fader->Visible());
  engine_->RunFor(3.5);
  EXPECT_FALSE(fader->Visible());
}

TEST_F(ShopTest, APackMissingFromTheShopListGrantsNothing) {
  // Two numbers for three packs: tk2_tips3 asks for the third, which does not exist.
  Start({{"shop", "10,25"}});
  Game::TipMoney = 3;
  engine::LogCapture log;
  // Delivered without a purchase from the shop; grants follow the success event, whoever started
  // the purchase.
  store->Deliver("tk2_tips3");
  EXPECT_EQ(Game::TipMoney.Value(), 3);
  EXPECT_TRUE(tipEvents.empty());
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[IAPManager] the configuration value \"shop\" has no number 3 for tk2_tips3"));
  // The missing number affects only its own pack: the second still adds 25 to the 3 tips, which
  // makes 28.
  store->Deliver("tk2_tips2");
  EXPECT_EQ(Game::TipMoney.Value(), 28);
}

}  // namespace
