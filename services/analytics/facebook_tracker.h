#pragma once
// FacebookTracker: the social network's app events. Construction reports the app's activation
// (initialising the SDK first when needed), as does every resume; a subscription trial is one
// "StartTrial" app event. Main thread.
//
//   hub.RegisterTracker(std::make_shared<FacebookTracker>(sdk));

#include <memory>

#include "foundation/events/application_pause_listener.h"
#include "services/analytics/analytics_tracker_modules.h"
#include "services/analytics/sdk/analytics_sdks.h"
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

}  // namespace Ostrel::Framework::Analytics
