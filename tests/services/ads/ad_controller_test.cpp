/*
 * Tests the ad controller against scripted ad, consent and quality SDKs, whose events the tests
 * fire by hand. Remote configuration is installed and read first, then a controller node is
 * created, and its ad service appears some frames later. The tests follow from there who still
 * sees ads, how rewarded results reach the caller, how the level view makes room for the banner
 * and how ads are switched off. Much of this state is static, so it is reset before and after each
 * test.
 */
#include <gtest/gtest.h>

#include "engine/device/screen.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "foundation/events/event_dispatcher.h"
#include "game/services/ad_controller.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game_statics.h"
#include "services/ads/ironsource_ad_service.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/services/ads/scripted_sdks.h"
#include "tests/services/support/services_test_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace AdsTest;

struct FixedAttributes : IUserAttributes {
  int starterPackTS = 0;
  // Writes are dropped, so the value changes only when a test sets the field.
  void SetValue(const char*, int) override {}
  // Only this one name has a value. Zero is returned as a value and not as a missing one, which
  // the server message test relies on.
  std::optional<int> GetValue(const char* name) const override {
    return std::string(name) == "starterPackTS" ? std::optional<int>(starterPackTS) : std::nullopt;
  }
};

class AdControllerTest : public ServicesTest::ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    ServicesFixture::TearDown();
  }
  // Also called within a test that runs several configurations, since the configuration and the ad
  // service would otherwise carry over from one round to the next.
  void Reset() {
    gamestatics::ResetAll();
    AdController::ResetStatics();
    AppConfig::ResetStatics();
    QuarnApi::ResetStatics();
    EventDispatcher::ResetForTesting();
    FirebaseHelper::ResetForTesting();
    AdController::SetFactory([this](const std::string& key, AnalyticsTracker*) -> std::unique_ptr<IAdService> {
      // Each service shares the fixture's scripted SDK objects, so a test can fire their events
      // and read the recorded calls from outside.
      return std::make_unique<IronSourceAdService>(key, true, true, true, nullptr, AdSdks{network, consent, quality});
    });
  }
  // Remote values, then a controller over a level view; the service is up and its network
  // initialised.
  IAdService& Start(std::vector<std::pair<std::string, std::string>> remote = {}) {
    // Installed before the configuration is awaited, because the remote values have to be there
    // when it initialises.
    gametest::InstallFakeFirebase(std::move(remote));
    EXPECT_TRUE(engine_.RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    view = &engine_.GetWorld().CreateNode("LevelContainer");
    engine::UiRect& rect = engine::EnsureRect(*view);
    rect.SetAnchors({0, 0}, {1, 0.675f});
    rect.SetSizeDelta({0, 0});
    engine::Node& node = engine_.GetWorld().CreateNode("AdController");
    controller = &node.Add<AdController>();
    controller->LevelView = view;
    EXPECT_TRUE(engine_.RunUntil([] { return AdController::AdService() != nullptr; }, 400));
    // Consent is answered only if the service asked for it. The network reports itself ready after
    // that, and the extra frame lets the controller react.
    if (!consent->pendingUpdates.empty()) consent->Answer(1);
    network->SdkInitializationCompleted.Invoke();
    engine_.Step();
    return *AdController::AdService();
  }

  std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
  std::shared_ptr<ScriptedConsentPlatform> consent = std::make_shared<ScriptedConsentPlatform>();
  std::shared_ptr<ScriptedAdQuality> quality = std::make_shared<ScriptedAdQuality>();
  engine::Node* view = nullptr;
  AdController* controller = nullptr;
};

TEST_F(AdControllerTest, NoAdvertisementsLeavesOnlyRewardedAds) {
  // Set before Start, so the controller already finds the player marked as paying when its service
  // comes up.
  Prefs().SetInt("NoAdvertisements", 1);
  IAdService& ads = Start({{"ad_timeout", "30"}});
  EXPECT_FALSE(ads.Interstitial().Allowed());
  EXPECT_FALSE(ads.Banner().Allowed());
  EXPECT_FALSE(ads.Banner().IsShowing());
  // The remote interval is applied even though interstitials are not allowed for this player.
  EXPECT_EQ(ads.Interstitial().ShowIntervalSeconds(), 30);
  EXPECT_TRUE(controller->Payer());

  network->rewardedAvailable = true;
  std::vector<bool> answers;
  EXPECT_TRUE(AdController::ShowRewardedVideo("level", [&](bool ok) { answers.push_back(ok); }));
  EXPECT_EQ(network->Count("showRewardedVideo level"), 1u);
  network->RewardedOpened.Invoke();
  network->RewardedRewarded.Invoke();
  // The caller hears back once for the whole opened, rewarded, closed sequence, and not once per
  // event.
  network->RewardedClosed.Invoke();
  EXPECT_EQ(answers, (std::vector<bool>{true}));
}

