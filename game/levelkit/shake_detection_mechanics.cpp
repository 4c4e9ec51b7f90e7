/*
 * Compares each acceleration reading with a smoothed one, so that a steady pull such as gravity
 * cancels out and a sudden change stands out. OnStart() must run first, as it prepares the filter
 * and the squared threshold for OnUpdate().
 */
#include "game/levelkit/shake_detection_mechanics.h"

#include <charconv>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/input/input.h"
#include "foundation/message/invariant.h"

ENGINE_REGISTER_TYPE(ShakeDetectionMechanics, GameMechanics) {
  type.Field("accelerometerUpdateInterval", &ShakeDetectionMechanics::accelerometerUpdateInterval)
      .Field("lowPassKernelWidthInSeconds", &ShakeDetectionMechanics::lowPassKernelWidthInSeconds)
      .Field("shakeDetectionThreshold", &ShakeDetectionMechanics::shakeDetectionThreshold);
}

namespace {
// "(x.xx, y.yy, z.zz)", whatever the locale.
std::string VectorText(engine::Vec3 v) {
  std::string out = "(";
  const float parts[] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, parts[i], std::chars_format::fixed, 2);
    if (i) out += ", ";
    out.append(buf, r.ptr);
  }
  return out + ")";
}
}  // namespace

void ShakeDetectionMechanics::OnStart() {
  // The defaults give (1/60) / 1, so the smoothed value closes about 1.7 % of the gap per frame.
  lowPassFilterFactor = accelerometerUpdateInterval / lowPassKernelWidthInSeconds;
  // Squared once so that OnUpdate() can compare squared lengths without a root; a threshold
  // assigned after the start must already be squared.
  shakeDetectionThreshold *= shakeDetectionThreshold;
  // Starting from the current reading keeps gravity from looking like a jolt on the first frame.
  lowPassValue = GetEngine().Module<engine::Input>().Acceleration();
  engine::Log("[GameLevelShakeDetection] Start lowPassValue:" + VectorText(lowPassValue) +
              " shakeDetectionThreshold = " + Ostrel::Invariant::FormatFloat(shakeDetectionThreshold));
}

void ShakeDetectionMechanics::OnUpdate() {
  if (mIsDone) return;
  const engine::Vec3 a = GetEngine().Module<engine::Input>().Acceleration();
  lowPassValue = engine::Vec3::Lerp(lowPassValue, a, lowPassFilterFactor);  // the factor clamped to 0..1
  // The filter has already moved towards the reading: with the defaults a jump of 2 leaves 1.967,
  // squared 3.87, and misses the limit of 4, while 2.1 leaves 2.065, squared 4.26, and completes.
  if ((a - lowPassValue).SqrLength() >= shakeDetectionThreshold) Complete();
}
