#include <gtest/gtest.h>

#include <fstream>

#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/services/platform_services.h"
#include "game/shell/game_statics.h"
#include "services/ads/ironsource_ad_service.h"
#include "services/ads/local_ad_network.h"
#include "services/ads/local_ad_presenter.h"
#include "engine/ui/ui.h"
#include "tests/services/support/services_test_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace Ostrel::Framework::Ads;

class LocalAdNetworkTest : public ServicesTest::ServicesFixture {
 protected:
  // The base set-up goes first because dir_ and engine_ belong to the base fixture. The two resets
  // clear what an earlier test may have left in global state.
  void SetUp() override {
    ServicesFixture::SetUp();
    gamestatics::ResetAll();
    EventDispatcher::ResetForTesting();
    // Set after ResetAll, so that the reset cannot overwrite it.
    ATTInitializer::Ready = true;
    std::filesystem::create_directories(dir_ / "packaged" / "services");
    std::filesystem::create_directories(dir_ / "data");
    // The fallback script. It sits under services/ here, while the data folder holds its script at
    // the top level.
    Write(dir_ / "packaged" / "services" / "ad_script.json", R"({"initDelayMs": 100})");
  }
  void TearDown() override {
    // The service goes first, while the dispatcher, the statics and the engine it runs on still
    // exist.
    service.reset();
    EventDispatcher::ResetForTesting();
    gamestatics::ResetAll();
    ServicesFixture::TearDown();
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a later
  // line reads it.
  static void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  // Empty when the script is broken. The data folder's file is taken before the packaged one.
  std::optional<AdScript> Script() { return AdScript::LoadFrom(dir_ / "data", dir_ / "packaged"); }
  // A started service over the local stand-ins with the data folder's script.
  IronSourceAdService& Started(const std::string& script) {
    // The file has to be in place before Script() reads it, and it replaces the script of an
    // earlier call.
    Write(dir_ / "data" / "ad_script.json", script);
    auto loaded = Script();
    // An empty result is passed on as it is, so a broken script still gives a service that can be
    // started.
    network = std::make_shared<LocalAdNetwork>(loaded);
    service = std::make_unique<IronSourceAdService>(
        "k3y", true, true, true, nullptr,
        AdSdks{network, std::make_shared<LocalConsentPlatform>(loaded), std::make_shared<LocalAdQuality>(loaded)});
    service->Initialize();
    return *service;
  }

  std::shared_ptr<LocalAdNetwork> network;
  std::unique_ptr<IronSourceAdService> service;
};

TEST_F(LocalAdNetworkTest, BadScriptsGiveOneErrorLineNamingTheFileAndTheReason) {
  // The script text and a part of the error line it must cause.
  struct Case {
    const char* text;
    const char* reason;
  };
  // One case is not JSON at all; the others parse but break a rule. closedWithoutReward is refused
  // here because it stands under interstitial.
  for (const Case& c : {Case{"{not json", "not JSON"}, Case{R"({"interstitial": {"load": []}})", "unknown member \"load\" in interstitial"},
                        Case{R"({"rewarded": {"shows": [{"result": "explode"}]}})", "is not a show outcome"},
                        Case{R"({"interstitial": {"shows": [{"result": "closedWithoutReward"}]}})", "is not a show outcome"},
                        Case{R"({"initDelayMs": -5})", "initDelayMs is not a whole number"},
                        Case{R"({"consent": {"status": 7}})", "consent.status"}}) {
    SCOPED_TRACE(c.text);
    Write(dir_ / "data" / "ad_script.json", c.text);
    // Made anew for each case, so the count below covers the lines of this one load.
    engine::LogCapture log;
    // A valid packaged script exists at this point, so an empty result also shows that a broken
    // data file does not fall back to it.
    EXPECT_FALSE(Script().has_value());
    const auto errors = log.Texts();
    // An assertion that stops the test, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find((dir_ / "data" / "ad_script.json").string()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
  }
  // Without a file in the data folder the packaged one is read.
  std::filesystem::remove(dir_ / "data" / "ad_script.json");
  ASSERT_TRUE(Script().has_value());
  EXPECT_EQ(Script()->initDelayMs, 100);
}

TEST_F(LocalAdNetworkTest, ABrokenScriptLeavesTheRunWithoutAds) {
  IronSourceAdService& ads = Started("[");
  engine_.RunFor(15);
  EXPECT_FALSE(ads.Rewarded().IsReady());
  EXPECT_FALSE(ads.Interstitial().Show(true, "Game", {}));
  EXPECT_FALSE(ads.Banner().IsShowing());
}

TEST_F(LocalAdNetworkTest, NoFillsDriveTheInterstitialThroughItsBackOff) {
  IronSourceAdService& ads = Started(
      R"({"initDelayMs": 100, "interstitial": {"loadDelayMs": 100, "loads": [{"result": "noFill"}, {"result": "noFill"},
          {"result": "error", "message": "timeout"}, {"result": "fill"}]}})");
  // Start-up takes 0.1 s and the first load 0.1 s, so the first failure has come at 0.2 s.
  engine_.RunFor(0.3);
  EXPECT_FALSE(ads.Interstitial().IsReady());
  // Three failures wait 2, 4 and 8 seconds before the fourth load fills.
  engine_.RunFor(13.8);
  EXPECT_FALSE(ads.Interstitial().IsReady());
  // Each load takes 0.1 s, so the loads end at 0.2, 2.3, 6.4 and 14.5 s. The check above was made
  // at 14.1 s, before the fourth load began at 14.4 s; this step reaches 14.6 s.
  engine_.RunFor(0.5);
  EXPECT_TRUE(ads.Interstitial().IsReady());
}

