#pragma once
// The notifications manager: builds the schedule of local notifications over a local-notifications
// service, starts the push service with it and reports what the player opened.
//
//   class Reminders : public Notifications {            // the concrete manager
//     bool CheckNotificationsEnabled() override;        // whether notifications are used at all
//     std::string PrepareText(const std::string& id) override;   // id -> shown text
//     void CreateNotifications() override;              // AddNotification / AddRandomText...
//   };
//   reminders.SetOneSignalService(push);
//   reminders.Initialize();            // once the owner allows it
//   reminders.RefreshNotifications();  // clears and schedules everything anew
//
// Opened local notifications report {"local", text id} to the sink and raise
// LocalNotificationReceived; a push click reports {"push", payload} and raises
// PushNotificationReceived; a push token goes to the sink and raises PushTokenReceived.
// The sink and the push service may be absent. Main thread only (the push service's events may
// be raised elsewhere; their handlers then run there).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "foundation/events/application_pause_listener.h"
#include "game/services/platform_services.h"
#include "services/notifications/local_notifications_service.h"
#include "services/notifications/notification_analytics.h"
#include "services/notifications/push_service.h"

namespace Ostrel::Framework {

class AbstractNotifications : public ::AbstractNotifications, public IOnApplicationPauseListener {
 public:
  static constexpr int kPermissionSdkLevel = 33;

  AbstractNotifications(std::unique_ptr<ILocalNotificationsService> localService,
                        Analytics::INotificationsAnalyticsTracker* analyticsTracker);
  ~AbstractNotifications() override;
  AbstractNotifications(const AbstractNotifications&) = delete;
  AbstractNotifications& operator=(const AbstractNotifications&) = delete;

  bool Initialized() const { return _localNotificationsService && _localNotificationsService->Initialized(); }
  bool DevMode() const { return _devMode; }
  void SetDevMode(bool on) { _devMode = on; }

  void SetOneSignalService(std::shared_ptr<OneSignalService> service);
  void SetUserId(const std::string& uid);
  void Initialize();
  void ClearNotifications();
  void AddNotification(std::int64_t time, const std::string& titleId, const std::string& textId);
  void AddRandomTextNotification(std::int64_t time, const std::string& titleId, const std::vector<std::string>& textIds);
  void AddRandomTextNotifications(const std::vector<int>& hours, const std::string& titleId,
                                  const std::vector<std::string>& textIds);
  void ApplyNotifications();
  void RefreshNotifications() override;
  // Whether the system asks the player before notifications may be posted (SDK level 33 on).
  bool CheckSystemAsksPermissions();

  void OnApplicationPause(bool pause) override;
  virtual bool CheckNotificationsEnabled() { return true; }
  virtual std::string PrepareText(const std::string& textId) { return textId; }
  virtual void CreateNotifications() = 0;

  engine::Event<const std::string&> LocalNotificationReceived;
  engine::Event<const std::string&> PushNotificationReceived;
  engine::Event<const std::string&> PushTokenReceived;

  ILocalNotificationsService& LocalService() { return *_localNotificationsService; }
  OneSignalService* PushService() const { return _oneSignalService.get(); }

 protected:
  // The system's SDK level; throws when it cannot be read.
  virtual int ReadSystemSdkLevel();

 private:
  void OnLocalNotificationReceived(const std::string& payload);
  void OnPushNotificationReceived(const std::string& payload);
  void OnPushTokenReceived(const std::string& token);
  void Report(const std::string& type, const std::string& payload);

  bool _devMode = false;
  std::string _userId;
  std::unique_ptr<ILocalNotificationsService> _localNotificationsService;
  Analytics::INotificationsAnalyticsTracker* _analyticsTracker;
  std::shared_ptr<OneSignalService> _oneSignalService;
  std::optional<int> _androidSdkVersion;
};

// The manager over the platform's local notifications.
class Notifications : public AbstractNotifications {
 public:
  explicit Notifications(Analytics::INotificationsAnalyticsTracker* analyticsTracker);
};

}  // namespace Ostrel::Framework
