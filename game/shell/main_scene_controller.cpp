/*
 * Switches three views in answer to UI events while the component is enabled. A handled event
 * hides two of the views before it shows the third, and the level event then goes on to load the
 * level. Other event names are ignored. The two methods bound in scene data touch the main view
 * alone and leave the other two as they are.
 */
#include "game/shell/main_scene_controller.h"

#include "engine/content/content_check.h"
#include "engine/core/type_registry.h"
#include "game/shell/game_screen.h"

ENGINE_REGISTER_TYPE(MainSceneController, engine::Component) {
  type.Field("_mainScreen", &MainSceneController::_mainScreen)
      .Field("_coreScreen", &MainSceneController::_coreScreen)
      .Field("_winScreen", &MainSceneController::_winScreen)
      .Method("HideMainScreen", &MainSceneController::HideMainScreen)
      .Method("ShowMainScreen", &MainSceneController::ShowMainScreen);
}

ENGINE_REGISTER_CONTENT_NAMES(names) { names.AddUiEvents({"OnGameExit", "OnBtnLevel", "OnGameWin"}); }

namespace {
// A reference that resolves to null is skipped, so a view left unset does not stop the rest of a
// switch.
void Show(const engine::Ref<engine::View>& v, bool instant = false) {
  if (engine::View* view = v.Get()) view->Show(instant);
}
void Hide(const engine::Ref<engine::View>& v, bool instant = false) {
  if (engine::View* view = v.Get()) view->Hide(instant);
}
}  // namespace

void MainSceneController::OnEnable() { GetEngine().Module<engine::Ui>().Subscribe(this, &MainSceneController::OnUiEventMessage); }

// Names the same object and method as OnEnable, so the pair stays balanced over repeated enabling.
void MainSceneController::OnDisable() {
  GetEngine().Module<engine::Ui>().Unsubscribe(this, &MainSceneController::OnUiEventMessage);
}

void MainSceneController::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name == "OnGameExit") {
    Hide(_winScreen);
    Hide(_coreScreen);
    Show(_mainScreen);
  } else if (message.name == "OnBtnLevel") {
    // The views switch even when there is no GameScreen; only the loading is left out then.
    Hide(_winScreen);
    Hide(_mainScreen);
    Show(_coreScreen);
    // Whoever sent the event (the start screen, the win view, a level chooser) has set
    // Game.Level: the level view loads it now that it shows.
    if (GameScreen* screen = GameScreen::Instance()) screen->LoadCurrentLevel();
  } else if (message.name == "OnGameWin") {
    Hide(_mainScreen);
    Hide(_coreScreen);
    Show(_winScreen);
  }
}

void MainSceneController::HideMainScreen() { Hide(_mainScreen, true); }
void MainSceneController::ShowMainScreen() { Show(_mainScreen, true); }
