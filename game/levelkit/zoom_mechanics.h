#pragma once
// ZoomMechanics: the player pinches ZoomTarget; the zoom factor (relative to the target's scale
// when the component started) is clamped to [MinZoom, MaxZoom], and letting go within Tolerance
// percent of the zoom range from TargetZoom completes. Input is ignored while a popup is visible.

#include "engine/core/math.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_mechanics.h"

class ZoomMechanics : public GameMechanics {
 public:
  engine::Ref<engine::UiRect> ZoomTarget;
  float MinZoom = 0.5f;
  float MaxZoom = 1;
  float TargetZoom = 0.5f;
  float Tolerance = 10;  // percent of the zoom range

  float mStartZoomDistance = 0;  // 0 while no pinch runs
  float mStartScale = 1;
  engine::Vec3 mStartZoomScale{1, 1, 1};
  float mZoomFactor = 1;

  // Not done; the target goes back to its scale at the start of the latest pinch.
  void Reset() override;
  virtual void OnZoomChanged();
  virtual bool CheckCorrect() const;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};
