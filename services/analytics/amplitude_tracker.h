#pragma once
// AmplitudeTracker: the product-analytics service's module. Switched by the preference
// "AmplitudeTrackingEnabled" (and the hub's configuration key); the client is initialised once,
// at construction when the stored switch is on or later when switched on, and never stopped.
// In cumulative mode banner revenues are summed (kept in "AmplitudeCumulativeBannerRevenue")
// and sent as one "Ad revenue" event with the network "cumulative" at the next other revenue
// and at every pause.
//
//   auto amplitude = std::make_shared<AmplitudeTracker>(client, apiKey, false, prefs);
//   amplitude->SetCumulativeBannerRevenueMode(true);
//   hub.RegisterTracker(amplitude, "use_amplitude");
//
// Main thread; the accumulator's preference is written through the main-thread queue (inline
// when already there).

#include <memory>
#include <string>

#include "foundation/events/application_pause_listener.h"
#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/analytics/sdk/analytics_sdks.h"
#include "services/purchases/purchase_analytics.h"

namespace engine {
class MainThreadQueue;
class PreferenceStore;
}  // namespace engine

namespace Ostrel::Framework::Analytics {

class AmplitudeTracker : public virtual IEventAnalyticsTracker,
                         public virtual ICommonEventPropertiesTracker,
                         public virtual IUserIdAnalyticsTracker,
                         public virtual IUserPropertiesAnalyticsTracker,
                         public virtual IAttributionAnalyticsTracker,
                         public IAdRevenueAnalyticsTracker,
                         public IPurchasingAnalyticsTracker,
                         public IOnApplicationPauseListener {
 public:
  static constexpr const char* PREFS_ENABLED = "AmplitudeTrackingEnabled";
  static constexpr const char* PREFS_CUMULATIVE_BANNER_REVENUE = "AmplitudeCumulativeBannerRevenue";

  AmplitudeTracker(std::shared_ptr<Sdk::IProductAnalyticsClient> client, std::string apiKey, bool enabledByDefault,
                   engine::PreferenceStore& prefs);

  bool Initialized() const { return initialized_; }
  bool CumulativeBannerRevenueMode() const { return _cumulativeBannerRevenueMode; }
  void SetCumulativeBannerRevenueMode(bool on);
  double CumulativeBannerRevenueValue() const { return _cumulativeBannerRevenueValue; }

  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override;
  void SetAttributionPropertyPrefix(const std::string& prefix) override { AttributionPropertyPrefix = prefix; }
  void SetAttribution(const DictionaryPtr& attribution) override;
  void SetDeeplink(const std::string& link) override;
  bool Enabled() const override { return _enabled; }
  void SetEnabled(bool enabled) override;
  void TrackEvent(const std::string& type, const DictionaryPtr& properties) override;
  void SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) override;
  void OnApplicationPause(bool pause) override;
  void TrackPurchase(const IPurchaseAnalyticsProperties& p) override;
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) override;
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) override;
  void AddPurchasesCount(int count) override;
  void SetUserId(const std::string& id) override;
  void SetUserProperty(const std::string& name, const std::string& value) override;
  void SetUserProperty(const std::string& name, int value) override;
  void SetUserProperty(const std::string& name, bool value) override;
  void AddUserProperty(const std::string& name, int value) override;
  void AddUserProperty(const std::string& name, double value);

  std::string AttributionPropertyPrefix;

 private:
  void Init();
  void Flush();
  void StoreAccumulator();

  std::shared_ptr<Sdk::IProductAnalyticsClient> _amplitude;
  std::string _apiKey;
  engine::PreferenceStore& prefs_;
  bool _enabled = false;
  bool initialized_ = false;
  bool _cumulativeBannerRevenueMode = true;
  double _cumulativeBannerRevenueValue = 0;
  std::string _adCountryCode;
  DictionaryPtr _commonEventProperties;
  engine::MainThreadQueue* _mainThreadScheduler = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~AmplitudeTracker() override { *alive_ = false; }
};

// The name of an ad format in reports ("Banner", "Interstitial", "Rewarded").
const char* AdFormatName(::AdFormat format);

}  // namespace Ostrel::Framework::Analytics
