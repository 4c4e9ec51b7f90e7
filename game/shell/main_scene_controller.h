#pragma once
// MainSceneController: switches the main scene's three views on named UI events:
// "OnGameExit" shows the main view, "OnBtnLevel" the level view and then loads the current level
// into the level screen (GameScreen::LoadCurrentLevel, once per event), "OnGameWin" the win view.

#include "engine/core/node.h"
#include "engine/ui/ui.h"

class MainSceneController : public engine::Component {
 public:
  engine::Ref<engine::View> _mainScreen;
  engine::Ref<engine::View> _coreScreen;
  engine::Ref<engine::View> _winScreen;

  // Bound in scene data: the main view at once, without animation.
  void HideMainScreen();
  void ShowMainScreen();
  void OnUiEventMessage(const engine::UiMessage& message);

 protected:
  void OnEnable() override;
  void OnDisable() override;
};
