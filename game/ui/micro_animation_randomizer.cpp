/*
 * Shifts an animation's phase on every enable; an animator found on the own node stays in
 * mAnimator for later enables, and without one nothing happens.
 */
#include "game/ui/micro_animation_randomizer.h"

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(MicroAnimationRandomizer, engine::Component) {
  type.Field("mAnimator", &MicroAnimationRandomizer::mAnimator);
}

void MicroAnimationRandomizer::OnEnable() {
  if (!mAnimator) mAnimator = Get<engine::Animator>();
  if (engine::Animator* animator = mAnimator.Get())
    animator->Play(animator->CurrentState(), 0, GetEngine().GetRandom().Range(0.0f, 1.0f));
}
