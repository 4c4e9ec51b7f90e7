// The packaged game with the services installed, from a cold start over a fresh data folder:
// the run's ad service, the rewarded advertisement of the level view, the post-win interstitial,
// the banner strip with the level kept clear of it, and a player who removed advertisements.

#include <fstream>

#include "foundation/analytics/local_events_file.h"
#include "engine/render/screen_capture.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "game/levelkit/game_level.h"
#include "game/meta/prefs.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "services/ads/local_ad_presenter.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/support/game_boot.h"

namespace {

using Ostrel::Framework::Ads::LocalAdBanner;
using Ostrel::Framework::Ads::LocalAdPlaceholder;

class AdGameTest : public ::testing::Test {
 protected:
  void SetUp() override { ServicesTest::ResetGameRunStatics(); }
  void TearDown() override {
    engine_.reset();
    ServicesTest::ResetGameRunStatics();
  }

  // One run of the game over the data folder, up to the Main scene.
  void Boot(std::function<void(engine::PreferenceStore&)> seed = {}) {
    engine_.reset();
    gametest::ResetGameStatics();
    auto store = std::make_unique<engine::MemoryPreferenceStore>();
    if (seed) seed(*store);
    ServicesTest::BootGame(engine_, data_.path(), std::move(store), {{"adReward", "5"}});
  }
  engine::Engine& E() { return *engine_; }
  engine::Ui& Ui() { return E().Module<engine::Ui>(); }
  bool Tap(const std::string& path) {
    const bool tapped = engine::TapNode(E(), path);
    E().StepFrames(2);
    return tapped;
  }
  engine::Popup* Visible(const std::string& name) {
    for (engine::Popup* p : Ui().VisiblePopups())
      if (p->popupName == name) return p;
    return nullptr;
  }
  LocalAdBanner* Banner() { return E().GetWorld().FindOne<LocalAdBanner>(true); }
  // The placement the placeholder on screen shows.
  std::string PlaceholderPlacement() {
    engine::Popup* p = Visible("PopupAdPlaceholder");
    engine::Node* text = p ? p->GetNode().Find("Placement") : nullptr;
    return text ? text->Get<engine::Text>()->text : "(none)";
  }
  GameLevel* Level() { return GameScreen::Instance() ? GameScreen::Instance()->mGameLevel() : nullptr; }
  void Win() {
    ASSERT_NE(Level(), nullptr);
    ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/" + Level()->GetNode().Name() + "/Star"));
    ASSERT_TRUE(E().RunUntil([&] { return E().GetWorld().FindByPath("Canvas/WinView")->ActiveInHierarchy(); }, 180));
  }
  // The level container's bottom and top edges, in screen units.
  std::pair<float, float> LevelEdges() {
    engine::Node* container = E().GetWorld().FindByPath("Canvas/LevelView/LevelArea/LevelContainer");
    const engine::Rect r = engine::EnsureRect(*container).WorldRect();
    return {r.y, r.y + r.height};
  }

