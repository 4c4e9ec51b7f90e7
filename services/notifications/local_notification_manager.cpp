/*
 * Keeps the scheduled notifications in memory, mirrors them to a JSON file and shows those that
 * fall due as toasts, one at a time. Initialize only begins the start and OnUpdate completes it;
 * until then CreateNotification returns nothing and Schedule drops what it is given. While a toast
 * is up, shown_ holds its notification, until the player opens it or its time runs out.
 */
#include "services/notifications/local_notification_manager.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/platform/platform.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "services/notifications/local_notifications_service.h"

using Ostrel::Framework::LocalNotificationManager;
using Ostrel::Framework::LocalNotificationToast;

ENGINE_REGISTER_TYPE(LocalNotificationManager, engine::Component) {}
ENGINE_REGISTER_TYPE(LocalNotificationToast, engine::Component) {
  type.Field("titleText", &LocalNotificationToast::titleText)
      .Field("bodyText", &LocalNotificationToast::bodyText)
      .Method("Open", &LocalNotificationToast::Open);
}

namespace Ostrel::Framework {

// A missing file or an empty folder gives valid default settings. Any fault in an existing file,
// even one unknown member, makes the result invalid and fills in the error text instead of
// throwing.
NotificationSettings NotificationSettings::Load(const std::filesystem::path& dataFolder) {
  NotificationSettings settings;
  const std::filesystem::path file = dataFolder / kFileName;
  std::error_code ec;
  if (dataFolder.empty() || !std::filesystem::exists(file, ec)) return settings;
  try {
    std::ifstream in(file);
    const nlohmann::json json = nlohmann::json::parse(in);
    if (!json.is_object()) throw std::runtime_error("the settings are not a JSON object");
    for (const auto& [key, value] : json.items()) {
      if (key != "sdkLevel") throw std::runtime_error("unknown member \"" + key + "\"");
      if (!value.is_number_integer()) throw std::runtime_error("\"sdkLevel\" is not a whole number");
      settings.sdkLevel = value.get<int>();
    }
  } catch (const std::exception& e) {
    settings.valid = false;
    // Members are read one by one, so {"sdkLevel": 33, "x": 1} has already stored 33 when "x" is
    // refused; the reset drops it.
    settings.sdkLevel.reset();
    settings.error = file.string() + ": " + e.what();
  }
  return settings;
}

// The path is empty until the platform has started: settings then take their defaults and
// WriteFile does nothing.
std::filesystem::path LocalNotificationManager::DataFolder() const {
  engine::Platform* platform = GetEngine().FindModule<engine::Platform>();
  return platform && platform->Started() ? platform->App().PersistentDataPath() : std::filesystem::path();
}

void LocalNotificationManager::Initialize(std::vector<NotificationChannel> channels) {
  // A repeated call is ignored together with its channels, and after bad settings there is no
  // second try.
  if (initialized_ || initializing_ || broken_) return;
  const NotificationSettings settings = NotificationSettings::Load(DataFolder());
  if (!settings.valid) {
    broken_ = true;
    engine::LogError("[LocalNotificationManager] " + settings.error + "; notifications stay off in this run");
    return;
  }
  channels_ = std::move(channels);
  initializing_ = true;
  // The first update lowers this to 1 and the second to 0, so the manager becomes ready on the
  // second update after the call.
  framesLeft_ = 2;
}

std::optional<LocalNotification> LocalNotificationManager::CreateNotification() {
  if (!initialized_) return std::nullopt;
  LocalNotification notification;
  notification.id = nextId_++;
  return notification;
}

void LocalNotificationManager::Schedule(const LocalNotification& notification) {
  if (!initialized_) return;
  scheduled_.push_back(notification);
  WriteFile();
}

void LocalNotificationManager::CancelAllNotifications() {
  scheduled_.clear();
  // Before the start is complete only the list is cleared, and a file from an earlier run stays as
  // it is.
  if (initialized_) WriteFile();
}

void LocalNotificationManager::OnUpdate() {
  if (initializing_ && --framesLeft_ <= 0) {
    initializing_ = false;
    initialized_ = true;
  }
  if (toast_) {
    // Unscaled time lets the toast run out even while game time is slowed or stopped.
    toastLeft_ -= GetClock().UnscaledDeltaTime();
    if (toastLeft_ <= 0) {
      if (engine::Popup* popup = toast_.Get()) popup->Hide();
      toast_ = nullptr;
      shown_.reset();
    }
  }
  if (!initialized_ || scheduled_.empty() || toast_) return;
  // The earliest due notification is delivered; the others wait for the toast to go.
  const std::int64_t now = NotificationTime::ToUnixSeconds(NotificationTime::LocalNow());
  auto due = scheduled_.end();
  // Picks the smallest delivery time that is not in the future. With times 100, 90 and 90 at now =
  // 95 it takes the second entry: 100 is not due, and the strict comparison lets the earlier
  // scheduled of two equals win.
  for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it)
    if (NotificationTime::ToUnixSeconds(it->deliveryTime) <= now &&
        (due == scheduled_.end() || NotificationTime::ToUnixSeconds(it->deliveryTime) < NotificationTime::ToUnixSeconds(due->deliveryTime)))
      due = it;
  if (due == scheduled_.end()) return;
  // Copied before the erase, which destroys the element. The file is rewritten before delivery, so
  // a notification on screen is no longer listed as scheduled.
  LocalNotification notification = *due;
  scheduled_.erase(due);
  WriteFile();
  Deliver(std::move(notification));
}

