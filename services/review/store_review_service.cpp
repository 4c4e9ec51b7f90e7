/*
 * Decides how to ask for a review and runs the store's flow in the background. ShowReviewDialog
 * tries the star popup first when asked to, and the popup comes back through SetRating and
 * ShowNativeReviewDialog. The flow is a detached task that may outlast the service, so it watches
 * a shared alive flag and a cancel token.
 */
#include "services/review/store_review_service.h"

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/shell/platform_access.h"
#include "services/review/store_review_popup.h"

namespace Ostrel::Framework {

namespace {

// Polls an operation every 100 ms of real time until it is done; false when the service went.
engine::Task<bool> PollUntilDone(std::shared_ptr<ReviewOperation> operation, std::shared_ptr<bool> alive,
                                 engine::CancelToken token) {
  // The operation is asked before the first wait, so one already done costs no delay. The flag is
  // checked after each wait because the service can go while the task sleeps.
  while (!operation->IsDone()) {
    engine::Delay step(100, token);
    co_await std::move(step);
    if (token.IsCanceled() || !*alive) co_return false;
  }
  co_return true;
}

engine::Task<> RunReviewFlow(IReviewManager* manager, std::shared_ptr<bool> alive, engine::CancelToken token) {
  std::shared_ptr<ReviewOperation> request = manager->RequestReviewFlow();
  const bool requested = co_await PollUntilDone(request, alive, token);
  // The manager is a plain pointer, so a canceled flow must leave here before using it again.
  if (!requested) co_return;
  if (request->Error() != 0) {
    engine::LogError("[StoreReviewService] ShowGooglePlayReviewDialog RequestReviewFlow failed: " +
                     std::to_string(request->Error()));
    co_return;
  }
  std::shared_ptr<ReviewOperation> launch = manager->LaunchReviewFlow(request->Result());
  const bool launched = co_await PollUntilDone(launch, alive, token);
  if (!launched) co_return;
  if (launch->Error() != 0)
    engine::LogError("[StoreReviewService] ShowGooglePlayReviewDialog LaunchReviewFlow failed: " + std::to_string(launch->Error()));
}

}  // namespace

StoreReviewService::StoreReviewService(IAdService* adService, Analytics::IStoreReviewAnalyticsTracker* analyticsTracker,
                                       ReviewManagerFactory reviewManagerFactory)
    : ::StoreReviewService(adService, nullptr),
      _analyticsTracker(analyticsTracker),
      reviewManagerFactory_(std::move(reviewManagerFactory)) {}

StoreReviewService::~StoreReviewService() {
  *alive_ = false;
  // The alive flag is lowered first, so a task woken by the cancel already sees that the service
  // is gone.
  if (flow_) flow_->Cancel();
  StoreReviewPopup::Forget(this);
}

int StoreReviewService::Rating() const {
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  // Without a preference store the answer is 0, the same as for a player who has not rated.
  return prefs ? prefs->GetInt(PREFS_RATING, 0) : 0;
}

void StoreReviewService::SetRating(int rating) {
  if (engine::PreferenceStore* prefs = GamePrefsOrNull()) prefs->SetInt(PREFS_RATING, rating);
}

void StoreReviewService::ShowReviewDialog(bool showIntermediatePopup) {
  // A stored 4 or 5 ends the request here, while 3 or less asks again. A call without the popup
  // ignores the stored rating.
  if (showIntermediatePopup && Rating() > 3) return;
  if (_analyticsTracker) _analyticsTracker->TrackStoreReview();
  // Show refuses when no popup is registered or it is already open; the store's flow then starts
  // directly.
  if (showIntermediatePopup && StoreReviewPopup::Show(this)) return;
  ShowNativeReviewDialog();
}

void StoreReviewService::ShowNativeReviewDialog() {
  // Coming back from the store's review screen shows no interstitial.
  if (adService_) adService_->Interstitial().SetTriggerOnAppUnpaused(false);
  engine::Log("[StoreReviewService] ShowGooglePlayReviewDialog");
  // Made at the first request and kept for later ones. A factory may return null, and the check
  // below then ends the call.
  if (!_reviewManager)
    _reviewManager = reviewManagerFactory_ ? reviewManagerFactory_() : std::make_unique<LocalReviewManager>();
  if (!_reviewManager || !engine::Engine::CurrentOrNull()) return;
  flow_ = std::make_unique<engine::CancelSource>();
  RunReviewFlow(_reviewManager.get(), alive_, flow_->Token()).Detach();
}

}  // namespace Ostrel::Framework
