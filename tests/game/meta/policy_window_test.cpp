/*
 * Drives the policy gate and its popup against a scripted ad service. The fixture registers a
 * hand-built popup under the name the gate opens, and each gate run is a detached coroutine that
 * moves on only while the test steps frames. Answers are read from three places: the coroutine's
 * result, the stored "PolicyApproved" value and the list of visible popups.
 */
#include <gtest/gtest.h>

#include "engine/ui/ui.h"
#include "game/meta/policy_window.h"
#include "engine/device/device.h"
#include "game/services/ad_controller.h"
#include "game/shell/app_config.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

class PolicyWindowTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    // The template stays detached from the world, so no policy window is on show until the gate
    // opens the popup.
    engine::Node& t = Engine().GetWorld().CreateDetached("PopupPolicy");
    t.Add<engine::Popup>();
    Engine().GetWorld().CreateNode("Window", &t).Add<PolicyWindow>();
    Engine().Module<engine::Ui>().RegisterPopup("PopupPolicy", t);
  }
  void TearDown() override {
    // The service may still point at ads_, a member of this fixture, so it is cleared before the
    // fixture goes.
    AdController::SetAdService(nullptr);
    GameFixture::TearDown();
  }
  // Runs the gate to its answer.
  std::optional<bool> Check(int maxFrames = 400) {
    // Shared with the detached coroutine: a gate that outlasts maxFrames can still write its
    // answer after this function has returned.
    auto result = std::make_shared<std::optional<bool>>();
    [](std::shared_ptr<std::optional<bool>> out) -> engine::Task<> {
      *out = co_await PolicyWindow::CheckPolicyApproved();
    }(result).Detach();
    Engine().RunUntil([&] { return result->has_value(); }, maxFrames);
    // Empty when no answer came in time, which equals neither true nor false, so a comparison with
    // either one fails.
    return *result;
  }
  bool PolicyPopupOpen() { return !Engine().Module<engine::Ui>().VisiblePopups().empty(); }
  gametest::ScriptedAds ads_;
};

TEST_F(PolicyWindowTest, AStoredApprovalAnswersAtOnce) {
  Store().SetInt("PolicyApproved", 1);
  EXPECT_EQ(Check(1), true);
}

TEST_F(PolicyWindowTest, GrantedConsentIsStored) {
  ads_.consentResolved = false;
  Engine().StepFrames(30);  // no ad service yet: the gate waits without a limit
  AdController::SetAdService(&ads_);
  auto result = std::make_shared<std::optional<bool>>();
  [](std::shared_ptr<std::optional<bool>> out) -> engine::Task<> {
    *out = co_await PolicyWindow::CheckPolicyApproved();
  }(result).Detach();
  // 30 frames stay well below the 120 after which an unresolved consent is given up.
  Engine().StepFrames(30);
  EXPECT_FALSE(result->has_value());
  ads_.consentResolved = true;
  Engine().RunUntil([&] { return result->has_value(); }, 10);
  EXPECT_EQ(*result, true);
  EXPECT_EQ(Store().GetInt("PolicyApproved", 0), 1);
  EXPECT_FALSE(PolicyPopupOpen());
}

TEST_F(PolicyWindowTest, UnresolvedOrRefusedConsentOpensThePolicyPopup) {
  AdController::SetAdService(&ads_);
  ads_.consentResolved = false;
  ads_.consentGranted = false;
  const std::int64_t before = Engine().GetClock().FrameCount();
  // The default budget of 400 frames leaves room for the wait of about 120 frames, 2 s at 60
  // frames a second.
  EXPECT_EQ(Check(), false);
  EXPECT_NEAR(Engine().GetClock().FrameCount() - before, 120, 3);  // the 2000 ms limit
  EXPECT_TRUE(PolicyPopupOpen());
  EXPECT_EQ(Store().GetInt("PolicyApproved", 0), 0);
  // The popup's OK button approves.
  Engine().StepFrames(20);
  PolicyWindow* window = Engine().GetWorld().FindOne<PolicyWindow>();
  ASSERT_NE(window, nullptr);
  window->OnButtonOkPressed();
  EXPECT_EQ(Store().GetInt("PolicyApproved", 0), 1);
}

TEST_F(PolicyWindowTest, ThePolicyButtonOpensTheConfiguredTermsPage) {
  gametest::InstallFakeFirebase({{"termsUrl", "https://example.org/terms"}});
  ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  // Here the window stands alone on a plain node, since the button's handler needs no popup around
  // it.
  engine::Node& n = Engine().GetWorld().CreateNode("Policy");
  n.Add<PolicyWindow>().OnButtonShowPolicyPressed();
  EXPECT_EQ(Engine().Module<engine::Device>().OpenedUrls(), std::vector<std::string>{"https://example.org/terms"});
  EXPECT_EQ(Analytics().Named("Policy shown").size(), 1u);
}

}  // namespace
