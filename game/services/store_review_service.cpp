/*
 * Creates the review service through an installable factory and falls back to a recorder that
 * counts and logs requests. The factory and the count share one static object.
 */
#include "game/services/store_review_service.h"

#include "engine/core/log.h"

namespace {
struct Statics {
  StoreReviewService::Factory factory;
  int requests = 0;
};
Statics& S() {
  static Statics s;
  return s;
}
}  // namespace

std::unique_ptr<StoreReviewService> StoreReviewService::Create(IAdService* adService, AnalyticsTracker* analyticsTracker) {
  // A factory that returns null also leads to the recorder below, so Create does not pass that
  // null on.
  if (S().factory)
    if (auto service = S().factory(adService, analyticsTracker)) return service;
  return std::make_unique<StoreReviewService>(adService, analyticsTracker);
}

void StoreReviewService::SetFactory(Factory factory) { S().factory = std::move(factory); }
// Assigning a fresh struct drops the factory and zeroes the count together.
void StoreReviewService::ResetStatics() { S() = Statics{}; }
int StoreReviewService::RecordedRequests() { return S().requests; }

void StoreReviewService::ShowReviewDialog(bool showIntermediatePopup) {
  ++S().requests;
  engine::Log(std::string("[StoreReviewService] review requested (rating popup: ") +
              (showIntermediatePopup ? "yes" : "no") + "); no store review on this platform");
}
