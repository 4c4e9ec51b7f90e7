// The packaged game with the services installed: the reminders written at every level load, and
// the review prompt from the rate-app controller through the star popup to the store's flow.

#include <fstream>

#include "engine/content/scenes.h"
#include "engine/ui/test_aids.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/services/ad_controller.h"
#include "game/services/platform_services.h"
#include "game/services/store_review_service.h"
#include "game/shell/game.h"
#include "game/text/localization.h"
#include "game/ui/rate_app_controller.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/notifications/notifications.h"
#include "services/review/review_flow.h"
#include "services/review/store_review_popup.h"
#include "services/review/store_review_service.h"
#include "services/services.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

using Json = nlohmann::json;

class GameRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These statics outlive a test, so they are reset here and again in TearDown; otherwise one
    // test would start with the game state of another.
    gametest::ResetGameStatics();
    Ostrel::Framework::ByteBrewHelper::ResetStatics();
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    engine::ApplicationOptions options;
    options.packagedRoot = OSTREL_CONTENT_DIR;
    options.persistentDataPath = data_.path();
    auto prefs = std::make_unique<engine::MemoryPreferenceStore>();
    // The preferences are moved into the platform by Start, so this value has to be written
    // beforehand.
    prefs->SetInt("PolicyApproved", 1);
    engine_->Module<engine::Platform>().Start(std::move(options), std::move(prefs));
    // The fake goes in before the services are installed, so it is already in place when they are
    // set up.
    gametest::InstallFakeFirebase();
    Ostrel::Services::Install(*engine_);
  }
  void TearDown() override {
    gametest::ResetGameStatics();
    Ostrel::Framework::ByteBrewHelper::ResetStatics();
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    // The engine goes last, so the statics are reset while it still exists.
    engine_.reset();
  }
  // A failed ASSERT in this helper returns only from the helper; the calling test carries on and
  // fails at its own later checks.
  void Boot() {
    auto& scenes = engine_->Module<engine::Scenes>();
    ASSERT_TRUE(scenes.Load("Loading"));
    ASSERT_TRUE(engine_->RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  }
  // A missing file gives a null value, whose size is 0, so the callers' comparison with 45 fails
  // cleanly instead of throwing.
  Json Items() {
    std::ifstream in(data_.path() / "notifications.json");
    if (!in) return nullptr;
    return Json::parse(in)["notifications"];
  }
  // Leaves the current level first, then selects level 1 before pressing the button, which needs
  // the level to be chosen already. The frames after each message give the game time to act on it.
  void LoadLevelOne() {
    auto& ui = engine_->Module<engine::Ui>();
    ui.Send("OnGameExit");
    engine_->StepFrames(30);
    Game::SetLevel(1);
    ui.Send("OnBtnLevel");
    engine_->StepFrames(30);
  }

  gametest::ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
};

TEST_F(GameRunTest, EveryLevelLoadWritesTheFortyFiveReminders) {
  const double start = engine_->GetClock().RealtimeSinceStartup();
  Boot();
  auto* controller = dynamic_cast<Ostrel::Framework::AbstractNotifications*>(&LocalNotificationsController::Instance());
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(engine_->RunUntil([&] { return controller->Initialized(); }, 240));
  // The limit covers booting and the controller's start together, as the time was taken before
  // Boot.
  EXPECT_LE(engine_->GetClock().RealtimeSinceStartup() - start, 2.0);

  // Booting may have written the file already; once it is removed, only the level load below can
  // bring it back.
  std::filesystem::remove(data_.path() / "notifications.json");
  LoadLevelOne();
  Json items = Items();
  ASSERT_EQ(items.size(), 45u);
  const Localization& loc = Localization::Instance();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      // The reminders are stored in order of time; equal times are allowed.
      EXPECT_LE(items[i - 1]["unixSeconds"], items[i]["unixSeconds"]);
    }
    // The data field holds the translation key of the body, so the expected title and text can be
    // derived from it.
    const std::string data = items[i]["data"];
    const bool daily = data == "NOTIFICATIONS_DAILY_REWARD";
    EXPECT_TRUE(daily || data.rfind("NOTIFICATIONS_USER_BACK_", 0) == 0) << data;
    EXPECT_EQ(items[i]["title"], *loc.Translate(daily ? "NOTIFICATIONS_DAILY_REWARD_TITLE" : "NOTIFICATIONS_TITLE"));
    std::string body = *loc.Translate(data);
    // The placeholder is seven characters long. With SetLevel(1) the text must show 2.
    if (auto at = body.find("%LEVEL%"); at != std::string::npos) body.replace(at, 7, "2");
    EXPECT_EQ(items[i]["body"], body);
  }

  std::filesystem::remove(data_.path() / "notifications.json");
  LoadLevelOne();
  // A second load writes the file anew and again holds 45 entries: the earlier reminders are
  // replaced, not added to, which would give 90.
  EXPECT_EQ(Items().size(), 45u);
}

TEST_F(GameRunTest, FiveStarsInThePopupOpenTheStoresReviewOnce) {
  Boot();
  ASSERT_TRUE(engine_->RunUntil([] { return AdController::AdService() != nullptr; }, 300));
  IAdService& ads = *AdController::AdService();
  // Establishes that the interstitial is allowed on return to the app; the same call must give
  // false once the rating is submitted and the store's prompt is about to take over.
  ASSERT_TRUE(ads.Interstitial().TriggerOnAppUnpaused());
  auto& ui = engine_->Module<engine::Ui>();

  RateAppController::ShowRateAppDialog();
  auto* popup = Ostrel::Framework::StoreReviewPopup::Instance();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->Shown());
  engine_->StepFrames(30);
  // A touch near the slider's right end gives five stars.
  engine::Node* star = popup->GetNode().Find("Content/Stars/Star5");
  ASSERT_NE(star, nullptr);
  engine::Tap(*engine_, engine::ScreenCenterOf(*star));
  EXPECT_EQ(popup->RatingValue(), 5);
  ASSERT_TRUE(engine::TapNode(*engine_, *popup->GetNode().Find("Content/Submit")));
  // Submitting stores the rating in the preferences, where it outlasts the popup.
  EXPECT_EQ(engine_->Module<engine::Platform>().Prefs().GetInt("StoreReviewService.Rating", 0), 5);
  EXPECT_FALSE(ads.Interstitial().TriggerOnAppUnpaused());

  // The store's stand-in asks, and is done when its popup closes.
  engine_->RunFor(0.5);
  engine::Popup* placeholder = nullptr;
  for (engine::Popup* p : ui.VisiblePopups())
    if (p->popupName == Ostrel::Framework::LocalReviewManager::kPopup) placeholder = p;
  ASSERT_NE(placeholder, nullptr);
  // The star popup must be gone by the time the store's prompt is visible.
  EXPECT_FALSE(popup->GetNode().ActiveSelf());
  ASSERT_TRUE(engine::TapNode(*engine_, *placeholder->GetNode().Find("Panel/Close")));
  engine_->StepFrames(30);
  EXPECT_TRUE(ui.VisiblePopups().empty());

  // Rated five: a later request with the popup shows nothing.
  auto again = StoreReviewService::Create(AdController::AdService(), nullptr);
  again->ShowReviewDialog(true);
  engine_->RunFor(0.5);
  EXPECT_FALSE(popup->Shown());
  EXPECT_TRUE(ui.VisiblePopups().empty());
}

}  // namespace
