#pragma once
// BasicAnalyticsTracker: the one object through which the system reports analytics. It holds
// the registered modules (one per outside service) and hands every report to the modules with
// the matching capability, and most reports as a generic event to the other event modules.
// Before nearly every report it refreshes the common event properties and passes them to the
// modules that merge them into their events.
//
//   auto hub = std::make_shared<BasicAnalyticsTracker>();   // over the running engine's platform
//   hub->RegisterTracker(amplitude, "amplitudeEnabled");
//   hub->Initialize(config);                                  // "App started", switches, A/B tests
//   hub->TrackLevelStarted(p);
//
// Hooks (made only when an engine runs; the hub must not outlive it): the last frame's unscaled
// time (late-update phase, for "fps"); the engine log's exception lines, reported as "Error";
// and, once per frame until it has happened, its install as the backend client's analytics
// sink (QuarnServices::Analytics().SetTracker, through a forwarding object the backend may keep).
//
// Threads: modules are called on the main thread only. SetUserId, SetUserProperty, TrackEvent,
// TrackError and exception log lines arriving on another thread are posted to the main thread
// and run there in order; IsInitialized reads an atomic count; CheckErrorCodeTracking is pure.
//
// Failures: a module that throws stops that report's fan-out and the exception reaches the
// caller; only the log listener catches, writing one error line "[BasicAnalyticsTracker] ...".

#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/client/context/quarn_analytics.h"
#include "engine/core/event.h"
#include "engine/core/log.h"
#include "foundation/events/application_pause_listener.h"
#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_clock.h"
#include "services/analytics/analytics_event_properties.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/notifications/notification_analytics.h"
#include "services/purchases/purchase_analytics.h"
#include "services/review/store_review_analytics.h"

namespace engine {
class Engine;
class PreferenceStore;
}  // namespace engine

namespace Ostrel::Framework {
class Config;
}

namespace Ostrel::Framework::Analytics {

namespace Internal {
class TestsActivationService;
}

// Named values copied into the common properties on every refresh.
class AnalyticsContext {
 public:
  explicit AnalyticsContext(const std::string& location) {
    if (!location.empty()) properties_.Set("Location", location);
  }
  void Set(const std::string& name, Value value) { properties_.Set(name, std::move(value)); }
  Dictionary Flatten() const { return properties_; }

