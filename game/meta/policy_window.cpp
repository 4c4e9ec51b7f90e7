/*
 * Decides whether the player has accepted the privacy policy, asking for as little as possible: a
 * stored approval answers at once, then the ad service's consent is consulted, and only then does
 * the popup open. The check does not wait for the popup. Its OK button stores the approval, which
 * the next check finds.
 */
#include "game/meta/policy_window.h"

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/core/wait.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/shell/app_config.h"
#include "game/shell/platform_access.h"

ENGINE_REGISTER_TYPE(PolicyWindow, engine::Component) {
  type.Method("OnButtonOkPressed", &PolicyWindow::OnButtonOkPressed)
      .Method("OnButtonShowPolicyPressed", &PolicyWindow::OnButtonShowPolicyPressed);
}

namespace {
constexpr double kConsentWaitSeconds = 2.0;
// The terms page address is a deployment setting.
constexpr const char* kTermsUrlSetting = "termsUrl";
}

engine::Task<bool> PolicyWindow::CheckPolicyApproved() {
  if (GamePrefs().GetInt(Prefs::POLICY_APPROVED, 0) != 0) co_return true;
  while (!AdController::AdService() || !AdController::AdService()->Consent()) co_await engine::NextFrame{};
  if (!AdController::AdService()->Consent()->ConsentResolved()) {
    // The service is fetched anew at each test because it may go away during the wait; that ends
    // the wait too, as does the time limit.
    co_await engine::WaitUntil{[] {
                                 IAdService* ads = AdController::AdService();
                                 return !ads || !ads->Consent() || ads->Consent()->ConsentResolved();
                               },
                               kConsentWaitSeconds};
  }
  // Fetched again after the wait. A missing service, a refusal and a consent still unresolved at
  // the time limit all lead to the popup.
  IAdService* ads = AdController::AdService();
  if (ads && ads->Consent() && ads->Consent()->ConsentGranted()) {
    GamePrefs().SetInt(Prefs::POLICY_APPROVED, 1);
    co_return true;
  }
  auto& ui = engine::Engine::Current().Module<engine::Ui>();
  // Where no such popup exists, the answer is still false.
  if (ui.HasPopup("PopupPolicy")) ui.ShowPopup("PopupPolicy");
  co_return false;
}

void PolicyWindow::OnButtonOkPressed() {
  GamePrefs().SetInt(Prefs::POLICY_APPROVED, 1);
  if (engine::Popup* popup = engine::Popup::HolderOf(*this)) popup->Hide();
}

void PolicyWindow::OnButtonShowPolicyPressed() {
  const std::string url = AppConfig::Instance().GetConfigValue<std::string>(kTermsUrlSetting, "");
  if (url.empty()) engine::LogWarning("[PolicyWindow] No terms page is configured (\"termsUrl\")");
  else GetEngine().Module<engine::Device>().OpenUrl(url);
  AnalyticsTracker::Instance().TrackPolicyShown();
}
