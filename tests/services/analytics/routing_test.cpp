// The routing of every hub report in this game, module by module, as the outside services see it:
// each module's SDK double shows the typed call (t), the generic event (g), both (a) or nothing (-).

#include <set>

#include "services/ads/ad_analytics.h"
#include "services/notifications/notification_analytics.h"
#include "services/purchases/purchase_analytics.h"
#include "tests/services/support/tracker_fixture.h"

namespace ServicesTest {
namespace {

// Picks which half of the recorded SDK calls a route compares: Events keeps the names IsEventCall
// lists, Properties keeps the others. The other half goes unseen, so user properties that an ad
// revenue report also adds do not disturb its row.
enum class Kind { Events, Properties };

// What a module's SDK receives for a typed call of the report (possibly nothing).
using Calls = std::set<std::string>;

struct Route {
  const char* report;
  Kind kind;
  std::function<void(GameAnalyticsTracker&)> drive;
  std::string generic;           // the generic event's name, when the report has one
  // One letter per entry of kServices, read by index, so six characters are needed. A 't' beside
  // an empty set in typed expects the same as '-': no SDK call of the route's kind.
  const char* table;             // product, metrics, attribution, social, remote config, game
  // Read only where the letter is 't' or 'a'. Being sets, they check neither the order of the
  // calls nor how often one repeats.
  std::array<Calls, 6> typed;    // the typed call's SDK calls per module, in the same order
};

// The order ties Route::table, Route::typed and the result of Observe together by index; moving a
// name here alone would compare the wrong modules.
const std::array<const char*, 6> kServices = {"product_analytics", "app_metrics", "attribution",
                                              "social",            "remote_config", "game_analytics"};

// Matches the bare method name. A method missing from the list counts as a property call, so a new
// event method must be added here or the Events routes will ignore it.
bool IsEventCall(const std::string& call) {
  static const std::set<std::string> events = {"LogEvent",      "LogRevenue",     "ReportEvent",
                                               "ReportAdRevenue", "ReportError",  "TrackEvent",
                                               "TrackAdRevenue",  "TrackThirdPartySharing", "LogAppEvent",
                                               "NewCustomEvent",  "NewProgressionEvent", "TrackAdEvent",
                                               "TrackInAppPurchaseEvent"};
  return events.count(call) > 0;
}

// Builds the text Signature gives for a generic event, such as "ReportEvent Purchase" for app
// metrics. Social and remote config would fall through to the last line, but no row gives them 'g'
// or 'a'.
std::string GenericCall(const std::string& service, const std::string& name) {
  if (service == "product_analytics") return "LogEvent " + name;
  if (service == "app_metrics") return "ReportEvent " + name;
  if (service == "attribution") return "TrackEvent " + name;
  return "NewCustomEvent " + name;
}

std::shared_ptr<Ostrel::Purchasing::Product> Product() {
  auto product = std::make_shared<Ostrel::Purchasing::Product>();
  product->definition.id = "tips_10";
  product->definition.storeSpecificId = "com.game.tips_10";
  product->metadata.isoCurrencyCode = "EUR";
  product->metadata.localizedPrice = {"1.99", 1.99};
  product->transactionID = "T-1";
  return product;
}

// The rows run in this order against one running game, so what one row leaves behind is still
// there for the next. The row that names BasicAnalyticsTracker selects the base class's
// SetUserProperty and calls it without virtual dispatch.
std::vector<Route> Routes() {
  using namespace Ostrel::Framework::Analytics;
  // Take level start, "gga--a": product analytics must get "LogEvent Level Start", app metrics
  // "ReportEvent Level Start", attribution both "TrackEvent m3c8ve" and "TrackEvent Level Start",
  // game analytics "NewProgressionEvent" and "NewCustomEvent Level Start", and the two in between
  // nothing.
  return {
      {"generic event", Kind::Events, [](auto& t) { t.TrackWindowShown("Tips"); }, "Window shown", "ggg--g", {}},
      {"level start", Kind::Events,
       [](auto& t) {
         LevelStartedAnalyticsProperties p;
         // Level 7 has no milestone token. Level 5 would add "TrackEvent f8u3jb" to the
         // attribution calls and break the row.
         p.SetLevelNumber(7);
         t.TrackLevelStarted(p);
       },
       "Level Start", "gga--a", {Calls{}, {}, {"TrackEvent m3c8ve"}, {}, {}, {"NewProgressionEvent"}}},
      {"level completion", Kind::Events,
       [](auto& t) {
         LevelCompletedAnalyticsProperties p;
         p.SetLevelNumber(7);
         t.TrackLevelCompleted(p);
       },
       "Level Finish", "gga--a", {Calls{}, {}, {"TrackEvent r5b1xq"}, {}, {}, {"NewProgressionEvent"}}},
      {"level failure", Kind::Events,
       [](auto& t) {
         LevelFailedAnalyticsProperties p;
         // Failure and completion share the event name and the attribution token; only their
         // parameters tell them apart, and these are not compared here.
         p.SetLevelNumber(7);
         t.TrackLevelFailed(p);
       },
       "Level Finish", "gga--a", {Calls{}, {}, {"TrackEvent r5b1xq"}, {}, {}, {"NewProgressionEvent"}}},
      {"ad shown", Kind::Events,
       [](auto& t) {
         RewardedAdShownAnalyticsEventProperties p;
         // The total of 10 is what yields the token a8d5lz; with 11 the attribution module would
         // send nothing.
         p.SetTotalRewardedAdsCount(10);
         t.TrackRewardedAdShown(p);
       },
       "Ad shown", "ggt--t", {Calls{}, {}, {"TrackEvent a8d5lz"}, {}, {}, {"NewCustomEvent adImpressionLoad"}}},
      {"ad loaded", Kind::Events, [](auto& t) { t.TrackRewardedAdLoaded(); }, "Ad available", "ggt--t",
       {Calls{}, {}, {"TrackEvent w9g4ua"}, {}, {}, {"NewCustomEvent adImpressionLoad"}}},
      {"consent", Kind::Events, [](auto& t) { t.TrackConsentStatus(ConsentStatus::Obtained); }, "", "--t---",
       {Calls{}, {}, {"TrackThirdPartySharing"}, {}, {}, {}}},
      {"ad revenue", Kind::Events,
       [](auto& t) {
         AdRevenueAnalyticsEventProperties p;
         // A banner would not do here: product analytics holds banner revenue back, so its
         // "LogEvent Ad revenue" would be missing.
         p.SetAdRevenueInfo({::AdFormat::Interstitial, "unit", "net", "menu", 0.02, "DE"});
         t.TrackAdRevenue(p);
       },
       "", "ttt-tt",
       {Calls{"LogEvent Ad revenue"}, {"ReportAdRevenue"}, {"TrackAdRevenue"}, {},
        {"LogEvent INT", "LogEvent ad_impression", "LogEvent purchase"}, {"TrackAdEvent", "NewCustomEvent adImpressionComplete"}}},
      {"purchase", Kind::Events,
       [](auto& t) {
         PurchaseAnalyticsProperties p;
         p.SetProduct(Product());
         t.TrackPurchase(p);
       },
       "Purchase", "tgtttt", {Calls{"LogRevenue"}, {}, {"TrackEvent p7w2ha"}, {}, {"LogEvent purchase"}, {"TrackInAppPurchaseEvent"}}},
      {"failed purchase", Kind::Events,
       [](auto& t) {
         PurchaseFailedAnalyticsProperties p;
         p.SetProductID("tips_10");
         t.TrackPurchaseFailed(p);
       },
       "Purchase Failed", "tgtttt",
       {Calls{"LogEvent Purchase Failed"}, {}, {}, {}, {"LogEvent Purchase Failed"}, {"NewCustomEvent Purchase Failed"}}},
      {"subscription trial", Kind::Events,
       [](auto& t) {
         StartSubscriptionTrialAnalyticsProperties p;
         p.SetProductID("vip");
         p.SetPriceUsd(4.5);
         t.TrackStartSubscriptionTrial(p);
       },
       "Start Subscription Trial", "tgtttt",
       {Calls{"LogEvent Start Subscription Trial"}, {}, {}, {"LogAppEvent StartTrial"}, {"LogEvent Start Subscription Trial"},
        {"NewCustomEvent Start Subscription Trial"}}},
      {"purchases count", Kind::Properties, [](auto& t) { t.AddPurchasesCount(2); }, "", "t-tttt",
       {Calls{"AddUserProperty purchases"}, {}, {}, {}, {}, {}}},
      {"error", Kind::Events, [](auto& t) { t.TrackError("boom", nullptr, nullptr); }, "Error", "gtg--g",
       {Calls{}, {"ReportError"}, {}, {}, {}, {}}},
      {"user id", Kind::Properties, [](auto& t) { t.SetUserId("42"); }, "", "tt--t-",
       {Calls{"SetUserId"}, {"SetUserProfileId"}, {}, {}, {"SetUserId", "SetUserProperty quarn_user_id"}, {}}},
      {"set user property", Kind::Properties,
       [](auto& t) { t.BasicAnalyticsTracker::SetUserProperty("color", std::string("red")); }, "", "tt---t",
       {Calls{"SetUserProperty color"}, {"ReportUserProfile color"}, {}, {}, {}, {"SetCustomUserDataAttribute color"}}},
      {"add user property", Kind::Properties, [](auto& t) { t.AddUserProperty("coins", 2); }, "", "tt----",
       {Calls{"AddUserProperty coins"}, {"ReportUserProfile coins"}, {}, {}, {}, {}}},
      {"notification received", Kind::Events,
       [](auto& t) {
         NotificationReceivedAnalyticsProperties p;
         p.SetNotificationType("push");
         t.TrackNotificationReceived(p);
       },
       "", "----tt", {Calls{}, {}, {}, {}, {"LogEvent push_open"}, {"NewCustomEvent push_open"}}},
      {"test activation", Kind::Events,
       [](auto& t) { t.SendTestsActivationEvent("TutorialDecide", std::make_shared<Ostrel::Dictionary>()); },
       "TutorialDecide", "ggt--g", {}},
  };
}

class RoutingTest : public TrackerFixture {
 protected:
  // The calls of the report's kind that each service received while the report ran.
  std::array<Calls, 6> Observe(const Route& route) {
    // The log is not cleared between routes; remembering its length separates this report's calls
    // from earlier ones.
    const std::size_t before = sdk_.All().size();
    route.drive(Tracker());
    // Calls that a module makes during the next frame still count as this report's.
    engine_.StepFrames(1);
    const auto all = sdk_.All();
    std::array<Calls, 6> seen;
    for (std::size_t i = before; i < all.size(); ++i) {
      const SdkCall& call = all[i];
      // Keeps a call when both sides agree: for a Properties route, SetUserId gives false and
      // false and stays, while LogEvent gives false and true and is skipped.
      if ((route.kind == Kind::Events) != IsEventCall(call.call)) continue;
      for (std::size_t m = 0; m < kServices.size(); ++m)
        if (call.service == kServices[m]) seen[m].insert(Signature(call));
    }
    return seen;
  }
};

TEST_F(RoutingTest, EveryReportReachesEachServiceAsTheRoutingTableSays) {
  // Both switches are on because these two modules log no events while switched off.
  StartGame(R"({"use_amplitude": true, "use_appmetrica": true})");
  Tracker().TrackWindowShown("warm-up");  // the first refresh hands out "levelBest"
  for (const Route& route : Routes()) {
    SCOPED_TRACE(route.report);
    const auto seen = Observe(route);
    for (std::size_t m = 0; m < kServices.size(); ++m) {
      SCOPED_TRACE(kServices[m]);
      Calls expected;
      const char letter = route.table[m];
      if (letter == 't' || letter == 'a') expected = route.typed[m];
      if (letter == 'g' || letter == 'a') expected.insert(GenericCall(kServices[m], route.generic));
      // The sets must be equal, so an unexpected extra call fails as surely as a missing one.
      EXPECT_EQ(seen[m], expected);
    }
  }
}

// Only the two modules with a switch are checked, at indexes 0 and 1. Property routes are left out
// because a switched-off product-analytics module still adds to user properties.
TEST_F(RoutingTest, ASwitchedOffModuleReceivesTheReportAndSendsNothing) {
  StartGame(R"({"use_amplitude": false, "use_appmetrica": false})");
  Tracker().TrackWindowShown("warm-up");
  for (const Route& route : Routes()) {
    if (route.kind != Kind::Events) continue;
    SCOPED_TRACE(route.report);
    const auto seen = Observe(route);
    // The streamed message is evaluated only when the check fails, that is when the set has an
    // element, so begin() is not dereferenced on an empty set.
    EXPECT_TRUE(seen[0].empty()) << *seen[0].begin();
    EXPECT_TRUE(seen[1].empty()) << *seen[1].begin();
  }
}

}  // namespace
}  // namespace ServicesTest
