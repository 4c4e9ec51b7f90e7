#pragma once
// The game-analytics service: its module (ByteBrewTracker), the facade every SDK call goes
// through (ByteBrewHelper) and the SDK starter (ByteBrewWrapper).
//
//   ByteBrewHelper::SetSdk(sdk);                          // before the first use
//   ByteBrewHelper::Init();                               // starts the SDK (polled every 100 ms)
//   hub.RegisterTracker(std::make_shared<ByteBrewTracker>(true, prefs));
//
// The helper runs a call at once when the SDK has started, queues it while the start is under
// way (sent in order when it finishes) and drops it before Init. The starter makes a persistent
// scene object "ByteBrew" carrying the SDK's component when there is none.
//
// Main thread, except the queue, which is guarded by a one-slot lock.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/node.h"
#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/analytics/sdk/analytics_sdks.h"
#include "services/notifications/notification_analytics.h"
#include "services/purchases/purchase_analytics.h"

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Framework {

struct ByteBrewAdRevenueInfo {
  double Revenue = 0;
  std::string AdProvider;
  std::string AdID;
  std::string Location;
};

namespace ByteBrew {

// The component the SDK runs on (the scene object "ByteBrew").
class ByteBrewSdkComponent : public engine::Component {};

class IByteBrewWrapper {
 public:
  virtual ~IByteBrewWrapper() = default;
  virtual bool InitializationStarted() const = 0;
  virtual bool Initialized() const = 0;
  virtual void Init(std::function<void()> callback) = 0;
};

class ByteBrewWrapper final : public IByteBrewWrapper {
 public:
  explicit ByteBrewWrapper(std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk) : sdk_(std::move(sdk)) {}
  ~ByteBrewWrapper() override { *alive_ = false; }

  bool InitializationStarted() const override { return initializationStarted_; }
  bool Initialized() const override { return initialized_; }
  void Init(std::function<void()> callback) override;

 private:
  void InitializeByteBrew(std::function<void()> callback);

  std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk_;
  bool initializationStarted_ = false;
  bool initialized_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ByteBrew

class ByteBrewHelper {
 public:
  // The SDK the wrapper is made with on first use.
  static void SetSdk(std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk);
  static ByteBrew::IByteBrewWrapper& Instance();
  // Forgets the wrapper, the queue and the SDK (tests).
  static void ResetStatics();

  static void Init(std::function<void()> callback = {});

  static void SetUserAttribute(const std::string& name, bool value);
  static void SetUserAttribute(const std::string& name, int value);
  static void SetUserAttribute(const std::string& name, const std::string& value);
  static void TrackEvent(const std::string& name);
  static void TrackEvent(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values);
  static void TrackBannerAdRevenue(const ByteBrewAdRevenueInfo& info);
  static void TrackInterstitialAdRevenue(const ByteBrewAdRevenueInfo& info);
  static void TrackRewardedAdRevenue(const ByteBrewAdRevenueInfo& info);
  static void TrackInAppPurchase(const std::string& store, const std::string& currency, float price,
                                 const std::string& itemID, const std::string& category);
  static void TrackProgressionStartedEvent(const std::string& environment, const std::string& stage);
  static void TrackProgressionCompletedEvent(const std::string& environment, const std::string& stage);
  static void TrackProgressionFailedEvent(const std::string& environment, const std::string& stage);

 private:
  using SdkAction = std::function<void(Analytics::Sdk::IGameAnalyticsSdk&)>;
  static void TrackAdRevenue(Analytics::Sdk::GameAdType type, const ByteBrewAdRevenueInfo& info);
  static void InvokeWhenInitialized(SdkAction action);
  static void ProcessEventsQueue();
};

}  // namespace Ostrel::Framework

namespace Ostrel::Framework::Analytics {

class ByteBrewTracker : public virtual IEventAnalyticsTracker,
                        public virtual ICommonEventPropertiesTracker,
                        public virtual ILevelProgressAnalyticsTracker,
                        public virtual ISetUserPropertyAnalyticsTracker,
                        public IAdAnalyticsTracker,
                        public IAdRevenueAnalyticsTracker,
                        public IPurchasingAnalyticsTracker,
                        public INotificationsAnalyticsTracker {
 public:
  static constexpr const char* PREFS_ENABLED = "ByteBrewTrackingEnabled";

  ByteBrewTracker(bool enabledByDefault, engine::PreferenceStore& prefs);

  void TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties& p) override;
  void TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& p) override;
  void TrackAdSdkInitialized() override {}
  void TrackInterstitialAdLoaded() override;
  void TrackRewardedAdLoaded() override;
  void TrackBannerAdLoaded() override;
  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override;
  bool Enabled() const override { return _enabled; }
  void SetEnabled(bool enabled) override;
  void TrackEvent(const std::string& name, const DictionaryPtr& properties) override;
  void SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) override;
  void TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) override;
  void TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) override;
  void TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) override;
  void SetPushToken(const std::string&) override {}
  void TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& p) override;
  void TrackPurchase(const IPurchaseAnalyticsProperties& p) override;
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) override;
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) override;
  void AddPurchasesCount(int) override {}
  void SetUserProperty(const std::string& name, const std::string& value) override;
  void SetUserProperty(const std::string& name, int value) override;
  void SetUserProperty(const std::string& name, bool value) override;

 private:
  engine::PreferenceStore& prefs_;
  bool _enabled = false;
  DictionaryPtr _commonEventProperties;
  mutable std::mutex _commonEventPropertiesLock;
};

}  // namespace Ostrel::Framework::Analytics
