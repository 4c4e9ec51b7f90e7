// The service modules as the outside services see them: the attribution module's tokens,
// milestones, consent and attribution record, the product-analytics module's revenue batching
// and switch, and the game-analytics helper's queue until the SDK has started.

#include "engine/platform/preference_store.h"
#include "game/services/platform_services.h"
#include "services/analytics/amplitude_tracker.h"
#include "services/analytics/facebook_tracker.h"
#include "services/analytics/tracker_factories.h"
#include "tests/services/support/tracker_fixture.h"

namespace ServicesTest {
namespace {

using Ostrel::Framework::ByteBrewHelper;
namespace A = Ostrel::Framework::Analytics;

// Attribution traffic is visible in two places: sdk_ logs the calls of all services, while
// sdks_.attribution->events keeps the full event objects. They are cleared separately, so a test
// that reads both must empty both.
class TrackerModulesTest : public TrackerFixture {
 protected:
  // Keeps call order and repeats, unlike the sets of the routing test, so a token sent twice shows
  // up twice.
  std::vector<std::string> Tokens() {
    std::vector<std::string> out;
    for (const auto& c : sdk_.Calls("attribution", "TrackEvent")) out.push_back(c.args["token"].get<std::string>());
    return out;
  }
  void RewardedShown(int total) {
    A::RewardedAdShownAnalyticsEventProperties p;
    p.SetTotalRewardedAdsCount(total);
    Tracker().TrackRewardedAdShown(p);
  }
  // Goes to hub_ directly, so a test must have called NewHub and registered its module before
  // using this.
  void Revenue(::AdFormat format, double revenue) {
    A::AdRevenueAnalyticsEventProperties p;
    p.SetAdRevenueInfo({format, "unit-1", "net-1", "menu", revenue, "DE"});
    hub_->TrackAdRevenue(p);
  }
};

TEST_F(TrackerModulesTest, AttributionLevelStartsAndMilestones) {
  StartGame("{}");
  // Starting the game may already have sent events; both records are emptied so that the indexes
  // below count from the first level start.
  sdk_.Clear();
  sdks_.attribution->events.clear();
  Tracker().TrackLevelStart(5, 0, "level_05");
  Tracker().TrackLevelStart(6, 0, "level_06");
  Tracker().TrackLevelStart(5, 1, "level_05");  // a replay sends both again
  // Level 5 gives three tokens: the typed one, the milestone f8u3jb and the generic event's name.
  // Level 6 has no milestone and gives two. The typed tokens come before the generic one.
  EXPECT_EQ(Tokens(), (std::vector<std::string>{"m3c8ve", "f8u3jb", "Level Start", "m3c8ve", "Level Start", "m3c8ve",
                                                "f8u3jb", "Level Start"}));
  const auto& start = sdks_.attribution->events[0];
  ASSERT_EQ(start.callbackParameters.size(), 3u);
  EXPECT_EQ(start.callbackParameters[0], (std::pair<std::string, std::optional<std::string>>{"level_id", "5"}));
  EXPECT_EQ(start.callbackParameters[1].first, "level_name");
  EXPECT_EQ(start.callbackParameters[2].first, "level_line");

  sdk_.Clear();
  sdks_.attribution->events.clear();
  RewardedShown(10);
  RewardedShown(11);
  // The list also shows that no generic "Ad shown" event reaches attribution, since its name would
  // appear here as a token.
  EXPECT_EQ(Tokens(), (std::vector<std::string>{"a8d5lz"}));  // the 11th has no milestone

  // A generic hub event: its name is the token, its properties the callback parameters.
  sdk_.Clear();
  sdks_.attribution->events.clear();
  Tracker().TrackTipUse(4, 0, "show");
  ASSERT_EQ(sdks_.attribution->events.size(), 1u);
  const auto& tip = sdks_.attribution->events[0];
  EXPECT_EQ(tip.token, "Tip use");
  std::vector<std::string> keys;
  for (const auto& [k, v] : tip.callbackParameters) keys.push_back(k + "=" + v.value_or("<none>"));
  // The first three entries are the arguments in order, with the zero count kept. The last two are
  // not passed by the caller: tips=1 and the event's own name, which comes at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"level=4", "count=0", "result=show", "tips=1", "_event_type_=Tip use"}));

  // A level finish: its parameters in their order, the time as text.
  sdks_.attribution->events.clear();
  Tracker().TrackLevelDone(5, 42, 1);
  Tracker().TrackLevelBreak(5, 7, 0);
  // Each report puts its typed event ahead of its generic one, so the typed events sit at indexes
  // 0 and 2, which the loop below picks out.
  ASSERT_EQ(sdks_.attribution->events.size(), 4u);  // typed and generic of each
  for (const auto& [event, result, time] :
       {std::tuple{sdks_.attribution->events[0], "win", "42"}, std::tuple{sdks_.attribution->events[2], "break", "7"}}) {
    EXPECT_EQ(event.token, "r5b1xq");
    ASSERT_EQ(event.callbackParameters.size(), 5u);
    // Name and line were not given, yet they are sent as empty strings rather than left out, so
    // the event keeps five parameters.
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"level_result", result}, {"level_id", "5"}, {"level_time", time}, {"level_name", ""}, {"level_line", ""}};
    EXPECT_EQ(event.callbackParameters, expected);
  }
}

