/*
 * Scales ZoomTarget with a two-finger pinch and judges the zoom when the pinch ends. OnUpdate
 * notes the finger distance and scale on the first frame with two touches, zooms on the following
 * ones, and calls OnZoomChanged once fewer than two touches remain. The base scale from OnStart
 * turns scales into zoom factors.
 */
#include "game/levelkit/zoom_mechanics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/input/input.h"
#include "engine/ui/ui.h"

ENGINE_REGISTER_TYPE(ZoomMechanics, GameMechanics) {
  type.Field("ZoomTarget", &ZoomMechanics::ZoomTarget)
      .Field("MinZoom", &ZoomMechanics::MinZoom)
      .Field("MaxZoom", &ZoomMechanics::MaxZoom)
      .Field("TargetZoom", &ZoomMechanics::TargetZoom)
      .Field("Tolerance", &ZoomMechanics::Tolerance)
      .Method("OnZoomChanged", &ZoomMechanics::OnZoomChanged);
}

void ZoomMechanics::OnStart() {
  if (ZoomTarget) mStartScale = ZoomTarget->LocalScale().x;
}

void ZoomMechanics::OnUpdate() {
  engine::Engine& engine = GetEngine();
  if (engine.Module<engine::Ui>().AnyPopupVisible() || mIsDone) return;
  const engine::Input& input = engine.Module<engine::Input>();
  if (input.TouchCount() < 2) {
    if (mStartZoomDistance > 0) OnZoomChanged();
    mStartZoomDistance = 0;
    return;
  }
  const float d = engine::Vec2::Distance(input.GetTouch(0).position, input.GetTouch(1).position);
  if (mStartZoomDistance <= 0) {
    mStartZoomDistance = d;
    if (ZoomTarget) mStartZoomScale = ZoomTarget->LocalScale();
    return;
  }
  if (!ZoomTarget) return;
  // With a base scale of 2, a pinch from distance 200 to 120 begun at scale 2 gives 120 / 200 * 2
  // / 2 = 0.6, so the target gets scale 1.2.
  mZoomFactor = std::min(std::max(d / mStartZoomDistance * mStartZoomScale.x / mStartScale, MinZoom), MaxZoom);
  ZoomTarget->SetLocalScale(mStartZoomScale * (mStartScale * mZoomFactor / mStartZoomScale.x));
}

void ZoomMechanics::OnZoomChanged() {
  if (CheckCorrect()) Complete();
}

bool ZoomMechanics::CheckCorrect() const {
  // Zoom 0.6 for target 0.5 in the range 0.5 to 1 is 20 percent off, too far for a tolerance of
  // 10.
  return std::fabs((mZoomFactor - TargetZoom) / (MaxZoom - MinZoom)) <= Tolerance * 0.01f;
}

void ZoomMechanics::Reset() {
  mIsDone = false;
  if (ZoomTarget) ZoomTarget->SetLocalScale(mStartZoomScale);
}
