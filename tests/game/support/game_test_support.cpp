/*
 * Clears static state across the game's classes and services, so that what one test leaves behind
 * does not reach the next. GameFixture calls it in each boot and again at teardown, after the old
 * engine is destroyed and, in a boot, before the new one is built.
 */
#include "tests/game/support/game_test_support.h"

#include "foundation/config/firebase/firebase_helper.h"
#include "foundation/events/event_dispatcher.h"
#include "game/services/store_review_service.h"
#include "game/shell/app_config.h"
#include "game/levelkit/game_level_tip.h"
#include "game/meta/win_window.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/shell/game_statics.h"
#include "game/text/localizable_text.h"
#include "game/services/user_data.h"
#include "game/ui/rate_app_controller.h"

namespace gametest {

// A class that gains static state touched by the tests needs its reset added here, or results
// start to depend on the order of the tests.
void ResetGameStatics() {
  AppConfig::ResetStatics();
  Game::ResetStatics();
  GameScreen::ResetStatics();
  GameLevelTip::ResetStatics();
  WinWindow::CurrentLevelWinNote.clear();
  Ostrel::Framework::FirebaseHelper::ResetForTesting();
  AdController::ResetStatics();
  AnalyticsTracker::ResetStatics();
  IAPManager::ResetStatics();
  ATTInitializer::ResetStatics();
  LocalNotificationsController::ResetStatics();
  PerformanceTunerInitializer::ResetStatics();
  Network::ResetStatics();
  QuarnApi::ResetStatics();
  Localization::ResetStatics();
  LocalizableText::ResetStatics();
  StoreReviewService::ResetStatics();
  UserData::ResetStatics();
  Ostrel::Framework::EventDispatcher::ResetForTesting();
  RateAppController::ResetStatics();
  gamestatics::ResetAll();
}

}  // namespace gametest
