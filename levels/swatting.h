#pragma once
// Swatting and hitting: action tricks against something that does not sit still. None of them
// fails: a miss only lets the player try again.
//
//   GameLevelKillFly        every tap on the fly makes it jump to another cell of a 3 x 3 grid
//                           (both the column and the row change). One finger resting on the
//                           screen for LURE_TIME lures the fly to it; a tap after that (with a
//                           second finger) kills it. Lifting every finger ends the lure.
//   GameLevelKillMosquito   the mosquito roams the screen; a finger held for waitForBite brings
//                           it to the finger, where it grows while it bites. Only a fully grown
//                           mosquito dies when tapped; otherwise it flees at least 500 px away.
//   GameLevelPinhata        the bat must be tapped before it can be dragged; each new contact of
//                           the bat with the pinata is a hit (at most one per 0.5 s), the third
//                           hit wins.
//
// The fly and the mosquito ignore LevelActive. The mosquito never resets itself: only the level
// screen's restart calls its ResetLevel, which skips the base reset and counts itself. Its
// growth and its inertia ramp count frames, not seconds (see docs/LEVELS.md).

#include "engine/anim/animator.h"
#include "engine/anim/tween.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

class GameLevelKillFly : public GameLevel {
 public:
  static constexpr float LURE_TIME = 1.0f;

  engine::Ref<engine::UiRect> Fly;
  engine::Ref<engine::Animator> FlyAnimator;  // optional

  // Base reset, the middle cell, the animator on, the lure timer full.
  void ResetLevel() override;
  // Bound to the fly's button (ungated): a lured fly dies (win), any other jumps to a new cell.
  void OnFlyPressed();

  int ZoneX() const { return mZoneX; }
  int ZoneY() const { return mZoneY; }
  float LureTimeout() const { return mLureTimeout; }
  engine::Rect FieldRect() const { return mFieldRect; }

 protected:
  void OnStart() override;
  void OnUpdate() override;

 private:
  // The fly's local position from its cell: x-min + width * column / 3, y likewise.
  void RefreshFlyPosition();

  engine::Rect mFieldRect;  // x-min, y-min, width, height in the fly's parent space
  int mZonesSize = 3;
  int mZoneX = 1;
  int mZoneY = 1;
  float mLureTimeout = 1;
};

class GameLevelKillMosquito : public GameLevel {
 public:
  engine::Ref<engine::UiRect> mosquito;
  float maxScale = 2.5f;
  float mosquitoSpeed = 1000;  // screen pixels per second
  float waitForBite = 3;       // seconds of holding before it comes to the finger

  // Bound to the mosquito's button (ungated): a grown mosquito dies, any other flees.
  void TryKillMosquito();
  // Not killable, scale (1, 1, 1); no base reset (the reset still counts).
  void ResetLevel() override;

  bool Damageble() const { return _damageble; }
  bool Moving() const { return _moving; }
  bool MoveToBite() const { return _moveToBite; }
  float TimeLeft() const { return _timeLeft; }

  // A random point on the screen with a margin (103 px left and right, 300 px top and bottom).
  engine::Vec3 GetNextPosition();

 protected:
  void OnUpdate() override;

 private:
  // Turns the mosquito's horizontal scale so that it faces the screen's middle.
  void FlipXMosquito();
  // Flies to `distination` until less than 50 px from it; then not moving. With inertia the
  // speed ramps up from a tenth by 0.006 of it per step.
  engine::Routine MoveToPosition(engine::Vec3 distination, float speed, bool useInertion);

  bool _damageble = false;
  bool _moving = false;
  bool _moveToBite = false;
  float _timeLeft = 0;
};

class GameLevelPinhata : public GameLevel {
 public:
  engine::Ref<engine::ScrollRect> ContentScrollArea;  // optional, horizontal
  engine::Ref<engine::UiRect> Pinhata;                // with a Button and a ButtonPunch
  engine::Ref<engine::UiRect> PinhataCollider;        // default: Pinhata
  engine::Ref<engine::UiRect> Bat;                    // with a DraggableItem, a Button, a TweenRectAnchoredPosition

  // Base reset; the bat fixed (not draggable) with OnBatDrag as its only drag callback, its
  // button on; the scroll view back at (0, 0) and on; no hits.
  void ResetLevel() override;
  // Bound to the bat's button: the bat's tween plays and the view scrolls back to the pinata
  // (the scroll view is switched off), then the bat can be dragged.
  void OnBatPressed();
  // The bat's drag callback: counts new contacts with the pinata.
  void OnBatDrag(DraggableItem* item);

  int HitsCount() const { return mHitsCount; }
  bool Colliding() const { return mColliding; }
  bool IgnoreBat() const { return mIngoreBat; }

 protected:
  void OnStart() override;

 private:
  engine::Routine BatPuchAnimationDelay();
  DraggableItem* BatItem() const;

  bool mIngoreBat = false;
  bool mColliding = false;
  int mHitsCount = 0;
};
