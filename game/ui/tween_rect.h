#pragma once
// TweenRectAnchoredPosition and TweenRectSize: move a UI rectangle to a template value, or resize
// it, when Play is called (bound in templates). The start value is recorded when the component
// starts; Reset puts it back at once (a running tween is not stopped). Without Target the
// component's own rectangle is the target.

#include "engine/core/math.h"
#include "engine/ui/rect.h"

class TweenRectAnchoredPosition : public engine::Component {
 public:
  engine::Ref<engine::UiRect> Target;
  engine::Vec2 TargetValue;
  float Duration = 0;
  engine::Vec2 mStartValue;

  void Play();
  void Reset();

 protected:
  void OnStart() override;
};

class TweenRectSize : public engine::Component {
 public:
  engine::Ref<engine::UiRect> Target;
  engine::Vec2 TargetSize;
  float Duration = 0;
  engine::Vec2 mStartSize;

  void Play();
  void Reset();

 protected:
  void OnStart() override;
};
