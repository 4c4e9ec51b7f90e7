/*
 * Builds one refresh's list of notifications and hands it on. Subclasses supply IsInitialized and
 * ScheduleNotification, while this code filters the entries, sorts them, turns ids into shown
 * texts and passes them over one by one. Times stay in local wall-clock seconds throughout; the
 * device offset is removed only to compare instants.
 */
#include "services/notifications/local_notifications_service.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/device/device.h"

namespace Ostrel::Framework {

namespace NotificationTime {

namespace {
std::int64_t OffsetSeconds() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  return e ? static_cast<std::int64_t>(e->Module<engine::Device>().UtcOffset().count()) * 60 : 0;
}
}  // namespace

std::int64_t LocalNow() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  return e ? e->GetClock().UtcUnixSeconds() + OffsetSeconds() : 0;
}

std::int64_t ToUnixSeconds(std::int64_t localSeconds) { return localSeconds - OffsetSeconds(); }

// Division rounds toward zero, so times before 1970 need one more step down: -1 gives 0 days with
// remainder -1, becomes day -1 and returns -86400.
std::int64_t StartOfDay(std::int64_t localSeconds) {
  constexpr std::int64_t kDay = 86400;
  std::int64_t days = localSeconds / kDay;
  if (localSeconds % kDay < 0) --days;
  return days * kDay;
}

std::string Format(std::int64_t localSeconds) {
  const std::time_t t = static_cast<std::time_t>(localSeconds);
  std::tm tm{};
  // The offset is already inside the value, so a UTC breakdown prints local time; a local-time
  // breakdown would add the offset twice.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &tm);
  return text;
}

}  // namespace NotificationTime

namespace {
std::string Fixed1(double value) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(text, end) : std::string("0.0");
}
}  // namespace

void AbstractLocalNotificationsService::ClearNotifications() { _notifications.clear(); }

void AbstractLocalNotificationsService::AddNotification(std::int64_t time, const std::string& titleId, const std::string& textId) {
  // An empty title id is accepted; only the text id is required.
  if (!Initialized() || textId.empty()) return;
  _notifications.push_back({time, titleId, textId});
}

void AbstractLocalNotificationsService::ApplyNotifications() {
  if (!Initialized()) return;
  // Stable, so entries due at the same second keep the order in which they were added.
  std::stable_sort(_notifications.begin(), _notifications.end(), [](const auto& a, const auto& b) {
    return NotificationTime::ToUnixSeconds(a.time) < NotificationTime::ToUnixSeconds(b.time);
  });
  std::string log;
  if (_logNotifications) log = "NOTIFICATIONS:\n";
  const std::int64_t now = NotificationTime::ToUnixSeconds(NotificationTime::LocalNow());
  const auto prepare = [this](const std::string& id) {
    std::string text = prepareTextFunc_ ? prepareTextFunc_(id) : std::string();
    // An id without a prepared text is shown as itself, so the text is never empty here.
    return text.empty() ? id : text;
  };
  for (const NotificationsListItem& item : _notifications) {
    const std::string title = prepare(item.titleId);
    const std::string text = prepare(item.textId);
    if (_logNotifications) {
      // Hours from now: an item due in 5400 seconds logs 1.5, and one already past logs a negative
      // number.
      const double hours = static_cast<double>(NotificationTime::ToUnixSeconds(item.time) - now) / 3600.0;
      log += NotificationTime::Format(item.time) + " - " + Fixed1(hours) + " - " + title + " - " + text + "\n";
    }
    // The raw text id travels as the payload. The list is not emptied here, so applying twice
    // without ClearNotifications hands every item over again.
    ScheduleNotification(item.time, title, text, item.textId);
  }
  engine::Log(_logNotifications ? log : std::string("NOTIFICATIONS SCHEDULED"));
  _logNotifications = false;
}

}  // namespace Ostrel::Framework
