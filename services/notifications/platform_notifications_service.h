#pragma once
// The local-notifications service over the platform's local-notification manager
// (LocalNotificationManager), found in the scene or made on a persistent node.
//
//   PlatformMobileNotificationsService service;   // needs a running engine
//   service.Init();                               // initialised a few frames later
//
// Main thread only.

#include "engine/core/object.h"
#include "services/notifications/local_notification_manager.h"
#include "services/notifications/local_notifications_service.h"

namespace Ostrel::Framework {

class PlatformMobileNotificationsService : public AbstractLocalNotificationsService {
 public:
  PlatformMobileNotificationsService();
  ~PlatformMobileNotificationsService() override;
  void ClearNotifications() override;
  LocalNotificationManager* Manager() const { return _notificationsManager.Get(); }

 protected:
  void InitPlatform() override;
  bool IsInitialized() const override;
  void ScheduleNotification(std::int64_t time, const std::string& title, const std::string& text,
                            const std::string& payload) override;

 private:
  void OnLocalNotificationOpened(const LocalNotification& notification);
  engine::Ref<LocalNotificationManager> _notificationsManager;
};

}  // namespace Ostrel::Framework
