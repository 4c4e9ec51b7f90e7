/*
 * Exposes three level operations by name to data and passes each on to the current GameScreen. The
 * screen is looked up on every call and never stored; without one the call does nothing.
 */
#include "game/ui/level_screen_relay.h"

#include "engine/core/type_registry.h"
#include "game/shell/game_screen.h"

ENGINE_REGISTER_TYPE(LevelScreenRelay, engine::Component) {
  type.Method("SkipLevel", &LevelScreenRelay::SkipLevel)
      .Method("RestartLevel", &LevelScreenRelay::RestartLevel)
      .Method("LoadCurrentLevel", &LevelScreenRelay::LoadCurrentLevel);
}

void LevelScreenRelay::SkipLevel() {
  if (GameScreen* screen = GameScreen::Instance()) screen->SkipLevel();
}
void LevelScreenRelay::RestartLevel() {
  if (GameScreen* screen = GameScreen::Instance()) screen->RestartLevel();
}
void LevelScreenRelay::LoadCurrentLevel() {
  if (GameScreen* screen = GameScreen::Instance()) screen->LoadCurrentLevel();
}
