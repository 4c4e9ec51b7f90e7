#include "tests/game/support/game_test_support.h"

#include "game/services/store_review_service.h"
#include "game/ui/rate_app_controller.h"

namespace gametest {

void ResetGameStatics() {
  AdController::ResetStatics();
  AnalyticsTracker::ResetStatics();
  IAPManager::ResetStatics();
  ATTInitializer::ResetStatics();
  LocalNotificationsController::ResetStatics();
  PerformanceTunerInitializer::ResetStatics();
  Network::ResetStatics();
  QuarnApi::ResetStatics();
  Localization::ResetStatics();
  StoreReviewService::ResetStatics();
  RateAppController::ResetStatics();
}

}  // namespace gametest