void LocalNotificationManager::OnAppPause(bool paused) {
  if (!paused && mode == NotificationsOperatingMode::ClearOnForegrounding) CancelAllNotifications();
}

void LocalNotificationManager::Deliver(LocalNotification notification) {
  engine::Popup* popup = GetEngine().Module<engine::Ui>().ShowPopup(kToastPopup);
  LocalNotificationToast* toast = popup ? popup->GetInChildren<LocalNotificationToast>(true) : nullptr;
  // The notification has already left the schedule, so without a toast component it is dropped
  // after the warning and not tried again.
  if (!toast) {
    engine::LogWarning("[LocalNotificationManager] no toast to show the notification \"" + notification.title + "\"");
    if (popup) popup->Hide(true);
    return;
  }
  toast->Begin(notification.title, notification.body, *this);
  shown_ = std::move(notification);
  toast_ = popup;
  toastLeft_ = kToastSeconds;
}

void LocalNotificationManager::OpenShown() {
  if (!shown_) return;
  // Taken out and cleared before the event is raised, so a second Open, or one made from inside a
  // handler, finds nothing and returns.
  const LocalNotification notification = std::move(*shown_);
  shown_.reset();
  if (engine::Popup* popup = toast_.Get()) popup->Hide();
  toast_ = nullptr;
  NotificationOpened.Invoke(notification);
}

void LocalNotificationManager::WriteFile() const {
  const std::filesystem::path folder = DataFolder();
  if (folder.empty()) return;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  std::vector<const LocalNotification*> sorted;
  for (const auto& n : scheduled_) sorted.push_back(&n);
  // Sorts pointers, leaving scheduled_ in its own order; the stable sort keeps equal times in the
  // order they were scheduled.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
    return NotificationTime::ToUnixSeconds(a->deliveryTime) < NotificationTime::ToUnixSeconds(b->deliveryTime);
  });
  for (const LocalNotification* n : sorted) {
    nlohmann::ordered_json item;
    item["localTime"] = NotificationTime::Format(n->deliveryTime);
    item["unixSeconds"] = NotificationTime::ToUnixSeconds(n->deliveryTime);
    item["title"] = n->title;
    item["body"] = n->body;
    item["data"] = n->data;
    item["smallIcon"] = n->smallIcon;
    item["largeIcon"] = n->largeIcon;
    item["group"] = n->group;
    items.push_back(std::move(item));
  }
  nlohmann::ordered_json channels = nlohmann::ordered_json::array();
  for (const auto& c : channels_) channels.push_back({{"id", c.id}, {"name", c.name}, {"description", c.description}});
  nlohmann::ordered_json doc;
  doc["channels"] = std::move(channels);
  doc["notifications"] = std::move(items);
  // Written beside and renamed, so a reader never sees half a file.
  const std::filesystem::path file = folder / kFileName;
  const std::filesystem::path temp = folder / (std::string(kFileName) + ".tmp");
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << doc.dump(2) << '\n';
    // Closing flushes the buffered text, so a write that fails only at that point still shows in
    // the stream test below.
    out.close();
    if (!out) ec = std::make_error_code(std::errc::io_error);
  }
  if (!ec) std::filesystem::rename(temp, file, ec);
  if (ec) {
    // A failed write or rename leaves the previous file in place, and only the temporary one is
    // removed.
    std::filesystem::remove(temp, ec);
    engine::LogError("[LocalNotificationManager] " + file.string() + " could not be written");
  }
}

void LocalNotificationToast::Begin(const std::string& title, const std::string& body, LocalNotificationManager& manager) {
  manager_ = &manager;
  // Either text may be unassigned in the popup and is then skipped.
  if (engine::Text* t = titleText.Get()) t->SetText(title);
  if (engine::Text* t = bodyText.Get()) t->SetText(body);
}

void LocalNotificationToast::Open() {
  // The manager is looked up through its handle at the moment of the tap; when the handle gives
  // none, the tap does nothing.
  if (LocalNotificationManager* manager = manager_.Get()) manager->OpenShown();
}

}  // namespace Ostrel::Framework
