#include "tests/game/support/game_test_support.h"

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
}

}  // namespace gametest
