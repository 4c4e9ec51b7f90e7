#pragma once
// SwipeMechanics: completes on a swipe longer than SwipeDistance. Templates bind OnSwipe to a
// SwipeDetector's onSwipe with "dynamic": true (the detector's minSwipeLength must lie below
// SwipeDistance).

#include "engine/ui/widgets.h"
#include "game/levelkit/game_mechanics.h"

class SwipeMechanics : public GameMechanics {
 public:
  float SwipeDistance = 100;  // screen units

  void OnSwipe(engine::SwipeInfo info);
};
