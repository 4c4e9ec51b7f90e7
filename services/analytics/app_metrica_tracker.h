/*
 * Declares a module whose base classes decide how the hub talks to it. Errors and pauses are among
 * its capabilities and arrive through typed calls, while level reports, which are not, arrive as
 * named events through TrackEvent. Common properties handed over before a report are held here and
 * joined to the events that follow.
 */
#pragma once
// AppMetricaTracker: the app-metrics service's module. The client is activated at construction;
// the module is switched by "AppMetricaTrackingEnabled" (and the hub's configuration key) and
// resumes the session at construction when on. Errors go out as the service's error reports,
// user properties as profile attributes.
//
//   auto metrica = std::make_shared<AppMetricaTracker>(client, apiKey, false, prefs);
//   hub.RegisterTracker(metrica, "use_appmetrica");
//
// Main thread.

#include <memory>
#include <string>

#include "foundation/events/application_pause_listener.h"
#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/analytics/sdk/analytics_sdks.h"

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Framework::Analytics {

// The capabilities inherit IAnalyticsTrackerModule virtually, so they share one such base and the
// object converts to the pointer RegisterTracker takes. Adding a capability here also ends the
// generic event the hub sends in its place for most reports.
class AppMetricaTracker : public virtual IEventAnalyticsTracker,
                          public virtual ICommonEventPropertiesTracker,
                          public virtual IErrorAnalyticsTracker,
                          public virtual IUserIdAnalyticsTracker,
                          public virtual IUserPropertiesAnalyticsTracker,
                          public virtual IAttributionAnalyticsTracker,
                          public IAdRevenueAnalyticsTracker,
                          public IOnApplicationPauseListener {
 public:
  // Holds 1 or 0 and is rewritten by SetEnabled, so the last choice outlives the run.
  static constexpr const char* PREFS_ENABLED = "AppMetricaTrackingEnabled";

  AppMetricaTracker(std::shared_ptr<Sdk::IAppMetricsClient> client, const std::string& apiKey, bool enabledByDefault,
                    engine::PreferenceStore& prefs);

  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override;
  void SetAttributionPropertyPrefix(const std::string& prefix) override { AttributionPropertyPrefix = prefix; }
  void SetAttribution(const DictionaryPtr& attribution) override;
  void SetDeeplink(const std::string& link) override;
  bool Enabled() const override { return _enabled; }
  void SetEnabled(bool enabled) override;
  void TrackEvent(const std::string& type, const DictionaryPtr& properties) override;
  void TrackError(const std::string& condition, const std::optional<std::string>& stackTrace) override;
  void TrackError(std::exception_ptr exception, const std::string& condition) override;
  void SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) override;
  void OnApplicationPause(bool pause) override;
  void SetUserId(const std::string& id) override;
  // Pass a std::string as the value: a bare string literal converts to bool more readily and would
  // pick that overload.
  void SetUserProperty(const std::string& name, const std::string& value) override;
  void SetUserProperty(const std::string& name, int value) override;
  void SetUserProperty(const std::string& name, bool value) override;
  void AddUserProperty(const std::string& name, int value) override;
  // The double forms are not part of the capability interfaces, so they can be called just through
  // this class.
  void SetUserProperty(const std::string& name, double value);
  void AddUserProperty(const std::string& name, double value);

  // Must be set before SetAttribution or SetDeeplink, which put it in front of the names they
  // send; until then it is empty and the names go out bare.
  std::string AttributionPropertyPrefix;

 private:
  std::shared_ptr<Sdk::IAppMetricsClient> _metrica;
  // Held by reference, so the store must outlive the module.
  engine::PreferenceStore& prefs_;
  bool _enabled = false;
  bool _actualPauseStatus = false;
  // Null until the first SetCommonEventProperties; TrackEvent then passes a null map on if the
  // event has no properties either.
  DictionaryPtr _commonEventProperties;
};

}  // namespace Ostrel::Framework::Analytics
