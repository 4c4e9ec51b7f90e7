#pragma once
// The desktop's stand-in for the phone's local-notification manager: a component on a persistent
// node. It initialises over two frames, keeps the scheduled notifications and writes them to
// "notifications.json" in the data folder at every schedule, delivery and cancel-all. While the
// game runs, a due notification shows as a small toast ("PopupNotificationToast") with its title
// and text for a few seconds; tapping the toast opens it (NotificationOpened with its data).
//
//   manager.Initialize({"Default", "Default Game Channel", "Generic notifications"});
//   if (manager.Initialized()) {
//     LocalNotification n = *manager.CreateNotification();
//     n.title = "..."; n.deliveryTime = localSeconds; manager.Schedule(n);
//   }
//
// The optional settings file "notification_settings.json" in the data folder plays the system:
// {"sdkLevel": 33}. A file that does not parse, or has any other member or a wrong type, gives
// one error line naming the file and the reason, and the manager then never reports itself
// initialised (nothing is scheduled in that run). Main thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"

namespace engine {
class Popup;
class Text;
}

namespace Ostrel::Framework {

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
};

struct LocalNotification {
  int id = 0;
  std::string title;
  std::string body;
  std::int64_t deliveryTime = 0;  // local wall-clock seconds
  std::string data;
  std::string smallIcon;
  std::string largeIcon;
  std::string group;
};

// What the settings file says.
struct NotificationSettings {
  static constexpr const char* kFileName = "notification_settings.json";
  bool valid = true;              // false: the file is broken (error holds why)
  std::optional<int> sdkLevel;    // none: absent file or member
  std::string error;
  static NotificationSettings Load(const std::filesystem::path& dataFolder);
};

enum class NotificationsOperatingMode { Queue, ClearOnForegrounding };

class LocalNotificationManager : public engine::Component {
 public:
  static constexpr const char* kFileName = "notifications.json";
  static constexpr const char* kToastPopup = "PopupNotificationToast";
  static constexpr double kToastSeconds = 4;

  NotificationsOperatingMode mode = NotificationsOperatingMode::Queue;

  // Starts the initialisation (two frames later Initialized() holds). Again while it runs or
  // once done: nothing.
  void Initialize(std::vector<NotificationChannel> channels);
  bool Initialized() const { return initialized_; }
  // A new notification object; none before the initialisation.
  std::optional<LocalNotification> CreateNotification();
  void Schedule(const LocalNotification& notification);
  void CancelAllNotifications();
  const std::vector<LocalNotification>& Scheduled() const { return scheduled_; }

  // Raised when a delivered notification is opened (the toast is tapped).
  engine::Event<const LocalNotification&> NotificationOpened;

  // The toast's tap (also for tests): opens the notification on show, once.
  void OpenShown();

 protected:
  void OnUpdate() override;
  void OnAppPause(bool paused) override;

 private:
  void Deliver(LocalNotification notification);
  void WriteFile() const;
  std::filesystem::path DataFolder() const;

  std::vector<NotificationChannel> channels_;
  std::vector<LocalNotification> scheduled_;
  bool initializing_ = false;
  bool initialized_ = false;
  bool broken_ = false;
  int framesLeft_ = 0;
  int nextId_ = 1;
  std::optional<LocalNotification> shown_;
  engine::Ref<engine::Popup> toast_;
  double toastLeft_ = 0;
};

// The toast popup's texts.
class LocalNotificationToast : public engine::Component {
 public:
  engine::Ref<engine::Text> titleText;
  engine::Ref<engine::Text> bodyText;
  void Begin(const std::string& title, const std::string& body, LocalNotificationManager& manager);
  // The tap.
  void Open();

 private:
  engine::Ref<LocalNotificationManager> manager_;
};

}  // namespace Ostrel::Framework
