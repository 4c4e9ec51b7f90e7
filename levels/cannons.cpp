/*
 * Runs two levels in which the player sets a cannon's angle and fires at a target while the field
 * is moved under the ball. GameLevelCannonTarget integrates the ball's height per frame and ends
 * the flight at the target's height; GameLevelCannonTargetNew looks the shot up by Value in
 * _shotParams and plays it as tweens. Both share the helpers for the label, the barrel and the
 * arrows. In both, OnStart must record the starting positions before ResetLevel restores them, and
 * a landing ends in a hit test that may call FinishLevel.
 */
#include "levels/cannons.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "game/ui/rect_overlap_util.h"

using ShotParams = GameLevelCannonTargetNew::ShotParams;

ENGINE_REGISTER_TYPE(GameLevelCannonTarget, GameLevel) {
  type.Field("ValueLabel", &GameLevelCannonTarget::ValueLabel)
      .Field("MinValue", &GameLevelCannonTarget::MinValue)
      .Field("MaxValue", &GameLevelCannonTarget::MaxValue)
      .Field("Value", &GameLevelCannonTarget::Value)
      .Field("ValueStep", &GameLevelCannonTarget::ValueStep)
      .Field("Cannon", &GameLevelCannonTarget::Cannon)
      .Field("ShootSprite", &GameLevelCannonTarget::ShootSprite)
      .Field("MinAngle", &GameLevelCannonTarget::MinAngle)
      .Field("MaxAngle", &GameLevelCannonTarget::MaxAngle)
      .Field("Field", &GameLevelCannonTarget::Field)
      .Field("Ball", &GameLevelCannonTarget::Ball)
      .Field("BallStartPoint", &GameLevelCannonTarget::BallStartPoint)
      .Field("BallDirectionPoint", &GameLevelCannonTarget::BallDirectionPoint)
      .Field("BallSpeed", &GameLevelCannonTarget::BallSpeed)
      .Field("Gravity", &GameLevelCannonTarget::Gravity)
      .Field("ButtonShoot", &GameLevelCannonTarget::ButtonShoot)
      .Field("ButtonBack", &GameLevelCannonTarget::ButtonBack)
      .Field("Target", &GameLevelCannonTarget::Target)
      .Field("Boom", &GameLevelCannonTarget::Boom)
      .Field("DesignWidth", &GameLevelCannonTarget::DesignWidth)
      .Field("TargetPointerRight", &GameLevelCannonTarget::TargetPointerRight)
      .Field("TargetPointerLeft", &GameLevelCannonTarget::TargetPointerLeft)
      .Method("IncValue", &GameLevelCannonTarget::IncValue)
      .Method("DecValue", &GameLevelCannonTarget::DecValue)
      .Method("OnButtonShootPressed", &GameLevelCannonTarget::OnButtonShootPressed)
      .Method("OnButtonBackPressed", &GameLevelCannonTarget::OnButtonBackPressed)
      .Method("ResetValue", &GameLevelCannonTarget::ResetValue)
      .Method("UpdateValueLabel", &GameLevelCannonTarget::UpdateValueLabel)
      .Method("RefreshTargetPointer", &GameLevelCannonTarget::RefreshTargetPointer)
      .Method("OnTargetEndDrag", &GameLevelCannonTarget::OnTargetEndDrag);
}
ENGINE_REGISTER_RECORD_AS(ShotParams, "GameLevelCannonTargetNew.ShotParams") {
  type.Field("angle", &ShotParams::angle)
      .Field("endX", &ShotParams::endX)
      .Field("maxY", &ShotParams::maxY)
      .Field("heightModifier", &ShotParams::heightModifier)
      .Field("distanceModifier", &ShotParams::distanceModifier)
      .Field("firstCurve", &ShotParams::firstCurve)
      .Field("secondCurve", &ShotParams::secondCurve);
}
ENGINE_REGISTER_TYPE(GameLevelCannonTargetNew, GameLevel) {
  type.Field("_useEasing", &GameLevelCannonTargetNew::_useEasing)
      .Field("_useModifiers", &GameLevelCannonTargetNew::_useModifiers)
      .Field("_maxHeight", &GameLevelCannonTargetNew::_maxHeight)
      .Field("_xEase", &GameLevelCannonTargetNew::_xEase)
      .Field("_yFirstEase", &GameLevelCannonTargetNew::_yFirstEase)
      .Field("_ySecondEase", &GameLevelCannonTargetNew::_ySecondEase)
      .Field("ValueLabel", &GameLevelCannonTargetNew::ValueLabel)
      .Field("MinValue", &GameLevelCannonTargetNew::MinValue)
      .Field("MaxValue", &GameLevelCannonTargetNew::MaxValue)
      .Field("Value", &GameLevelCannonTargetNew::Value)
      .Field("ValueStep", &GameLevelCannonTargetNew::ValueStep)
      .Field("Cannon", &GameLevelCannonTargetNew::Cannon)
      .Field("ShootSprite", &GameLevelCannonTargetNew::ShootSprite)
      .Field("MinAngle", &GameLevelCannonTargetNew::MinAngle)
      .Field("MaxAngle", &GameLevelCannonTargetNew::MaxAngle)
      .Field("Field", &GameLevelCannonTargetNew::Field)
      .Field("Ball", &GameLevelCannonTargetNew::Ball)
      .Field("BallStartPoint", &GameLevelCannonTargetNew::BallStartPoint)
      .Field("ButtonShoot", &GameLevelCannonTargetNew::ButtonShoot)
      .Field("ButtonBack", &GameLevelCannonTargetNew::ButtonBack)
      .Field("Target", &GameLevelCannonTargetNew::Target)
      .Field("Boom", &GameLevelCannonTargetNew::Boom)
      .Field("TargetPointerRight", &GameLevelCannonTargetNew::TargetPointerRight)
      .Field("TargetPointerLeft", &GameLevelCannonTargetNew::TargetPointerLeft)
      .Field("_shotParams", &GameLevelCannonTargetNew::_shotParams)
      .Method("IncValue", &GameLevelCannonTargetNew::IncValue)
      .Method("DecValue", &GameLevelCannonTargetNew::DecValue)
      .Method("OnButtonShootPressed", &GameLevelCannonTargetNew::OnButtonShootPressed)
      .Method("OnButtonBackPressed", &GameLevelCannonTargetNew::OnButtonBackPressed)
      .Method("ResetValue", &GameLevelCannonTargetNew::ResetValue)
      .Method("UpdateValueLabel", &GameLevelCannonTargetNew::UpdateValueLabel)
      .Method("RefreshTargetPointer", &GameLevelCannonTargetNew::RefreshTargetPointer)
      .Method("OnXUpdate", &GameLevelCannonTargetNew::OnXUpdate)
      .Method("OnBallLanded", &GameLevelCannonTargetNew::OnBallLanded)
      .Method("OnTargetBeginDrag", &GameLevelCannonTargetNew::OnTargetBeginDrag)
      .Method("OnTargetDrag", &GameLevelCannonTargetNew::OnTargetDrag)
      .Method("OnTargetEndDrag", &GameLevelCannonTargetNew::OnTargetEndDrag);
}

