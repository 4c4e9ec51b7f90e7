#pragma once
// The social network's and the remote-configuration service's modules.
//
// FacebookTracker: the social network's app events. Construction reports the app's activation
// (initialising the SDK first when needed), as does every resume; a subscription trial is one
// "StartTrial" app event. Main thread.
//
//   hub.RegisterTracker(std::make_shared<FacebookTracker>(sdk));

#include <memory>

#include "foundation/events/application_pause_listener.h"
#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/analytics/sdk/analytics_sdks.h"
#include "services/notifications/notification_analytics.h"
#include "services/purchases/purchase_analytics.h"

namespace Ostrel::Framework::Analytics {

class FacebookTracker : public virtual IAnalyticsTrackerModule,
                        public IOnApplicationPauseListener,
                        public IPurchasingAnalyticsTracker {
 public:
  explicit FacebookTracker(std::shared_ptr<Sdk::ISocialSdk> sdk);

  void OnApplicationPause(bool pause) override;
  void TrackPurchase(const IPurchaseAnalyticsProperties&) override {}
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties&) override {}
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) override;
  void AddPurchasesCount(int) override {}

 private:
  void TrackAppActivated();

  std::shared_ptr<Sdk::ISocialSdk> sdk_;
};

// FirebaseTracker: the remote-configuration service's analytics, through FirebaseHelper.
class FirebaseTracker : public virtual IUserIdAnalyticsTracker,
                        public IAdRevenueAnalyticsTracker,
                        public IPurchasingAnalyticsTracker,
                        public INotificationsAnalyticsTracker {
 public:
  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override;
  void SetUserId(const std::string& id) override;
  void TrackPurchase(const IPurchaseAnalyticsProperties& p) override;
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) override;
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) override;
  void AddPurchasesCount(int) override {}
  void SetPushToken(const std::string&) override {}
  void TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& p) override;
};

}  // namespace Ostrel::Framework::Analytics
