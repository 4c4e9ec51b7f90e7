/*
 * Turns the hub's reports into calls on the app-metrics client. Common properties arrive ahead of
 * the events, are kept, and are merged into what TrackEvent sends. The module's switch gates
 * events, errors and ad revenue, while profile values, deeplinks and session changes do not look
 * at it. Attribution goes both ways: its entries become profile values and also the body of one
 * event.
 */
#include "services/analytics/app_metrica_tracker.h"

#include "engine/core/log.h"
#include "engine/platform/preference_store.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"
#include "services/analytics/common_event_properties_formatter.h"

namespace Ostrel::Framework::Analytics {

// The client must not be null. It is activated before the session is resumed on it.
// `enabledByDefault` counts while nothing is stored under PREFS_ENABLED; a stored value other than
// 1 means off.
AppMetricaTracker::AppMetricaTracker(std::shared_ptr<Sdk::IAppMetricsClient> client, const std::string& apiKey,
                                     bool enabledByDefault, engine::PreferenceStore& prefs)
    : _metrica(std::move(client)), prefs_(prefs) {
  Sdk::MetricsConfig config;
  config.apiKey = apiKey;
  config.sessionTimeoutSeconds = 60;
  config.locationTracking = false;
  config.logs = false;
  config.firstActivationAsUpdate = false;
  config.statisticsSending = true;
  _metrica->Activate(config);
  _enabled = prefs_.GetInt(PREFS_ENABLED, enabledByDefault ? 1 : 0) == 1;
  if (_enabled) _metrica->ResumeSession();
}

void AppMetricaTracker::SetEnabled(bool enabled) {
  _enabled = enabled;
  prefs_.SetInt(PREFS_ENABLED, enabled ? 1 : 0);
}

void AppMetricaTracker::SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) {
  // One map is made on the first call and filled again on later ones. TrackEvent sends copies of
  // it, so a refill does not change an event already handed to the client.
  if (!_commonEventProperties) _commonEventProperties = std::make_shared<Dictionary>();
  DefaultCommonEventPropertiesFormatter::Instance().Fill(*_commonEventProperties, common);
}

void AppMetricaTracker::TrackEvent(const std::string& type, const DictionaryPtr& properties) {
  if (type.empty() || !_enabled) return;
  if (!properties && !_commonEventProperties) {
    _metrica->ReportEvent(type, nullptr);
    return;
  }
  // Event values are set last and win: with a common "fps" of 60 and an event "fps" of 30, 30 is
  // sent. Working on a copy keeps the event's keys out of the common map.
  auto map = _commonEventProperties ? std::make_shared<Dictionary>(*_commonEventProperties) : std::make_shared<Dictionary>();
  if (properties)
    for (const auto& [key, value] : *properties) map->Set(key, value);
  _metrica->ReportEvent(type, map);
}

void AppMetricaTracker::TrackError(const std::string& condition, const std::optional<std::string>& stackTrace) {
  if (condition.empty() || !_enabled) return;
  _metrica->ReportError(condition, stackTrace, condition);
}

void AppMetricaTracker::TrackError(std::exception_ptr exception, const std::string& condition) {
  // Unlike the text form, this one lets an empty condition through, since the exception itself is
  // there to report.
  if (!exception || !_enabled) return;
  _metrica->ReportError(exception, condition);
}

void AppMetricaTracker::TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) {
  if (!_enabled) return;
  const ::AdRevenueInfo info = p.AdRevenueInfo();
  Sdk::MetricsAdRevenue revenue;
  revenue.amount = info.Revenue;
  revenue.currency = "USD";
  // A format outside these three leaves adType as MetricsAdRevenue made it.
  switch (info.AdFormat) {
    case ::AdFormat::Banner:
      revenue.adType = "banner";
      break;
    case ::AdFormat::Interstitial:
      revenue.adType = "interstitial";
      break;
    case ::AdFormat::Rewarded:
      revenue.adType = "rewarded";
      break;
  }
  revenue.network = info.NetworkName;
  revenue.adUnitId = info.AdUnitIdentifier;
  revenue.placementId = info.Placement;
  _metrica->ReportAdRevenue(revenue);
}

void AppMetricaTracker::OnApplicationPause(bool pause) {
  // The status starts as not paused, so an unpause that comes first, or a repeated call with the
  // same state, does not touch the session.
  if (pause == _actualPauseStatus) return;
  _actualPauseStatus = pause;
  if (pause) {
    _metrica->PauseSession();
  } else {
    _metrica->ResumeSession();
  }
}

void AppMetricaTracker::SetUserId(const std::string& id) { _metrica->SetUserProfileId(id); }

void AppMetricaTracker::SetUserProperty(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  _metrica->ReportProfileText(name, value);
}
void AppMetricaTracker::SetUserProperty(const std::string& name, int value) { _metrica->ReportProfileNumber(name, value); }
void AppMetricaTracker::SetUserProperty(const std::string& name, double value) { _metrica->ReportProfileNumber(name, value); }
void AppMetricaTracker::SetUserProperty(const std::string& name, bool value) { _metrica->ReportProfileBool(name, value); }
void AppMetricaTracker::AddUserProperty(const std::string& name, int value) { _metrica->ReportProfileCounter(name, value); }
void AppMetricaTracker::AddUserProperty(const std::string& name, double value) { _metrica->ReportProfileCounter(name, value); }

void AppMetricaTracker::SetAttribution(const DictionaryPtr& attribution) {
  // Null counts as an empty attribution and still yields an event, holding just the JSON entry.
  // With the prefix "adj_", a key "network" goes out as "adj_network", both in the event and as a
  // profile text.
  auto map = std::make_shared<Dictionary>();
  const Dictionary empty;
  const Dictionary& source = attribution ? *attribution : empty;
  for (const auto& [key, value] : source) {
    const std::string name = AttributionPropertyPrefix + key;
    map->Set(name, value);
    SetUserProperty(name, ToInvariantString(value));
  }
  // The JSON is made from the source, so its keys carry no prefix. It is set last and replaces, in
  // the event, an incoming entry whose key is "json".
  const std::string json = QuarnObject(source).ToJSONString();
  map->Set(AttributionPropertyPrefix + "json", json);
  engine::Log("Adjust attribution: " + json);
  TrackEvent("Attribution", map);
}

void AppMetricaTracker::SetDeeplink(const std::string& link) {
  SetUserProperty(AttributionPropertyPrefix + "deeplink", link);
  _metrica->ReportAppOpen(link);
}

}  // namespace Ostrel::Framework::Analytics
