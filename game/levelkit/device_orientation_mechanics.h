#pragma once
// DeviceOrientationMechanics: completes when the device is turned to the expected orientation.
// With FixExpectedOrientation the expectation is first moved to an orientation the device is not
// in when the component starts (landscape: the other landscape side; portrait: the other way up),
// so the player always has to turn the phone.

#include "engine/input/input.h"
#include "game/levelkit/game_mechanics.h"

class DeviceOrientationMechanics : public GameMechanics {
 public:
  engine::DeviceOrientation ExpectedOrientation = engine::DeviceOrientation::Unknown;
  bool FixExpectedOrientation = true;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};