namespace {

void Show(const engine::Ref<engine::Node>& node, bool on) {
  if (engine::Node* n = node.Get()) n->SetActive(on);
}

void SetWorldX(engine::Node& node, float x) {
  engine::Transform& t = node.GetTransform();
  engine::Vec3 p = t.Position();
  p.x = x;
  t.SetPosition(p);
}

void SetLocalY(engine::Node& node, float y) {
  engine::Transform& t = node.GetTransform();
  engine::Vec3 p = t.LocalPosition();
  p.y = y;
  t.SetLocalPosition(p);
}

// The label, the angle and the barrel for a value; the angle.
float ShowValue(int value, int minValue, int maxValue, float minAngle, float maxAngle, const engine::Ref<engine::Text>& label,
                const engine::Ref<engine::Node>& barrel) {
  if (engine::Text* text = label.Get()) text->SetText(std::to_string(value) + "\u00b0");
  // With values 0 to 90 and angles 10 to 55, a value of 30 turns the barrel to 10 + 45 * 30 / 90 =
  // 25, while the label still shows 30. The two value limits must differ, or this divides by zero.
  const float angle = minAngle + (maxAngle - minAngle) * static_cast<float>(value) / static_cast<float>(maxValue - minValue);
  if (engine::Node* b = barrel.Get()) {
    engine::Transform& t = b->GetTransform();
    engine::Vec3 euler = t.LocalEulerAngles();
    euler.z = angle;
    t.SetLocalEulerAngles(euler);
  }
  return angle;
}

// The arrow toward a target wholly off the level's rectangle, or none while it overlaps.
void PointAtTarget(const engine::Component& level, const engine::UiRect* target, std::array<engine::Vec3, 4>& screen,
                   std::array<engine::Vec3, 4>& corners, const engine::Ref<engine::Node>& right, const engine::Ref<engine::Node>& left) {
  if (!target) return;
  screen = Extension::GetRect(level).WorldCorners();
  corners = target->WorldCorners();
  auto anyTarget = [&](auto beyond) {
    for (const auto& t : corners)
      for (const auto& s : screen)
        if (beyond(t.x, s.x)) return true;
    return false;
  };
  // True when some target corner is left of the level's right edge. For a level from 0 to 100, a
  // target from 120 to 140 gives false and the right arrow; one from -40 to -20 gives true and
  // then the left arrow; one from 90 to 120 overlaps and shows neither.
  const bool leftOfLevel = anyTarget([](float t, float s) { return t < s; });
  if (!leftOfLevel) {
    Show(right, true);
    Show(left, false);
    return;
  }
  Show(right, false);
  Show(left, !anyTarget([](float t, float s) { return t > s; }));
}

float ScreenScale(const engine::Component& level, float designWidth) { return Extension::GetRect(level).WorldCorners()[2].x / designWidth; }

}  // namespace

