#pragma once
// The local-notifications service: the schedule of one refresh, built by the notifications
// manager and handed to the platform.
//
//   service.ClearNotifications();
//   service.AddNotification(LocalNow() + 2 * 3600, "NOTIFICATIONS_TITLE", "NOTIFICATIONS_USER_BACK_1");
//   service.ApplyNotifications();      // sorted by time, texts prepared, each one scheduled
//
// Times are local wall-clock seconds (the Unix seconds of the device's local date and time, as if
// it were UTC): LocalNow() is the engine's UTC clock plus the device's offset, ToUnixSeconds turns
// a local time back into the instant it names. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/event.h"

namespace Ostrel::Framework {

namespace NotificationTime {
// Now as local wall-clock seconds (0 without a running engine).
std::int64_t LocalNow();
// The Unix seconds of a local wall-clock time, through the device's current offset.
std::int64_t ToUnixSeconds(std::int64_t localSeconds);
// Local midnight of the day that holds `localSeconds`.
std::int64_t StartOfDay(std::int64_t localSeconds);
// "dd.MM.yyyy HH:mm:ss" of a local wall-clock time.
std::string Format(std::int64_t localSeconds);
}  // namespace NotificationTime

struct NotificationsListItem {
  std::int64_t time = 0;  // local wall-clock seconds
  std::string titleId;
  std::string textId;
};

using PrepareTextFunction = std::function<std::string(const std::string&)>;

class ILocalNotificationsService {
 public:
  virtual ~ILocalNotificationsService() = default;
  virtual bool Initialized() const = 0;
  // Raised with a delivered (opened) notification's payload.
  virtual engine::Event<const std::string&>& NotificationReceived() = 0;
  virtual void SetPrepareTextFunc(PrepareTextFunction func) = 0;
  virtual void Init() = 0;
  virtual void ClearNotifications() = 0;
  virtual void AddNotification(std::int64_t time, const std::string& titleId, const std::string& textId) = 0;
  virtual void ApplyNotifications() = 0;
};

class AbstractLocalNotificationsService : public ILocalNotificationsService {
 public:
  bool Initialized() const override { return IsInitialized(); }
  engine::Event<const std::string&>& NotificationReceived() override { return notificationReceived_; }
  void SetPrepareTextFunc(PrepareTextFunction func) override { prepareTextFunc_ = std::move(func); }
  const PrepareTextFunction& PrepareTextFunc() const { return prepareTextFunc_; }
  void Init() override { InitPlatform(); }
  void ClearNotifications() override;
  void AddNotification(std::int64_t time, const std::string& titleId, const std::string& textId) override;
  void ApplyNotifications() override;

  const std::string& SmallIcon() const { return smallIcon_; }
  void SetSmallIcon(std::string icon) { smallIcon_ = std::move(icon); }
  const std::string& LargeIcon() const { return largeIcon_; }
  void SetLargeIcon(std::string icon) { largeIcon_ = std::move(icon); }

  // The schedule being built (tests).
  const std::vector<NotificationsListItem>& Items() const { return _notifications; }

 protected:
  virtual void InitPlatform() = 0;
  virtual bool IsInitialized() const = 0;
  virtual void ScheduleNotification(std::int64_t time, const std::string& title, const std::string& text,
                                    const std::string& payload) = 0;

  std::vector<NotificationsListItem> _notifications;
  bool _logNotifications = true;

 private:
  engine::Event<const std::string&> notificationReceived_;
  PrepareTextFunction prepareTextFunc_ = [](const std::string& id) { return id; };
  std::string smallIcon_ = "icon_1";
  std::string largeIcon_ = "icon_common";
};

}  // namespace Ostrel::Framework
