#pragma once
// LevelScreenRelay: lets a control outside the main scene's data (a popup template) call the level
// screen: its operations forward to GameScreen::Instance().

#include "engine/core/node.h"

class LevelScreenRelay : public engine::Component {
 public:
  void SkipLevel();
  void RestartLevel();
  void LoadCurrentLevel();
};