// ---- GameLevelCannonTarget ----------------------------------------------------------------------

void GameLevelCannonTarget::OnStart() {
  mStartValue = Value;
  if (Field) mGroundStartX = Field->GetTransform().Position().x;
  if (Target) {
    mTargetY = Target->LocalPosition().y;
    if (auto* drag = Target->GetNode().Get<DraggableItem>()) drag->EndDragCallback.listeners.Add(this, &GameLevelCannonTarget::OnTargetEndDrag);
  }
  // Speed and gravity are multiplied in place, so this must happen once only and before the first
  // shot. The launch velocity needs no scaling, as it comes from world positions.
  const float scale = ScreenScale(*this, DesignWidth);
  BallSpeed *= scale;
  Gravity *= scale;
  ResetLevel();
  ResetValue();
}

void GameLevelCannonTarget::ResetLevel() {
  GameLevel::ResetLevel();
  if (Field) SetWorldX(*Field, mGroundStartX);
  Show(ButtonShoot, true);
  Show(ButtonBack, false);
  Show(ShootSprite, false);
  Show(Boom, false);
  Show(Ball, false);
  mShooting = false;
  RefreshTargetPointer();
}

void GameLevelCannonTarget::ResetValue() {
  Value = mStartValue;
  UpdateValueLabel();
}

void GameLevelCannonTarget::IncValue() {
  // The limit is tested before the step is added, so the steps must land on it exactly: from 45
  // with a ValueStep of 5, a MaxValue of 90 is met after nine presses and further ones change
  // nothing.
  if (Value < MaxValue) Value += ValueStep;
  UpdateValueLabel();
}

