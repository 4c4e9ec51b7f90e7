/*
 * Runs the IronSource ad service against scripted network, consent and quality objects, with the
 * test playing the part of all three SDKs. A test makes the service, answers the consent request
 * by hand and then fires the network's events, since each stage of start-up waits for the one
 * before. What the service does is read back from the call lists of the scripted objects, from the
 * calls an analytics sink records, and from the log. The consent service and the mock ad service
 * are also tested on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/services/platform_services.h"
#include "game/shell/game_statics.h"
#include "services/ads/ironsource_ad_service.h"
#include "tests/services/ads/scripted_sdks.h"
#include "tests/services/support/services_test_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace Ostrel::Framework::Analytics;
using Ostrel::DictionaryPtr;
using namespace AdsTest;
using ServicesTest::RecordingBase;

// Keeps what the revenue report carried: format, placement and the custom properties.
struct RevenueCapture : virtual RecordingBase, IAdRevenueAnalyticsTracker {
  // The format goes into the recorded text as its integer, followed by a space and the placement,
  // so an expectation is a plain string: a banner impression placed at "Main" becomes
  // "TrackAdRevenue 0 Main", and an empty placement leaves a trailing space.
  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override {
    DictionaryPtr custom;
    p.TryGetCustomProperties(custom);
    Record("TrackAdRevenue " + std::to_string(static_cast<int>(p.AdRevenueInfo().AdFormat)) + " " + p.Placement(), custom);
  }
};
using Sink = ServicesTest::Module<ServicesTest::AdsMix, RevenueCapture, ServicesTest::ConsentMix,
                                  ServicesTest::SetUserPropertyMix>;

// Holds the three scripted SDKs, the sink and the service under test. Game statics and event
// listeners outlive a single test, so they are reset both before and after each one.
class AdServiceTest : public ServicesTest::ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    gamestatics::ResetAll();
    EventDispatcher::ResetForTesting();
    // One test closes this static gate; opening it here lets the others request consent inside
    // Initialize.
    ATTInitializer::Ready = true;
    sink = std::make_shared<Sink>("Sink", calls_);
  }
  void TearDown() override {
    // The service goes first, while the sink and the event dispatcher it may still use are in
    // place.
    service.reset();
    EventDispatcher::ResetForTesting();
    gamestatics::ResetAll();
    ServicesFixture::TearDown();
  }
  // Builds a service with all three ad units switched on, replacing an earlier one. Leaving
  // testSuite unset still sends the test suite metadata; only an explicit false leaves it out.
  IronSourceAdService& Make(std::optional<bool> testSuite = std::nullopt) {
    service = std::make_unique<IronSourceAdService>(IronSourceAdServiceConfig{"k3y", true, true, true, testSuite},
                                                    sink.get(), AdSdks{network, consent, quality});
    return *service;
  }
  // A started service whose network has reported its initialisation.
  IronSourceAdService& Started() {
    // The order matters: the consent answer is what starts the network, and the network's
    // completion event is what loads the units.
    Make().Initialize();
    consent->Answer(1);
    network->SdkInitializationCompleted.Invoke();
    // Start-up leaves its own calls in both lists; clearing them lets a test compare just what it
    // caused itself.
    network->calls.clear();
    calls_.Clear();
    return *service;
  }
  // Sends one impression as the network would. The raw JSON names the unit, so a report can be
  // matched to its impression, and an empty revenue stands for a network that gave none.
  void Impression(const std::string& unit, std::optional<double> revenue, const std::string& placement = "p") {
    network->ImpressionDataReady.Invoke(ImpressionData{unit, "net", placement, "DE", revenue, "{\"unit\":\"" + unit + "\"}"});
  }
  std::vector<std::string> SinkOps() { return calls_.Ops("Sink"); }

  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
  std::shared_ptr<ScriptedConsentPlatform> consent = std::make_shared<ScriptedConsentPlatform>();
  std::shared_ptr<ScriptedAdQuality> quality = std::make_shared<ScriptedAdQuality>();
  std::shared_ptr<Sink> sink;
  // Declared after the sink, so it is destroyed before it: the service gets only a raw pointer to
  // the sink.
  std::unique_ptr<IronSourceAdService> service;
};

TEST_F(AdServiceTest, StartUpRunsInOrderWithTheGateOpen) {
  IronSourceAdService& ads = Make();
  engine::LogCapture log;
  ads.Initialize();
  // The consent request starts inside the call.
  EXPECT_EQ(consent->updates, 1);
  EXPECT_TRUE(log.Contains("[ConsentService] RequestConsentInformation"));
  // Nothing may reach the network before the consent answer, as setConsent has to precede init.
  EXPECT_TRUE(network->calls.empty());
  ads.Initialize();  // once per service
  EXPECT_EQ(consent->updates, 1);

  consent->Answer(1);
  EXPECT_EQ(network->calls, (std::vector<std::string>{"shouldTrackNetworkState true", "setConsent true", "SetPauseGame true",
                                                     "setMetaData is_test_suite enable",
                                                     "init k3y INTERSTITIAL REWARDED_VIDEO BANNER"}));
  EXPECT_EQ(quality->calls, (std::vector<std::string>{"Initialize k3y -"}));

  network->calls.clear();
  log.Clear();
  network->SdkInitializationCompleted.Invoke();
  EXPECT_EQ(SinkOps(), (std::vector<std::string>{"TrackConsentStatus 1", "TrackAdSdkInitialized"}));
  const auto texts = log.Texts();
  // Index of the first log line containing the text, or the number of lines if there is none.
  auto at = [&](const std::string& text) {
    return std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; }) -
           texts.begin();
  };
  EXPECT_LT(at("[AbstractInterstitialAd] Init"), at("[IronSourceRewardedAd] InternalLoad"));
  // A missing line would get the index texts.size() and still pass the comparison above, so this
  // proves the rewarded load was really logged.
  EXPECT_LT(static_cast<std::size_t>(at("[IronSourceRewardedAd] InternalLoad")), texts.size());
  // Nobody has asked for the banner yet, so it is loaded and then kept hidden.
  EXPECT_EQ(network->calls, (std::vector<std::string>{"loadInterstitial", "loadBanner", "hideBanner"}));
}

TEST_F(AdServiceTest, TestSuiteMetadataIsLeftOutOnlyWhenSwitchedOff) {
  Make(false).Initialize();
  consent->Answer(1);
  EXPECT_EQ(std::count_if(network->calls.begin(), network->calls.end(),
                          [](const std::string& c) { return c.rfind("setMetaData", 0) == 0; }),
            0);
}

TEST_F(AdServiceTest, AClosedGateIsPolledOnTheMainThread) {
  ATTInitializer::Ready = false;
  Make().Initialize();
  engine_.RunFor(1.2);
  EXPECT_EQ(consent->updates, 0);
  ATTInitializer::Ready = true;
  // The gate is looked at again as frames run, so opening it has to be noticed within these 0.6 s
  // without a second Initialize.
  engine_.RunFor(0.6);
  EXPECT_EQ(consent->updates, 1);
}

TEST_F(AdServiceTest, ConsentRequestsShareOneUpdateAndRunInOrder) {
  Ads::ConsentService service(consent, nullptr);
  std::vector<int> order;
  service.RequestConsentInformation(engine::Delegate<>::FromCallable([&] { order.push_back(1); }));
  // Joins the update already under way instead of starting another; both callbacks wait for the
  // one answer.
  service.RequestConsentInformation(engine::Delegate<>::FromCallable([&] { order.push_back(2); }));
  EXPECT_EQ(consent->updates, 1);
  EXPECT_TRUE(order.empty());
  consent->Answer(3);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(service.ConsentGranted());
  // Known: at once, no update.
  service.RequestConsentInformation(engine::Delegate<>::FromCallable([&] { order.push_back(3); }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(consent->updates, 1);
}

TEST_F(AdServiceTest, AfterAnErrorAnswerANewRequestRunsAtOnceAndAsksAgain) {
  Ads::ConsentService service(consent, nullptr);
  engine::LogCapture log;
  service.RequestConsentInformation({});
  consent->Answer(0, ConsentError{3, "offline"});
  EXPECT_TRUE(log.Contains("[ConsentService] 3 - offline"));
  // An error makes the status ready but not resolved. Ready means later callers need not wait;
  // unresolved means the next request still asks the platform again, which takes the update count
  // from 1 to 2 below.
  EXPECT_TRUE(service.ConsentStatusReady());
  EXPECT_FALSE(service.ConsentResolved());
  int ran = 0;
  service.RequestConsentInformation(engine::Delegate<>::FromCallable([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(consent->updates, 2);
}

TEST_F(AdServiceTest, AFormDismissedUnansweredStartsTheNetworkWithoutConsentAndAdsAreServed) {
  // Sends the service down the form path: the answer leads to a form load, and a loaded form is
  // then shown.
  consent->canRequestAds = false;
  IronSourceAdService& ads = Make();
  ads.Initialize();
  consent->Answer(0);
  ASSERT_TRUE(consent->pendingLoad);
  consent->pendingLoad(std::nullopt);
  EXPECT_EQ(engine_.GetClock().TimeScale(), 0);  // game time stops while the form shows
  ASSERT_TRUE(consent->pendingShow);
  // Set before the dismissal is reported, so that the service finds the new status when it handles
  // the dismissal.
  consent->status = 2;  // Required
  consent->pendingShow(std::nullopt);
  EXPECT_EQ(engine_.GetClock().TimeScale(), 1);
  EXPECT_EQ(network->Count("setConsent false"), 1u);
  EXPECT_EQ(ads.Consent()->ConsentStatus(), ConsentStatus::Required);

  // Lack of consent is passed to the network but does not block it: once initialised, the
  // interstitial shows as usual.
  network->SdkInitializationCompleted.Invoke();
  network->interstitialReady = true;
  EXPECT_TRUE(ads.Interstitial().Show("Game", {}));
  EXPECT_EQ(network->Count("showInterstitial Game"), 1u);
}

TEST_F(AdServiceTest, ImpressionRevenueAndTheUserSegment) {
  IronSourceAdService& ads = Started();
  // Showing at "Game" first matters for the reports below: interstitial revenue carries the
  // placement of the show, not the "p" of the impression.
  network->interstitialReady = true;
  ads.Interstitial().Show("Game", {});

  engine::LogCapture log;
  // Missing and zero revenue are treated alike: neither produces a report.
  Impression("interstitial_1", std::nullopt);
  Impression("interstitial_1", 0.0);
  EXPECT_TRUE(SinkOps().empty());

  // Rewarded and banner impressions never touch the segment; none is known yet.
  Impression("Rewarded_Video", 0.02);
  Impression("BANNER", 0.001, "Main");
  // Formats appear as 2 for rewarded and 0 for banner. The banner keeps the impression's own
  // placement, while the rewarded one is empty because no rewarded advertisement was shown in this
  // test.
  EXPECT_EQ(SinkOps(), (std::vector<std::string>{"TrackAdRevenue 2 ", "TrackAdRevenue 0 Main"}));
  EXPECT_EQ(network->Count("setSegment geo"), 0u);

  // Interstitials send "geo" once; "ecmp_segment" follows every report once a name is known.
  calls_.Clear();
  Impression("Interstitial", 0.01);
  Impression("interstitial", 0.01);
  Impression("rewarded", 0.02);
  // Two interstitial impressions, in different letter case, give a single segment call to the
  // network, while the user property is repeated after all three reports.
  EXPECT_EQ(network->Count("setSegment geo"), 1u);
  EXPECT_EQ(SinkOps(), (std::vector<std::string>{"TrackAdRevenue 1 Game", "SetUserProperty ecmp_segment text geo",
                                                "TrackAdRevenue 1 Game", "SetUserProperty ecmp_segment text geo",
                                                "TrackAdRevenue 2 ", "SetUserProperty ecmp_segment text geo"}));
  const auto reports = calls_.Of("Sink");
  ASSERT_TRUE(reports[0].map);
  // The network's raw JSON is passed on unchanged as a string, next to the segment name.
  const std::string* data = (*reports[0].map)["impressionData"].GetIf<std::string>();
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, "{\"unit\":\"Interstitial\"}");
  EXPECT_NE(reports[0].json.find("\"segment\":\"geo\""), std::string::npos) << reports[0].json;

  // A segment the network reports is only kept.
  network->SegmentReceived.Invoke("whales");
  EXPECT_EQ(ads.SegmentName(), "whales");
  EXPECT_EQ(network->Count("setSegment whales"), 0u);

  // An unknown unit is logged and not reported.
  calls_.Clear();
  Impression("native_1", 0.5);
  EXPECT_TRUE(log.Contains("[IronSourceAdService] Unknown AdFormat: native_1"));
  EXPECT_TRUE(SinkOps().empty());
}

TEST_F(AdServiceTest, BannerRetriesEveryFiveSecondsWhileLoadingFails) {
  IronSourceAdService& ads = Started();
  for (int attempt = 0; attempt < 3; ++attempt) {
    network->calls.clear();
    network->BannerLoadFailed.Invoke(MediationError{1, "no fill"});
    // 4.9 s and then 0.2 s straddle the 5 s delay: no load before it, exactly one after. Three
    // rounds show that the delay stays fixed and does not grow as it does for full-screen units.
    engine_.RunFor(4.9);
    EXPECT_EQ(network->Count("loadBanner"), 0u) << attempt;
    engine_.RunFor(0.2);
    EXPECT_EQ(network->Count("loadBanner"), 1u) << attempt;
  }
  network->calls.clear();
  ads.Banner().Show();
  network->BannerLoaded.Invoke();
  // Show and the loaded event together give one load followed by one display.
  EXPECT_EQ(network->calls, (std::vector<std::string>{"loadBanner", "displayBanner"}));
  EXPECT_EQ(SinkOps().back(), "TrackBannerAdLoaded");
}

TEST_F(AdServiceTest, SwitchedOffAndMockUnits) {
  service = std::make_unique<IronSourceAdService>(IronSourceAdServiceConfig{"k3y", false, false, false, std::nullopt},
                                                  sink.get(), AdSdks{network, consent, quality});
  int ready = 0;
  EventDispatcher::AddListener<InterstitialAdReadyEvent>(
      EventDispatcher::Callback<InterstitialAdReadyEvent>::FromCallable([&](const InterstitialAdReadyEvent&) { ++ready; }));
  service->Interstitial().Load();
  // A switched-off interstitial still announces itself as ready when loaded, yet IsReady stays
  // false, so a listener cannot take the event alone as proof that an advertisement can be shown.
  EXPECT_EQ(ready, 1);
  EXPECT_FALSE(service->Interstitial().IsReady());
  EXPECT_FALSE(service->Rewarded().Show("", "level", {}));

  MockAdService mock;
  mock.Consent();
  EXPECT_TRUE(mock.Rewarded().IsReady());
  EXPECT_TRUE(mock.Rewarded().Show("", "level", {}));
  EXPECT_TRUE(mock.Rewarded().IsBeingShown());  // never closes
}

TEST_F(AdServiceTest, UserIdAndPauseGoToTheNetwork) {
  IronSourceAdService& ads = Started();
  // An empty id is dropped; only "u1" appears in the network's calls.
  ads.SetUserId("");
  ads.SetUserId("u1");
  // The quality SDK must have the id as its last call once its own initialisation has succeeded.
  quality->callback->adQualitySdkInitSuccess();
  ads.OnApplicationPause(true);
  ads.ShowDebugView();
  EXPECT_EQ(network->calls, (std::vector<std::string>{"setUserId u1", "onApplicationPause true", "launchTestSuite"}));
  EXPECT_EQ(quality->calls.back(), "ChangeUserId u1");
}

}  // namespace
