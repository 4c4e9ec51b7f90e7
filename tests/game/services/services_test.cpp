/*
 * Checks the services behind the game: rewarded ads, the rules that switch ads off, analytics, the
 * shop instance, the tracking gate, the performance tuner and the rating prompt. Much of their
 * state sits in statics and saved preferences, so the tests change one condition at a time and
 * read the result straight after. Analytics calls are checked through the events and properties
 * that the fixture records. Tests that depend on remote values install them first and wait for
 * AppConfig before calling the service.
 */
#include <gtest/gtest.h>

#include "engine/device/screen.h"
#include "engine/ui/ui.h"
#include "foundation/message/quarn_object.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

using gametest::GameFixture;
using gametest::ScriptedAds;

class ServicesTest : public GameFixture {};

// The result callback must run exactly once, and a newer request replaces the callback of an older
// one. Without an ad to show, the player gets a popup instead.
TEST_F(ServicesTest, RewardedVideoCallsTheLatestCallbackOnceOrOpensNoAds) {
  auto& ui = Engine().Module<engine::Ui>();
  engine::Node& templ = Engine().GetWorld().CreateDetached("PopupNoAds");
  templ.Add<engine::Popup>();
  ui.RegisterPopup("PopupNoAds", templ);
  // Counts the popups still open. None is closed during the test, so the second failure brings the
  // count to 2.
  auto popupsOpen = [&] { return ui.VisiblePopups().size(); };
  std::vector<bool> results;

  // No ad service: false at once and "PopupNoAds".
  EXPECT_FALSE(AdController::RewardedVideoIsReady());
  EXPECT_FALSE(AdController::ShowRewardedVideo("level", [&](bool ok) { results.push_back(ok); }));
  EXPECT_EQ(results, (std::vector<bool>{false}));
  EXPECT_EQ(popupsOpen(), 1u);

  ScriptedAds ads;
  // Keeps the ad open after it is shown, so a second request can come in before the first one is
  // closed.
  ads.closeAtOnce = false;
  AdController::SetAdService(&ads);
  results.clear();
  int stale = 0;
  // The return value says that an ad was shown; whether it was rewarded arrives later through the
  // callback.
  EXPECT_TRUE(AdController::ShowRewardedVideo("level", [&](bool) { ++stale; }));
  EXPECT_TRUE(AdController::ShowRewardedVideo("shop", [&](bool ok) { results.push_back(ok); }));
  EXPECT_FALSE(ads.trigger);  // the resume interstitial is skipped
  ads.Close(true);
  ads.Close(true);  // a second close report changes nothing
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(results, (std::vector<bool>{true}));
  EXPECT_EQ(ads.rewardedShows, (std::vector<std::string>{"level", "shop"}));

  ads.rewardedReady = false;
  // A null callback is accepted here, on the path where no ad is ready.
  EXPECT_FALSE(AdController::ShowRewardedVideo("level", nullptr));
  EXPECT_EQ(popupsOpen(), 2u);
}

// Takes the reasons for disabling ads one by one: no approved policy, ads removed, and the ad-free
// time after buying the starter offer, here 3600 seconds.
TEST_F(ServicesTest, AdsAreDisabledWithoutPolicyWithNoAdsOrInTheStarterPeriod) {
  gametest::InstallFakeFirebase({{"starterNoAdsDuration", "3600"}});
  ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  EXPECT_TRUE(AdController::AdDisabled());
  Store().SetInt("PolicyApproved", 1);
  EXPECT_FALSE(AdController::AdDisabled());
  Store().SetInt("NoAdvertisements", 1);
  EXPECT_TRUE(AdController::AdDisabled());
  // Cleared again so that only the purchase date can decide the checks below.
  Store().SetInt("NoAdvertisements", 0);

  const std::int64_t now = Engine().GetClock().UtcUnixSeconds();
  // The date is stored as text in Unix seconds. Bought 600 seconds ago, 3600 - 600 = 3000 seconds
  // are left.
  Store().SetString("StarterOfferBuyDate", std::to_string(now - 600));
  EXPECT_EQ(AdController::GetAdOfftimeLeft(), 3000);
  EXPECT_TRUE(AdController::AdDisabled());
  Store().SetString("StarterOfferBuyDate", std::to_string(now - 7200));
  // 3600 - 7200 = -3600. The result is not cut off at zero, and a negative value means that the
  // ad-free time is over.
  EXPECT_EQ(AdController::GetAdOfftimeLeft(), -3600);
  EXPECT_FALSE(AdController::AdDisabled());
  // A date that cannot be read counts as expired, so it does not grant ad-free time.
  Store().SetString("StarterOfferBuyDate", "garbage");
  EXPECT_LT(AdController::GetAdOfftimeLeft(), 0);
}