void GameLevelCannonTarget::DecValue() {
  if (Value > MinValue) Value -= ValueStep;
  UpdateValueLabel();
}

void GameLevelCannonTarget::UpdateValueLabel() { mCannonAngle = ShowValue(Value, MinValue, MaxValue, MinAngle, MaxAngle, ValueLabel, Cannon); }

void GameLevelCannonTarget::RefreshTargetPointer() {
  PointAtTarget(*this, Target.Get(), mScreenCorners, mTargetCorners, TargetPointerRight, TargetPointerLeft);
}

void GameLevelCannonTarget::OnButtonShootPressed() {
  if (!LevelActive || mShooting || !Ball || !BallStartPoint || !BallDirectionPoint) return;
  const engine::Vec3 start = BallStartPoint->GetTransform().Position();
  Ball->GetTransform().SetPosition(start);
  // The vector between the two points serves as the launch velocity, so their distance sets its
  // size: a point 300 units higher gives 300 units per second upward. OnUpdate uses only its y;
  // the sideways motion comes from BallSpeed.
  mBallDirection = BallDirectionPoint->GetTransform().Position() - start;
  mShooting = true;
  Show(Ball, true);
  Show(ShootSprite, true);
  Show(ButtonShoot, false);
  Show(ButtonBack, true);
}

void GameLevelCannonTarget::OnUpdate() {
  if (!mShooting || !Ball) return;
  const float dt = GetClock().DeltaTime();
  engine::Transform& ball = Ball->GetTransform();
  // Gravity is applied before the move. With a y speed of 300, Gravity 600 and a frame of 0.1 s,
  // the speed becomes 240 and the ball rises 24.
  mBallDirection.y -= Gravity * dt;
  engine::Vec3 p = ball.Position();
  p.y += mBallDirection.y * dt;
  ball.SetPosition(p);
  // The flight ends at the target's height, hit or miss. Without a Target there is no landing, and
  // the flight goes on until a reset clears mShooting.
  if (Target && p.y <= Target->Position().y) {
    mShooting = false;
    Ball->SetActive(false);
    if (engine::Node* boom = Boom.Get()) {
      SetWorldX(*boom, p.x);
      boom->SetAsLastSibling();
      boom->SetActive(true);
    }
    const auto corners = Target->WorldCorners();
    // A hit is judged by the distance between centres: with a target 80 wide, a ball 39 from its
    // centre hits and one 40 away misses.
    const float halfWidth = (corners[2].x - corners[0].x) / 2;
    if (std::fabs(Target->Position().x - p.x) < halfWidth) FinishLevel();
  }
  // The ball is given no sideways motion; the field moves left under it instead, which looks like
  // flight to the right and makes BallSpeed the horizontal speed.
  if (Field) SetWorldX(*Field, Field->GetTransform().Position().x - BallSpeed * dt);
  RefreshTargetPointer();
}

void GameLevelCannonTarget::OnButtonBackPressed() {
  if (!LevelActive || mShooting) return;
  ResetLevel();
}

void GameLevelCannonTarget::OnTargetEndDrag(DraggableItem* /*item*/) {
  // A drag moves the target sideways only: the height it took while dragged is replaced by the one
  // recorded at start. The mark of the last shot no longer fits and is hidden.
  if (Target) SetLocalY(Target->GetNode(), mTargetY);
  Show(Boom, false);
}

// ---- GameLevelCannonTargetNew -------------------------------------------------------------------