 private:
  Dictionary properties_;
};

class BasicAnalyticsTracker : public virtual IEventAnalyticsTracker,
                              public virtual ILevelProgressAnalyticsTracker,
                              public virtual IUserIdAnalyticsTracker,
                              public virtual IUserPropertiesAnalyticsTracker,
                              public IAdAnalyticsTracker,
                              public IAdRevenueAnalyticsTracker,
                              public IAdStartFinishAnalyticsTracker,
                              public IConsentTracker,
                              public IPurchasingAnalyticsTracker,
                              public INotificationsAnalyticsTracker,
                              public IStoreReviewAnalyticsTracker,
                              public Quarn::IQuarnCommunicatorAnalyticsTracker,
                              public IOnApplicationPauseListener {
 public:
  static constexpr const char* PREFS_ABTESTS = "Analytics.ABTests";
  static constexpr const char* PREFS_AD_LOADED_COUNT_BANNER = "Analytics.AdLoadedCountBanner";
  static constexpr const char* PREFS_AD_LOADED_COUNT_INTERSTITIAL = "Analytics.AdLoadedCountInterstitial";
  static constexpr const char* PREFS_AD_LOADED_COUNT_REWARDED = "Analytics.AdLoadedCountRewarded";
  static constexpr const char* PREFS_INSTALL_DATE_TS = "installDateTS";

  // Over the running engine's started Platform module (its preferences and version).
  BasicAnalyticsTracker();
  // Over the given store; the hooks are made when an engine runs.
  BasicAnalyticsTracker(engine::PreferenceStore& prefs, std::string appVersion);
  ~BasicAnalyticsTracker() override;
  BasicAnalyticsTracker(const BasicAnalyticsTracker&) = delete;
  BasicAnalyticsTracker& operator=(const BasicAnalyticsTracker&) = delete;

  AnalyticsContext& Context() { return context_; }
  const CommonAnalyticsEventProperties& CommonEventProperties() const { return *commonEventProperties_; }
  CommonAnalyticsEventProperties& CommonEventProperties() { return *commonEventProperties_; }

  // Adds a module (`configKey` may be empty); the hub itself and repeats are ignored.
  void RegisterTracker(std::shared_ptr<IAnalyticsTrackerModule> module, const std::string& configKey = {});
  void Initialize(Config& config);

  // ---- reports ----
  void TrackEvent(const std::string& type, const DictionaryPtr& properties) override;
  void TrackEvent(const std::string& type) { TrackEvent(type, nullptr); }
  void TrackError(const std::string& name, std::exception_ptr exception, const DictionaryPtr& properties) override;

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

  void TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) override;
  void TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) override;
  void TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) override;

  void SetPushToken(const std::string& token) override;
  void TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& p) override;

  void TrackPurchase(const IPurchaseAnalyticsProperties& p) override;
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) override;
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) override;
  void AddPurchasesCount(int count) override;

  void TrackStoreReview() override;
  void OnApplicationPause(bool pause) override;

  // ---- user ----
  void SetUserId(const std::string& id) override;
  // Handed out only when the value differs from the last one of that name (type and value).
  void SetUserProperty(const std::string& name, const std::string& value) override;
  void SetUserProperty(const std::string& name, int value) override;
  void SetUserProperty(const std::string& name, bool value) override;
  void SetUserProperty(const std::string& name, const char* value) { SetUserProperty(name, std::string(value)); }
  // A text that may be absent (null); an absent one goes to the modules as "".
  void SetUserPropertyText(const std::string& name, const std::optional<std::string>& value);
  void AddUserProperty(const std::string& name, int value) override;

  // ---- install date ----
  // The earliest known install time wins; <= 0 is ignored.
  void SetRegistrationTimestamp(std::int64_t regTS);
  void RefreshInstallDate(std::int64_t installTimestamp);

  // ---- A/B tests ----
  void TrackTests(Config& config);
  void SendTestsActivationEvent(const std::string& eventName, const DictionaryPtr& properties);

  // ---- backend sink and switches ----
  bool IsInitialized() const override { return trackerCount_.load() > 0; }
  bool CheckErrorCodeTracking(const std::string& messageType, const std::string& errorCode) override;
  bool Enabled() const override { return true; }
  void SetEnabled(bool enabled) override;

  // Unhooks the log and the frame, stops the activation wait.
  virtual void Dispose();

 protected:
  // The game adds its own common values here (run by every refresh).
  virtual void UpdateCommonEventProperties() {}
  void RefreshCommonEventProperties();

 private:
  using UserValue = std::variant<std::monostate, std::string, int, bool>;
  class SinkProxy;

  template <class T>
  std::vector<T*> Modules() const;
  bool OnMainThread() const;
  // Off the main thread: posted (true). On it: false, the caller goes on.
  bool PostIfOffMainThread(std::function<void()> action);
  void MakeHooks();
  void HandleExceptionLine(const std::string& text, const std::string& stackTrace);
  void OnConfigInitialized(Config& config);
  void TrackAppStarted();
  void TrackAdLoaded(bool& flag, const char* prefsKey, const char* type, void (IAdAnalyticsTracker::*typed)());
  void SetUserPropertyValue(const std::string& name, UserValue value);
  template <class P>
  void TrackLevel(const P& p, const char* eventName, void (ILevelProgressAnalyticsTracker::*typed)(const P&),
                  const std::optional<std::string>& reason);

  engine::PreferenceStore& prefs_;
  std::string appVersion_;
  AnalyticsContext context_{"Root"};
  std::unique_ptr<CommonAnalyticsEventProperties> commonEventProperties_;
  std::vector<std::shared_ptr<IAnalyticsTrackerModule>> trackers_;
  std::atomic<int> trackerCount_{0};
  std::unique_ptr<std::map<const IAnalyticsTrackerModule*, std::string>> trackerEnabledConfigKeys_;
  Stopwatch sessionTimer_;
  Stopwatch sessionPortionTimer_;
  float frameDeltaTime_ = 0;
  Config* config_ = nullptr;
  std::unique_ptr<Internal::TestsActivationService> testsActivationService_;
  bool actualPauseStatus_ = false;
  std::map<std::string, UserValue, std::less<>> userProperties_;
  bool bannerLoadedTracked_ = false;
  bool interstitialLoadedTracked_ = false;
  bool rewardedLoadedTracked_ = false;
  std::optional<UtcTime> adSdkInitializedTime_;

  // Hooks.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  engine::Engine* engine_ = nullptr;
  engine::LogSinkHandle logHook_;
  engine::Delegate<> frameHook_;
  engine::Delegate<> sinkHook_;
  bool sinkHookActive_ = false;
  std::shared_ptr<SinkProxy> sinkProxy_;
};

}  // namespace Ostrel::Framework::Analytics
