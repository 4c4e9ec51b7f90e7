#pragma once
// The rubbing surfaces: their progress is the length of the pointer's path while dragged over
// them. The rubbed amount only grows: a level reset leaves it as it is.
//
//   ScratchItem        a picture that changes as it is rubbed (States, sorted by amount) and wins
//                      once rubbed to WinScratchAmount (or past its last state)
//   ScratchProgressor  drives the animator float "Progress" and asks its level to check for a win
//                      after every movement (the level reads GetProgress())
//   ScratchZone        counts up to MaxScratchAmount; OnDragHandler after every movement, OnDone
//                      once, on the movement that reaches the maximum
//
// The totals start just below 0 (the negative number closest to 0), so that a state with amount
// 0 shows first. None of them looks at the level's input gate.

#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/type_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

class ScratchItem : public GameLevelItem, public engine::IBeginDragHandler, public engine::IDragHandler {
 public:
  // One picture of the rubbing: shown while the total has not passed ScratchAmount.
  struct State {
    float ScratchAmount = 0;
    engine::Ref<engine::Image> Image;  // may be absent; hidden by disabling the image
  };

  std::vector<State> States;
  float WinScratchAmount = 0;
  bool WinOnDone = true;
  // The level that wins; without one the win goes to the level screen.
  engine::Ref<GameLevel> LevelController;

  bool IsDone() const { return mIsDone; }

  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;

 protected:
  void OnStart() override;

  float mTotalScratchAmount = 0;
  engine::Vec2 mPrevDragPosition;

 private:
  // Shows the picture of the current state; with `winTest`, a total at WinScratchAmount or past
  // the last state wins (again on every further movement: the level screen takes the first).
  void UpdateState(bool winTest);

  bool mIsDone = false;
};

class ScratchProgressor : public GameLevelItem, public engine::IBeginDragHandler, public engine::IDragHandler {
 public:
  float WinScratchAmount = 0;
  // Asked to check for a win after every movement; the scene's level when not set.
  engine::Ref<GameLevel> LevelController;
  engine::Ref<engine::Animator> ProgressAnimator;

  // max(total, 0) / WinScratchAmount, at most 1; 0 without a positive WinScratchAmount.
  float GetProgress() const;

  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;

 protected:
  void OnStart() override;

  float mTotalScratchAmount = 0;
  engine::Vec2 mPrevDragPosition;

 private:
  void SetProgress();
};

class ScratchZone : public GameLevelItem, public engine::IBeginDragHandler, public engine::IDragHandler {
 public:
  float MaxScratchAmount = 0;
  engine::BoundEvent<> OnDragHandler;
  engine::BoundEvent<> OnDone;

  // max(total, 0) / MaxScratchAmount, at most 1; 0 without a positive MaxScratchAmount.
  float GetProgress() const;

  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;

 protected:
  void OnStart() override;

  float mTotalScratchAmount = 0;
  engine::Vec2 mPrevDragPosition;
};
