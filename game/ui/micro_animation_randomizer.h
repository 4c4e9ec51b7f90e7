#pragma once
// MicroAnimationRandomizer: whenever enabled, restarts its animator's current state at a random
// normalised time, so that copies of one looping animation run out of phase. Without mAnimator
// the animator on its own node is taken.

#include "engine/anim/animator.h"

class MicroAnimationRandomizer : public engine::Component {
 public:
  engine::Ref<engine::Animator> mAnimator;

 protected:
  void OnEnable() override;
};
