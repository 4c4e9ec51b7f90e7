/*
 * Sends app activations and subscription trials to the social SDK, and does nothing when it was
 * given no SDK.
 */
#include "services/analytics/facebook_tracker.h"


namespace Ostrel::Framework::Analytics {

FacebookTracker::FacebookTracker(std::shared_ptr<Sdk::ISocialSdk> sdk) : sdk_(std::move(sdk)) { TrackAppActivated(); }

void FacebookTracker::TrackAppActivated() {
  if (!sdk_) return;
  if (sdk_->IsInitialized()) {
    sdk_->ActivateApp();
    return;
  }
  // The callback holds its own share of the SDK and not this tracker, so it can still run when the
  // tracker is gone.
  std::shared_ptr<Sdk::ISocialSdk> sdk = sdk_;
  sdk_->Init([sdk] { sdk->ActivateApp(); });
}

void FacebookTracker::OnApplicationPause(bool pause) {
  if (!pause) TrackAppActivated();
}

void FacebookTracker::TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) {
  if (!sdk_ || !sdk_->IsInitialized()) return;
  Dictionary parameters;
  parameters.Set("fb_subscription_id", p.ProductID());
  parameters.Set("fb_currency", "USD");
  sdk_->LogAppEvent("StartTrial", static_cast<float>(p.PriceUsd()), parameters);
}

}  // namespace Ostrel::Framework::Analytics
