/*
 * Changes a UI rectangle's position or size on demand and can put the old state back. Both
 * components work alike: OnStart picks the rectangle and records its starting value, Play hands
 * the animation to the engine's tween module, and Reset writes the recorded value. Play and Reset
 * therefore rely on OnStart having run, and without a rectangle they do nothing.
 */
#include "game/ui/tween_rect.h"

#include "engine/anim/tween.h"
#include "engine/core/engine.h"
#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(TweenRectAnchoredPosition, engine::Component) {
  type.Field("Target", &TweenRectAnchoredPosition::Target)
      .Field("TargetValue", &TweenRectAnchoredPosition::TargetValue)
      .Field("Duration", &TweenRectAnchoredPosition::Duration)
      .Method("Play", &TweenRectAnchoredPosition::Play)
      .Method("Reset", &TweenRectAnchoredPosition::Reset);
}

ENGINE_REGISTER_TYPE(TweenRectSize, engine::Component) {
  type.Field("Target", &TweenRectSize::Target)
      .Field("TargetSize", &TweenRectSize::TargetSize)
      .Field("Duration", &TweenRectSize::Duration)
      .Method("Play", &TweenRectSize::Play)
      .Method("Reset", &TweenRectSize::Reset);
}

void TweenRectAnchoredPosition::OnStart() {
  if (!Target) Target = engine::RectOf(GetNode());
  if (Target) mStartValue = Target->AnchoredPosition();
}

void TweenRectAnchoredPosition::Play() {
  if (Target) GetEngine().Module<engine::Tweens>().AnchorPos(*Target, TargetValue, Duration, false);
}

void TweenRectAnchoredPosition::Reset() {
  if (Target) Target->SetAnchoredPosition(mStartValue);
}

void TweenRectSize::OnStart() {
  if (!Target) Target = engine::RectOf(GetNode());
  // Reset has no other source for the original size, so it must be read before a tween changes it.
  if (Target) mStartSize = Target->SizeDelta();
}

void TweenRectSize::Play() {
  if (Target) GetEngine().Module<engine::Tweens>().Size(*Target, TargetSize, Duration);
}

void TweenRectSize::Reset() {
  if (Target) Target->SetSizeDelta(mStartSize);
}
