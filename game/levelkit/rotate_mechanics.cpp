/*
 * Turns the target by the change in direction between the first two touches and tests its angle
 * once fewer than two remain. mRotating carries the gesture from frame to frame. Complete() sets
 * the done flag before the tween starts, so OnUpdate() already ignores input while the target
 * makes its final turn.
 */
#include "game/levelkit/rotate_mechanics.h"

#include <cmath>

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"

ENGINE_REGISTER_TYPE(RotateMechanics, GameMechanics) {
  type.Field("RotationTarget", &RotateMechanics::RotationTarget)
      .Field("TargetAngle", &RotateMechanics::TargetAngle)
      .Field("Tolerance", &RotateMechanics::Tolerance)
      .Method("OnAngleChanged", &RotateMechanics::OnAngleChanged);
}

void RotateMechanics::OnUpdate() {
  engine::Engine& engine = GetEngine();
  if (engine.Module<engine::Ui>().AnyPopupVisible() || mIsDone || !RotationTarget) return;
  const engine::Input& input = engine.Module<engine::Input>();
  if (input.TouchCount() >= 2) {
    const engine::Touch t0 = input.GetTouch(0), t1 = input.GetTouch(1);
    if (t0.phase == engine::TouchPhase::Moved || t1.phase == engine::TouchPhase::Moved) {
      // The first moving frame of a gesture applies no turn, because the stored positions may
      // still belong to an earlier gesture.
      if (mRotating) {
        const engine::Vec2 from = mPrevTouch1Position - mPrevTouch0Position;
        const engine::Vec2 to = t1.position - t0.position;
        // Cross and dot product give the signed angle, whatever the distance between the fingers:
        // from (1, 0) to (0, 1) is atan2(1, 0), or 90 degrees.
        const float degrees = std::atan2(from.x * to.y - from.y * to.x, engine::Vec2::Dot(from, to)) * engine::kRad2Deg;
        engine::Transform& target = *RotationTarget;
        target.SetLocalRotation(engine::Quat::AngleAxis(degrees, {0, 0, 1}) * target.LocalRotation());
      }
      mRotating = true;
    }
    mPrevTouch0Position = t0.position;
    mPrevTouch1Position = t1.position;
  } else if (mRotating) {
    OnAngleChanged();
    mRotating = false;
  }
}

void RotateMechanics::OnAngleChanged() {
  if (CheckCorrect()) Complete();
}

bool RotateMechanics::CheckCorrect() const {
  if (!RotationTarget) return false;
  float z = std::fmod(RotationTarget->LocalEulerAngles().z, 360.0f);
  if (z < 0) z += 360.0f;
  // fmod keeps the sign, so -90 has become 270 by now; a tiny negative angle can round up to
  // exactly 360, which this brings back to 0.
  if (z >= 360.0f) z -= 360.0f;
  return std::fabs(z - TargetAngle) <= Tolerance;
}

void RotateMechanics::Reset() {
  mIsDone = false;
  mRotating = false;
}

void RotateMechanics::Complete() {
  if (mIsDone) return;
  mIsDone = true;
  if (!RotationTarget) return;
  engine::Ref<RotateMechanics> self(this);
  GetEngine()
      .Module<engine::Tweens>()
      .LocalRotate(*RotationTarget, {0, 0, TargetAngle}, 0.5f)
      .OnComplete([self] {
        if (RotateMechanics* m = self.Get()) {
          // A Reset() during the turn clears the flag without stopping the tween, so the flag is
          // set again before the event.
          m->mIsDone = true;
          m->Completed.Invoke(m);
        }
      });
}
