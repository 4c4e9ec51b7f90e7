/*
 * Checks how BasicAnalyticsTracker spreads a report over its registered modules. A module that
 * implements the matching typed interface gets the typed call, and the remaining event modules get
 * a generic event if the report has one. Many reports also refresh the common properties, which a
 * module with CommonMix records. The tests go through a table of reports first, then the contents
 * and ownership of the generic maps, a throwing module and the rules of registration. Modules
 * record into calls_ under the name given to them, so expectations are read back by that name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "tests/services/support/services_test_support.h"

namespace ServicesTest {
namespace {

using ModulePtr = std::shared_ptr<IAnalyticsTrackerModule>;

struct FanOutCase {
  const char* name;
  // Makes a module with the case's typed interface, which also takes generic events if withEvents
  // is set.
  std::function<ModulePtr(ServicesFixture&, const std::string&, bool withEvents)> make;  // typed module
  std::function<void(BasicAnalyticsTracker&)> report;
  std::string typed;     // the typed call the capable modules receive
  std::string generic;   // the generic event the other event modules receive ("" none)
  // Whether the report sends the common properties to the module that takes them.
  bool refresh;
  bool secondPass = false;  // every event module also receives the generic event
};

template <class Mix>
ModulePtr MakeTyped(ServicesFixture& f, const std::string& name, bool withEvents);

class FanOutTest : public ServicesFixture {
 public:
  // Public, so that the free function MakeTyped can get at the fixture's Make.
  template <class Mix>
  ModulePtr Typed(const std::string& name, bool withEvents) {
    if (withEvents) return Make<Mix, EventsMix>(name);
    return Make<Mix>(name);
  }
};

template <class Mix>
ModulePtr MakeTyped(ServicesFixture& f, const std::string& name, bool withEvents) {
  // The cast holds because the test passes itself and is a FanOutTest; another kind of fixture
  // must not be passed.
  return static_cast<FanOutTest&>(f).Typed<Mix>(name, withEvents);
}

std::shared_ptr<Purchasing::Product> TipsProduct() {
  // Carries two ids, its own and the store's, and a price as both text and number, so a test can
  // tell which of them ends up in a map.
  auto product = std::make_shared<Purchasing::Product>();
  product->definition = {"tips_10", "com.ostrel.tips10", Purchasing::ProductType::Consumable};
  product->metadata = {"$1.99", {"1.99", 1.99}, "USD"};
  return product;
}

std::vector<FanOutCase> Cases() {
  // After the two functions, a row gives the typed call, the generic event, the refresh flag and,
  // for levels, the second pass. In the rows without a refresh the generic event is empty too. The
  // reverse does not hold: AdSdkInitialized has no generic event but does refresh.
  return {
      {"InterstitialShown", MakeTyped<AdsMix>,
       [](BasicAnalyticsTracker& h) {
         // Interstitial and rewarded ads share the generic name "Ad shown"; their typed calls
         // differ.
         AdShownAnalyticsEventProperties p;
         p.SetPlacement("home");
         h.TrackInterstitialAdShown(p);
       },
       "TrackInterstitialAdShown home", "TrackEvent Ad shown", true},
      {"RewardedShown", MakeTyped<AdsMix>,
       [](BasicAnalyticsTracker& h) {
         RewardedAdShownAnalyticsEventProperties p;
         p.SetPlacement("tip");
         h.TrackRewardedAdShown(p);
       },
       "TrackRewardedAdShown tip", "TrackEvent Ad shown", true},
      {"AdSdkInitialized", MakeTyped<AdsMix>, [](BasicAnalyticsTracker& h) { h.TrackAdSdkInitialized(); },
       "TrackAdSdkInitialized", "", true},
      {"BannerLoaded", MakeTyped<AdsMix>, [](BasicAnalyticsTracker& h) { h.TrackBannerAdLoaded(); }, "TrackBannerAdLoaded",
       "TrackEvent Ad available", true},
      {"InterstitialLoaded", MakeTyped<AdsMix>, [](BasicAnalyticsTracker& h) { h.TrackInterstitialAdLoaded(); },
       "TrackInterstitialAdLoaded", "TrackEvent Ad available", true},
      {"RewardedLoaded", MakeTyped<AdsMix>, [](BasicAnalyticsTracker& h) { h.TrackRewardedAdLoaded(); },
       "TrackRewardedAdLoaded", "TrackEvent Ad available", true},
      {"AdRevenue", MakeTyped<AdRevenueMix>,
       [](BasicAnalyticsTracker& h) {
         // Revenue has no generic event, so a module without the typed interface does not hear of
         // it.
         AdRevenueAnalyticsEventProperties p;
         p.SetAdPlatform("AppLovin");
         h.TrackAdRevenue(p);
       },
       "TrackAdRevenue AppLovin", "", true},
      {"AdStart", MakeTyped<AdStartFinishMix>,
       [](BasicAnalyticsTracker& h) {
         // The start and finish of an ad likewise reach typed modules alone, though both refresh
         // the common properties.
         AdStartAnalyticsEventProperties p;
         p.SetPlacement("win");
         h.TrackAdStart(p);
       },
       "TrackAdStart win", "", true},
      {"AdFinish", MakeTyped<AdStartFinishMix>,
       [](BasicAnalyticsTracker& h) {
         AdFinishAnalyticsEventProperties p;
         p.SetPlacement("win");
         h.TrackAdFinish(p);
       },
       "TrackAdFinish win", "", true},
      {"Consent", MakeTyped<ConsentMix>, [](BasicAnalyticsTracker& h) { h.TrackConsentStatus(ConsentStatus::Obtained); },
       "TrackConsentStatus 3", "", false},
      {"LevelStarted", MakeTyped<LevelsMix>,
       [](BasicAnalyticsTracker& h) {
         // Level reports set secondPass: a module that took the typed call gets the generic event
         // as well, if it takes events.
         LevelStartedAnalyticsProperties p;
         p.SetLevelNumber(3);
         h.TrackLevelStarted(p);
       },
       "TrackLevelStarted 3", "TrackEvent Level Start", true, true},
      {"LevelCompleted", MakeTyped<LevelsMix>,
       [](BasicAnalyticsTracker& h) {
         LevelCompletedAnalyticsProperties p;
         p.SetLevelNumber(4);
         h.TrackLevelCompleted(p);
       },
       "TrackLevelCompleted 4", "TrackEvent Level Finish", true, true},
      {"LevelFailed", MakeTyped<LevelsMix>,
       [](BasicAnalyticsTracker& h) {
         // A lost level uses the same generic name as a completed one, "Level Finish"; the reason
         // in the map tells them apart.
         LevelFailedAnalyticsProperties p;
         p.SetLevelNumber(5);
         h.TrackLevelFailed(p);
       },
       "TrackLevelFailed 5", "TrackEvent Level Finish", true, true},
      {"PushToken", MakeTyped<NotificationsMix>, [](BasicAnalyticsTracker& h) { h.SetPushToken("tok"); },
       "SetPushToken tok", "", false},
      {"NotificationReceived", MakeTyped<NotificationsMix>,
       [](BasicAnalyticsTracker& h) {
         NotificationReceivedAnalyticsProperties p;
         p.SetNotificationType("local");
         h.TrackNotificationReceived(p);
       },
       "TrackNotificationReceived local", "", true},
      {"Purchase", MakeTyped<PurchasesMix>,
       [](BasicAnalyticsTracker& h) {
         // The typed record names the product's own id, tips_10, and not the store's.
         PurchaseAnalyticsProperties p;
         p.SetProduct(TipsProduct());
         h.TrackPurchase(p);
       },
       "TrackPurchase tips_10", "TrackEvent Purchase", true},
      {"PurchaseFailed", MakeTyped<PurchasesMix>,
       [](BasicAnalyticsTracker& h) {
         PurchaseFailedAnalyticsProperties p;
         p.SetProductID("tips_10");
         h.TrackPurchaseFailed(p);
       },
       "TrackPurchaseFailed tips_10", "TrackEvent Purchase Failed", true},
      {"SubscriptionTrial", MakeTyped<PurchasesMix>,
       [](BasicAnalyticsTracker& h) {
         StartSubscriptionTrialAnalyticsProperties p;
         p.SetProductID("vip");
         h.TrackStartSubscriptionTrial(p);
       },
       "TrackStartSubscriptionTrial vip", "TrackEvent Start Subscription Trial", true},
      {"PurchasesCount", MakeTyped<PurchasesMix>, [](BasicAnalyticsTracker& h) { h.AddPurchasesCount(2); },
       "AddPurchasesCount 2", "", false},
      {"ErrorWithException", MakeTyped<ErrorsMix>,
       [](BasicAnalyticsTracker& h) { h.TrackError("load", std::make_exception_ptr(std::runtime_error("boom")), nullptr); },
       "TrackError exception boom load", "TrackEvent Error", true},
      {"ErrorWithoutException", MakeTyped<ErrorsMix>, [](BasicAnalyticsTracker& h) { h.TrackError("load", nullptr, nullptr); },
       "TrackError load", "TrackEvent Error", true},
      {"Pause", MakeTyped<PauseMix>, [](BasicAnalyticsTracker& h) { h.OnApplicationPause(true); },
       "OnApplicationPause true", "TrackEvent Application Paused", true},
      {"UserId", MakeTyped<UserIdMix>, [](BasicAnalyticsTracker& h) { h.SetUserId("u1"); }, "SetUserId u1", "", false},
      {"UserProperty", MakeTyped<SetUserPropertyMix>, [](BasicAnalyticsTracker& h) { h.SetUserProperty("TipMoney", 5); },
       "SetUserProperty TipMoney int 5", "", false},
      {"AddUserProperty", MakeTyped<UserPropertiesMix>, [](BasicAnalyticsTracker& h) { h.AddUserProperty("tips", 2); },
       "AddUserProperty tips 2", "", false},
      {"Activation", MakeTyped<ActivationMix>,
       [](BasicAnalyticsTracker& h) { h.SendTestsActivationEvent("TutorialDecide", std::make_shared<Dictionary>()); },
       "TrackTestsActivationEvent", "TrackEvent TutorialDecide", true},
  };
}

TEST_F(FanOutTest, EachReportReachesTheTypedModulesOrTheOtherEventModulesNeverBoth) {
  for (const FanOutCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The hub is new in each round but calls_ is shared, so it is cleared first.
    calls_.Clear();
    BasicAnalyticsTracker& hub = NewHub();
    // The four modules cover the combinations: the typed interface alone, generic events alone,
    // both together, and common properties alone.
    hub.RegisterTracker(c.make(*this, "typed", false));
    hub.RegisterTracker(Make<EventsMix>("events"));
    hub.RegisterTracker(c.make(*this, "both", true));
    hub.RegisterTracker(Make<CommonMix>("common"));
    c.report(hub);

    const std::vector<std::string> typed{c.typed};
    std::vector<std::string> generic;
    // A report without a generic event must leave the plain event module with no calls at all, not
    // with an empty one.
    if (!c.generic.empty()) generic.push_back(c.generic);
    std::vector<std::string> both = typed;
    // For LevelStarted this gives "TrackLevelStarted 3" followed by "TrackEvent Level Start"; in
    // the other rows the typed call stands alone.
    if (c.secondPass) both.push_back(c.generic);
    EXPECT_EQ(calls_.Ops("typed"), typed);
    EXPECT_EQ(calls_.Ops("events"), generic);
    EXPECT_EQ(calls_.Ops("both"), both);
    // Exactly one refresh per report, however many modules take part.
    EXPECT_EQ(calls_.Count("common", "SetCommonEventProperties"), c.refresh ? 1u : 0u);
  }
}

TEST_F(FanOutTest, TrackEventAddsItsTypeToACopyForEveryEventModule) {
  BasicAnalyticsTracker& hub = NewHub();
  // AdsMix makes no difference here: TrackEvent has no typed form, so both event modules receive
  // it.
  hub.RegisterTracker(Make<EventsMix, AdsMix>("A"));
  hub.RegisterTracker(Make<EventsMix>("B"));
  hub.RegisterTracker(Make<CommonMix>("common"));
  // Already holds the key that the hub writes, to show that the event's name wins in the copies
  // while the original keeps "old".
  auto props = std::make_shared<Dictionary>(Dictionary{{"tip", 2}, {"_event_type_", "old"}});
  hub.TrackEvent("Tip used", props);
  hub.TrackStoreReview();
  EXPECT_EQ(calls_.Of("A")[0].json, R"({"tip":2,"_event_type_":"Tip used"})");
  EXPECT_EQ(calls_.Of("B")[0].json, R"({"tip":2,"_event_type_":"Tip used"})");
  // Separate maps, so a module that changes its own does not affect the next one.
  EXPECT_NE(calls_.Of("A")[0].map, calls_.Of("B")[0].map);
  EXPECT_EQ(Json(props.get()), R"({"tip":2,"_event_type_":"old"})");  // the caller's map is left alone
  EXPECT_EQ(calls_.Of("B")[1].op, "TrackEvent Native store review dialog called");
  // With no properties given, the map holds just the event type.
  EXPECT_EQ(calls_.Of("B")[1].json, R"({"_event_type_":"Native store review dialog called"})");
  EXPECT_EQ(calls_.Count("common", "SetCommonEventProperties"), 2u);
}

TEST_F(FanOutTest, GenericMapsOfAdsPurchasesAndErrors) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("A"));
  hub.RegisterTracker(Make<EventsMix>("B"));

  AdShownAnalyticsEventProperties shown;
  shown.SetPlacement("home");
  hub.TrackInterstitialAdShown(shown);
  // The placement is written under two keys, location and ad_placement.
  EXPECT_EQ(calls_.Of("A").back().json, R"({"type":"INTERSTITIAL","location":"home","ad_placement":"home"})");

  hub.TrackRewardedAdLoaded();
  // Copied, because the reports below add further calls to the list.
  const Call available = calls_.Of("A").back();
  EXPECT_EQ(available.json, R"({"type":"REWARDED","time_from_sdk_init":0,"eventCount":1})");
  // The JSON shows 0 for an integer as well as for a double, so the stored type is checked on its
  // own.
  EXPECT_NE(available.map->Find("time_from_sdk_init")->GetIf<double>(), nullptr);
  // Unlike the copies made by TrackEvent, this map is the same object for both modules, so a
  // change made by one would be seen by the other.
  EXPECT_EQ(available.map, calls_.Of("B").back().map);  // built once, shared

  PurchaseAnalyticsProperties purchase;
  purchase.SetProduct(TipsProduct());
  hub.TrackPurchase(purchase);
  const DictionaryPtr bought = calls_.Of("A").back().map;
  EXPECT_EQ(QuarnObject::SafeGetString(bought.get(), "id", ""), "tips_10");
  EXPECT_EQ(QuarnObject::SafeGetString(bought.get(), "storeSpecificId", ""), "com.ostrel.tips10");
  EXPECT_EQ(QuarnObject::SafeGetString(bought.get(), "isoCurrencyCode", ""), "USD");
  EXPECT_EQ(QuarnObject::SafeGetString(bought.get(), "localizedPriceString", ""), "$1.99");
  // The price must be a number and not its text. This stops the test if it is not, as the next
  // line dereferences the pointer.
  ASSERT_NE(bought->Find("localizedPrice")->GetIf<double>(), nullptr);
  EXPECT_DOUBLE_EQ(*bought->Find("localizedPrice")->GetIf<double>(), 1.99);

  PurchaseFailedAnalyticsProperties failed;
  failed.SetProductID("tips_10");
  failed.SetLocation("shop");
  failed.SetReason("Not initialized");
  hub.TrackPurchaseFailed(failed);
  EXPECT_EQ(calls_.Of("A").back().json, R"({"id":"tips_10","location":"shop","reason":"Not initialized"})");

  StartSubscriptionTrialAnalyticsProperties trial;
  trial.SetProductID("vip");
  trial.SetPriceUsd(4.5);
  hub.TrackStartSubscriptionTrial(trial);
  EXPECT_EQ(calls_.Of("A").back().json, R"({"id":"vip","priceUsd":4.5})");

  // Passed in with an entry of its own, which must stay first when the error's keys are added.
  auto mine = std::make_shared<Dictionary>(Dictionary{{"where", "shop"}});
  hub.TrackError("Load failed", nullptr, mine);
  // No copy is made: the caller sees the added keys in its own map.
  EXPECT_EQ(calls_.Of("A").back().map, mine);  // the caller's map, extended
  EXPECT_EQ(Json(mine.get()), R"({"where":"shop","type":"Exception","logh":"Load failed"})");
  // With an exception, its message is joined to the text, "Load failed - boom", and its type goes
  // into the exception entry. No map is passed, so the hub makes one.
  hub.TrackError("Load failed", std::make_exception_ptr(std::runtime_error("boom")), nullptr);
  EXPECT_EQ(calls_.Of("B").back().json,
            R"({"type":"Exception","logh":"Load failed - boom","stackTrace":"","exception":"std::runtime_error: boom"})");
}

TEST_F(FanOutTest, LevelMapsNameTheLevelAndTheReason) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("E"));
  // The report is kept as a function so that it runs inside the loop, just before its map is
  // compared.
  struct Row {
    std::function<void()> report;
    std::string json;
  };
  LevelStartedAnalyticsProperties started;
  started.SetLevelNumber(7);
  LevelFailedAnalyticsProperties lost;
  lost.SetLevelNumber(8);
  // Written as 40, with the fraction cut off. No reason is set, so the map must say LOSE.
  lost.SetLevelTime(TimeSpan(40.9));
  LevelFailedAnalyticsProperties broke;
  broke.SetLevelNumber(8);
  // A reason that has been set replaces LOSE. No time is set, which gives 0.
  broke.SetReason("break");
  LevelCompletedAnalyticsProperties won;
  won.SetLevelNumber(9);
  won.SetLevelTime(TimeSpan(12));
  // Set before the report, so "tips" stands ahead of the level's keys in the expected text.
  won.CustomProperties()->Set("tips", 1);
  const std::vector<Row> rows = {
      {[&] { hub.TrackLevelStarted(started); }, R"({"level":7,"levelName":"Level7"})"},
      {[&] { hub.TrackLevelFailed(lost); }, R"({"level":8,"levelName":"Level8","time":40,"reason":"LOSE"})"},
      {[&] { hub.TrackLevelFailed(broke); }, R"({"level":8,"levelName":"Level8","time":0,"reason":"break"})"},
      {[&] { hub.TrackLevelCompleted(won); }, R"({"tips":1,"level":9,"levelName":"Level9","time":12,"reason":"WIN"})"},
  };
  for (const Row& row : rows) {
    row.report();
    EXPECT_EQ(calls_.Of("E").back().json, row.json);
  }
  // The report writes its keys into this map, so they remain in the properties object after the
  // call.
  EXPECT_EQ(calls_.Of("E").back().map, won.CustomProperties());  // the object's own map
  EXPECT_EQ(hub.CommonEventProperties().MaxLevel(), 9);          // completed levels raise it
}

TEST_F(FanOutTest, AThrowingModuleStopsTheReportAndTheExceptionReachesTheCaller) {
  BasicAnalyticsTracker& hub = NewHub();
  auto first = Make<EventsMix>("first");
  auto failing = Make<EventsMix>("failing");
  // Matches "TrackEvent x" below by its beginning, so the event's name need not be given.
  failing->FailOn("TrackEvent");
  hub.RegisterTracker(first);
  hub.RegisterTracker(failing);
  hub.RegisterTracker(Make<EventsMix>("after"));
  // Modules are served in the order of registration. "first" has its event before the throw, and
  // "after" gets nothing.
  EXPECT_THROW(hub.TrackEvent("x", nullptr), std::runtime_error);
  EXPECT_EQ(calls_.Ops("first"), (std::vector<std::string>{"TrackEvent x"}));
  EXPECT_TRUE(calls_.Ops("after").empty());
}

TEST_F(FanOutTest, RegistrationSkipsTheHubAndRepeatsAndPairsAttributionModules) {
  BasicAnalyticsTracker& hub = NewHub();
  // A hub counts as initialized once it has a module; the checks below depend on that.
  EXPECT_FALSE(hub.IsInitialized());
  hub.TrackEvent("nobody", nullptr);  // an empty hub still refreshes: the total is stored
  EXPECT_TRUE(Prefs().HasKey(CommonAnalyticsEventProperties::PREFS_TOTAL_IN_APP_TIME));

  // A shared pointer that owns nothing but points at the hub, so letting go of it does not delete
  // the hub. The cast chooses the interface through which the hub is seen as a module.
  auto self = std::shared_ptr<IAnalyticsTrackerModule>(std::shared_ptr<void>(), static_cast<IEventAnalyticsTracker*>(&hub));
  hub.RegisterTracker(self);
  // Still false, so the hub did not add itself. A hub inside its own list would send its events
  // back to itself.
  EXPECT_FALSE(hub.IsInitialized());
  auto t1 = Make<AttributionTrackerMix>("t1");
  auto t2 = Make<AttributionTrackerMix, EventsMix>("t2");
  hub.RegisterTracker(t1);
  // The second registration of t1 must be ignored; otherwise the source below would list it twice.
  hub.RegisterTracker(t1);
  hub.RegisterTracker(t2);
  // Registered between the trackers on purpose: it must be given t1 and t2, which were there
  // before it, and t3, which comes after.
  hub.RegisterTracker(Make<AttributionSourceMix>("source"));
  hub.RegisterTracker(Make<AttributionTrackerMix>("t3"));
  EXPECT_EQ(calls_.Ops("source"), (std::vector<std::string>{"RegisterAttributionTracker t1", "RegisterAttributionTracker t2",
                                                            "RegisterAttributionTracker t3"}));
  EXPECT_TRUE(hub.IsInitialized());
  hub.TrackEvent("once", nullptr);
  // Being paired with a source must not make t2 receive an event twice.
  EXPECT_EQ(calls_.Count("t2", "TrackEvent once"), 1u);
}

}  // namespace
}  // namespace ServicesTest
