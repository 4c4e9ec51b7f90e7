/*
 * Runs the purchasing service over a local store that takes products and scripted outcomes from a
 * catalogue and keeps owned, pending and unfinished purchases in a state file. Run stands for one
 * start of the game: it replaces the service and the store but keeps the data folder, the sink and
 * the delivered ids, so a later Run shows what survives a restart. Purchases are answered while
 * the engine runs, after the scripted delay. Success events and analytics reports are counted
 * apart, because a redelivered purchase raises the event without a report.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/shell/game_statics.h"
#include "services/purchases/in_app_purchasing_service.h"
#include "services/purchases/local_store.h"
#include "tests/services/support/services_test_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace Ostrel::Purchasing;
using Json = nlohmann::json;

// Copies the strings out, so nothing points at the properties after the call. The same index in
// purchases, tokens and receipts belongs to one purchase; a failure is stored as product, bar,
// reason.
struct CountingSink : Analytics::IPurchasingAnalyticsTracker {
  void TrackPurchase(const Analytics::IPurchaseAnalyticsProperties& p) override {
    purchases.push_back(p.Product()->definition.id);
    tokens.push_back(p.PurchaseToken());
    receipts.push_back(p.Receipt());
  }
  void TrackPurchaseFailed(const Analytics::IPurchaseFailedAnalyticsProperties& p) override {
    failed.push_back(p.ProductID() + "|" + p.Reason());
  }
  void TrackStartSubscriptionTrial(const Analytics::IStartSubscriptionTrialAnalyticsProperties&) override {}
  void AddPurchasesCount(int) override {}
  std::vector<std::string> purchases, tokens, receipts, failed;
};

// The outer outcome is the default: success after 200 ms. A product may override it with a bare
// result, as tk2_tips1 does, or with an object that adds a reason, as tk2_tips3 does. tk2_starter
// is in the list but cannot be bought.
const char* kCatalogue = R"({"outcome": {"result": "success", "delayMs": 200}, "initDelayMs": 50, "products": [
  {"id": "tk2_disableads", "price": "$4.99", "decimalPrice": "4.99"},
  {"id": "tk2_tips1", "price": "$1.99", "decimalPrice": "1.99", "outcome": "pending"},
  {"id": "tk2_tips2", "price": "$2.99", "decimalPrice": "2.99"},
  {"id": "tk2_tips3", "price": "$4.99", "decimalPrice": "4.99", "outcome": {"result": "failure", "reason": "DuplicateTransaction"}},
  {"id": "tk2_starter", "price": "$1.99", "decimalPrice": "1.99", "available": false}]})";

class LocalStoreTest : public ServicesTest::ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    // Statics and event listeners outlive a test, so both are cleared before it and again
    // afterwards.
    gamestatics::ResetAll();
    EventDispatcher::ResetForTesting();
    // The listener captures this fixture, so TearDown has to clear the dispatcher before the
    // object goes away.
    EventDispatcher::AddListener<PurchaseSucceededEvent>(EventDispatcher::Callback<PurchaseSucceededEvent>::FromCallable(
        [this](const PurchaseSucceededEvent& e) { succeeded.push_back(e.product->definition.id); }));
    // An output stream creates a file but no folders, so the data folder must exist before
    // anything is written there.
    std::filesystem::create_directories(dir_ / "data");
    Write(dir_ / "packaged" / "services" / LocalStoreCatalogue::kFile, kCatalogue);
  }
  void TearDown() override {
    service.reset();
    store.reset();
    EventDispatcher::ResetForTesting();
    gamestatics::ResetAll();
    ServicesFixture::TearDown();
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next line reads it.
  static void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // One run of the game's purchasing over the data folder, initialised.
  InAppPurchasingService& Run(bool waitForInitialisation = true) {
    // The old service goes before the store it was built on, and both are gone before the new
    // store reads the state file.
    service.reset();
    store.reset();
    // Values kept in the class would otherwise carry over from the previous run, which a real
    // restart would not allow.
    InAppPurchasingService::ResetStatics();
    store = std::make_shared<LocalStore>(LocalStoreCatalogue::LoadFrom(dir_ / "data", dir_ / "packaged"), dir_ / "data");
    service = std::make_unique<InAppPurchasingService>(nullptr, &sink, store);
    // Registers the shop's products, among them tk2_unlisted, which the catalogue lacks. The ads
    // product is the one non-consumable and so the one that stays owned.
    for (const char* id : {"tk2_disableads", "tk2_tips1", "tk2_tips2", "tk2_tips3", "tk2_starter", "tk2_unlisted"})
      service->AddProduct(id, std::string(id) == "tk2_disableads" ? ProductType::NonConsumable : ProductType::Consumable, 1.0,
                          {{"GooglePlay", id}, {"AppleAppStore", id}});
    service->Initialize();
    // GetProduct gives null until the store has initialised, so a listed product serves as the
    // signal. Pass false when the catalogue is broken, since the product would never appear.
    if (waitForInitialisation) {
      EXPECT_TRUE(engine_.RunUntil([&] { return service->GetProduct("tk2_tips2") != nullptr; }, 60));
    }
    return *service;
  }
  // Parsing throws when there is no text, so call this once the store has written its file.
  Json State() { return Json::parse(Read(dir_ / "data" / LocalStore::kStateFile)); }

  std::shared_ptr<LocalStore> store;
  std::unique_ptr<InAppPurchasingService> service;
  CountingSink sink;
  std::vector<std::string> succeeded;
};

// The first part feeds the parser one mistake at a time and looks for the reason in its message;
// the second shows how the service behaves when the store has no usable catalogue.
TEST_F(LocalStoreTest, BadCataloguesGiveOneErrorLineAndNoStore) {
  struct Case {
    const char* text;
    const char* reason;
  };
  for (const Case& c : {Case{"{nope", "not JSON"}, Case{R"({"product": []})", "unknown member \"product\""},
                        Case{R"({"products": [{"id": "a", "prize": "1"}]})", "unknown member \"prize\" in a product"},
                        Case{R"({"products": [{"id": "a", "decimalPrice": "1,99"}]})", "decimalPrice \"1,99\" is not a price"},
                        Case{R"({"outcome": {"result": "failure", "reason": "Broke"}})", "unknown failure reason \"Broke\""},
                        Case{R"({"outcome": "maybe"})", "unknown result \"maybe\""},
                        Case{R"({"initFailures": -1})", "initFailures must be a whole number of 0 or more"}}) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(LocalStoreCatalogue::Parse(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // The data folder's file replaces the packaged one; a broken one leaves the store failing.
  Write(dir_ / "data" / LocalStoreCatalogue::kFile, R"({"products": 3})");
  // Created after the parser cases, so the error count below covers the run alone.
  engine::LogCapture log;
  InAppPurchasingService& iap = Run(false);
  engine_.RunFor(0.5);
  int errors = 0;
  for (const auto& line : log.Lines()) errors += engine::IsErrorLevel(line.level);
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, (dir_ / "data" / LocalStoreCatalogue::kFile).string() + ": products must be a list"));
  EXPECT_TRUE(log.Contains("OnInitializeFailed InitializationFailureReason: PurchasingUnavailable"));
  // The refusal is also reported to the sink, with a reason of its own that differs from the one
  // for an unavailable product.
  EXPECT_FALSE(iap.BuyProduct("tk2_tips2", "shop"));
  EXPECT_EQ(sink.failed.back(), "tk2_tips2|Not initialized");
}

// Covers the refusals first, then one full purchase, then a scripted failure, all in a single run.
TEST_F(LocalStoreTest, APurchaseIsDeliveredWithItsReceiptAndCompleted) {
  InAppPurchasingService& iap = Run();
  EXPECT_EQ(iap.GetLocalizedPrice("tk2_tips2"), "$2.99");
  // The localized price is the catalogue's price text as written; the formatted one puts the
  // currency code before the decimal price.
  EXPECT_EQ(iap.GetFormattedPrice("tk2_tips2"), "USD 2.99");
  EXPECT_EQ(iap.GetProduct("tk2_unlisted"), nullptr);  // the shop's product the catalogue lacks
  EXPECT_FALSE(iap.BuyProduct("tk2_unlisted", "shop"));
  EXPECT_FALSE(iap.BuyProduct("tk2_starter", "shop"));  // listed but unavailable
  // Both refusals come at once and with the same reason: the shop cannot tell an unknown product
  // from an unavailable one by it.
  EXPECT_EQ(sink.failed, (std::vector<std::string>{"tk2_unlisted|Not purchasing product", "tk2_starter|Not purchasing product"}));

  ASSERT_TRUE(iap.BuyProduct("tk2_tips2", "shop"));
  // 0.1 s is inside the 200 ms delay; the further 0.2 s below brings the total to 0.3 s and past
  // it.
  engine_.RunFor(0.1);
  EXPECT_TRUE(succeeded.empty());  // answered after the scripted delay
  engine_.RunFor(0.2);
  EXPECT_EQ(succeeded, (std::vector<std::string>{"tk2_tips2"}));
  ASSERT_EQ(sink.purchases, (std::vector<std::string>{"tk2_tips2"}));
  EXPECT_EQ(sink.tokens[0].rfind("local-token-", 0), 0u);
  EXPECT_EQ(Json::parse(sink.receipts[0])["orderId"].get<std::string>().rfind("local-order-", 0), 0u);
  // The delivery was completed, so nothing waits for the next start, and a consumable is not
  // recorded as owned.
  EXPECT_TRUE(State()["unfinished"].empty());
  EXPECT_TRUE(State()["owned"].empty());

  // A scripted failure passes its reason on by name.
  ASSERT_TRUE(iap.BuyProduct("tk2_tips3", "shop"));
  engine_.RunFor(0.3);
  EXPECT_EQ(sink.failed.back(), "tk2_tips3|DuplicateTransaction");
}

// The purchase gives the first success event and each later start adds one, so the number of
// events equals the run number: 2 after the second run, 3 after the third.
TEST_F(LocalStoreTest, AnOwnedProductComesBackInEveryRun) {
  ASSERT_TRUE(Run().BuyProduct("tk2_disableads", "shop"));
  engine_.RunFor(0.3);
  EXPECT_EQ(succeeded, (std::vector<std::string>{"tk2_disableads"}));
  EXPECT_EQ(State()["owned"].size(), 1u);
  for (int run = 2; run <= 3; ++run) {
    Run();
    EXPECT_EQ(succeeded.size(), static_cast<std::size_t>(run));
    EXPECT_EQ(succeeded.back(), "tk2_disableads");
    EXPECT_TRUE(service->GetProduct("tk2_disableads")->hasReceipt);
  }
  EXPECT_EQ(sink.purchases.size(), 1u);  // only the purchase itself was reported
}

// Covers a stop between the payment and the delivery. The purchase must wait in the state file, be
// delivered at the next start and then be gone.
TEST_F(LocalStoreTest, APurchaseLeftUnfinishedIsCompletedAtTheNextStartOnce) {
  ASSERT_TRUE(Run().BuyProduct("tk2_tips2", "shop"));
  service.reset();  // the game stops before it answers the delivery
  // The store is still alive without its service, so the delay runs out and the purchase is
  // recorded as unfinished.
  engine_.RunFor(0.3);
  ASSERT_EQ(State()["unfinished"].size(), 1u);
  EXPECT_TRUE(succeeded.empty());

  Run();
  EXPECT_EQ(succeeded, (std::vector<std::string>{"tk2_tips2"}));
  EXPECT_TRUE(sink.purchases.empty());  // not started in this run: no analytics
  EXPECT_TRUE(State()["unfinished"].empty());
  // A third start finds nothing left to deliver, so the count stays at 1.
  Run();
  EXPECT_EQ(succeeded.size(), 1u);
}

// A pending purchase gives no success in its own run. It waits in a list of its own, and the next
// start delivers it as if it had been approved meanwhile.
TEST_F(LocalStoreTest, APendingPurchaseIsDeliveredAtTheNextStart) {
  engine::LogCapture log;
  ASSERT_TRUE(Run().BuyProduct("tk2_tips1", "shop"));
  engine_.RunFor(0.5);
  EXPECT_TRUE(succeeded.empty());
  EXPECT_TRUE(log.Contains("[LocalStore] the purchase of 'tk2_tips1' is pending"));
  EXPECT_EQ(State()["pending"].size(), 1u);
  Run();
  EXPECT_EQ(succeeded, (std::vector<std::string>{"tk2_tips1"}));
  // Both lists are empty, so the purchase was not just moved from pending to unfinished but
  // completed in the same start.
  EXPECT_TRUE(State()["pending"].empty());
  EXPECT_TRUE(State()["unfinished"].empty());
}

TEST_F(LocalStoreTest, ACorruptStateFileIsKeptAsideAndTheStoreStartsEmpty) {
  // The text breaks off after a key, as if writing had stopped halfway, so it cannot be parsed.
  Write(dir_ / "data" / LocalStore::kStateFile, "{\"owned\": [{\"productId\": ");
  engine::LogCapture log;
  // Run also waits for the products, which shows that a bad state file does not keep the store
  // from initialising, unlike a bad catalogue.
  Run();
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "store_state.json"));
  EXPECT_TRUE(log.Contains("kept as store_state.json.corrupt, the store starts with nothing owned"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "store_state.json.corrupt"));
  EXPECT_TRUE(succeeded.empty());
  // Nothing could be read from the broken list, so the product counts as not owned and no delivery
  // is made up for it.
  EXPECT_FALSE(service->GetProduct("tk2_disableads")->hasReceipt);
}

}  // namespace
