/*
 * Runs InAppPurchasingService against a scripted store and checks what comes out of it: the
 * analytics sink, the two bus events, the log and the calls the store received. A test fills the
 * store's catalogue first, builds a service with NewService and usually calls Initialize, which
 * the store answers within the call unless autoAnswer is off. BuyProduct leaves only a record in
 * the store; the outcome arrives when the test calls Deliver or Fail, which go back into the
 * service as the store's listener. The store, the sink and the event lists outlive a service, so
 * their contents add up over several runs in one test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/shell/game_statics.h"
#include "services/purchases/in_app_purchasing_service.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/purchases/scripted_store.h"
#include "tests/services/support/services_test_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace purchasetest;
using Json = nlohmann::json;

// Copies the reported values during the call, because the properties arrive by reference and the
// tests read them later.
struct RecordingPurchases : Analytics::IPurchasingAnalyticsTracker {
  struct Purchase {
    std::string id;
    double price = 0;
    std::string receipt, signature, token;
    std::chrono::system_clock::time_point date;
    bool first = false;
  };
  void TrackPurchase(const Analytics::IPurchaseAnalyticsProperties& p) override {
    // The values follow the field order of Purchase, so a new field has to be added at the same
    // place in both. A report without a product is kept with an empty id.
    purchases.push_back({p.Product() ? p.Product()->definition.id : "", p.PriceUsd(), p.Receipt(), p.ReceiptSignature(),
                         p.PurchaseToken(), p.PurchaseDate(), p.IsFirstPayment()});
  }
  void TrackPurchaseFailed(const Analytics::IPurchaseFailedAnalyticsProperties& p) override {
    // One string per report lets a test compare the whole list at once, for example
    // "tk2_tips1|shop|Not initialized".
    failed.push_back(p.ProductID() + "|" + p.Location() + "|" + p.Reason());
  }
  void TrackStartSubscriptionTrial(const Analytics::IStartSubscriptionTrialAnalyticsProperties&) override {}
  // Adds up the reported amounts, so a total of 2 can stand for two reports of one purchase each.
  void AddPurchasesCount(int count) override { counts += count; }
  std::vector<Purchase> purchases;
  std::vector<std::string> failed;
  int counts = 0;
};

// A receipt of the two-level shape the store gives.
std::string Receipt(const std::string& transaction, const std::string& token, long long timeMs) {
  // The innermost level. The product id is fixed, so a test that delivers another product still
  // sends a receipt naming tk2_tips1.
  const Json purchase{{"orderId", transaction}, {"productId", "tk2_tips1"}, {"purchaseTime", timeMs}, {"purchaseToken", token}};
  // Each level is stored as text inside the next one: Payload is a string of JSON, and its "json"
  // member is again a string of JSON. A reader has to parse three times to reach orderId.
  const Json payload{{"json", purchase.dump()}, {"signature", "sig"}};
  return Json{{"Store", "LocalStore"}, {"TransactionID", transaction}, {"Payload", payload.dump()}}.dump();
}

// Holds one store and one sink for the whole test, and a service that NewService can replace to
// play a further start of the game.
class PurchasingServiceTest : public ServicesTest::ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    gamestatics::ResetAll();
    // Cleared before the listeners below are added; otherwise those of an earlier test would still
    // be called, with a fixture that no longer exists.
    EventDispatcher::ResetForTesting();
    EventDispatcher::AddListener<PurchaseSucceededEvent>(
        EventDispatcher::Callback<PurchaseSucceededEvent>::FromCallable([this](const PurchaseSucceededEvent& e) {
          // An event without a product is kept as an empty id, so it still counts in the list's
          // size.
          succeeded.push_back(e.product ? e.product->definition.id : "");
        }));
    EventDispatcher::AddListener<PurchaseFailedEvent>(
        EventDispatcher::Callback<PurchaseFailedEvent>::FromCallable([this](const PurchaseFailedEvent&) { ++failures; }));
    store = std::make_shared<ScriptedStore>();
  }
  void TearDown() override {
    // The service goes first, while the dispatcher, the statics and the engine are still there.
    // The dispatcher is reset next because its callbacks hold this fixture.
    service.reset();
    EventDispatcher::ResetForTesting();
    gamestatics::ResetAll();
    ServicesFixture::TearDown();
  }
  // A new service (one "run") with the game's five products priced in the table.
  InAppPurchasingService& NewService(IAdService* ads = nullptr) {
    // The old service is destroyed before the statics are cleared and the new one is built.
    // Assigning the new one directly would let both exist for a moment, with the old one's
    // destructor running after the reset.
    service.reset();
    InAppPurchasingService::ResetStatics();
    service = std::make_unique<InAppPurchasingService>(ads, &sink, store);
    // The order matters: the builder hands the products to the store in this order, and a test
    // expects tk2_disableads at index 0.
    for (const auto& [id, type, price] : std::vector<std::tuple<std::string, Ostrel::Purchasing::ProductType, double>>{
             {"tk2_disableads", ProductType::NonConsumable, 4.99}, {"tk2_tips1", ProductType::Consumable, 1.99},
             {"tk2_tips2", ProductType::Consumable, 2.99}})
      service->AddProduct(id, type, price, {{"GooglePlay", id}, {"AppleAppStore", id}});
    return *service;
  }

  std::shared_ptr<ScriptedStore> store;
  RecordingPurchases sink;
  // Declared after the store and the sink, so it is destroyed before them; it holds a plain
  // pointer to the sink.
  std::unique_ptr<InAppPurchasingService> service;
  std::vector<std::string> succeeded;
  int failures = 0;
};

// The store's metadata goes before the table's price, and the currency code stands on the side
// where the localized text has its symbol: "$1.99" gives "USD 1.99", while a sign after the number
// gives "199 RUB".
TEST_F(PurchasingServiceTest, PriceTexts) {
  store->Add("tk2_tips1", ProductType::Consumable, "$1.99", 1.99, "USD");
  store->Add("tk2_tips2", ProductType::Consumable, "199 \u20bd", 199, "RUB");
  InAppPurchasingService& iap = NewService();
  iap.Initialize();
  struct Case {
    const char* id;
    const char* priceFormat;
    const char* currencyFormat;
    const char* expected;
  };
  // The price format wraps the number and the currency format wraps the code, so "~{0}~" and
  // "[{0}]" give "[USD] ~1.99~". Empty formats act like "{0}", and an id known to neither the
  // store nor the table gives an empty text.
  for (const Case& c : {Case{"tk2_tips1", "{0}", "{0}", "USD 1.99"}, Case{"tk2_tips2", "{0}", "{0}", "199 RUB"},
                        Case{"tk2_disableads", "{0}", "{0}", "USD 4.99"},  // no metadata: the table's price
                        Case{"tk2_other", "{0}", "{0}", ""}, Case{"tk2_tips1", "~{0}~", "[{0}]", "[USD] ~1.99~"},
                        Case{"tk2_tips2", "", "", "199 RUB"}}) {
    SCOPED_TRACE(std::string(c.id) + " " + c.priceFormat);
    EXPECT_EQ(iap.GetFormattedPrice(c.id, c.priceFormat, c.currencyFormat), c.expected);
  }
  EXPECT_EQ(iap.GetFormattedPrice("tk2_tips1"), "USD 1.99");
  // The static form needs no product: false puts the code behind the number, and 2.5 is written
  // with two decimals.
  EXPECT_EQ(InAppPurchasingService::GetFormattedPrice(false, "{0}", 2.5, "{0}", "EUR"), "2.50 EUR");
  EXPECT_EQ(iap.GetLocalizedPrice("tk2_tips1"), "$1.99");
  // The localized text exists only in the store's metadata, so unlike the formatted price it has
  // no table value to fall back on.
  EXPECT_EQ(iap.GetLocalizedPrice("tk2_disableads"), "NaN");
}

TEST_F(PurchasingServiceTest, AFailingStoreIsTriedAgainEveryThreeSeconds) {
  engine::LogCapture log;
  store->Add("tk2_tips1", ProductType::Consumable);
  // Initialisations 1 to 3 fail and the fourth succeeds, which gives the three gaps measured
  // below.
  store->failInits = 3;
  store->onlineError = "offline";
  InAppPurchasingService& iap = NewService();
  iap.Initialize();
  // The online-services failure is logged and the store starts anyway.
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[InAppPurchasingService] An error occurred during services initialization: offline"));
  // The store answers inside Initialize, so the first failure is already counted and logged here
  // without a frame being run.
  EXPECT_EQ(store->inits, 1);
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] OnInitializeFailed InitializationFailureReason: PurchasingUnavailable - store down"));
  ASSERT_TRUE(engine_.RunUntil([&] { return store->inits == 4; }, 1200));
  for (int i = 1; i < 4; ++i) {
    // Measured on the engine's real time, from one InitializeStore call to the next. The lower
    // bound proves the wait, and the 0.05 seconds above it leave room for the frame that notices
    // the time is up.
    const double gap = store->initTimes[i] - store->initTimes[i - 1];
    EXPECT_GE(gap, 3.0);
    EXPECT_LT(gap, 3.05);
  }
  ASSERT_NE(iap.GetProduct("tk2_tips1"), nullptr);
  // The online services are asked again until they answer.
  EXPECT_EQ(std::count(store->calls.begin(), store->calls.end(), "online production"), 4);
  // Ten seconds cover three more retry periods, so a retry still running after the success would
  // show up as a fifth initialisation.
  engine_.RunFor(10);
  EXPECT_EQ(store->inits, 4);
  // The builder went to the store with the products and both store ids.
  ASSERT_EQ(store->lastBuilder.Products().size(), 3u);
  EXPECT_EQ(store->lastBuilder.Products()[0].id, "tk2_disableads");
  EXPECT_EQ(store->lastBuilder.Products()[0].storeIds.at("AppleAppStore"), "tk2_disableads");
}

TEST_F(PurchasingServiceTest, RefusedPurchases) {
  store->Add("tk2_tips1", ProductType::Consumable);
  store->Add("tk2_tips2", ProductType::Consumable)->availableToPurchase = false;
  // Keeps the initialisation pending. With an answer inside the call, the second BuyProduct would
  // find the store ready and would not be refused as "Not initialized".
  store->autoAnswer = false;
  InAppPurchasingService& iap = NewService();
  // Not initialised: false, reported, and an initialisation starts.
  EXPECT_FALSE(iap.BuyProduct("tk2_tips1", "shop"));
  EXPECT_EQ(store->inits, 1);
  EXPECT_FALSE(iap.BuyProduct("tk2_tips1", "shop"));
  EXPECT_EQ(store->inits, 1);  // one is running
  // No failures are scripted, so this answer is a success, and the refusals that follow are about
  // the product itself.
  store->AnswerInit();
  EXPECT_FALSE(iap.BuyProduct("tk2_tips2", "level"));  // not available
  EXPECT_FALSE(iap.BuyProduct("tk2_other", "level"));  // unknown
  // Every refusal is reported, in call order and with the location given to BuyProduct. An
  // unavailable product and an unknown one share the same reason.
  EXPECT_EQ(sink.failed, (std::vector<std::string>{"tk2_tips1|shop|Not initialized", "tk2_tips1|shop|Not initialized",
                                                   "tk2_tips2|level|Not purchasing product",
                                                   "tk2_other|level|Not purchasing product"}));
  EXPECT_EQ(failures, 0);  // refusals bring no bus event
  EXPECT_EQ(std::count(store->calls.begin(), store->calls.end(), "buy tk2_tips1"), 0);
}

TEST_F(PurchasingServiceTest, APurchaseIsReportedCompletedAndDispatched) {
  store->Add("tk2_tips1", ProductType::Consumable);
  gametest::ScriptedAds ads;
  InAppPurchasingService& iap = NewService(&ads);
  // The returned id ends up in both the account and the profile field of the Google Play
  // configuration, checked after the purchase has started.
  iap.GooglePlayProfileIdGetter = [] { return std::string("proj-live:42"); };
  iap.Initialize();
  ASSERT_TRUE(iap.BuyProduct("tk2_tips1", "shop"));
  EXPECT_EQ(store->calls.back(), "buy tk2_tips1");
  // Starting a purchase sets this flag on the ad service handed to the constructor.
  EXPECT_TRUE(ads.resetTimerOnAppUnpaused);
  EXPECT_EQ(store->lastBuilder.GooglePlay()->obfuscatedAccountId, "proj-live:42");
  EXPECT_EQ(store->lastBuilder.GooglePlay()->obfuscatedProfileId, "proj-live:42");

  // The receipt and the transaction carry the same id, which is the condition for the token and
  // the date to be taken from it.
  EXPECT_EQ(store->Deliver("tk2_tips1", Receipt("local-order-7", "tok-7", 1700000000123), "local-order-7"),
            PurchaseProcessingResult::Complete);
  ASSERT_EQ(sink.purchases.size(), 1u);
  const auto& p = sink.purchases[0];
  EXPECT_EQ(p.id, "tk2_tips1");
  EXPECT_DOUBLE_EQ(p.price, 1.99);
  // The reported receipt is the inner "json" text and not the store's wrapper: orderId exists only
  // on that level.
  EXPECT_EQ(Json::parse(p.receipt)["orderId"], "local-order-7");
  EXPECT_EQ(p.signature, "sig");
  EXPECT_EQ(p.token, "tok-7");
  // purchaseTime counts milliseconds since the epoch, so the last three digits, 123, have to
  // survive the conversion.
  EXPECT_EQ(p.date, std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000123)));
  EXPECT_EQ(sink.counts, 1);
  EXPECT_EQ(succeeded, (std::vector<std::string>{"tk2_tips1"}));

  // A receipt of another transaction gives no token and the zero date.
  ASSERT_TRUE(iap.BuyProduct("tk2_tips1", "shop"));
  // The receipt names local-order-8 but the transaction is local-order-9. The purchase is still
  // reported; only the fields tied to the transaction stay empty.
  store->Deliver("tk2_tips1", Receipt("local-order-8", "tok-8", 5), "local-order-9");
  EXPECT_EQ(sink.purchases.back().token, "");
  EXPECT_EQ(sink.purchases.back().date, std::chrono::system_clock::time_point{});
}

TEST_F(PurchasingServiceTest, UnparsableReceiptsOnlyLoseTheReceiptFields) {
  store->Add("tk2_tips1", ProductType::Consumable);
  InAppPurchasingService& iap = NewService();
  iap.Initialize();
  struct Case {
    std::string receipt;
    std::vector<std::string> errors;
  };
  // The outer level parses and the Payload text does not, so this case gets past the first parse
  // and fails at the second.
  const std::string badPayload = Json{{"Payload", "{oops"}}.dump();
  for (const Case& c : {Case{"not json", {"[InAppPurchasingService] ProcessPurchase - Failed to parse receipt json: ", "product.receipt = not json"}},
                        Case{badPayload, {"[InAppPurchasingService] ProcessPurchase - Failed to parse receipt payload json: ", "receiptPayload = {oops"}}}) {
    SCOPED_TRACE(c.receipt);
    // A new capture for each case, so the lines of the first cannot satisfy the checks of the
    // second.
    engine::LogCapture log;
    ASSERT_TRUE(iap.BuyProduct("tk2_tips1", "shop"));
    // A bad receipt must not hold up the purchase: it is completed, reported with empty fields and
    // dispatched as usual.
    EXPECT_EQ(store->Deliver("tk2_tips1", c.receipt, "t"), PurchaseProcessingResult::Complete);
    for (const std::string& line : c.errors) EXPECT_TRUE(log.Contains(engine::LogLevel::Error, line)) << line;
    EXPECT_EQ(sink.purchases.back().receipt, "");
    EXPECT_EQ(sink.purchases.back().signature, "");
    EXPECT_EQ(succeeded.back(), "tk2_tips1");
  }
  EXPECT_EQ(succeeded.size(), 2u);
}

TEST_F(PurchasingServiceTest, OwnedNonConsumablesAndOldPurchasesAreDispatchedWithoutAnalytics) {
  auto owned = store->Add("tk2_disableads", ProductType::NonConsumable);
  owned->hasReceipt = true;
  owned->receipt = Receipt("t1", "tok", 1);
  store->Add("tk2_tips1", ProductType::Consumable)->hasReceipt = true;  // a consumable is never re-delivered
  // The store keeps the owned receipt while NewService clears the service and its statics, so each
  // run delivers the product once more and the list grows to 1, then 2.
  for (int run = 0; run < 2; ++run) {
    NewService().Initialize();
    EXPECT_EQ(succeeded.size(), static_cast<std::size_t>(run + 1));
    EXPECT_EQ(succeeded.back(), "tk2_disableads");
  }
  // A purchase the store delivers without this run having started it (left unfinished).
  engine::LogCapture log;
  // Deliver without a BuyProduct before it: the service completes and dispatches the purchase so
  // the player gets it, but keeps it out of analytics.
  EXPECT_EQ(store->Deliver("tk2_tips1", Receipt("t2", "tok", 1), "t2"), PurchaseProcessingResult::Complete);
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] СТАРАЯ ПОКУПКА (НЕ ЗАПИСЫВАЕМ)"));
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] ProcessPurchase: PASS. Product: 'tk2_tips1'"));
  EXPECT_EQ(succeeded.back(), "tk2_tips1");
  // Covers the whole test: neither the owned product from the two runs nor the unfinished purchase
  // was reported or counted.
  EXPECT_TRUE(sink.purchases.empty());
  EXPECT_EQ(sink.counts, 0);
  // RestorePurchases on this platform re-delivers the owned product.
  service->RestorePurchases();
  EXPECT_EQ(succeeded.back(), "tk2_disableads");
}

TEST_F(PurchasingServiceTest, AFailureIsDispatchedReportedAndEndsTheAwaitedPurchase) {
  store->Add("tk2_tips1", ProductType::Consumable);
  InAppPurchasingService& iap = NewService();
  iap.Initialize();
  engine::LogCapture log;
  ASSERT_TRUE(iap.BuyProduct("tk2_tips1", "Win Window"));
  store->Fail("tk2_tips1", PurchaseFailureReason::PaymentDeclined);
  EXPECT_EQ(failures, 1);
  // The store's failure call carries no location; "Win Window" is the one remembered from
  // BuyProduct.
  EXPECT_EQ(sink.failed, (std::vector<std::string>{"tk2_tips1|Win Window|PaymentDeclined"}));
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] OnPurchaseFailed: FAIL. Product: 'tk2_tips1', PurchaseFailureReason: PaymentDeclined"));
  // The awaited flag is gone: a later delivery counts as an old purchase.
  store->Deliver("tk2_tips1", Receipt("t", "tok", 1), "t");
  EXPECT_TRUE(sink.purchases.empty());
  // The description form takes its reason.
  store->listener.lock()->OnPurchaseFailed(store->WithID("tk2_tips1"),
                                           PurchaseFailureDescription{"tk2_tips1", PurchaseFailureReason::UserCancelled, "no"});
  // The location outlives the failure and the later delivery, so a report without a new purchase
  // still carries the last one.
  EXPECT_EQ(sink.failed.back(), "tk2_tips1|Win Window|UserCancelled");
}

TEST_F(PurchasingServiceTest, ThePayerFlag) {
  store->Add("tk2_tips1", ProductType::Consumable);
  // The read chain: the service's key, then the two older ones.
  struct Case {
    std::vector<std::pair<const char*, int>> prefs;
    bool paid;
  };
  // The first key that exists decides, even when it holds 0: "Analytics.HasPaid" at 0 gives false
  // although "payer" is 1. A value of 2 counts as paid too.
  for (const Case& c : {Case{{{"Analytics.HasPaid", 1}, {"payer", 0}}, true}, Case{{{"Analytics.HasPaid", 0}, {"payer", 1}}, false},
                        Case{{{"payer", 2}}, true}, Case{{{"payer", 0}, {"HasPaid", 1}}, false}, Case{{{"HasPaid", 1}}, true},
                        Case{{}, false}}) {
    // Preferences outlast NewService, so a key left from the previous case would change which one
    // is read first.
    for (const char* key : {"Analytics.HasPaid", "payer", "HasPaid"}) Prefs().DeleteKey(key);
    for (const auto& [key, value] : c.prefs) Prefs().SetInt(key, value);
    EXPECT_EQ(NewService().HasPaid(), c.paid) << c.prefs.size();
  }
  // A new payer: the first purchase is the first payment, and the flag is written.
  InAppPurchasingService& iap = NewService();
  iap.Initialize();
  // The first delivery finds no key, since the last case above left none, and writes the flag; the
  // second finds it set and is no longer a first payment.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(iap.BuyProduct("tk2_tips1", "shop"));
    store->Deliver("tk2_tips1", Receipt("t", "tok", 1), "t");
  }
  ASSERT_EQ(sink.purchases.size(), 2u);
  EXPECT_TRUE(sink.purchases[0].first);
  EXPECT_FALSE(sink.purchases[1].first);
  EXPECT_EQ(Prefs().GetInt("Analytics.HasPaid", 0), 1);
  EXPECT_EQ(sink.counts, 2);
}

TEST_F(PurchasingServiceTest, TheOtherPlatformDefersAndRestoresThroughItsExtension) {
  // Set before Initialize, because the deferred listener is registered through the Apple
  // extension, and the store offers that only while this is true.
  store->apple = true;
  auto owned = store->Add("tk2_disableads", ProductType::NonConsumable);
  owned->hasReceipt = true;
  InAppPurchasingService& iap = NewService();
  engine::LogCapture log;
  iap.Initialize();
  EXPECT_TRUE(succeeded.empty());  // no re-delivery there
  ASSERT_TRUE(store->deferredListener);
  store->deferredListener(*owned);
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] Purchase deferred: tk2_disableads"));
  // The scripted extension refuses within the call, with false and "no network", so the log can be
  // checked without running frames.
  iap.RestorePurchases();
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] RestorePurchases started ..."));
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] RestorePurchases continuing: False"));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "no network"));
  EXPECT_EQ(store->calls.back(), "restore transactions");
}

TEST_F(PurchasingServiceTest, RestoringBeforeTheStoreIsReadyStartsItsInitialisation) {
  store->autoAnswer = false;
  engine::LogCapture log;
  // The returned reference is to the fixture's own service, which lives on after this line until
  // TearDown.
  NewService().RestorePurchases();
  EXPECT_TRUE(log.Contains("[InAppPurchasingService] RestorePurchases FAIL. Not initialized."));
  EXPECT_EQ(store->inits, 1);
}

}  // namespace
