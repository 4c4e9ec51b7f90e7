/*
 * Runs three jump levels in which a button press loads a launch velocity and the frame updates do
 * the moving. The updates step the figure by its velocity, apply gravity and compare rectangles to
 * find a win, a failure or a landing; the penguin level knows just the win and the return to its
 * start height. Each start stores the figure's placed position before calling its reset, because
 * the reset moves the figure back there. Flags and counters left by one update decide whether the
 * next press or step counts.
 */
#include "levels/jumps.h"

#include "engine/core/engine.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/input/input.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(GameLevelDinosaurRun, GameLevel) {
  type.Field("Dinosaur", &GameLevelDinosaurRun::Dinosaur)
      .Field("DinosaurColliders", &GameLevelDinosaurRun::DinosaurColliders)
      .Field("JumpStartDirection", &GameLevelDinosaurRun::JumpStartDirection)
      .Field("Gravity", &GameLevelDinosaurRun::Gravity)
      .Field("FinishCollider", &GameLevelDinosaurRun::FinishCollider)
      .Field("FailColliders", &GameLevelDinosaurRun::FailColliders)
      .Field("GroundColliders", &GameLevelDinosaurRun::GroundColliders)
      .Field("BackContainer", &GameLevelDinosaurRun::BackContainer)
      .Field("Speed", &GameLevelDinosaurRun::Speed)
      .Field("DesignWidth", &GameLevelDinosaurRun::DesignWidth)
      .Method("OnBtnJumpPressed", &GameLevelDinosaurRun::OnBtnJumpPressed)
      .Method("SetDinosaurJumpState", &GameLevelDinosaurRun::SetDinosaurJumpState)
      .Method("UpdateDinosaur", &GameLevelDinosaurRun::UpdateDinosaur);
}
ENGINE_REGISTER_TYPE(GameLevelDoubleJump, GameLevel) {
  type.Field("Rabbit", &GameLevelDoubleJump::Rabbit)
      .Field("RabbitImageStatic", &GameLevelDoubleJump::RabbitImageStatic)
      .Field("RabbitImageJump", &GameLevelDoubleJump::RabbitImageJump)
      .Field("JumpStartDirection", &GameLevelDoubleJump::JumpStartDirection)
      .Field("Gravity", &GameLevelDoubleJump::Gravity)
      .Field("CorrectCollider", &GameLevelDoubleJump::CorrectCollider)
      .Field("FailColliders", &GameLevelDoubleJump::FailColliders)
      .Field("GroundColliders", &GameLevelDoubleJump::GroundColliders)
      .Field("CorrectionCollider", &GameLevelDoubleJump::CorrectionCollider)
      .Field("MaxConsequentJumpsCount", &GameLevelDoubleJump::MaxConsequentJumpsCount)
      .Field("ReturnToGroundToWin", &GameLevelDoubleJump::ReturnToGroundToWin)
      .Method("OnBtnJumpPressed", &GameLevelDoubleJump::OnBtnJumpPressed)
      .Method("SetRabbitJumpState", &GameLevelDoubleJump::SetRabbitJumpState)
      .Method("UpdateRabbit", &GameLevelDoubleJump::UpdateRabbit);
}
ENGINE_REGISTER_TYPE(GameLevelPenguinJump, GameLevel) {
  type.Field("_penguin", &GameLevelPenguinJump::_penguin)
      .Field("_penguinImageStatic", &GameLevelPenguinJump::_penguinImageStatic)
      .Field("_penguinImageJump", &GameLevelPenguinJump::_penguinImageJump)
      .Field("_correctCollider", &GameLevelPenguinJump::_correctCollider)
      .Field("_jumpVelocity", &GameLevelPenguinJump::_jumpVelocity)
      .Field("_gravity", &GameLevelPenguinJump::_gravity)
      .Method("OnBtnJumpPressed", &GameLevelPenguinJump::OnBtnJumpPressed)
      .Method("SetPenguinState", &GameLevelPenguinJump::SetPenguinState)
      .Method("UpdatePenguin", &GameLevelPenguinJump::UpdatePenguin);
}

