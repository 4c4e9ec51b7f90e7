#pragma once
// Turns the common properties into the keys an analytics service receives.
//
//   DefaultCommonEventPropertiesFormatter::Instance().Fill(*map, common);   // adds or replaces
//   AdjustCommonEventPropertiesFormatter adjust;                           // the attribution keys
//   adjust.Fill(common, [&](const std::string& key, const Value& v) { ... });
//
// Times go out as whole seconds (int). Fill(map, ...) never removes a key.

#include <functional>
#include <string>

#include "foundation/message/value.h"
#include "services/analytics/analytics_event_properties.h"

namespace Ostrel::Framework::Analytics {

class ICommonEventPropertiesFormatter {
 public:
  using SetValue = std::function<void(const std::string& key, const Value& value)>;
  virtual ~ICommonEventPropertiesFormatter() = default;
  virtual void Fill(Dictionary& map, const ICommonAnalyticsEventProperties& common) const = 0;
  virtual void Fill(const ICommonAnalyticsEventProperties& common, const SetValue& setValue) const = 0;
};

// "appTime", "time_from_session_start", "app_version", "session", "in_game_time", "max_level",
// "day", then every custom property.
class DefaultCommonEventPropertiesFormatter : public ICommonEventPropertiesFormatter {
 public:
  // The shared instance, made on first use (thread-safe).
  static DefaultCommonEventPropertiesFormatter& Instance();

  void Fill(Dictionary& map, const ICommonAnalyticsEventProperties& common) const override;
  void Fill(const ICommonAnalyticsEventProperties& common, const SetValue& setValue) const override;
};

// The attribution service's keys: "app_time", "time_from_session_start", "app_version",
// "session_id", "in_game_time", "max_level" (no day, no custom properties).
class AdjustCommonEventPropertiesFormatter : public DefaultCommonEventPropertiesFormatter {
 public:
  using DefaultCommonEventPropertiesFormatter::Fill;
  void Fill(const ICommonAnalyticsEventProperties& common, const SetValue& setValue) const override;
};

}  // namespace Ostrel::Framework::Analytics