TEST_F(TrackerModulesTest, ConsentGivesTheThreeGranularOptions) {
  StartGame("{}");
  // Only NotRequired and Obtained count as consent. Unknown is treated like Required and gives "0"
  // for the three options.
  for (const auto& [status, value] : {std::pair{ConsentStatus::Required, "0"}, std::pair{ConsentStatus::NotRequired, "1"},
                                      std::pair{ConsentStatus::Obtained, "1"}, std::pair{ConsentStatus::Unknown, "0"}}) {
    sdk_.Clear();
    Tracker().TrackConsentStatus(status);
    const auto calls = sdk_.Calls("attribution", "TrackThirdPartySharing");
    ASSERT_EQ(calls.size(), 1u);
    // Comparing the dumped text makes the order of the three options part of the check, and the
    // values must be the strings "0" and "1", not numbers.
    EXPECT_EQ(calls[0].args["options"].dump(), OJson::array({{"google_dma", "eea", value},
                                                              {"google_dma", "ad_personalization", value},
                                                              {"google_dma", "ad_user_data", value}})
                                                   .dump());
  }
}

TEST_F(TrackerModulesTest, AttributionRecordReachesTheTwoReceiversUnlessFake) {
  // Product analytics has to be switched on, or the "Attribution" event expected below would not
  // be logged.
  StartGame(R"({"use_amplitude": true})");
  ASSERT_TRUE(sdks_.attribution->config);
  EXPECT_EQ(sdks_.attribution->config->appToken, "test-app-token");
  sdk_.Clear();
  sdks_.attribution->record = A::Sdk::AttributionRecord{};
  sdks_.attribution->record->adid = "fake";
  // Plays the SDK's part by calling the callback the module put into its config. The module looks
  // the record up at that moment, so the test can change it between calls.
  sdks_.attribution->config->onAttributionChanged();
  // A record with the id "fake" must cause no call to any service, not even a user property.
  EXPECT_TRUE(sdk_.All().empty());

  sdks_.attribution->record->adid = "a-1";
  sdks_.attribution->record->network = "Organic";
  sdks_.attribution->config->onAttributionChanged();
  const auto events = sdk_.Calls("product_analytics", "LogEvent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].args["name"], "Attribution");
  EXPECT_EQ(events[0].args["properties"]["adjust_adid"], "a-1");
  EXPECT_EQ(events[0].args["properties"]["adjust_network"], "Organic");
  // A field that was never set, here the campaign, is expected as null and not as an empty string.
  EXPECT_TRUE(events[0].args["properties"]["adjust_campaign"].is_null());
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test:
  // it fixes the first two fields of the JSON and leaves the rest open.
  EXPECT_EQ(events[0].args["properties"]["adjust_json"].get<std::string>().rfind(R"({"adid":"a-1","network":"Organic")", 0), 0u);
  // The record is spread over several user properties, so both logs are searched for the network
  // entry instead of relying on its position.
  bool productProperty = false, metricsProperty = false;
  for (const auto& c : sdk_.Calls("product_analytics", "SetUserProperty"))
    productProperty |= c.args["name"] == "adjust_network" && c.args["value"] == "Organic";
  for (const auto& c : sdk_.Calls("app_metrics", "ReportUserProfile"))
    metricsProperty |= c.args["name"] == "adjust_network" && c.args["value"] == "Organic";
  EXPECT_TRUE(productProperty);
  EXPECT_TRUE(metricsProperty);
  EXPECT_EQ(sdk_.Calls("app_metrics", "ReportEvent").back().args["name"], "Attribution");

  // A deferred link takes another path than the record: product analytics stores it as a user
  // property, app metrics reports it as an app opening. The at(0) calls throw if nothing was sent,
  // which fails the test.
  sdk_.Clear();
  sdks_.attribution->config->onDeferredDeeplink("game://level/3");
  EXPECT_EQ(sdk_.Calls("product_analytics", "SetUserProperty").at(0).args["name"], "adjust_deeplink");
  EXPECT_EQ(sdk_.Calls("app_metrics", "ReportAppOpen").at(0).args["link"], "game://level/3");
}

TEST_F(TrackerModulesTest, AttributionStartsOnlyOnceTheConsentGateIsOpen) {
  // The gate is a static flag shared by the whole process. It must be closed before the module is
  // created, and the test opens it again before its end.
  ATTInitializer::Ready = false;
  auto adjust = App::AdjustTrackerFabric::CreateAdjustTracker(sdks_.attribution, "tok");
  // The config stays empty for 1.4 seconds however often the module looks at the gate; once the
  // gate opens, the start must follow within 0.6 seconds.
  engine_.RunFor(1.4);
  EXPECT_FALSE(sdks_.attribution->config);
  ATTInitializer::Ready = true;
  engine_.RunFor(0.6);
  ASSERT_TRUE(sdks_.attribution->config);
  // Exactly one start: opening the gate must not lead to a second one while the engine keeps
  // running.
  EXPECT_EQ(sdk_.Calls("attribution", "Start").size(), 1u);
  EXPECT_EQ(sdks_.attribution->config->environment, "production");
  EXPECT_FALSE(sdks_.attribution->config->sendInBackground);
  EXPECT_FALSE(sdks_.attribution->config->eventBuffering);
}

TEST_F(TrackerModulesTest, AttributionAdAndPurchaseEventsWhenTheirTokensAreSet) {
  // Built directly on the SDK double, without hub or game, so that its token fields can be set by
  // hand and its events arrive without generic ones.
  A::AdjustTracker adjust(sdks_.attribution);
  adjust.AdLoadedToken = "load";
  adjust.FullscreenAdStartToken = "start";
  adjust.FullscreenAdFinishToken = "finish";
  adjust.FullscreenAdRevenueToken = "fullscreen";
  adjust.PurchaseToken = "buy";
  // Joins the parameters of the events with this token, then empties the whole list. Each call
  // therefore consumes what was sent before it, and events with another token are dropped
  // unchecked. Anything else to be read from an event must be read first.
  auto params = [&](const std::string& token) {
    std::string out;
    for (const auto& e : sdks_.attribution->events)
      if (e.token == token)
        for (const auto& [k, v] : e.callbackParameters) out += k + "=" + v.value_or("<none>") + " ";
    sdks_.attribution->events.clear();
    return out;
  };
  adjust.TrackBannerAdLoaded();  // before the ad network reported its start
  EXPECT_EQ(params("load"), "type=Banner time_from_sdk_init=0 ");
  // The clock is set to 1700000000 s when the ad network reports its start and to 1700000002500 ms
  // when the ad loads, so the difference must come out as 2.5 seconds, with its fraction.
  engine_.GetClock().SetUtcNow(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  adjust.TrackAdSdkInitialized();
  engine_.GetClock().SetUtcNow(std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000002500)));
  adjust.TrackRewardedAdLoaded();
  EXPECT_EQ(params("load"), "type=Rewarded time_from_sdk_init=2.5 ");

  A::AdStartAnalyticsEventProperties start;
  start.SetAdFormat(::AdFormat::Rewarded);
  start.SetPlacement("tips");
  adjust.TrackAdStart(start);
  EXPECT_EQ(params("start"), "ad_type=rewarded_video ad_unit=rewarded_video ad_placement=tips is_ad_available=True ");
  // A click outranks success: clicked and successful gives "clicked", success alone "complete",
  // neither "fail". The remaining pair, clicked without success, is not covered.
  for (const auto& [clicked, success, result] :
       {std::tuple{true, true, "clicked"}, std::tuple{false, true, "complete"}, std::tuple{false, false, "fail"}}) {
    A::AdFinishAnalyticsEventProperties finish;
    finish.SetAdFormat(::AdFormat::Interstitial);
    finish.SetClicked(clicked);
    finish.SetSuccess(success);
    adjust.TrackAdFinish(finish);
    // No placement was set, so its key is followed by an empty value; the blank after the equals
    // sign is the separator that params adds.
    EXPECT_EQ(params("finish"), std::string("ad_type=interstitial ad_unit=interstitial ad_placement= "
                                            "ad_revenue_network=ironsource_sdk result=") + result + " ");
  }
  A::AdRevenueAnalyticsEventProperties banner;
  banner.SetAdRevenueInfo({::AdFormat::Banner, "u", "n", "p", 0.5, ""});
  adjust.TrackAdRevenue(banner);
  EXPECT_EQ(params("fullscreen"), "");  // banners have no fullscreen revenue event

  auto product = std::make_shared<Ostrel::Purchasing::Product>();
  product->definition.id = "tips_10";
  product->metadata.isoCurrencyCode = "EUR";
  product->metadata.localizedPrice = {"1.99", 1.99};
  product->transactionID = "T-7";
  A::PurchaseAnalyticsProperties purchase;
  purchase.SetProduct(product);
  purchase.SetIsFirstPayment(true);
  adjust.TrackPurchase(purchase);
  // These checks come before params("buy"), because that call empties the event list.
  ASSERT_EQ(sdks_.attribution->events.size(), 1u);
  // Revenue is the numeric half of the localized price and goes out together with the product's
  // own currency, unconverted.
  EXPECT_EQ(sdks_.attribution->events[0].revenue, 1.99);
  EXPECT_EQ(sdks_.attribution->events[0].currency, "EUR");
  EXPECT_EQ(sdks_.attribution->events[0].transactionId, "T-7");
  // The transaction id travels twice, as a field of the event and as a callback parameter. The
  // flag is written as "1" here, while the ad start event writes its flag as "True".
  EXPECT_EQ(params("buy"), "product_id=tips_10 transaction_id=T-7 is_first_payment=1 ");
  EXPECT_TRUE(sdk_.Calls("attribution", "TrackPlayStoreSubscription").empty());  // not a subscription
}

