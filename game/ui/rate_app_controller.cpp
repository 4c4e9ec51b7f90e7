/*
 * Shows the review prompt behind a process-wide flag, which is set before the service is called so
 * that a repeated or nested call returns at once.
 */
#include "game/ui/rate_app_controller.h"

#include "engine/core/log.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/store_review_service.h"

namespace {
struct Statics {
  bool shown = false;
  std::unique_ptr<StoreReviewService> service;
};
Statics& S() {
  static Statics s;
  return s;
}
}  // namespace

void RateAppController::ShowRateAppDialog() {
  Statics& s = S();
  if (s.shown) return;
  s.shown = true;
  engine::Log("[RateAppDialogController] ShowRateAppDialog");
  if (!s.service) s.service = StoreReviewService::Create(AdController::AdService(), nullptr);
  s.service->ShowReviewDialog(true);
  AnalyticsTracker::Instance().TrackRateApp("shown");
}

bool RateAppController::RateAppShown() { return S().shown; }

// Clears the flag and releases the service, so the next request creates a new one.
void RateAppController::ResetStatics() { S() = Statics{}; }
