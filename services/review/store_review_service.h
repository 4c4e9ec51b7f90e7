#pragma once
// The store-review prompt: asks the player for a rating with the game's own star popup
// (StoreReviewPopup) and opens the store's review flow for four or five stars, or directly.
//
//   auto service = std::make_unique<Framework::StoreReviewService>(AdController::AdService(), sink);
//   service->ShowReviewDialog(true);   // the star popup first, unless the player gave 4 or 5
//
// The rating is kept in the preference "StoreReviewService.Rating" (0 to 5). The review flow is
// polled every 100 ms of real time on the main thread; its errors are logged and end the
// attempt. The ad service and the sink may be absent. Main thread only.

#include <functional>
#include <memory>

#include "engine/core/wait.h"
#include "game/services/store_review_service.h"
#include "services/review/review_flow.h"
#include "services/review/store_review_analytics.h"

namespace Ostrel::Framework {

class StoreReviewService : public ::StoreReviewService {
 public:
  static constexpr const char* PREFS_RATING = "StoreReviewService.Rating";
  using ReviewManagerFactory = std::function<std::unique_ptr<IReviewManager>()>;

  // The review manager is made on first use (default: the local review flow).
  StoreReviewService(IAdService* adService, Analytics::IStoreReviewAnalyticsTracker* analyticsTracker,
                     ReviewManagerFactory reviewManagerFactory = nullptr);
  ~StoreReviewService() override;

  int Rating() const;
  void SetRating(int rating);

  void ShowReviewDialog(bool showIntermediatePopup) override;
  void ShowNativeReviewDialog();

 private:
  Analytics::IStoreReviewAnalyticsTracker* _analyticsTracker;
  ReviewManagerFactory reviewManagerFactory_;
  std::unique_ptr<IReviewManager> _reviewManager;
  std::unique_ptr<engine::CancelSource> flow_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Ostrel::Framework