namespace {

// An empty reference counts as no overlap, so callers can pass unassigned colliders without
// testing them first.
bool Overlaps(const engine::Ref<engine::UiRect>& a, const engine::Ref<engine::UiRect>& b) {
  const engine::UiRect* ra = a.Get();
  const engine::UiRect* rb = b.Get();
  return ra && rb && RectOverlapUtil::RectOverlaps(*ra, *rb);
}

bool AnyOverlaps(const std::vector<engine::Ref<engine::UiRect>>& colliders, const engine::Ref<engine::UiRect>& other) {
  for (const auto& c : colliders)
    if (Overlaps(c, other)) return true;
  return false;
}

// Standing picture exactly when not jumping; nothing unless both pictures exist.
void ShowJumpPicture(const engine::Ref<engine::Node>& standing, const engine::Ref<engine::Node>& jumping, bool jump) {
  engine::Node* s = standing.Get();
  engine::Node* j = jumping.Get();
  if (!s || !j) return;
  s->SetActive(!jump);
  j->SetActive(jump);
}

}  // namespace

// ---- GameLevelDinosaurRun -----------------------------------------------------------------------

void GameLevelDinosaurRun::OnStart() {
  // Launch and gravity follow the screen's width; the scroll speed does not.
  const auto corners = Extension::GetRect(*this).WorldCorners();
  // With DesignWidth 1080, a corner x of 1620 gives 1.5: the default launch of 10 becomes 15 and
  // gravity -98 becomes -147. Sharing one factor keeps the jump's duration and scales its height
  // by 1.5. The results overwrite the fields, so a second pass would scale them again.
  const float scale = corners[2].x / DesignWidth;
  JumpStartDirection = JumpStartDirection * scale;
  Gravity = Gravity * scale;
  if (Dinosaur) mStartPosition = Dinosaur->LocalPosition();
  if (BackContainer) mBackPosition = BackContainer->GetTransform().LocalPosition();
  ResetLevel();
}

void GameLevelDinosaurRun::ResetLevel() {
  GameLevel::ResetLevel();
  mJumping = false;
  // A press does nothing after a reset until an update has found ground under the runner and set
  // this flag.
  mColliding = false;
  // Cleared together with the scale below. If the phone is still upside down, the next active
  // update sees a difference and flips the runner again.
  mUpsideDown = false;
  if (Dinosaur) {
    Dinosaur->SetLocalPosition(mStartPosition);
    Dinosaur->SetLocalScale({1, 1, 1});
  }
  if (BackContainer) BackContainer->GetTransform().SetLocalPosition(mBackPosition);
}

void GameLevelDinosaurRun::OnBtnJumpPressed() {
  if (mJumping || mUpsideDown || !mColliding) return;
  mJumping = true;
  mJumpDirection = JumpStartDirection;
}

void GameLevelDinosaurRun::OnUpdate() {
  if (!LevelActive) return;
  const bool upsideDown = GetEngine().Module<engine::Input>().Orientation() == engine::DeviceOrientation::PortraitUpsideDown;
  // The scale is written just when the orientation changes. Every orientation other than upside
  // down counts as upright.
  if (upsideDown != mUpsideDown) {
    mUpsideDown = upsideDown;
    if (Dinosaur) Dinosaur->SetLocalScale({1, upsideDown ? -1.0f : 1.0f, 1});
  }
  UpdateDinosaur();
  if (BackContainer) {
    engine::Transform& back = BackContainer->GetTransform();
    engine::Vec3 p = back.LocalPosition();
    p.x -= Speed * GetClock().DeltaTime();
    back.SetLocalPosition(p);
  }
}

