/*
 * Holds per-event custom properties and the player's common values: session number, time in app,
 * highest level and days since install. The stored values are read from the preferences on first
 * use and cached, with a negative field meaning not loaded.
 */
#include "services/analytics/analytics_event_properties.h"

#include <cmath>
#include <limits>

#include "engine/platform/preference_store.h"
#include "services/analytics/analytics_clock.h"

namespace Ostrel::Framework::Analytics {

DictionaryPtr AnalyticsEventProperties::CustomProperties() const {
  std::lock_guard lock(mutex_);
  // Created on first request, so TryGetCustomProperties reports false until then. The lock covers
  // the pointer, not later edits to the dictionary.
  if (!customProperties_) customProperties_ = std::make_shared<Dictionary>();
  return customProperties_;
}

bool AnalyticsEventProperties::TryGetCustomProperties(DictionaryPtr& properties) const {
  std::lock_guard lock(mutex_);
  properties = customProperties_;
  return properties != nullptr;
}

// Drops the fraction towards zero and clamps to the int range: 12.9 gives 12 and 1e12 gives the
// int maximum. The negated comparisons send NaN to the minimum, avoiding an undefined cast.
int WholeSeconds(TimeSpan time) {
  const double s = std::trunc(time.count());
  if (!(s > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(s < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(s);
}

int CommonAnalyticsEventProperties::SessionId() const {
  // Only the first call counts a start: a stored 4 is returned as 4 and saved as 5, and later
  // calls return the cached 4.
  if (sessionId_ < 0) {
    sessionId_ = prefs_.GetInt(PREFS_APP_STARTS_COUNT, 0);
    prefs_.SetInt(PREFS_APP_STARTS_COUNT, sessionId_ + 1);
  }
  return sessionId_;
}

TimeSpan CommonAnalyticsEventProperties::TotalInAppTime() const {
  if (totalInAppTime_ < TimeSpan::zero()) totalInAppTime_ = TimeSpan(prefs_.GetInt(PREFS_TOTAL_IN_APP_TIME, 0));
  return totalInAppTime_;
}

void CommonAnalyticsEventProperties::SetTotalInAppTime(TimeSpan time) {
  if (totalInAppTime_ < TimeSpan::zero()) return;  // not loaded yet
  totalInAppTime_ = time;
  prefs_.SetInt(PREFS_TOTAL_IN_APP_TIME, WholeSeconds(time));
}

int CommonAnalyticsEventProperties::MaxLevel() const {
  if (maxLevel_ < 0) maxLevel_ = prefs_.GetInt(PREFS_MAX_LEVEL, 0);
  return maxLevel_;
}

void CommonAnalyticsEventProperties::SetMaxLevel(int level) {
  // MaxLevel loads the stored level first, so a lower or equal one never overwrites it.
  if (level <= MaxLevel()) return;
  maxLevel_ = level;
  prefs_.SetInt(PREFS_MAX_LEVEL, level);
}

void CommonAnalyticsEventProperties::SetInstallDate(std::int64_t installTimestamp) {
  // Full days of 86400 seconds: 200000 seconds give 2. An install time in the future counts as day
  // 0.
  const std::int64_t days = (UtcNowSeconds() - installTimestamp) / 86400;
  day_ = days < 0 ? 0 : static_cast<int>(days);
}

}  // namespace Ostrel::Framework::Analytics