TEST_F(TrackerModulesTest, ProductAnalyticsSumsBannerRevenueUntilTheNextOtherRevenue) {
  NewHub();
  auto amplitude = App::AmplitudeTrackerFabric::CreateAmplitudeTracker(sdks_.product, "key", Prefs());
  // Without registration the hub would not pass Revenue on to this module.
  hub_->RegisterTracker(amplitude);
  amplitude->SetEnabled(true);
  for (int i = 0; i < 3; ++i) Revenue(::AdFormat::Banner, 0.001);
  EXPECT_TRUE(sdk_.Calls("product_analytics", "LogEvent").empty());
  // Three banners of 0.001 make 0.003, kept in the preferences so that the sum is not only in
  // memory. The tolerance is wide because the store holds a float.
  EXPECT_NEAR(Prefs().GetFloat(A::AmplitudeTracker::PREFS_CUMULATIVE_BANNER_REVENUE, 0), 0.003, 1e-6);

  Revenue(::AdFormat::Interstitial, 0.02);
  const auto events = sdk_.Calls("product_analytics", "LogEvent");
  ASSERT_EQ(events.size(), 2u);
  // The report that ends the batch is logged first and the collected banner sum second, under the
  // network name "cumulative".
  EXPECT_EQ(events[0].args["properties"]["adFormat"], "Interstitial");
  EXPECT_EQ(events[0].args["properties"]["revenue"], 0.02);
  EXPECT_EQ(events[1].args["name"], "Ad revenue");
  EXPECT_EQ(events[1].args["properties"]["networkName"], "cumulative");
  // The tolerance of 1e-12 is tighter than a float allows, as a float misses 0.003 by about 3e-11.
  // The sum that is sent must therefore be kept as a double and not read back from the
  // preferences.
  EXPECT_NEAR(events[1].args["properties"]["revenue"].get<double>(), 0.003, 1e-12);
  EXPECT_EQ(events[1].args["properties"]["countryCode"], "DE");
  EXPECT_EQ(amplitude->CumulativeBannerRevenueValue(), 0);
  // The default of 1 makes a missing key fail: after sending, zero itself must be stored, or a
  // later run could send the sum again.
  EXPECT_EQ(Prefs().GetFloat(A::AmplitudeTracker::PREFS_CUMULATIVE_BANNER_REVENUE, 1), 0);
}

