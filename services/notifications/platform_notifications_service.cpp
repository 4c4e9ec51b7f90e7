/*
 * Connects the abstract schedule to the LocalNotificationManager component in the world. The
 * constructor finds or creates that component, InitPlatform starts it and subscribes to its
 * openings, and ScheduleNotification turns each entry into a notification for it. An opened one
 * returns its data through NotificationReceived. The component belongs to the world, not to this
 * service, so it is reached through a reference that may be empty.
 */
#include "services/notifications/platform_notifications_service.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace Ostrel::Framework {

PlatformMobileNotificationsService::PlatformMobileNotificationsService() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  // The reference then stays empty for good: IsInitialized remains false and InitPlatform only
  // logs.
  if (!e) return;
  engine::World& world = e->GetWorld();
  LocalNotificationManager* manager = world.FindOne<LocalNotificationManager>(true);
  if (!manager) {
    engine::Node& node = world.CreateNode("LocalNotificationManager");
    manager = &node.Add<LocalNotificationManager>();
    // Keeps the component, and the schedule it holds, alive when the scene changes.
    world.KeepAcrossScenes(node);
  }
  manager->mode = NotificationsOperatingMode::ClearOnForegrounding;
  _notificationsManager = manager;
}

// The component can outlive this service, so the handler has to be removed while the reference
// still resolves.
PlatformMobileNotificationsService::~PlatformMobileNotificationsService() {
  if (LocalNotificationManager* manager = _notificationsManager.Get())
    manager->NotificationOpened.Remove(this, &PlatformMobileNotificationsService::OnLocalNotificationOpened);
}

bool PlatformMobileNotificationsService::IsInitialized() const {
  const LocalNotificationManager* manager = _notificationsManager.Get();
  return manager && manager->Initialized();
}

void PlatformMobileNotificationsService::InitPlatform() {
  engine::Log("[PlatformMobileNotificationsService] InitNotifications");
  LocalNotificationManager* manager = _notificationsManager.Get();
  if (!manager) return;
  // Only starts the work: IsInitialized turns true two frames later, so entries added right after
  // this call are dropped.
  manager->Initialize({{"Default", "Default Game Channel", "Generic notifications"}});
  // Once, however often the initialisation is started: one opening is one report.
  manager->NotificationOpened.AddUnique(this, &PlatformMobileNotificationsService::OnLocalNotificationOpened);
}

void PlatformMobileNotificationsService::ClearNotifications() {
  AbstractLocalNotificationsService::ClearNotifications();
  // The base call empties the list being built; this one withdraws what was already handed to the
  // manager. The check also guarantees that the reference is set before it is used.
  if (IsInitialized()) _notificationsManager->CancelAllNotifications();
}

void PlatformMobileNotificationsService::OnLocalNotificationOpened(const LocalNotification& notification) {
  engine::Log("[PlatformMobileNotificationsService] OnLocalNotificationOpened " + notification.title);
  // The data is the payload given at scheduling, which ApplyNotifications sets to the text id, so
  // listeners receive the id and not the displayed wording.
  NotificationReceived().Invoke(notification.data);
}

void PlatformMobileNotificationsService::ScheduleNotification(std::int64_t time, const std::string& title,
                                                              const std::string& text, const std::string& payload) {
  if (text.empty()) {
    engine::Log("[PlatformMobileNotificationsService] ScheduleNotification - text is null");
    return;
  }
  LocalNotificationManager* manager = _notificationsManager.Get();
  // A missing manager and one not yet initialised both end in the same log line, with nothing
  // scheduled.
  std::optional<LocalNotification> notification = manager ? manager->CreateNotification() : std::nullopt;
  if (!notification) {
    engine::Log("[PlatformMobileNotificationsService] ScheduleNotification - failed to create a notification for current platform");
    return;
  }
  notification->title = title;
  notification->body = text;
  // Passed on unconverted, since deliveryTime is also in local wall-clock seconds.
  notification->deliveryTime = time;
  notification->data = payload;
  notification->smallIcon = SmallIcon();
  notification->largeIcon = LargeIcon();
  // The same string as the channel id registered in InitPlatform.
  notification->group = "Default";
  manager->Schedule(*notification);
}

}  // namespace Ostrel::Framework
