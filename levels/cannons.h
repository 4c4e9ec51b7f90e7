#pragma once
// Cannon levels: the player sets the barrel's angle and fires at a target that may lie off screen.
// Neither level fails: a miss only lets the player try again.
//
//   GameLevelCannonTarget     the ball rises and falls under gravity while the field scrolls under
//                             it; the target can be dragged sideways and keeps its place when the
//                             shot is reset
//   GameLevelCannonTargetNew  a tweened flight whose shape is looked up per angle; once a shot has
//                             landed the target can be dragged onto the landing spot, and it keeps
//                             that place for the next shot
//
// Both override ResetItemsAndMechanics with nothing, so a reset never puts the target back, and
// set the angle value from the template only at their start (ResetValue): the angle survives Back
// and the level screen's restart. Missing optional objects (label, barrel, flash, boom, arrows)
// skip the steps that use them.

#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/anim/ease.h"
#include "engine/anim/tween.h"
#include "engine/core/node.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

class GameLevelCannonTarget : public GameLevel {
 public:
  engine::Ref<engine::Text> ValueLabel;
  int MinValue = 0;
  int MaxValue = 100;
  int Value = 0;
  int ValueStep = 5;
  engine::Ref<engine::Node> Cannon;  // the barrel
  engine::Ref<engine::Node> ShootSprite;
  float MinAngle = 0;
  float MaxAngle = 1;
  engine::Ref<engine::Node> Field;
  engine::Ref<engine::Node> Ball;
  engine::Ref<engine::Node> BallStartPoint;
  engine::Ref<engine::Node> BallDirectionPoint;  // turns with the barrel
  float BallSpeed = 1;                           // field scroll, world units per second
  float Gravity = 10;                            // world units per second squared
  engine::Ref<engine::Node> ButtonShoot;
  engine::Ref<engine::Node> ButtonBack;
  engine::Ref<engine::UiRect> Target;
  engine::Ref<engine::Node> Boom;
  float DesignWidth = 1080;
  engine::Ref<engine::Node> TargetPointerRight;
  engine::Ref<engine::Node> TargetPointerLeft;

  int mStartValue = 0;
  float mCannonAngle = 0;     // degrees
  engine::Vec3 mBallDirection;  // only the vertical part is used
  bool mShooting = false;
  float mGroundStartX = 0;  // the field's world x at start
  float mTargetY = 0;       // the target's local y at start
  std::array<engine::Vec3, 4> mScreenCorners{};
  std::array<engine::Vec3, 4> mTargetCorners{};

  // Bound to the controls. The angle buttons are ungated; Shoot and Back wait for LevelActive and
  // are ignored while the ball flies.
  void IncValue();
  void DecValue();
  void OnButtonShootPressed();
  void OnButtonBackPressed();
  virtual void ResetValue();
  void UpdateValueLabel();
  void RefreshTargetPointer();
  // The target moves only sideways: its height comes back at the end of a drag.
  void OnTargetEndDrag(DraggableItem* item);

  void ResetLevel() override;
  void ResetItemsAndMechanics() override {}

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelCannonTargetNew : public GameLevel {
 public:
  // The flight of one angle value.
  struct ShotParams {
    float angle = 0;  // the Value this entry belongs to
    float endX = 0;   // the ball's landing local x
    float maxY = 0;   // rise above the start height
    float heightModifier = 0;    // with _useModifiers: rise = _maxHeight x this
    float distanceModifier = 0;  // with _useModifiers: landing = distance to the target x this
    engine::AnimationCurve firstCurve;   // rise, without _useEasing
    engine::AnimationCurve secondCurve;  // fall, without _useEasing
  };

  bool _useEasing = false;
  bool _useModifiers = false;
  float _maxHeight = 0;
  engine::Ease _xEase = engine::Ease::Linear;
  engine::Ease _yFirstEase = engine::Ease::Linear;
  engine::Ease _ySecondEase = engine::Ease::Linear;
  engine::Ref<engine::Text> ValueLabel;
  int MinValue = 0;
  int MaxValue = 100;
  int Value = 0;
  int ValueStep = 5;
  engine::Ref<engine::Node> Cannon;
  engine::Ref<engine::Node> ShootSprite;
  float MinAngle = 0;
  float MaxAngle = 1;
  engine::Ref<engine::Node> Field;
  engine::Ref<engine::UiRect> Ball;
  engine::Ref<engine::Node> BallStartPoint;
  engine::Ref<engine::Node> ButtonShoot;
  engine::Ref<engine::Node> ButtonBack;
  engine::Ref<engine::UiRect> Target;
  engine::Ref<engine::Node> Boom;
  engine::Ref<engine::Node> TargetPointerRight;
  engine::Ref<engine::Node> TargetPointerLeft;
  std::vector<ShotParams> _shotParams;

  int _startValue = 0;
  float _cannonAngle = 0;
  float _groundStartX = 0, _targetY = 0;
  float _startX = 0;            // the ball's world x when a shot starts
  float _distanceToTarget = 0;  // measured at the first shot with _useModifiers
  engine::Sequence _shotTween;
  engine::Ref<DraggableItem> _targetDraggable;
  std::array<engine::Vec3, 4> _screenCorners{};
  std::array<engine::Vec3, 4> _targetCorners{};
  std::map<float, ShotParams> _shotParamDic;

  void IncValue();
  void DecValue();
  // Gated; a shot in flight is replaced by a new one.
  void OnButtonShootPressed();
  // Gated; also during a flight, which ends without landing.
  void OnButtonBackPressed();
  virtual void ResetValue();
  void UpdateValueLabel();
  void RefreshTargetPointer();
  // The started flight for the current value; empty (the ball stays) when the value has no entry.
  engine::Sequence TweenShot();
  void OnXUpdate();
  void OnBallLanded();
  void OnTargetBeginDrag(DraggableItem* item);
  void OnTargetDrag(DraggableItem* item);
  void OnTargetEndDrag(DraggableItem* item);

  void ResetLevel() override;
  void ResetItemsAndMechanics() override {}

 protected:
  void OnStart() override;
};