TEST_F(TrackerModulesTest, ProductAnalyticsSwitchedOffStillAddsRevenueAndInitialisesOnceWhenOn) {
  NewHub();
  auto amplitude = App::AmplitudeTrackerFabric::CreateAmplitudeTracker(sdks_.product, "key", Prefs());
  hub_->RegisterTracker(amplitude);
  EXPECT_FALSE(amplitude->Enabled());
  // While switched off, the module still adds the amount to the format's own total and then to the
  // overall one, in that order, but logs no event and does not initialise the SDK.
  Revenue(::AdFormat::Banner, 0.5);
  std::vector<std::string> added;
  for (const auto& c : sdk_.Calls("product_analytics", "AddUserProperty"))
    added.push_back(c.args["name"].get<std::string>() + " " + c.args["value"].dump());
  EXPECT_EQ(added, (std::vector<std::string>{"adRevenueBanner 0.5", "adRevenue 0.5"}));
  EXPECT_TRUE(sdk_.Calls("product_analytics", "LogEvent").empty());
  EXPECT_TRUE(sdk_.Calls("product_analytics", "Init").empty());

  // Switching off and on again must not initialise the SDK a second time.
  amplitude->SetEnabled(true);
  amplitude->SetEnabled(false);
  amplitude->SetEnabled(true);
  const auto inits = sdk_.Calls("product_analytics", "Init");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].args["apiKey"], "key");
  EXPECT_EQ(Prefs().GetInt(A::AmplitudeTracker::PREFS_ENABLED, -1), 1);
  // The next run starts initialised from the stored switch.
  sdk_.Clear();
  // A second module on the same preferences stands for the next run. It finds the switch stored as
  // 1 and initialises during creation, with no SetEnabled call.
  auto next = App::AmplitudeTrackerFabric::CreateAmplitudeTracker(sdks_.product, "key", Prefs());
  EXPECT_EQ(sdk_.Calls("product_analytics", "Init").size(), 1u);
}

