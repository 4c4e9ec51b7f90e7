#pragma once
// AdjustTracker: the attribution service's module. Every generic event goes out as an
// attribution event whose token is the event's name; the typed reports use the module's tokens
// (an empty token switches its report off). It is the attribution source of the hub: the record
// and deferred deep link it receives go to every registered attribution receiver.
//
//   auto adjust = std::make_shared<AdjustTracker>(sdk);
//   adjust->LevelStartToken = "m3c8ve";
//   adjust->LevelsStartedCountTokens[5] = "f8u3jb";
//   adjust->Initialize(appToken);           // waits for the tracking-consent gate, then starts
//   hub.RegisterTracker(adjust);
//
// Main thread. Always enabled; it has no configuration switch.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_clock.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/analytics/common_event_properties_formatter.h"
#include "services/analytics/sdk/analytics_sdks.h"
#include "services/purchases/purchase_analytics.h"

namespace Ostrel::Logging {
class ILogger;
}

namespace Ostrel::Framework::Analytics {

class AdjustTracker : public virtual IEventAnalyticsTracker,
                      public virtual ICommonEventPropertiesTracker,
                      public virtual ILevelProgressAnalyticsTracker,
                      public virtual IABTestsAnalyticsTracker,
                      public virtual ITestsActivationAnalyticsTracker,
                      public virtual IAttributionAnalyticsSource,
                      public IAdAnalyticsTracker,
                      public IAdRevenueAnalyticsTracker,
                      public IAdStartFinishAnalyticsTracker,
                      public IConsentTracker,
                      public IPurchasingAnalyticsTracker {
 public:
  static constexpr const char* kAttributionPrefix = "adjust_";

  explicit AdjustTracker(std::shared_ptr<Sdk::IAttributionSdk> sdk);
  ~AdjustTracker() override;

  std::string PurchaseToken, LevelStartToken, LevelFinishToken, AdLoadedToken, FullscreenAdRevenueToken,
      FullscreenAdStartToken, FullscreenAdFinishToken, TestsActivationToken, ABTestToken;
  std::map<int, std::string> LevelsStartedCountTokens;
  std::map<int, std::string> RewardedAdsCountTokens;

  // Starts the service once the tracking-consent gate is open (checked every 500 ms); returns at once.
  void Initialize(const std::string& appToken);

  void TrackABTests(const std::map<std::string, std::string>& tests) override;
  void TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties& p) override;
  void TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& p) override;
  void TrackAdSdkInitialized() override;
  void TrackInterstitialAdLoaded() override;
  void TrackRewardedAdLoaded() override;
  void TrackBannerAdLoaded() override;
  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override;
  void TrackAdStart(const IAdStartAnalyticsEventProperties& p) override;
  void TrackAdFinish(const IAdFinishAnalyticsEventProperties& p) override;
  void TrackConsentStatus(ConsentStatus status) override;
  bool Enabled() const override { return true; }
  void SetEnabled(bool /*enabled*/) override {}
  void TrackEvent(const std::string& eventToken, const DictionaryPtr& properties) override;
  void SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) override;
  void RegisterAttributionTracker(IAttributionAnalyticsTracker& tracker) override;
  void TrackTestsActivationEvent(const DictionaryPtr& properties) override;
  void TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) override;
  void TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) override;
  void TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) override;
  void TrackPurchase(const IPurchaseAnalyticsProperties& p) override;
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties&) override {}
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties&) override {}
  void AddPurchasesCount(int) override {}

 private:
  void TrackAdLoaded(const char* kind);
  void TrackLevelFinished(const ILevelFinishedAnalyticsProperties& p, const std::string& result);
  void HandleAttribution();
  void HandleDeeplink(const std::string& link);
  void Trace(const std::string& text);
  Sdk::AttributionConfig MakeConfig(const std::string& appToken);
  void Start(const std::string& appToken);

  std::shared_ptr<Sdk::IAttributionSdk> sdk_;
  std::set<IAttributionAnalyticsTracker*> _attributionTrackers;
  std::vector<IAttributionAnalyticsTracker*> attributionOrder_;  // registration order of the set
  AdjustCommonEventPropertiesFormatter _commonEventPropertiesFormatter;
  std::shared_ptr<Logging::ILogger> _logger;
  std::optional<UtcTime> _adSdkInitializedTime;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Ostrel::Framework::Analytics
