/*
 * Fits the general notification class to this game: the overrides supply the permission rule, the
 * translated texts and the schedule, and a detached task initialises the controller once the
 * policy is approved. The constructor sets the push service and the icons before it starts that
 * task. The destructor clears the shared flag, cancels the wait and removes the login handler,
 * since each of them could otherwise reach the destroyed object.
 */
#include "services/local_notifications_controller.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/meta/prefs.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/platform_access.h"
#include "game/text/localization.h"
#include "services/notifications/platform_notifications_service.h"

namespace Ostrel::Services {

namespace {

// Built on the first call and kept: the text ids NOTIFICATIONS_USER_BACK_1 to
// NOTIFICATIONS_USER_BACK_10.
const std::vector<std::string>& UserBackTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (int i = 1; i <= 10; ++i) out.push_back("NOTIFICATIONS_USER_BACK_" + std::to_string(i));
    return out;
  }();
  return texts;
}

// Reads "PolicyApproved" every second of real time; once it is set the controller initialises
// (whether or not that succeeds, the wait ends). Never touches a destroyed controller.
engine::Task<> WaitForPolicy(std::shared_ptr<bool> alive, LocalNotificationsController* controller, engine::CancelToken token) {
  while (true) {
    engine::Delay step(1000, token);
    co_await std::move(step);
    if (token.IsCanceled() || !*alive) co_return;
    engine::PreferenceStore* prefs = GamePrefsOrNull();
    // A missing preference store counts as not approved yet, so the loop goes on.
    if (prefs && prefs->GetInt(Prefs::POLICY_APPROVED, 0) != 0) break;
  }
  controller->Initialize();
}

}  // namespace

LocalNotificationsController::LocalNotificationsController(Framework::Analytics::INotificationsAnalyticsTracker* analyticsTracker,
                                                         std::string pushAppId, std::shared_ptr<Framework::IPushSdk> pushSdk)
    : Notifications(analyticsTracker) {
  SetOneSignalService(std::make_shared<Framework::OneSignalService>(std::move(pushAppId), std::move(pushSdk)));
  // The cast gives null for another kind of local service, which then gets no icons.
  if (auto* platform = dynamic_cast<Framework::PlatformMobileNotificationsService*>(&LocalService())) {
    platform->SetSmallIcon("icon_1");
    platform->SetLargeIcon("icon_common");
  }
  Init();
  loginHandler_ = ::Server::LoggedIn.Add([this](const std::string& userId) { SetUserId(userId); });
}

LocalNotificationsController::~LocalNotificationsController() {
  *alive_ = false;
  if (policyWait_) policyWait_->Cancel();
  ::Server::LoggedIn.Remove(loginHandler_);
}

void LocalNotificationsController::Init() {
  // Without a current engine no wait is started and policyWait_ stays null, which is why the
  // destructor tests it.
  if (!engine::Engine::CurrentOrNull()) return;
  policyWait_ = std::make_unique<engine::CancelSource>();
  WaitForPolicy(alive_, this, policyWait_->Token()).Detach();
}

bool LocalNotificationsController::CheckNotificationsEnabled() { return !CheckSystemAsksPermissions() || Game::MaxLevel > 3; }

// An id without a translation is used as the text itself. Each %LEVEL% becomes the level index
// plus one, so Level() 4 reads as 5, and the search resumes after the inserted number.
std::string LocalNotificationsController::PrepareText(const std::string& textId) {
  std::string text = Localization::Instance().Translate(textId).value_or(textId);
  const std::string placeholder = "%LEVEL%";
  const std::string level = std::to_string(Game::Level() + 1);
  for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + level.size()))
    text.replace(at, placeholder.size(), level);
  return text;
}

void LocalNotificationsController::CreateNotifications() {
  SetDevMode(AppConfig::Instance().GetNotificationsDebug());
  AddRandomTextNotifications({USER_BACK_HOURS.begin(), USER_BACK_HOURS.end()}, "NOTIFICATIONS_TITLE", UserBackTexts());
  AddRandomTextNotifications({DAILY_REWARD_HOURS.begin(), DAILY_REWARD_HOURS.end()}, "NOTIFICATIONS_DAILY_REWARD_TITLE",
                             {"NOTIFICATIONS_DAILY_REWARD"});
  const std::int64_t today = Framework::NotificationTime::StartOfDay(Framework::NotificationTime::LocalNow());
  // An hour count above 24 reaches into later days: 35 is 24 + 11, so 126000 seconds after
  // midnight is 11:00 tomorrow, and 43 is 19:00 the same day.
  for (int h : FIXED_HOURS) AddRandomTextNotification(today + h * 3600LL, "NOTIFICATIONS_TITLE", UserBackTexts());
}

OneSignalManager::OneSignalManager() { engine::Log("[OneSignalManager] Init"); }

}  // namespace Ostrel::Services