TEST_F(TrackerModulesTest, GameAnalyticsQueuesBetweenInitAndTheSdkStart) {
  // Holds the SDK double in its starting phase, so that Init has been called but the SDK is not
  // yet ready for events.
  sdks_.game->finished = false;
  // The helper keeps the SDK statically, so the double must be in place before Init reaches for
  // it.
  ByteBrewHelper::SetSdk(sdks_.game);
  A::ByteBrewTracker module(true, Prefs());
  A::LevelStartedAnalyticsProperties level;
  level.SetLevelNumber(5);
  module.TrackLevelStarted(level);  // before Init: lost
  ByteBrewHelper::Init();
  EXPECT_NE(engine_.GetWorld().FindByName("ByteBrew"), nullptr);
  module.TrackEvent("first", nullptr);
  module.TrackLevelStarted(level);
  engine_.RunFor(0.5);
  EXPECT_EQ(sdk_.Calls("game_analytics", "Initialize").size(), 1u);
  EXPECT_TRUE(sdk_.Calls("game_analytics", "NewCustomEvent").empty());
  sdks_.game->finished = true;
  engine_.RunFor(0.15);  // the next poll
  module.TrackEvent("after", nullptr);
  std::vector<std::string> sent;
  for (const auto& c : sdk_.Of("game_analytics")) sent.push_back(Signature(c));
  // The whole sequence counts: the two queued calls leave in the order they were made, ahead of
  // "after". A single NewProgressionEvent shows that the level start from before Init was not
  // kept.
  EXPECT_EQ(sent, (std::vector<std::string>{"Initialize", "NewCustomEvent first", "NewProgressionEvent",
                                            "NewCustomEvent after"}));
  const auto progression = sdk_.Calls("game_analytics", "NewProgressionEvent");
  EXPECT_EQ(progression[0].args["environment"], "Levels");
  EXPECT_EQ(progression[0].args["stage"], "Level 5");
}

}  // namespace
}  // namespace ServicesTest

