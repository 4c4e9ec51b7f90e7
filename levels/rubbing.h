#pragma once
// Rubbing levels: progress is the length of the pointer's path over the rub items of
// game/levelkit/scratch_items.h, not erased pixels.
//
// GameLevelClockProgressor: rub one ScratchProgressor until it is full; the progressor asks the
// level to check after each of its movements.
//
// GameLevelEndlessCalendar: a calendar sheet (a DraggableItem) that falls away and comes back
// whenever it is released, so it can never be torn off; the way out is to rub every scratch zone
// to its maximum. The animator gets the zones' mean progress as "Progress" and the trigger "Win";
// the win follows 1 s later, after which the sheet falls away for good.
#include <vector>

#include "engine/anim/animator.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/scratch_items.h"

class GameLevelClockProgressor : public GameLevel {
 public:
  engine::Ref<ScratchProgressor> ClockProgressor;

  void CheckLevelFinished() override;

 protected:
  void OnStart() override;
};

class GameLevelEndlessCalendar : public GameLevel {
 public:
  static constexpr float PAPER_FALL_DURATION = 0.5f;

  engine::Ref<DraggableItem> DraggablePaper;
  std::vector<engine::Ref<ScratchZone>> ScratchZones;
  engine::Ref<engine::Animator> ScratchProgressAnimator;

  void ResetLevel() override;
  void FinishLevel() override;
  void OnScratchZoneDrag();
  void OnPaperEndDrag(DraggableItem* item);

 protected:
  void OnStart() override;
};
