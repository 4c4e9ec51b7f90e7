#pragma once
// The game's reminders: 45 local notifications rebuilt at every level load, and push registration.
//
// The game shell reaches the controller through its seam (LocalNotificationsController::Instance()
// in game/services/platform_services.h); Services::Install makes this class the seam's factory.
// The controller waits for the privacy policy ("PolicyApproved", read every second of real time)
// and initialises then, unless the system asks for permission to notify (SDK level 33 on) and the
// best level is 3 or less; a level load's refresh tries again.
//
//   auto controller = std::make_unique<Services::LocalNotificationsController>(sink, appId, pushSdk);
//
// Main thread only.

#include <array>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/wait.h"
#include "services/notifications/notifications.h"

namespace Ostrel::Services {

class LocalNotificationsController : public Framework::Notifications {
 public:
  static constexpr std::array<int, 31> USER_BACK_HOURS{2,   5,   29,  53,  77,  101, 125, 149, 168, 192, 216,
                                                       240, 264, 288, 312, 336, 360, 384, 408, 432, 456, 480,
                                                       504, 528, 552, 576, 600, 624, 648, 672, 696};
  static constexpr std::array<int, 5> DAILY_REWARD_HOURS{23, 47, 71, 95, 143};
  // Hours after today's local midnight of the fixed reminders: 11:00 and 19:00 on following days.
  static constexpr std::array<int, 9> FIXED_HOURS{35, 43, 59, 67, 83, 91, 139, 155, 187};

  // The push application id comes from the services settings ("pushAppId").
  LocalNotificationsController(Framework::Analytics::INotificationsAnalyticsTracker* analyticsTracker,
                              std::string pushAppId, std::shared_ptr<Framework::IPushSdk> pushSdk);
  ~LocalNotificationsController() override;

  bool CheckNotificationsEnabled() override;
  std::string PrepareText(const std::string& textId) override;
  void CreateNotifications() override;

 private:
  void Init();
  std::unique_ptr<engine::CancelSource> policyWait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  engine::Delegate<const std::string&> loginHandler_;
};

// The push manager of an earlier push integration; nothing makes one.
class OneSignalManager {
 public:
  OneSignalManager();
};

}  // namespace Ostrel::Services