// The tracker compares with the last value sent, including its type. Of the four calls only the
// repeated 5 is dropped, which leaves three properties.
TEST_F(ServicesTest, UserPropertiesGoOutOnlyWhenChanged) {
  AnalyticsTracker& hub = AnalyticsTracker::Instance();
  hub.SetUserProperty("TipMoney", 5);
  hub.SetUserProperty("TipMoney", 5);
  hub.SetUserProperty("TipMoney", 6);
  hub.SetUserProperty("TipMoney", "6");  // a text differs from the number
  ASSERT_EQ(Analytics().properties.size(), 3u);
  // GetIf gives null for another type; the -1 turns that case into a failed comparison instead of
  // a null access.
  EXPECT_EQ(Analytics().properties[1].second.GetIf<std::int32_t>() ? *Analytics().properties[1].second.GetIf<std::int32_t>() : -1, 6);
  // Adds to the value so far, 1 + 1 = 2, so the second call is a change and is sent although its
  // argument is the same.
  hub.AddUserProperty("gamesWon", 1);
  hub.AddUserProperty("gamesWon", 1);
  EXPECT_EQ(*Analytics().properties.back().second.GetIf<std::int32_t>(), 2);
}

// The break call is not given a template name. The tracker keeps the one from TrackLevelStart, so
// the start has to come first.
TEST_F(ServicesTest, LevelEventsCarryTheTemplateNameAndResult) {
  AnalyticsTracker& hub = AnalyticsTracker::Instance();
  hub.TrackLevelStart(3, 0, "level_3");
  hub.TrackLevelBreak(3, 12, 1);
  const auto starts = Analytics().Named("Level Start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Ostrel::QuarnObject(starts[0]->properties).SafeGetString("game_title", ""), "level_3");
  const auto finishes = Analytics().Named("Level Finish");
  ASSERT_EQ(finishes.size(), 1u);
  const Ostrel::QuarnObject f(finishes[0]->properties);
  EXPECT_EQ(f.SafeGetString("result", ""), "break");
  // Read back as text, whatever type the property was stored with.
  EXPECT_EQ(f.SafeGetString("time", ""), "12");
  EXPECT_EQ(f.SafeGetString("hints", ""), "1");
  EXPECT_EQ(f.SafeGetString("game_title", ""), "level_3");
}

// The second argument selects the price, counted from one: 3 gives the third entry, 8. The uses
// with 1 and with 4 carry no price property at all.
TEST_F(ServicesTest, TipUseNamesThePriceOfTheTipBeingBought) {
  gametest::InstallFakeFirebase({{"tipsPrice", "3,5,8"}});
  ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  Game::TipMoney = 40;
  AnalyticsTracker& hub = AnalyticsTracker::Instance();
  hub.TrackTipUse(2, 1, "ok");
  hub.TrackTipUse(2, 3, "ok");
  hub.TrackTipUse(2, 4, "notEnough");  // beyond the list: no price
  const auto uses = Analytics().Named("Tip use");
  ASSERT_EQ(uses.size(), 3u);
  EXPECT_FALSE(uses[0]->properties.ContainsKey("tipsPrice"));
  EXPECT_EQ(Ostrel::QuarnObject(uses[1]->properties).SafeGetString("tipsPrice", ""), "8");
  // This is the player's current money, not the number passed to the call.
  EXPECT_EQ(Ostrel::QuarnObject(uses[1]->properties).SafeGetString("tips", ""), "40");
  EXPECT_FALSE(uses[2]->properties.ContainsKey("tipsPrice"));
}

// Before anything creates them, these services are plain null pointers that callers must check.
TEST_F(ServicesTest, AbsentNeighboursBehaveAsAbsent) {
  EXPECT_EQ(IAPManager::Instance(), nullptr);
  EXPECT_EQ(QuarnApi::UserAttr(), nullptr);
  EXPECT_EQ(PerformanceTunerInitializer::Tuner, nullptr);
  // These two calls have no result to compare; the test only needs them to return.
  Network::Instance().StartWork();
  LocalNotificationsController::Instance().RefreshNotifications();
  EXPECT_FALSE(ATTInitializer::Ready);
  engine::Node& n = Engine().GetWorld().CreateNode("Consent");
  // The gate opens while the component is being added, without a step of the engine.
  n.Add<ATTInitializer>();
  EXPECT_TRUE(ATTInitializer::Ready);
  engine::Node& shop = Engine().GetWorld().CreateNode("Shop");
  IAPManager& iap = shop.Add<IAPManager>();
  EXPECT_EQ(IAPManager::Instance(), &iap);
  Engine().GetWorld().Destroy(shop);
  // The shop leaves the world during this step, and the static instance must not keep pointing at
  // it.
  Engine().Step();
  EXPECT_EQ(IAPManager::Instance(), nullptr);
}

// The first initializer creates the tuner. A later one must leave it in place and remove its own
// node.
TEST_F(ServicesTest, ThePerformanceTunerStartsOncePerRun) {
  // Created before the initializer, since it has to be listening when the start message is logged.
  engine::LogCapture log;
  Engine().GetWorld().CreateNode("Tuner").Add<PerformanceTunerInitializer>();
  Engine().Step();
  ASSERT_NE(PerformanceTunerInitializer::Tuner, nullptr);
  EXPECT_TRUE(log.Contains("[PerformanceTunerInitializer] Android Performance Tuner started with code: OK"));
  EXPECT_EQ(Engine().Module<engine::Screen>().VSyncCount(), 1);
  EXPECT_EQ(Engine().Module<engine::Screen>().SleepTimeout(), engine::Screen::NeverSleep);
  IPerformanceTuner* first = PerformanceTunerInitializer::Tuner;
  // The returned number identifies the recording and has to be passed back to stop it.
  const long long record = first->StartRecordingLoadingTime(5, 2);
  first->StopRecordingLoadingTime(record);
  EXPECT_TRUE(log.Contains("[LocalPerformanceTuner] loading time: state 5, annotation 2, "));

  engine::Node& second = Engine().GetWorld().CreateNode("Tuner2");
  second.Add<PerformanceTunerInitializer>();
  // Becomes null when the node is destroyed, so the removal can be checked without touching a dead
  // object.
  engine::Ref<engine::Node> secondRef(&second);
  Engine().StepFrames(2);
  EXPECT_EQ(secondRef.Get(), nullptr);
  EXPECT_EQ(PerformanceTunerInitializer::Tuner, first);
}

}  // namespace

