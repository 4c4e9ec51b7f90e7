/*
 * Latches completion: the flag is set before the listeners run, so one that calls Complete() again
 * returns at once.
 */
#include "game/levelkit/game_mechanics.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(GameMechanics, engine::Component) {
  type.Method("Reset", &GameMechanics::Reset).Method("Complete", &GameMechanics::Complete);
}

void GameMechanics::Complete() {
  if (mIsDone) return;
  mIsDone = true;
  Completed.Invoke(this);
}