void GameLevelCannonTargetNew::OnStart() {
  _startValue = Value;
  if (Field) _groundStartX = Field->GetTransform().Position().x;
  if (Target) {
    _targetY = Target->LocalPosition().y;
    _targetDraggable = Target->GetNode().Get<DraggableItem>();
  }
  if (DraggableItem* drag = _targetDraggable.Get()) {
    drag->BeginDragCallback.listeners.Add(this, &GameLevelCannonTargetNew::OnTargetBeginDrag);
    drag->DragCallback.listeners.Add(this, &GameLevelCannonTargetNew::OnTargetDrag);
    drag->EndDragCallback.listeners.Add(this, &GameLevelCannonTargetNew::OnTargetEndDrag);
  }
  // The list becomes a lookup by angle. TweenShot needs an entry whose angle equals Value exactly;
  // a nearby one is not used.
  _shotParamDic.clear();
  for (const ShotParams& entry : _shotParams)
    if (!_shotParamDic.emplace(entry.angle, entry).second)
      engine::LogError("[GameLevelCannonTargetNew] " + GetNode().Name() + ": two shot entries for the angle " +
                       std::to_string(static_cast<int>(entry.angle)) + "; the first is kept");
  ResetLevel();
  ResetValue();
}

void GameLevelCannonTargetNew::ResetLevel() {
  GameLevel::ResetLevel();
  // The flight is stopped first, because its updates would move the field and the ball again after
  // they are put back.
  if (_shotTween) _shotTween.Kill(false);
  // The target stays locked from here until OnBallLanded, so it cannot be dragged under a flying
  // ball.
  if (DraggableItem* drag = _targetDraggable.Get()) drag->Interactable = false;
  if (Field) SetWorldX(*Field, _groundStartX);
  Show(ButtonShoot, true);
  Show(ButtonBack, false);
  Show(ShootSprite, false);
  Show(Boom, false);
  if (Ball) Ball->GetNode().SetActive(false);
  RefreshTargetPointer();
}

void GameLevelCannonTargetNew::ResetValue() {
  Value = _startValue;
  UpdateValueLabel();
}

void GameLevelCannonTargetNew::IncValue() {
  if (Value < MaxValue) Value += ValueStep;
  UpdateValueLabel();
}

void GameLevelCannonTargetNew::DecValue() {
  if (Value > MinValue) Value -= ValueStep;
  UpdateValueLabel();
}

void GameLevelCannonTargetNew::UpdateValueLabel() { _cannonAngle = ShowValue(Value, MinValue, MaxValue, MinAngle, MaxAngle, ValueLabel, Cannon); }

void GameLevelCannonTargetNew::RefreshTargetPointer() {
  PointAtTarget(*this, Target.Get(), _screenCorners, _targetCorners, TargetPointerRight, TargetPointerLeft);
}

void GameLevelCannonTargetNew::OnButtonShootPressed() {
  if (!LevelActive || !Ball || !BallStartPoint) return;
  // A flight still running would go on moving the ball and the field beside the new one.
  if (_shotTween) _shotTween.Kill(false);
  // The ball must be at the muzzle before TweenShot runs, which takes its start, distance and
  // height from the ball's position.
  Ball->SetPosition(BallStartPoint->GetTransform().Position());
  Ball->GetNode().SetActive(true);
  Show(ButtonShoot, false);
  Show(ButtonBack, true);
  Show(ShootSprite, true);
  _shotTween = TweenShot();
}