  // Some line of the analytics file holds every part.
  bool FileHas(const std::vector<std::string>& parts) {
    std::ifstream in(data_.path() / Ostrel::Framework::LocalEventsFile::kFileName);
    for (std::string line; std::getline(in, line);) {
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  gametest::ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
};

TEST_F(AdGameTest, RewardedTipsThePostWinInterstitialAndTheBanner) {
  Boot();
  // A new player is in level 1 at once; the level fills the screen while no banner shows.
  ASSERT_NE(Level(), nullptr);
  EXPECT_EQ(LevelEdges(), (std::pair<float, float>{0, 1920}));
  EXPECT_EQ(AdController::AdService(), nullptr);

  // About 2 s later the service exists, consent resolves (not required) and the units load.
  ASSERT_TRUE(E().RunUntil([] { return AdController::AdService() != nullptr; }, 200));
  IAdService& ads = *AdController::AdService();
  ASSERT_TRUE(E().RunUntil([&] { return ads.Rewarded().IsReady() && ads.Interstitial().IsReady(); }, 300));
  ASSERT_NE(ads.Consent(), nullptr);
  EXPECT_EQ(ads.Consent()->ConsentStatus(), ConsentStatus::NotRequired);
  // The banner strip is on screen and the level sits above it (150 units on a 16:9 screen).
  ASSERT_TRUE(E().RunUntil([&] { return Banner() && Banner()->Visible(); }, 120));
  E().StepFrames(2);
  EXPECT_TRUE(ads.Banner().IsShowing());
  EXPECT_EQ(LevelEdges(), (std::pair<float, float>{150, 1920}));

  // The level view's advertisement button: the placeholder, game time stopped, then the reward.
  const int tips = Game::TipMoney.Value();
  ASSERT_TRUE(Tap("Canvas/LevelView/AdTips"));
  ASSERT_NE(Visible("PopupAdPlaceholder"), nullptr);
  EXPECT_EQ(E().GetClock().TimeScale(), 0.0f);
  E().RunFor(5.5);
  EXPECT_EQ(Visible("PopupAdPlaceholder"), nullptr);
  EXPECT_EQ(Game::TipMoney.Value(), tips + 5);
  EXPECT_EQ(E().GetClock().TimeScale(), 1.0f);
  // The analytics file holds the rewarded show and its revenue.
  EXPECT_TRUE(FileHas({"\"call\":\"TrackAdEvent\"", "\"type\":\"Reward\"", "\"location\":\"level\""}));
  EXPECT_TRUE(FileHas({"\"call\":\"ReportAdRevenue\"", "\"adType\":\"rewarded\"", "\"amount\":0.004"}));

  // Two wins: the first records the policy (consent granted); at best level 3 the "Game"
  // interstitial shows.
  Win();
  E().StepFrames(10);
  EXPECT_EQ(E().Module<engine::Platform>().Prefs().GetInt(Prefs::POLICY_APPROVED, 0), 1);
  EXPECT_EQ(Visible("PopupAdPlaceholder"), nullptr);
  ASSERT_TRUE(Tap("Canvas/WinView/Next"));
  E().StepFrames(30);
  Win();
  ASSERT_TRUE(E().RunUntil([&] { return Visible("PopupAdPlaceholder") != nullptr; }, 60));
  EXPECT_EQ(PlaceholderPlacement(), "Game");
  EXPECT_EQ(E().GetClock().TimeScale(), 0.0f);
  E().RunFor(3.5);
  EXPECT_EQ(Visible("PopupAdPlaceholder"), nullptr);
  EXPECT_EQ(E().GetClock().TimeScale(), 1.0f);
}

TEST_F(AdGameTest, APlayerWhoRemovedAdvertisementsSeesNoBannerAndNoInterstitial) {
  Boot([](engine::PreferenceStore& prefs) {
    prefs.SetInt(Prefs::NO_ADVERTISEMENTS, 1);
    prefs.SetInt(Prefs::POLICY_APPROVED, 1);
  });
  ASSERT_TRUE(E().RunUntil([] { return AdController::AdService() && AdController::AdService()->Rewarded().IsReady(); }, 500));
  IAdService& ads = *AdController::AdService();
  E().StepFrames(120);
  EXPECT_FALSE(ads.Interstitial().Allowed());
  EXPECT_FALSE(ads.Banner().Allowed());
  EXPECT_FALSE(ads.Banner().IsShowing());
  ASSERT_NE(Banner(), nullptr);
  EXPECT_FALSE(Banner()->Visible());
  EXPECT_EQ(LevelEdges(), (std::pair<float, float>{0, 1920}));

  Game::MaxLevel = 5;  // past the level from which the post-win interstitial is offered
  Win();
  E().StepFrames(60);
  EXPECT_EQ(Visible("PopupAdPlaceholder"), nullptr);
  // Rewarded advertisements still play.
  EXPECT_TRUE(AdController::RewardedVideoIsReady());
}

// The placeholder and the banner strip as the desktop player draws them: the placeholder covers
// the screen with its close button in the top right corner; the strip sits at the bottom.
TEST_F(AdGameTest, ThePlaceholderAndTheBannerStripAreDrawn) {
  Boot();
  ASSERT_TRUE(E().RunUntil([] { return AdController::AdService() && AdController::AdService()->Rewarded().IsReady(); }, 500));
  ASSERT_TRUE(E().RunUntil([&] { return Banner() && Banner()->Visible(); }, 120));
  E().StepFrames(2);
  auto& capture = E().Module<engine::ScreenCapture>();
  // A pixel's red and blue, 0..255.
  auto near = [](engine::Color32 c, int r, int b) { return std::abs(c.r - r) <= 4 && std::abs(c.b - b) <= 4; };

  std::shared_ptr<engine::Texture> strip = capture.Capture({0, 0, 1080, 150});
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(near(strip->GetPixel(20, 20), 219, 230));  // clear of the label

  ASSERT_TRUE(Tap("Canvas/LevelView/AdTips"));
  E().StepFrames(30);  // the popup's show animation has ended
  std::shared_ptr<engine::Texture> shot = capture.Capture({0, 0, 1080, 1920});
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(near(shot->GetPixel(40, 960), 13, 20));
  EXPECT_TRUE(near(shot->GetPixel(20, 20), 13, 20));  // the strip is covered too
  EXPECT_TRUE(near(shot->GetPixel(1080 - 60, 1920 - 60), 204, 204));  // the close button

  // Closing it early grants nothing.
  const int tips = Game::TipMoney.Value();
  engine::Popup* popup = Visible("PopupAdPlaceholder");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(engine::TapNode(E(), *popup->GetNode().Find("Close")));
  E().StepFrames(60);
  EXPECT_EQ(Visible("PopupAdPlaceholder"), nullptr);
  EXPECT_EQ(Game::TipMoney.Value(), tips);
  EXPECT_EQ(E().GetClock().TimeScale(), 1.0f);
}

}  // namespace