void GameLevelDinosaurRun::UpdateDinosaur() {
  const float dt = GetClock().DeltaTime();
  // A runner standing without a jump keeps its velocity unchanged, so gravity does not build up on
  // the ground. Upside down, position and velocity both freeze, and the same arc goes on after
  // turning back.
  if (Dinosaur && !mUpsideDown && (!mColliding || mJumping)) {
    // The old velocity moves the runner before gravity changes it. At scale 1 with a frame of 0.02
    // s, a launch of 10 moves it 0.2 and leaves 8.04.
    Dinosaur->SetPosition(Dinosaur->Position() + mJumpDirection * dt);
    mJumpDirection = mJumpDirection + Gravity * dt;
  }
  // Found anew each update. The tests below also run while the runner hangs upside down, so
  // scenery scrolling into it still counts.
  mColliding = false;
  // Tested before the obstacles, so touching both in one frame wins.
  if (FinishCollider && AnyOverlaps(DinosaurColliders, FinishCollider)) {
    mJumping = false;
    FinishLevel();
    return;
  }
  for (const auto& obstacle : FailColliders)
    if (AnyOverlaps(DinosaurColliders, obstacle)) {
      LevelFailed();
      return;
    }
  // A runner still rising from its own jump is not landed: after a landing deeper than one
  // frame's rise (a fast fall after a reset, or a high start) the first step of the next jump
  // still overlaps the ground, and landing it there would end every jump at once.
  if (mJumping && mJumpDirection.y > 0) return;
  // Landing does not move the runner onto the surface; it stays at the depth where the overlap was
  // found, since mColliding stops further steps.
  for (const auto& ground : GroundColliders)
    if (AnyOverlaps(DinosaurColliders, ground)) {
      mJumping = false;
      mColliding = true;
    }
}

// ---- GameLevelDoubleJump ------------------------------------------------------------------------

void GameLevelDoubleJump::OnStart() {
  if (Rabbit) _startPosition = Rabbit->LocalPosition();
  if (!GroundColliders.empty() && GroundColliders[0]) _textObj = GroundColliders[0]->GetNode().Get<PuzzlePiece>();
  ResetLevel();
}

void GameLevelDoubleJump::ResetLevel() {
  GameLevel::ResetLevel();
  SetRabbitJumpState(false);
  // With a count of 0, OnUpdate skips UpdateRabbit, so the rabbit rests at its start until a
  // press.
  mJumpsCount = 0;
  mCorrectColliderHit = false;
  if (Rabbit) Rabbit->SetLocalPosition(_startPosition);
  if (_textObj) _textObj->Interactable = true;
}

void GameLevelDoubleJump::SetRabbitJumpState(bool jump) { ShowJumpPicture(RabbitImageStatic, RabbitImageJump, jump); }

void GameLevelDoubleJump::OnBtnJumpPressed() {
  // With the default limit of 2, the presses at counts 0 and 1 launch and a third is ignored until
  // a landing sets the count back to 0. The launch replaces the current velocity instead of adding
  // to it.
  if (MaxConsequentJumpsCount <= 0 || mJumpsCount < MaxConsequentJumpsCount) {
    ++mJumpsCount;
    mJumpDirection = JumpStartDirection;
    // In the air the jumping picture is already up, so later jumps flick through the standing one.
    if (mJumpsCount == 1)
      SetRabbitJumpState(true);
    else
      StartRoutine(AnimateRabbitJumpState());
  }
  if (_textObj && _textObj->Interactable) _textObj->Interactable = false;
}

engine::Routine GameLevelDoubleJump::AnimateRabbitJumpState() {
  SetRabbitJumpState(false);
  co_await engine::WaitSeconds{0.1};
  SetRabbitJumpState(true);
}

void GameLevelDoubleJump::OnUpdate() {
  // Runs before the LevelActive test, so the piece snaps even while the level is inactive.
  if (CorrectionCollider && !GroundColliders.empty() && Overlaps(GroundColliders[0], CorrectionCollider))
    GroundColliders[0]->SetPosition(CorrectionCollider->Position());
  if (mJumpsCount > 0 && LevelActive) UpdateRabbit();
}