engine::Sequence GameLevelCannonTargetNew::TweenShot() {
  auto& tweens = GetEngine().Module<engine::Tweens>();
  engine::Sequence sequence = tweens.NewSequence();
  const auto found = _shotParamDic.find(static_cast<float>(Value));
  // An angle without an entry yields an empty sequence: the ball stays at the muzzle and
  // OnBallLanded is not called.
  if (found == _shotParamDic.end() || !Ball) return sequence;
  const ShotParams& entry = found->second;
  engine::UiRect& ball = *Ball;

  float landingX = entry.endX;
  if (_useModifiers) {
    // The distance is measured once, while it is still 0, and kept for later shots even if the
    // target has been dragged since. With the ball at -300 and the target at 500 it is 800, and a
    // distanceModifier of 0.75 lands the ball at -300 + 600 = 300.
    if (_distanceToTarget == 0 && Target) _distanceToTarget = std::fabs(Target->LocalPosition().x - ball.LocalPosition().x);
    landingX = ball.LocalPosition().x + _distanceToTarget * entry.distanceModifier;
  }
  // The flight lasts 0.05 s per unit of Value: 45 takes 2.25 s, half of it rising and half
  // falling.
  const float duration = static_cast<float>(Value) * 0.05f;
  _startX = ball.Position().x;

  engine::Ref<GameLevelCannonTargetNew> self(this);
  // x is tweened in local space, so a ball placed under Field keeps its goal while OnXUpdate
  // shifts the field.
  engine::Tween x = tweens.LocalMoveX(ball, landingX, duration);
  x.SetEase(_xEase)
      .OnUpdate([self] {
        if (self) self->OnXUpdate();
      })
      .OnComplete([self] {
        if (self) self->OnBallLanded();
      });
  sequence.Insert(0, x);

  const float height = _useModifiers ? _maxHeight * entry.heightModifier : entry.maxY;
  engine::Tween rise = tweens.MoveY(ball, ball.Position().y + height, duration / 2);
  const float targetY = Target ? Target->Position().y : ball.Position().y;
  engine::Tween fall = tweens.MoveY(ball, targetY, duration / 2);
  if (_useEasing) {
    rise.SetEase(_yFirstEase);
    fall.SetEase(_ySecondEase);
  } else {
    rise.SetEase(entry.firstCurve);
    fall.SetEase(entry.secondCurve);
  }
  sequence.Insert(0, rise);
  // The fall starts when the rise ends; both drive y, so an overlap would make them compete.
  sequence.Insert(duration / 2, fall);
  sequence.Play();
  return sequence;
}

void GameLevelCannonTargetNew::OnXUpdate() {
  // With the ball under Field, this undoes its drift: if it started at 200 and now stands at 212,
  // the field moves left by 12 and brings it back to 200. The view follows the ball that way.
  if (Field && Ball) SetWorldX(*Field, Field->GetTransform().Position().x - (Ball->Position().x - _startX));
  RefreshTargetPointer();
}

void GameLevelCannonTargetNew::OnBallLanded() {
  // Hit or miss, the target can be dragged from now until the next ResetLevel.
  if (DraggableItem* drag = _targetDraggable.Get()) drag->Interactable = true;
  if (Ball && Boom) {
    Ball->GetNode().SetActive(false);
    engine::Node& boom = *Boom;
    SetWorldX(boom, Ball->Position().x);
    boom.SetAsLastSibling();
    boom.SetActive(true);
  }
  // The hit is decided by the two rectangles, not by the distance of the centres as in the other
  // level; the ball may already be hidden by then.
  if (Ball && Target && RectOverlapUtil::RectOverlaps(*Ball, *Target)) FinishLevel();
}

void GameLevelCannonTargetNew::OnButtonBackPressed() {
  // Allowed during a flight as well, since ResetLevel stops the tween.
  if (!LevelActive) return;
  ResetLevel();
}

void GameLevelCannonTargetNew::OnTargetBeginDrag(DraggableItem* /*item*/) { _screenCorners = Extension::GetRect(*this).WorldCorners(); }

void GameLevelCannonTargetNew::OnTargetDrag(DraggableItem* /*item*/) {
  if (!Target) return;
  const float x = Target->Position().x;
  // The target's position is held between the level's edges as they were when the drag began: with
  // edges at 0 and 1080, a drag to 1100 is put back to 1080. Its height is free until
  // OnTargetEndDrag restores it.
  const float clamped = std::clamp(x, _screenCorners[0].x, _screenCorners[3].x);
  if (clamped != x) SetWorldX(Target->GetNode(), clamped);
}

void GameLevelCannonTargetNew::OnTargetEndDrag(DraggableItem* /*item*/) {
  if (Target) SetLocalY(Target->GetNode(), _targetY);
  Show(Boom, false);
}
