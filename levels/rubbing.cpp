/*
 * Drives two levels won by dragging over rub items. The clock level only reacts: its progressor
 * asks for a check, and full progress finishes the level. The calendar level hooks its handlers
 * into the sheet and the zones at start; zone drags feed the animator and schedule the win, while
 * releasing the sheet starts a fall whose end puts it back. LevelActive joins these two paths, as
 * a cleared flag keeps a fallen sheet down.
 */
#include "levels/rubbing.h"

#include "engine/anim/tween.h"

ENGINE_REGISTER_TYPE(GameLevelClockProgressor, GameLevel) {
  type.Field("ClockProgressor", &GameLevelClockProgressor::ClockProgressor);
}

ENGINE_REGISTER_TYPE(GameLevelEndlessCalendar, GameLevel) {
  type.Field("DraggablePaper", &GameLevelEndlessCalendar::DraggablePaper)
      .Field("ScratchZones", &GameLevelEndlessCalendar::ScratchZones)
      .Field("ScratchProgressAnimator", &GameLevelEndlessCalendar::ScratchProgressAnimator)
      .Method("OnScratchZoneDrag", &GameLevelEndlessCalendar::OnScratchZoneDrag)
      .Method("OnPaperEndDrag", &GameLevelEndlessCalendar::OnPaperEndDrag);
}

// ---- clock progressor ----------------------------------------------------------------------

void GameLevelClockProgressor::OnStart() {
  GameLevel::OnStart();
  GameLevel::ResetLevel();
}

void GameLevelClockProgressor::CheckLevelFinished() {
  // GetProgress is max(total, 0) / WinScratchAmount, capped at 1, and 0 without a positive amount.
  if (ScratchProgressor* progressor = ClockProgressor.Get();
      progressor && progressor->WinScratchAmount > 0 && progressor->GetProgress() >= 1)
    FinishLevel();
}

// ---- endless calendar ----------------------------------------------------------------------

void GameLevelEndlessCalendar::OnStart() {
  GameLevel::OnStart();
  if (DraggableItem* paper = DraggablePaper.Get()) {
    // Clearing calls as well as listeners leaves this handler as the only one, so one release
    // starts one fall.
    paper->EndDragCallback.calls.clear();
    paper->EndDragCallback.listeners.Clear();
    paper->EndDragCallback.listeners.Add(this, &GameLevelEndlessCalendar::OnPaperEndDrag);
  }
  for (const auto& z : ScratchZones) {
    if (ScratchZone* zone = z.Get()) {
      zone->OnDragHandler.calls.clear();
      zone->OnDragHandler.listeners.Clear();
      zone->OnDragHandler.listeners.Add(this, &GameLevelEndlessCalendar::OnScratchZoneDrag);
    }
  }
  LevelActive = true;
  ResetLevel();
}

void GameLevelEndlessCalendar::ResetLevel() {
  GameLevel::ResetLevel();
  for (const auto& z : ScratchZones)
    if (ScratchZone* zone = z.Get()) zone->ResetLevel();
}

void GameLevelEndlessCalendar::OnScratchZoneDrag() {
  engine::Animator* animator = ScratchProgressAnimator.Get();
  if (!animator || ScratchZones.empty()) return;
  float sum = 0;
  for (const auto& z : ScratchZones)
    if (const ScratchZone* zone = z.Get()) sum += zone->GetProgress();
  // Four zones at 1, 1, 1 and 0.6 give 0.9, which moves the animator but does not win.
  const float mean = sum / static_cast<float>(ScratchZones.size());  // empty entries count
  animator->SetFloat("Progress", mean);
  if (mean < 1) return;
  animator->SetTrigger("Win");
  LevelActive = false;
  Invoke("FinishLevel", 1.0);
}

void GameLevelEndlessCalendar::OnPaperEndDrag(DraggableItem* item) {
  if (!item) return;
  // Disabled while it falls; only the completion callback below enables it again.
  item->SetEnabled(false);
  engine::Transform& sheet = item->GetNode().GetTransform();
  auto& tweens = GetEngine().Module<engine::Tweens>();
  tweens.LocalMoveY(sheet, -1000, PAPER_FALL_DURATION);
  engine::Ref<DraggableItem> paper = item;
  engine::Ref<GameLevelEndlessCalendar> self = this;
  // Both tweens last equally long, so one callback serves for the whole fall. It runs later, hence
  // the captured Refs are tested before use.
  tweens.LocalRotate(sheet, {0, 0, 15}, PAPER_FALL_DURATION).OnComplete([paper, self] {
    if (!paper || !self || !self->LevelActive) return;
    paper->SetEnabled(true);
    paper->GetNode().GetTransform().SetLocalRotation(engine::Quat{});
    paper->ResetPosition();
  });
}

void GameLevelEndlessCalendar::FinishLevel() {
  GameLevel::FinishLevel();
  // After a rubbing win LevelActive is already false, so this fall is not undone.
  OnPaperEndDrag(DraggablePaper.Get());
}
