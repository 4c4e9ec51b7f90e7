/*
 * Moves each butterfly along a curve computed directly from game time. OnStart records the
 * starting pose and draws the individual phase, speed, amplitudes and first mode into
 * butterflyData; OnUpdate then derives position, heading and wing width from that record and
 * writes them to the node's transform. Since the position is not accumulated from frame to frame,
 * the path does not depend on the frame rate.
 */
#include "game/ui/butterflies_anim.h"

#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(ButterfliesAnim, engine::Component) {
  type.Field("Butterflies", &ButterfliesAnim::Butterflies)
      .Field("_scaleMultiplierMinMax", &ButterfliesAnim::_scaleMultiplierMinMax)
      .Field("_amplitudeXMinMax", &ButterfliesAnim::_amplitudeXMinMax)
      .Field("_amplitudeYMinMax", &ButterfliesAnim::_amplitudeYMinMax)
      .Field("_flyTimeMinMax", &ButterfliesAnim::_flyTimeMinMax)
      .Field("_flySpeedMinMax", &ButterfliesAnim::_flySpeedMinMax);
}

float ButterfliesAnim::Draw(engine::Vec2 range) { return GetEngine().GetRandom().Range(range.x, range.y); }

void ButterfliesAnim::OnStart() {
  const float t = static_cast<float>(GetClock().Time());
  // Counts the entries as listed, including empty ones, so it can exceed the size of
  // butterflyData.
  count = static_cast<int>(Butterflies.size());
  butterflyData.clear();
  for (const auto& entry : Butterflies) {
    engine::Node* node = entry.Get();
    if (!node) continue;
    engine::Transform& tr = node->GetTransform();
    ButterflyData d;
    d.butterfly = node;
    d.startPosition = d.previousPosition = d.currentPosition = tr.LocalPosition();
    d.currentRotation = {0, 0, tr.LocalEulerAngles().z};
    // One multiplier serves both x and y, which keeps the butterfly's proportions.
    const float multiplier = Draw(_scaleMultiplierMinMax);
    const engine::Vec3 s = tr.LocalScale();
    d.startScale = d.currentScale = {s.x * multiplier, s.y * multiplier, s.z};
    d.phase = Draw({0, 2 * engine::kPi});
    d.timeScale = Draw(_flySpeedMinMax);
    d.amplitudeX = Draw(_amplitudeXMinMax);
    d.amplitudeY = Draw(_amplitudeYMinMax);
    d.flyTime = t + Draw(_flyTimeMinMax);
    d.flyMode = 0;
    if (Draw({0, 1}) > 0.5f) d.flyMode = 1;
    butterflyData.push_back(d);
  }
}

void ButterfliesAnim::OnUpdate() {
  const float t = static_cast<float>(GetClock().Time());
  for (ButterflyData& d : butterflyData) {
    engine::Node* node = d.butterfly.Get();
    if (!node) continue;
    engine::Transform& tr = node->GetTransform();
    // The old position must be saved before the new one is stored, as the heading is taken from
    // their difference.
    d.previousPosition.x = d.currentPosition.x;
    d.previousPosition.y = d.currentPosition.y;
    const float a = d.phase + d.timeScale * t;
    // The slower second term varies the loops, and the pattern nearly repeats after three turns of
    // a. An amplitudeX of 100 keeps x within about 144 of the start.
    const float x = d.startPosition.x + d.amplitudeX * std::cos(a) - 0.444f * d.amplitudeX * std::sin(0.333f * a);
    const float y = d.startPosition.y + d.amplitudeY * std::sin(1.333f * a) + 0.333f * d.amplitudeY * std::cos(0.666f * a);
    d.currentPosition.x = x;
    d.currentPosition.y = y;
    tr.SetLocalPosition({x, y, d.currentPosition.z});

    // The 90 degrees make rotation 0 mean flying straight up; moving right gives -90.
    d.currentRotation.z = std::atan2(y - d.previousPosition.y, x - d.previousPosition.x) * engine::kRad2Deg - 90.0f;
    tr.SetLocalEulerAngles(d.currentRotation);

    float sx = d.startScale.x;
    // The factor swings between 0.1 and 1, narrowing only x, so a start scale of 0.8 flaps between
    // 0.08 and 0.8.
    if (d.flyMode == 0) sx *= 0.45f * std::sin(d.phase + 30.0f * t) + 0.55f;
    d.currentScale = {sx, d.startScale.y, d.startScale.z};
    tr.SetLocalScale(d.currentScale);

    // Waits until the wings are almost fully open, because gliding uses the full width and would
    // otherwise make them jump.
    if (d.flyTime < t && std::fabs(sx - d.startScale.x) < 0.1f) {
      d.flyMode = 1 - d.flyMode;
      float duration = Draw(_flyTimeMinMax);
      // Glides last half the drawn time: a draw of 2 gives 1 second.
      if (d.flyMode == 1) duration *= 0.5f;
      d.flyTime = t + duration;
    }
  }
}
