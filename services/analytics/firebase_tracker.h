/*
 * Declares one module that answers for four capabilities: user id, ad revenue, purchases and
 * notifications. The class has no data members, so its methods depend neither on each other nor on
 * the order in which they are called.
 */
#pragma once
// FirebaseTracker: the remote-configuration service's analytics, all through FirebaseHelper
// (foundation/config/firebase/firebase_helper.h), which sends nothing while the SDK is not
// available. Main thread.
//
//   hub.RegisterTracker(std::make_shared<FirebaseTracker>());

#include <string>

#include "services/ads/ad_analytics.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/notifications/notification_analytics.h"
#include "services/purchases/purchase_analytics.h"

namespace Ostrel::Framework::Analytics {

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
  // This module sends neither the purchases count nor the push token, so both calls end here. A
  // subscription trial does not touch the count either: it is an event of its own.
  void AddPurchasesCount(int) override {}
  void SetPushToken(const std::string&) override {}
  void TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& p) override;
};

}  // namespace Ostrel::Framework::Analytics
