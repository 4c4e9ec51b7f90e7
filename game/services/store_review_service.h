#pragma once
// StoreReviewService: the store-review prompt as the game shell calls it. The review services
// install a factory for the real one; until then the service only records that it was asked
// (the platform has no in-app review here).

#include <functional>
#include <memory>

#include "game/services/ad_service.h"

class AnalyticsTracker;

class StoreReviewService {
 public:
  using Factory = std::function<std::unique_ptr<StoreReviewService>(IAdService* adService, AnalyticsTracker* sink)>;

  // Either collaborator may be absent.
  StoreReviewService(IAdService* adService, AnalyticsTracker* analyticsTracker)
      : adService_(adService), analyticsTracker_(analyticsTracker) {}
  virtual ~StoreReviewService() = default;

  // The installed factory's service, else this recorder.
  static std::unique_ptr<StoreReviewService> Create(IAdService* adService, AnalyticsTracker* analyticsTracker);
  static void SetFactory(Factory factory);
  static void ResetStatics();

  // Shows the review prompt (with the star-rating popup first when asked for).
  virtual void ShowReviewDialog(bool showIntermediatePopup);

  // What this recorder was asked (tests).
  static int RecordedRequests();

 protected:
  IAdService* adService_;
  AnalyticsTracker* analyticsTracker_;
};
