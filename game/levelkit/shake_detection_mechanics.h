#pragma once
// ShakeDetectionMechanics: completes on a jolt. The acceleration is followed by a low-pass value;
// a frame whose acceleration differs from it by the threshold (in g) or more completes.

#include "engine/core/math.h"
#include "game/levelkit/game_mechanics.h"

class ShakeDetectionMechanics : public GameMechanics {
 public:
  float accelerometerUpdateInterval = 1.0f / 60.0f;
  float lowPassKernelWidthInSeconds = 1.0f;
  float shakeDetectionThreshold = 2.0f;  // squared when the component starts

  float lowPassFilterFactor = 0;
  engine::Vec3 lowPassValue;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};