TEST_F(LocalAdNetworkTest, ARewardedShowCountsDownOnRealTimeWithGameTimeStopped) {
  // Holds the Success flag of each event in order of arrival, so both the number and the order of
  // results can be compared.
  std::vector<bool> results;
  EventDispatcher::AddListener<RewardedAdResultEvent>(EventDispatcher::Callback<RewardedAdResultEvent>::FromCallable(
      [&](const RewardedAdResultEvent& e) { results.push_back(e.Success); }));
  IronSourceAdService& ads = Started(
      R"({"initDelayMs": 100, "rewarded": {"loadDelayMs": 100, "countdownSeconds": 5,
          "shows": [{"result": "complete"}, {"result": "rewardAfterClose", "delayMs": 200}, {"result": "complete"}]}})");
  ASSERT_TRUE(engine_.RunUntil([&] { return ads.Rewarded().IsReady(); }, 600));
  ASSERT_TRUE(ads.Rewarded().Show("", "level", {}));
  // Stops 0.2 s short of the 5 s countdown. The time scale is 0 by then, so a countdown on game
  // time would stand still and the result below would not arrive.
  engine_.RunFor(4.8);
  EXPECT_EQ(engine_.GetClock().TimeScale(), 0);
  EXPECT_TRUE(results.empty());
  // Brings the show to 5.1 s, just past its end; the result arrives and the time scale goes back
  // to 1.
  engine_.RunFor(0.3);
  EXPECT_EQ(results, (std::vector<bool>{true}));
  EXPECT_EQ(engine_.GetClock().TimeScale(), 1);

  // The reward arriving after the close, within the finalisation's wait.
  ASSERT_TRUE(engine_.RunUntil([&] { return ads.Rewarded().IsReady(); }, 600));
  ASSERT_TRUE(ads.Rewarded().Show("", "level", {}));
  // The countdown takes 5 s and the reward comes 0.2 s later, so 6 s covers both. It must add one
  // true and no false for the close that came first.
  engine_.RunFor(6);
  EXPECT_EQ(results, (std::vector<bool>{true, true}));

  // Closed early: no reward.
  ASSERT_TRUE(engine_.RunUntil([&] { return ads.Rewarded().IsReady(); }, 600));
  ASSERT_TRUE(ads.Rewarded().Show("", "level", {}));
  engine_.RunFor(1);
  // The script's third outcome is complete, but closing after 1 s of 5 overrides it and the result
  // is false.
  network->CloseShow();
  engine_.RunFor(1);
  EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
}

TEST_F(LocalAdNetworkTest, AConsentFormDismissedWithAStatusEndsTheRequest) {
  // The request starts at status 0, and the form's own status 2 replaces it on dismissal; the
  // check below reads that as Required.
  IronSourceAdService& ads =
      Started(R"({"consent": {"status": 0, "canRequestAds": false, "form": {"result": "dismissed", "status": 2}}})");
  ASSERT_TRUE(engine_.RunUntil([&] { return ads.Consent()->ConsentResolved(); }, 600));
  // Resolved means that the request has ended, not that consent was given: canRequestAds is false,
  // so ConsentGranted stays false.
  EXPECT_EQ(ads.Consent()->ConsentStatus(), ConsentStatus::Required);
  EXPECT_FALSE(ads.Consent()->ConsentGranted());
}

TEST_F(LocalAdNetworkTest, ThePlaceholderShowsTheCountdownAndItsCloseButtonGrantsNothing) {
  // The packaged popups.
  const std::filesystem::path content = OSTREL_CONTENT_DIR;
  std::filesystem::create_directories(dir_ / "packaged" / "ui");
  for (const char* file : {"popups.json", "PopupAdPlaceholder", "PopupConsent"})
    std::filesystem::copy_file(content / "ui" / file, dir_ / "packaged" / "ui" / file);
  // Has to follow the copying, since it reads the popup files just put in place.
  ASSERT_TRUE(engine_.Module<engine::Ui>().RefreshPopupDatabase());
  std::vector<bool> results;
  EventDispatcher::AddListener<RewardedAdResultEvent>(EventDispatcher::Callback<RewardedAdResultEvent>::FromCallable(
      [&](const RewardedAdResultEvent& e) { results.push_back(e.Success); }));
  UiAdPresenter presenter;
  IronSourceAdService& ads = Started(R"({"initDelayMs": 100, "rewarded": {"loadDelayMs": 100}})");
  // Attached before the show begins. The tests above run without a presenter, and their countdowns
  // work all the same.
  network->SetPresenter(&presenter);
  ASSERT_TRUE(engine_.RunUntil([&] { return ads.Rewarded().IsReady(); }, 600));
  ASSERT_TRUE(ads.Rewarded().Show("", "level", {}));
  auto& ui = engine_.Module<engine::Ui>();
  // No frame has been stepped since Show(), so the popup must be up as soon as that call returns.
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  engine_.RunFor(2);
  auto* placeholder = ui.VisiblePopups()[0]->GetInChildren<LocalAdPlaceholder>(true);
  ASSERT_TRUE(placeholder);
  ASSERT_TRUE(placeholder->countdownText.Get());
  // The script gives no countdownSeconds, so the default applies; 3 left after 2 s fits a default
  // of 5.
  EXPECT_EQ(placeholder->countdownText->text, "3");
  EXPECT_EQ(placeholder->placementText->text, "level");
  // Closes through the popup itself rather than through the network, and must end in the same way:
  // one false result, the popup gone and game time running again.
  placeholder->Close();
  engine_.RunFor(1);
  EXPECT_EQ(results, (std::vector<bool>{false}));
  EXPECT_TRUE(ui.VisiblePopups().empty());
  EXPECT_EQ(engine_.GetClock().TimeScale(), 1);
}

}  // namespace
