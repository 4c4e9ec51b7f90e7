/*
 * Turns analytics calls into events, user properties and revenue records on a shared client. Named
 * events go through TrackEvent, which drops them while the tracker is switched off or the client
 * is not initialised, and otherwise merges in the common properties. Banner revenue takes a
 * detour: in cumulative mode it is added to a running sum that is mirrored in the preferences, so
 * it survives a restart, and Flush later sends it as one event. User properties and attribution
 * values are handed straight to the client without that switch check.
 */
#include "services/analytics/amplitude_tracker.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/preference_store.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"
#include "services/analytics/common_event_properties_formatter.h"

namespace Ostrel::Framework::Analytics {

const char* AdFormatName(::AdFormat format) {
  switch (format) {
    case ::AdFormat::Banner:
      return "Banner";
    case ::AdFormat::Interstitial:
      return "Interstitial";
    case ::AdFormat::Rewarded:
      return "Rewarded";
  }
  // Reached only by a value outside the three enumerators, which then gives an empty name instead
  // of undefined behaviour.
  return "";
}

AmplitudeTracker::AmplitudeTracker(std::shared_ptr<Sdk::IProductAnalyticsClient> client, std::string apiKey,
                                   bool enabledByDefault, engine::PreferenceStore& prefs)
    : _amplitude(std::move(client)), _apiKey(std::move(apiKey)), prefs_(prefs) {
  // Without a running engine the scheduler stays null, and StoreAccumulator then writes inline.
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) _mainThreadScheduler = &e->GetMainThread();
  _enabled = prefs_.GetInt(PREFS_ENABLED, enabledByDefault ? 1 : 0) == 1;
  if (_enabled) Init();
  // The mode is on by default, so a sum left over from an earlier run is picked up here and new
  // banner revenue adds to it.
  if (_cumulativeBannerRevenueMode) _cumulativeBannerRevenueValue = prefs_.GetFloat(PREFS_CUMULATIVE_BANNER_REVENUE, 0);
}

// Session tracking and logging are set before the client's Init. The flag is set last and never
// cleared, which keeps SetEnabled from initialising the client twice.
void AmplitudeTracker::Init() {
  _amplitude->TrackSessionEvents(true);
  _amplitude->EnableLogging(true);
  _amplitude->Init(_apiKey);
  initialized_ = true;
}

// Switching off leaves the client initialised; the checks in the tracking methods are what hold
// events back. Switching on again therefore needs no second Init.
void AmplitudeTracker::SetEnabled(bool enabled) {
  _enabled = enabled;
  prefs_.SetInt(PREFS_ENABLED, enabled ? 1 : 0);
  if (enabled && !initialized_) Init();
}

void AmplitudeTracker::SetCumulativeBannerRevenueMode(bool on) {
  // Repeating the current mode must do nothing, otherwise a second "on" would replace the sum in
  // memory with the stored one.
  if (on == _cumulativeBannerRevenueMode) return;
  _cumulativeBannerRevenueMode = on;
  if (!on) {
    Flush();
  } else {
    _cumulativeBannerRevenueValue = prefs_.GetFloat(PREFS_CUMULATIVE_BANNER_REVENUE, 0);
  }
}

void AmplitudeTracker::SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) {
  if (!_commonEventProperties) _commonEventProperties = std::make_shared<Dictionary>();
  DefaultCommonEventPropertiesFormatter::Instance().Fill(*_commonEventProperties, common);
}

// Event properties are laid over the common ones, so on an equal key the event's value wins. With
// neither present the client gets a null dictionary.
void AmplitudeTracker::TrackEvent(const std::string& type, const DictionaryPtr& properties) {
  if (!_enabled || !initialized_) return;
  if (!properties && !_commonEventProperties) {
    _amplitude->LogEvent(type, nullptr);
    return;
  }
  // A copy is filled, because setting the event's keys on the shared dictionary would leak them
  // into every later event.
  auto map = _commonEventProperties ? std::make_shared<Dictionary>(*_commonEventProperties) : std::make_shared<Dictionary>();
  if (properties)
    for (const auto& [key, value] : *properties) map->Set(key, value);
  _amplitude->LogEvent(type, map);
}

void AmplitudeTracker::StoreAccumulator() {
  // The sum is kept as a double but stored as a float, so a value read back after a restart can
  // differ slightly.
  const float value = static_cast<float>(_cumulativeBannerRevenueValue);
  std::shared_ptr<bool> alive = alive_;
  engine::PreferenceStore* prefs = &prefs_;
  // The write may run from the queue after the tracker is gone, so it captures the value, the
  // store pointer and the shared flag rather than this. The destructor clears the flag, which
  // turns a late write into a no-op.
  auto write = [alive, prefs, value] {
    if (*alive) prefs->SetFloat(PREFS_CUMULATIVE_BANNER_REVENUE, value);
  };
  if (_mainThreadScheduler == nullptr || _mainThreadScheduler->IsMainThread()) {
    write();
  } else {
    _mainThreadScheduler->Post(write);
  }
}