// The time left is the duration less the time since the purchase, an hour ago: 86400 - 3600 =
// 82800 seconds, so the player still counts as paying. With a duration of 0 the result is -3600;
// it is not raised to zero, and ads are allowed.
TEST_F(AdControllerTest, TheStarterOfferPeriod) {
  struct Case {
    const char* duration;
    std::int64_t left;
    bool payer;
  };
  for (const Case& c : {Case{"86400", 82800, true}, Case{"0", -3600, false}}) {
    SCOPED_TRACE(c.duration);
    Reset();
    gametest::InstallFakeFirebase({{"starterNoAdsDuration", c.duration}});
    ASSERT_TRUE(engine_.RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    Prefs().SetString("StarterOfferBuyDate", std::to_string(engine_.GetClock().UtcUnixSeconds() - 3600));
    EXPECT_EQ(AdController::GetAdOfftimeLeft(), c.left);
    engine::Node& node = engine_.GetWorld().CreateNode("AdController");
    AdController& ctl = node.Add<AdController>();
    ASSERT_TRUE(engine_.RunUntil([] { return AdController::AdService() != nullptr; }, 400));
    engine_.Step();
    EXPECT_EQ(ctl.Payer(), c.payer);
    EXPECT_EQ(AdController::AdService()->Interstitial().Allowed(), !c.payer);
    // The controller is removed before the next round creates its own, so two never run side by
    // side.
    engine_.GetWorld().Destroy(node);
    engine_.Step();
  }
}

TEST_F(AdControllerTest, AServerMessageCopiesTheStarterOfferDate) {
  Start();
  FixedAttributes attributes;
  QuarnApi::SetUserAttr(&attributes);
  Prefs().SetString("StarterOfferBuyDate", "1700000000");
  Server::DataReceived.Invoke();
  // The server's value wins even when it is 0: the locally stored purchase date is overwritten.
  EXPECT_EQ(Prefs().GetString("StarterOfferBuyDate", ""), "0");
  // The object was handed over by pointer, so changing the field is enough for the next message to
  // see it.
  attributes.starterPackTS = 1700000500;
  Server::DataReceived.Invoke();
  EXPECT_EQ(Prefs().GetString("StarterOfferBuyDate", ""), "1700000500");
}

TEST_F(AdControllerTest, ASecondRewardedRequestReplacesTheKeptCallback) {
  Start();
  network->rewardedAvailable = true;
  int first = 0;
  std::vector<bool> second;
  EXPECT_TRUE(AdController::ShowRewardedVideo("level", [&](bool) { ++first; }));
  EXPECT_TRUE(AdController::ShowRewardedVideo("shop", [&](bool ok) { second.push_back(ok); }));
  // While a rewarded request is pending, returning to the app must not bring up an interstitial.
  EXPECT_FALSE(AdController::AdService()->Interstitial().TriggerOnAppUnpaused());
  network->RewardedOpened.Invoke();
  network->RewardedRewarded.Invoke();
  network->RewardedClosed.Invoke();
  // The replaced caller gets no answer at all, not even false.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, (std::vector<bool>{true}));
  // A result with no caller waiting is ignored.
  EventDispatcher::Dispatch(RewardedAdResultEvent(true, ""));
  EXPECT_EQ(second.size(), 1u);
}

TEST_F(AdControllerTest, TheLevelViewStaysClearOfTheBanner) {
  IAdService& ads = Start();
  network->BannerLoaded.Invoke();
  ASSERT_TRUE(ads.Banner().IsShowing());
  struct Case {
    int height;
    float bottom;
  };
  engine::UiRect& rect = *engine::RectOf(*view);
  // The inset is 150 up to a height of 1920 in these cases and 240 from 2160 on, and runs evenly
  // in between: 2040 is halfway, so 150 + 90 / 2 = 195.
  for (const Case& c : {Case{1920, 150}, Case{2160, 240}, Case{2340, 240}, Case{2040, 195}}) {
    engine_.Module<engine::Screen>().SetSize(1080, c.height);
    engine_.Step();
    EXPECT_NEAR(rect.OffsetMin().y, c.bottom, 0.01f) << c.height;
    // Only the bottom edge gives way to the banner; the top and left offsets must stay the same at
    // every height.
    EXPECT_FLOAT_EQ(rect.OffsetMax().y, 384);
    EXPECT_FLOAT_EQ(rect.OffsetMin().x, 0);
  }
  ads.Banner().Hide();
  engine_.Step();
  EXPECT_FLOAT_EQ(rect.OffsetMin().y, 0);
}

TEST_F(AdControllerTest, UiEventsAndSwitchingAdsOff) {
  // Created before Start so that it is listening when the message below is logged.
  engine::LogCapture log;
  IAdService& ads = Start();
  engine_.Module<engine::Ui>().Send("loadRewardedAd");
  EXPECT_TRUE(log.Contains("[IronSourceRewardedAd] InternalLoad - Do nothing (autoloading is used)"));
  network->BannerLoaded.Invoke();
  ASSERT_TRUE(ads.Banner().IsShowing());
  AdController::DisableAds();
  // One frame is enough for the controller to hide the banner and give its space back to the level
  // view.
  engine_.Step();
  EXPECT_FALSE(ads.Interstitial().Allowed());
  EXPECT_FALSE(ads.Banner().Allowed());
  EXPECT_FALSE(ads.Banner().IsShowing());
  EXPECT_FLOAT_EQ(engine::RectOf(*view)->OffsetMin().y, 0);
  // The controller forwards the application's pause to the service.
  network->calls.clear();
  // The recorded calls were cleared first, so the count of one belongs to this pause alone.
  engine_.Pause(true);
  EXPECT_EQ(network->Count("onApplicationPause true"), 1u);
}

// Does not use Start, which would wait for the service. Here the request comes early, has to be
// remembered, and is applied within two frames once the service exists.
TEST_F(AdControllerTest, DisableAdsWaitsForTheService) {
  gametest::InstallFakeFirebase();
  ASSERT_TRUE(engine_.RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  engine::Node& node = engine_.GetWorld().CreateNode("AdController");
  node.Add<AdController>();
  engine_.Step();
  AdController::DisableAds();
  ASSERT_TRUE(engine_.RunUntil([] { return AdController::AdService() != nullptr; }, 400));
  engine_.StepFrames(2);
  EXPECT_FALSE(AdController::AdService()->Interstitial().Allowed());
  EXPECT_FALSE(AdController::AdService()->Banner().Allowed());
}

}  // namespace
