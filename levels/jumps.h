#pragma once
// Jumping levels: a figure jumps under simple gravity when the player presses a jump button.
//
//   GameLevelDinosaurRun   a runner on scrolling ground jumps only when standing; turning the phone
//                          upside down flips it and freezes it in the air, so it can hang over a
//                          cactus too wide to jump
//   GameLevelDoubleJump    a rabbit that may jump again in the air; the carrot counts only while
//                          falling, and the first ground piece can be dragged into place before
//                          the first jump
//   GameLevelPenguinJump   a penguin that re-launches at every press, even in the air, so repeated
//                          presses climb higher
//
// No physics engine: every figure moves by its own per-frame rule and touches by rectangle overlap
// (RectOverlapUtil). None of the three runs the base start; each start does its own set-up and then
// its own ResetLevel. The jump buttons are ungated; the per-frame updates wait for LevelActive.
// Missing optional objects (scenery, finish, snap place, pictures, the ground piece) skip the
// steps that use them.

#include <vector>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/task.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/puzzle_piece.h"

class GameLevelDinosaurRun : public GameLevel {
 public:
  engine::Ref<engine::UiRect> Dinosaur;
  std::vector<engine::Ref<engine::UiRect>> DinosaurColliders;
  engine::Vec3 JumpStartDirection{0, 10, 0};  // launch velocity, world units per second
  engine::Vec3 Gravity{0, -98, 0};            // world units per second squared
  engine::Ref<engine::UiRect> FinishCollider;
  std::vector<engine::Ref<engine::UiRect>> FailColliders;
  std::vector<engine::Ref<engine::UiRect>> GroundColliders;
  engine::Ref<engine::Node> BackContainer;
  float Speed = 1;  // scenery scroll, local units per second (not scaled with the screen)
  float DesignWidth = 1080;

  engine::Vec3 mStartPosition;
  engine::Vec3 mBackPosition;
  bool mJumping = false;
  bool mColliding = false;
  engine::Vec3 mJumpDirection;  // current velocity; kept across resets
  bool mUpsideDown = false;

  // Bound to the jump button (ungated): only a standing runner that is not upside down jumps.
  void OnBtnJumpPressed();
  void SetDinosaurJumpState(bool jump) { mJumping = jump; }
  void UpdateDinosaur();
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
};

class GameLevelDoubleJump : public GameLevel {
 public:
  engine::Ref<engine::UiRect> Rabbit;
  engine::Ref<engine::Node> RabbitImageStatic;
  engine::Ref<engine::Node> RabbitImageJump;
  engine::Vec3 JumpStartDirection{10, 10, 0};
  engine::Vec3 Gravity{0, -98, 0};
  engine::Ref<engine::UiRect> CorrectCollider;
  std::vector<engine::Ref<engine::UiRect>> FailColliders;
  std::vector<engine::Ref<engine::UiRect>> GroundColliders;
  engine::Ref<engine::UiRect> CorrectionCollider;  // where the first ground piece snaps
  int MaxConsequentJumpsCount = 2;                 // 0 or less: no limit
  bool ReturnToGroundToWin = true;

  engine::Vec3 _startPosition;
  int mJumpsCount = 0;  // jumps since the last landing; 0 standing
  engine::Vec3 mJumpDirection;
  bool mCorrectColliderHit = false;
  engine::Ref<PuzzlePiece> _textObj;

  // Bound to the jump button (ungated). Any press locks the ground piece.
  void OnBtnJumpPressed();
  void SetRabbitJumpState(bool jump);
  void UpdateRabbit();
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  // Standing picture at once, the jumping one 0.1 s later.
  engine::Routine AnimateRabbitJumpState();
};

class GameLevelPenguinJump : public GameLevel {
 public:
  engine::Ref<engine::UiRect> _penguin;
  engine::Ref<engine::Node> _penguinImageStatic;
  engine::Ref<engine::Node> _penguinImageJump;
  engine::Ref<engine::UiRect> _correctCollider;
  // Per frame, not per second: the launch and the gravity added once a frame while rising.
  engine::Vec3 _jumpVelocity{0, 10, 0};
  engine::Vec3 _gravity{0, -98, 0};

  engine::Vec3 _startPosition;
  engine::Vec3 _flyVelocity;  // kept across resets

  // Bound to the jump button (ungated, at any height): the launch velocity again.
  void OnBtnJumpPressed();
  void SetPenguinState(bool jump);
  void UpdatePenguin();
  void ResetLevel() override;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  engine::Task<> AnimateRabbitJumpStateAsync();
};
