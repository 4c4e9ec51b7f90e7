/*
 * Polls the device orientation on every update and completes the mechanics when it equals the
 * expected one. The expectation can be swapped once, in OnStart, using the reading at that moment;
 * later changes of the device do not move it.
 */
#include "game/levelkit/device_orientation_mechanics.h"

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"

using engine::DeviceOrientation;

ENGINE_REGISTER_TYPE(DeviceOrientationMechanics, GameMechanics) {
  engine::TypeRegistry::Global().RegisterEnum<DeviceOrientation>(
      "DeviceOrientation", {{"Unknown", DeviceOrientation::Unknown},
                            {"Portrait", DeviceOrientation::Portrait},
                            {"PortraitUpsideDown", DeviceOrientation::PortraitUpsideDown},
                            {"LandscapeLeft", DeviceOrientation::LandscapeLeft},
                            {"LandscapeRight", DeviceOrientation::LandscapeRight},
                            {"FaceUp", DeviceOrientation::FaceUp},
                            {"FaceDown", DeviceOrientation::FaceDown}});
  type.Field("ExpectedOrientation", &DeviceOrientationMechanics::ExpectedOrientation)
      .Field("FixExpectedOrientation", &DeviceOrientationMechanics::FixExpectedOrientation);
}

void DeviceOrientationMechanics::OnStart() {
  if (!FixExpectedOrientation) return;
  const DeviceOrientation now = GetEngine().Module<engine::Input>().Orientation();
  switch (ExpectedOrientation) {
    case DeviceOrientation::LandscapeLeft:
    case DeviceOrientation::LandscapeRight:
      // Which landscape side was set does not matter: LandscapeLeft now gives LandscapeRight, and
      // any other reading, such as Portrait or FaceUp, gives LandscapeLeft.
      ExpectedOrientation =
          now == DeviceOrientation::LandscapeLeft ? DeviceOrientation::LandscapeRight : DeviceOrientation::LandscapeLeft;
      break;
    case DeviceOrientation::Portrait:
    case DeviceOrientation::PortraitUpsideDown:
      // The same rule for portrait: a phone held in Portrait must reach PortraitUpsideDown, and
      // only one already upside down is asked for Portrait.
      ExpectedOrientation =
          now == DeviceOrientation::PortraitUpsideDown ? DeviceOrientation::Portrait : DeviceOrientation::PortraitUpsideDown;
      break;
    // Unknown, FaceUp and FaceDown stay as set, so here the device may already match on the first
    // update.
    default:
      break;
  }
}

void DeviceOrientationMechanics::OnUpdate() {
  if (mIsDone) return;
  if (GetEngine().Module<engine::Input>().Orientation() == ExpectedOrientation) Complete();
}
