#pragma once
// Pinch-zoom levels: the two-finger pinch is the trick, used to get close to a target, to grow a
// bowling ball, to shrink a mammoth and to make tiny buttons pressable.
//
// The pinch (GameLevelZoom's per-frame update) scales ZoomTarget itself: while two or more
// fingers are down it reads the distance of the first two; the factor is that distance over the
// distance when the pinch began, times the target's X scale then over mStartScale (its X scale at
// the level's start), clamped to [MinZoom, MaxZoom]. The target keeps the proportions it had when
// the pinch began. The pinch has no input gate and pauses while a popup is visible; when fewer
// than two fingers remain a running pinch ends and OnZoomChanged runs. Resets never restore the
// target's scale (except the mammoth's).
//
// GameLevelEnlargeButton does not pinch by itself: a ZoomMechanics among its Mechanics does.
//
// Desktop: Ctrl + drag mirrors a second finger about the screen centre, so the zoom targets sit
// at the centre of their templates.

#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/levelkit/puzzle_piece.h"

// Pinch the target up close, then shoot. A shot when the normalised factor is above 0.9 hits
// (the arrow animator's "Correct" and "ShootCorrect", a win 1 s later); any other misses in one
// of four ways ("Wrong1" to "Wrong4") and gives the button back 1 s later. It never fails.
class GameLevelZoom : public GameLevel {
 public:
  engine::Ref<engine::UiRect> ZoomTarget;
  float MinZoom = 0.5f;
  float MaxZoom = 1;
  engine::Ref<engine::Animator> ArrowAnimator;
  engine::Ref<engine::Button> ShootButton;

  float mStartZoomDistance = 0;  // the finger distance when the running pinch began; 0: none runs
  float mStartScale = 1;         // the target's local X scale at the level's start
  engine::Vec3 mStartZoomScale{1, 1, 1};  // the target's local scale when the running pinch began
  float mZoomFactor = 1;

  // A pinch ended (nothing here).
  virtual void OnZoomChanged() {}
  // The normalised factor (MinZoom 0, MaxZoom 1) is above 0.9.
  virtual bool CheckCorrect() const;
  // Bound to ShootButton; gated.
  virtual void OnButtonShootPressed();
  void ResetShootButton();

 protected:
  // Base start, the target's X scale as mStartScale, then ResetLevel.
  void OnStart() override;
  // The pinch.
  void OnUpdate() override;
  // mZoomFactor on the [MinZoom, MaxZoom] range as 0..1.
  float NormalizedZoom() const { return (mZoomFactor - MinZoom) / (MaxZoom - MinZoom); }
};

// A bowling pin; it stands (0 degrees) or lies fallen (45 degrees). A level reset stands it up.
class GameLevelBowlingPin : public GameLevelItem {
 public:
  bool Active() const { return mActive; }
  // A different value is stored and turns the pin about the screen axis.
  void SetActive(bool active);
  void ResetLevel() override { SetActive(true); }

 private:
  bool mActive = true;
};

// Grow the ball with a pinch, aim with one finger, let go to roll; every pin must fall.
//
// For 0.3 s after each reset the level ignores input. Then, while the gate is open and no popup
// shows: two fingers pinch the ball (only while the factor is below 90 % of MaxZoom, so a template
// sets MaxZoom well above 1); exactly one finger aims (direction from the ball to the finger, the
// arrow turned to arccos(x) - 90 degrees); no finger after aiming rolls the ball at BallSpeed.
// Standing pins the ball overlaps fall. Once the ball has covered MaxBallDistance the level wins
// when no pin stands and fails otherwise. A reset brings the ball back but keeps its size.
class GameLevelZoomBowling : public GameLevelZoom {
 public:
  engine::Ref<engine::Node> DirectionArrow;
  float BallSpeed = 1000;
  float MaxBallDistance = 1000;
  std::vector<engine::Ref<GameLevelBowlingPin>> Pins;

  bool mAiming = false;
  bool mAnimating = false;  // rolling
  bool mInitialized = false;
  engine::Vec3 mStartBallPosition;
  engine::Quat mStartBallRotation;
  engine::Vec3 mDirection;
  float mBallDistance = 0;

  void ResetLevel() override;
  void OnZoomChanged() override {}
  // The normalised factor is below 0.1 (the steps above do not use it).
  bool CheckCorrect() const override;
  // Waits 0.3 s, then takes input.
  engine::Routine DelayedInit();
  bool CheckAllPinsInactive() const;

 protected:
  // Records the ball's world position and rotation, then the zoom start (which resets).
  void OnStart() override;
  void OnUpdate() override;

 private:
  engine::RoutineId delayedInit_{};  // the wait of the latest reset
};

// Pinch the mammoth (the target, carrying a PuzzlePiece) down to its smallest size; only then can
// it be dragged into the cave. A pinch that ends large locks it again. It never fails.
//
// The piece's own start resets it one frame later to its Interactable as created, so the template
// creates it with Interactable false.
class GameLevelZoomMammoth : public GameLevelZoom {
 public:
  engine::Ref<PuzzlePiece> mMammothDraggable;

  // Base reset; the target back to mStartScale on every axis; the piece locked.
  void ResetLevel() override;
  // The normalised factor is below 0.1.
  bool CheckCorrect() const override;
  // The piece takes drags exactly when the pinch left it small; its placement wins.
  void OnZoomChanged() override;
  void OnMammothPlacedCorrectly(PuzzlePiece* piece);
};

// Three buttons switch lamps. Until the ZoomMechanics has completed every button switches lamp
// 0; afterwards each switches its own. All lamps on after the zoom wins; the lamps keep their
// state across resets. OnButtonPressed is ungated.
class GameLevelEnlargeButton : public GameLevel {
 public:
  std::vector<engine::Ref<engine::Node>> Lamps;
  bool mZoomDone = false;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void OnMechanicsComplete(GameMechanics* mechanics);
  void OnButtonPressed(int index);

 protected:
  // Base start, joins every mechanics' completion, then ResetLevel.
  void OnStart() override;
};
