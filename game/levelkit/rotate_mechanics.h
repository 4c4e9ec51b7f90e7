#pragma once
// RotateMechanics: the player turns RotationTarget with two fingers; when the fingers let go at
// an angle within Tolerance of TargetAngle, the picture turns to exactly TargetAngle (0.5 s, the
// shortest way) and Completed is raised at the end of that turn. Input is ignored while a popup
// is visible.

#include "engine/core/math.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_mechanics.h"

class RotateMechanics : public GameMechanics {
 public:
  engine::Ref<engine::UiRect> RotationTarget;
  float TargetAngle = 180;  // degrees
  float Tolerance = 90;     // degrees

  engine::Vec2 mPrevTouch0Position, mPrevTouch1Position;
  bool mRotating = false;

  // Not done, no rotation running; the target keeps its rotation.
  void Reset() override;
  // Done at once; Completed follows when the target has turned to TargetAngle (never without a
  // target). A second call while done does nothing.
  void Complete() override;
  virtual void OnAngleChanged();
  // The target's angle about the picture's normal, in [0, 360), within Tolerance of TargetAngle
  // (not wrapped).
  virtual bool CheckCorrect() const;

 protected:
  void OnUpdate() override;
};
