/*
 * Writes the common properties under the keys a service expects, with one key list per formatter.
 * A caller passes either a dictionary or a setter; the dictionary form wraps itself in a setter
 * and calls the other overload, so a key list lives in one place.
 */
#include "services/analytics/common_event_properties_formatter.h"

namespace Ostrel::Framework::Analytics {

DefaultCommonEventPropertiesFormatter& DefaultCommonEventPropertiesFormatter::Instance() {
  static DefaultCommonEventPropertiesFormatter instance;  // initialised once, under the runtime's lock
  return instance;
}

// The inner call is virtual: on an AdjustCommonEventPropertiesFormatter this same body writes the
// attribution keys.
void DefaultCommonEventPropertiesFormatter::Fill(Dictionary& map, const ICommonAnalyticsEventProperties& common) const {
  Fill(common, [&map](const std::string& key, const Value& value) { map.Set(key, value); });
}

void DefaultCommonEventPropertiesFormatter::Fill(const ICommonAnalyticsEventProperties& common,
                                                 const SetValue& setValue) const {
  const int sessionTime = WholeSeconds(common.SessionTime());
  setValue("appTime", sessionTime);
  setValue("time_from_session_start", sessionTime);
  setValue("app_version", common.AppVersion());
  setValue("session", common.SessionId());
  setValue("in_game_time", WholeSeconds(common.TotalInAppTime()));
  setValue("max_level", common.MaxLevel());
  setValue("day", common.Day());
  DictionaryPtr custom;
  if (common.TryGetCustomProperties(custom)) {
    // The loop runs over a copy, so a setter that changes the custom dictionary does not disturb
    // it. Custom keys come last and, in a dictionary, replace a standard key of the same name.
    const Dictionary snapshot = *custom;
    for (const auto& [key, value] : snapshot) setValue(key, value);
  }
}

void AdjustCommonEventPropertiesFormatter::Fill(const ICommonAnalyticsEventProperties& common,
                                                const SetValue& setValue) const {
  const int sessionTime = WholeSeconds(common.SessionTime());
  setValue("app_time", sessionTime);
  setValue("time_from_session_start", sessionTime);
  setValue("app_version", common.AppVersion());
  setValue("session_id", common.SessionId());
  setValue("in_game_time", WholeSeconds(common.TotalInAppTime()));
  setValue("max_level", common.MaxLevel());
}

}  // namespace Ostrel::Framework::Analytics