#include "game/meta/prefs.h"
#include "game/services/store_review_service.h"
#include "game/ui/rate_app_controller.h"

namespace {

// The second call must neither ask the store again nor send a second event.
TEST_F(ServicesTest, RateAppPromptOncePerRun) {
  RateAppController::ShowRateAppDialog();
  RateAppController::ShowRateAppDialog();
  EXPECT_EQ(StoreReviewService::RecordedRequests(), 1);
  EXPECT_EQ(Analytics().Named("Rate app").size(), 1u);
  EXPECT_TRUE(RateAppController::RateAppShown());
}

TEST_F(ServicesTest, AdsAllowedNeedsThePolicyAndNoRemoval) {
  EXPECT_FALSE(Prefs::CheckAdsAllowed());
  Store().SetInt(Prefs::POLICY_APPROVED, 2);  // any value but 0 counts
  EXPECT_TRUE(Prefs::CheckAdsAllowed());
  Store().SetInt(Prefs::NO_ADVERTISEMENTS, 1);
  EXPECT_FALSE(Prefs::CheckAdsAllowed());
}

}  // namespace

namespace {

// The gate opens as it is created: Ready at once, the popup and the event-system object it was
// given destroyed (the event system switched off at once, so it takes no more pointer input).
TEST_F(ServicesTest, TheTrackingGateOpensAtCreationAndDestroysItsObjects) {
  struct Case {
    bool withPopup, withEventSystem;
  };
  // The last case has a popup but no event-system object, so each of the two has to be optional on
  // its own.
  for (const Case c : {Case{true, true}, Case{false, false}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.withPopup) + std::to_string(c.withEventSystem));
    // Ready is static and stays true after a round; without the reset, the check below would pass
    // before the gate had done anything.
    ATTInitializer::ResetStatics();
    engine::World& world = Engine().GetWorld();
    engine::Ref<engine::Node> popup, events;
    if (c.withPopup) {
      popup = &world.CreateNode("ATTPopup");
      popup->Add<ATTPopup>().button = &world.CreateNode("Button", popup.Get());
    }
    if (c.withEventSystem) events = &world.CreateNode("EventSystem");
    // Built outside the world so that both fields are set before the gate wakes, which happens in
    // Attach.
    engine::Node& gate = world.CreateDetached("ATTInitializer");
    auto& init = gate.Add<ATTInitializer>();
    init.popup = popup;
    init.customEventSystemObject = events;
    engine::LogCapture log;
    world.Attach(gate, nullptr);
    EXPECT_TRUE(ATTInitializer::Ready);
    if (c.withEventSystem) {
      // The object still exists at this point and is only switched off; it is gone after the next
      // step.
      EXPECT_FALSE(events->ActiveSelf());
    }
    std::vector<std::string> lines;
    // Keeps only the gate's own messages, in order, so that logging by others does not disturb the
    // comparison.
    for (const auto& line : log.Lines())
      if (line.text.rfind("[ATTInit]", 0) == 0) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"[ATTInit] Awake", "[ATTInit] Awake - ATT popup not shown", "[ATTInit] SetReady"}));
    Engine().Step();
    EXPECT_EQ(popup.Get(), nullptr);
    EXPECT_EQ(events.Get(), nullptr);
    // Also covers the rounds without objects: a missing popup or event system must not be reported
    // as an error.
    EXPECT_FALSE(log.Contains(engine::LogLevel::Error, ""));
    world.Destroy(gate);
    Engine().Step();
  }
}

}  // namespace