namespace ServicesTest {
namespace {

TEST_F(TrackerModulesTest, PauseAndErrorsOfTheAppMetricsAndSocialModules) {
  NewHub();
  auto metrica = App::AppMetricaTrackerFabric::CreateAppMetricaTracker(sdks_.metrics, "key", Prefs());
  // Makes the module wait: it may activate the app only when FinishInit reports that the SDK is
  // ready.
  sdks_.social->initialized = false;
  auto social = std::make_shared<A::FacebookTracker>(sdks_.social);
  EXPECT_TRUE(sdk_.Calls("social", "ActivateApp").empty());  // after its initialisation
  sdks_.social->FinishInit();
  EXPECT_EQ(sdk_.Calls("social", "ActivateApp").size(), 1u);
  EXPECT_EQ(sdk_.Calls("app_metrics", "ResumeSession").size(), 0u);  // off on a fresh installation
  metrica->SetEnabled(true);
  // Each state is reported twice. App metrics ignores the repetition and ends with one pause and
  // one resume, while the social module activates the app on each resume: one call after its
  // initialisation plus two here make three.
  for (bool pause : {true, true, false, false}) {
    metrica->OnApplicationPause(pause);
    social->OnApplicationPause(pause);
  }
  EXPECT_EQ(sdk_.Calls("app_metrics", "PauseSession").size(), 1u);
  EXPECT_EQ(sdk_.Calls("app_metrics", "ResumeSession").size(), 1u);
  EXPECT_EQ(sdk_.Calls("social", "ActivateApp").size(), 3u);  // each resume

  // An error with an empty condition or a null exception carries nothing to report and is dropped,
  // even though a stack or a description came with it.
  metrica->TrackError("", std::string("stack"));
  metrica->TrackError(std::exception_ptr(), "no exception");
  EXPECT_TRUE(sdk_.Calls("app_metrics", "ReportError").empty());
  metrica->TrackError("NullReference", std::string("at Foo()"));
  metrica->TrackError(std::make_exception_ptr(std::runtime_error("bad")), "while saving");
  const auto errors = sdk_.Calls("app_metrics", "ReportError");
  ASSERT_EQ(errors.size(), 2u);
  // The condition is sent a second time as the message. The raw string needs the j delimiter
  // because its text contains a closing parenthesis followed by a quote, which would otherwise end
  // it.
  EXPECT_EQ(errors[0].args.dump(), R"j({"condition":"NullReference","stackTrace":"at Foo()","message":"NullReference"})j");
  EXPECT_EQ(errors[1].args.dump(), R"({"exception":"bad","condition":"while saving"})");
}

}  // namespace
}  // namespace ServicesTest
