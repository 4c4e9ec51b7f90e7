/*
 * Completes a mechanic that is not yet done when a swipe arrives that is strictly longer than
 * SwipeDistance.
 */
#include "game/levelkit/swipe_mechanics.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(SwipeMechanics, GameMechanics) {
  type.Field("SwipeDistance", &SwipeMechanics::SwipeDistance).Method("OnSwipe", &SwipeMechanics::OnSwipe);
}

void SwipeMechanics::OnSwipe(engine::SwipeInfo info) {
  if (!mIsDone && info.length > SwipeDistance) Complete();
}