void GameLevelDoubleJump::UpdateRabbit() {
  if (!Rabbit) return;
  const float dt = GetClock().DeltaTime();
  Rabbit->SetLocalPosition(Rabbit->LocalPosition() + mJumpDirection * dt);
  mJumpDirection = mJumpDirection + Gravity * dt;
  // Nothing is tested while rising, so the rabbit passes through obstacles and leaves its ground
  // freely. With the default values and frames of 0.02 s, the velocity first turns negative on the
  // sixth step.
  if (mJumpDirection.y >= 0) return;

  if (!mCorrectColliderHit && Overlaps(Rabbit, CorrectCollider)) {
    mCorrectColliderHit = true;
    // The hit is remembered and the win waits for a later update, when the rabbit lands or meets
    // an obstacle.
    if (ReturnToGroundToWin) return;
    StopAllRoutines();
    SetRabbitJumpState(false);
    FinishLevel();
    return;
  }
  for (const auto& obstacle : FailColliders)
    if (Overlaps(Rabbit, obstacle)) {
      // A waiting AnimateRabbitJumpState would otherwise put the jumping picture back after the
      // jump has ended.
      StopAllRoutines();
      // Once the carrot is hit, an obstacle ends the level as a win.
      if (mCorrectColliderHit)
        FinishLevel();
      else
        LevelFailed();
      return;
    }
  const float y = Rabbit->LocalPosition().y;
  const float h = Rabbit->Size().y;
  for (const auto& ground : GroundColliders) {
    // Ground counts only if its position lies below the rabbit's lower edge. A rabbit at y 100 and
    // 40 high has that edge at 80: overlapping ground at 70 lands it, ground at 85 does not.
    if (!ground || !(ground->LocalPosition().y < y - h / 2) || !Overlaps(Rabbit, ground)) continue;
    StopAllRoutines();
    // Gives back all jumps and also stops the movement, as OnUpdate needs a count above 0.
    mJumpsCount = 0;
    SetRabbitJumpState(false);
    if (mCorrectColliderHit) FinishLevel();
    return;
  }
}

// ---- GameLevelPenguinJump -----------------------------------------------------------------------

void GameLevelPenguinJump::OnStart() {
  if (_penguin) _startPosition = _penguin->LocalPosition();
  ResetLevel();
}

void GameLevelPenguinJump::ResetLevel() {
  GameLevel::ResetLevel();
  SetPenguinState(false);
  if (_penguin) _penguin->SetLocalPosition(_startPosition);
}

void GameLevelPenguinJump::SetPenguinState(bool jump) { ShowJumpPicture(_penguinImageStatic, _penguinImageJump, jump); }

void GameLevelPenguinJump::OnBtnJumpPressed() {
  _flyVelocity = _jumpVelocity;
  StartTask(AnimateRabbitJumpStateAsync());
}

engine::Task<> GameLevelPenguinJump::AnimateRabbitJumpStateAsync() {
  SetPenguinState(false);
  co_await engine::WaitSeconds{0.1};
  SetPenguinState(true);
}

void GameLevelPenguinJump::OnUpdate() {
  if (LevelActive) UpdatePenguin();
}

void GameLevelPenguinJump::UpdatePenguin() {
  if (!_penguin) return;
  // Tested before this frame's step, so a touch made by that step is found in the next update.
  if (Overlaps(_penguin, _correctCollider)) {
    FinishLevel();
    return;
  }
  // Gravity stops once the velocity is no longer upward, so the fall has a constant speed. A
  // launch of 300 with gravity -98 runs 202, 104, 6, -92 and then stays at -92.
  if (_flyVelocity.y > 0) _flyVelocity = _flyVelocity + _gravity;
  // The start height serves as the ground. The test is strict, so a launch from exactly that
  // height is not cancelled, and zeroing the velocity keeps the step below from moving a landed
  // penguin.
  if (_penguin->LocalPosition().y < _startPosition.y) {
    _flyVelocity = {0, 0, 0};
    _penguin->SetLocalPosition(_startPosition);
    SetPenguinState(false);
  }
  _penguin->SetLocalPosition(_penguin->LocalPosition() + _flyVelocity * GetClock().DeltaTime());
}