void AmplitudeTracker::TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) {
  const ::AdRevenueInfo info = p.AdRevenueInfo();
  // The amount is passed on under two keys: an interstitial of 0.05 goes to
  // "adRevenueInterstitial" and to "adRevenue".
  AddUserProperty(std::string("adRevenue") + AdFormatName(info.AdFormat), info.Revenue);
  AddUserProperty("adRevenue", info.Revenue);
  if (!_enabled || !initialized_) return;
  _adCountryCode = info.CountryCode;
  // Banner revenue stops here in cumulative mode: it is added and stored, and no event is sent
  // yet.
  if (info.AdFormat == ::AdFormat::Banner && _cumulativeBannerRevenueMode) {
    _cumulativeBannerRevenueValue += info.Revenue;
    StoreAccumulator();
    return;
  }
  auto map = std::make_shared<Dictionary>();
  map->Set("adFormat", AdFormatName(info.AdFormat));
  map->Set("revenue", info.Revenue);
  map->Set("networkName", info.NetworkName);
  map->Set("adUnitIdentifier", info.AdUnitIdentifier);
  map->Set("placement", info.Placement);
  map->Set("countryCode", info.CountryCode);
  map->Set("location", info.Placement);
  TrackEvent("Ad revenue", map);
  // Banners of 0.01 and 0.02 followed by an interstitial of 0.05 give an event for 0.05 and then
  // one banner event for 0.03.
  if (_cumulativeBannerRevenueMode) Flush();
}

void AmplitudeTracker::Flush() {
  // An empty sum sends nothing, so repeated pauses produce no zero-revenue events. The negated
  // test also stops a NaN.
  if (!(_cumulativeBannerRevenueValue > 0)) return;
  auto map = std::make_shared<Dictionary>();
  map->Set("adFormat", "Banner");
  map->Set("revenue", _cumulativeBannerRevenueValue);
  map->Set("networkName", "cumulative");
  map->Set("adUnitIdentifier", "");
  map->Set("placement", "");
  map->Set("countryCode", _adCountryCode);
  TrackEvent("Ad revenue", map);
  // Reset and stored after sending, so the same revenue is not reported again after a restart.
  _cumulativeBannerRevenueValue = 0;
  StoreAccumulator();
}

void AmplitudeTracker::OnApplicationPause(bool pause) {
  if (pause) {
    // Flushed first, so the banner sum precedes the pause event.
    Flush();
    TrackEvent("Application Paused", nullptr);
  } else {
    TrackEvent("Application Unpaused", nullptr);
  }
}

void AmplitudeTracker::TrackPurchase(const IPurchaseAnalyticsProperties& p) {
  if (!initialized_ || !_enabled) return;
  const auto product = p.Product();
  // A missing product falls back to a default record, so the revenue is still logged with the
  // price and receipt from p.
  const Purchasing::Product empty;
  const Purchasing::Product& record = product ? *product : empty;
  auto properties = std::make_shared<Dictionary>();
  properties->Set("id", record.definition.id);
  properties->Set("storeSpecificId", record.definition.storeSpecificId);
  properties->Set("isoCurrencyCode", record.metadata.isoCurrencyCode);
  properties->Set("localizedPrice", record.metadata.localizedPrice.value);
  properties->Set("localizedPriceString", record.metadata.localizedPriceString);
  Sdk::ProductRevenue revenue;
  revenue.productId = record.definition.storeSpecificId;
  revenue.quantity = 1;
  // The revenue uses the USD price; the store's localized price and currency travel only as
  // properties.
  revenue.price = p.PriceUsd();
  revenue.receipt = p.Receipt();
  revenue.receiptSignature = p.ReceiptSignature();
  revenue.revenueType = "purchase";
  revenue.properties = properties;
  _amplitude->LogRevenue(revenue);
}

void AmplitudeTracker::TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) {
  auto map = std::make_shared<Dictionary>();
  map->Set("id", p.ProductID());
  map->Set("location", p.Location());
  map->Set("reason", p.Reason());
  TrackEvent("Purchase Failed", map);
}

void AmplitudeTracker::TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) {
  auto map = std::make_shared<Dictionary>();
  map->Set("id", p.ProductID());
  map->Set("priceUsd", p.PriceUsd());
  TrackEvent("Start Subscription Trial", map);
}

void AmplitudeTracker::AddPurchasesCount(int count) { AddUserProperty("purchases", count); }

void AmplitudeTracker::SetUserId(const std::string& id) { _amplitude->SetUserId(id); }
void AmplitudeTracker::SetUserProperty(const std::string& name, const std::string& value) {
  _amplitude->SetUserProperty(name, value);
}
void AmplitudeTracker::SetUserProperty(const std::string& name, int value) { _amplitude->SetUserProperty(name, value); }
void AmplitudeTracker::SetUserProperty(const std::string& name, bool value) { _amplitude->SetUserProperty(name, value); }
void AmplitudeTracker::AddUserProperty(const std::string& name, int value) { _amplitude->AddUserProperty(name, value); }
void AmplitudeTracker::AddUserProperty(const std::string& name, double value) { _amplitude->AddUserProperty(name, value); }

void AmplitudeTracker::SetAttribution(const DictionaryPtr& attribution) {
  auto map = std::make_shared<Dictionary>();
  const Dictionary empty;
  const Dictionary& source = attribution ? *attribution : empty;
  for (const auto& [key, value] : source) {
    // With the prefix "adjust_" a key "network" becomes "adjust_network", both in the event and as
    // a user property.
    const std::string name = AttributionPropertyPrefix + key;
    map->Set(name, value);
    _amplitude->SetUserProperty(name, ToInvariantString(value));
  }
  // The JSON is built from the source, so its keys carry no prefix.
  const std::string json = QuarnObject(source).ToJSONString();
  map->Set(AttributionPropertyPrefix + "json", json);
  engine::Log("Adjust attribution: " + json);
  TrackEvent("Attribution", map);
}

void AmplitudeTracker::SetDeeplink(const std::string& link) {
  _amplitude->SetUserProperty(AttributionPropertyPrefix + "deeplink", link);
  engine::Log(AttributionPropertyPrefix + " deeplink complete");
}

}  // namespace Ostrel::Framework::Analytics
