/*
 * Measures rubbing as the distance the pointer travels. In each of the three components
 * OnBeginDrag() stores the pointer position, and OnDrag() adds the distance from it and stores the
 * new one. Totals are kept between drags, so separate strokes add up. What a movement triggers
 * differs: a change of picture and perhaps a win, an animator update with a level check, or
 * callbacks on a capped total.
 */
#include "game/levelkit/scratch_items.h"

#include <algorithm>
#include <limits>

#include "game/shell/game_screen.h"

ENGINE_REGISTER_RECORD_AS(ScratchItem::State, "ScratchItem.State") {
  type.Field("ScratchAmount", &ScratchItem::State::ScratchAmount).Field("Image", &ScratchItem::State::Image);
}

ENGINE_REGISTER_TYPE(ScratchItem, GameLevelItem) {
  type.Field("States", &ScratchItem::States)
      .Field("WinScratchAmount", &ScratchItem::WinScratchAmount)
      .Field("WinOnDone", &ScratchItem::WinOnDone)
      .Field("LevelController", &ScratchItem::LevelController);
}

ENGINE_REGISTER_TYPE(ScratchProgressor, GameLevelItem) {
  type.Field("WinScratchAmount", &ScratchProgressor::WinScratchAmount)
      .Field("LevelController", &ScratchProgressor::LevelController)
      .Field("ProgressAnimator", &ScratchProgressor::ProgressAnimator)
      .Method("GetProgress", &ScratchProgressor::GetProgress);
}

ENGINE_REGISTER_TYPE(ScratchZone, GameLevelItem) {
  type.Field("MaxScratchAmount", &ScratchZone::MaxScratchAmount)
      .Field("OnDragHandler", &ScratchZone::OnDragHandler)
      .Field("OnDone", &ScratchZone::OnDone)
      .Method("GetProgress", &ScratchZone::GetProgress);
}

namespace {

// Just below 0, so that an amount of 0 is not yet passed.
constexpr float kUntouched = -std::numeric_limits<float>::denorm_min();

// A total of 30 with a limit of 120 gives 0.25. The test of the limit also avoids a division by
// zero.
float Progress(float total, float limit) { return limit > 0 ? std::min(std::max(total, 0.f) / limit, 1.f) : 0.f; }

// Adds the pointer's movement since the last one to `total`.
void AddPath(float& total, engine::Vec2& previous, engine::Vec2 position) {
  total += engine::Vec2::Distance(previous, position);
  previous = position;
}

}  // namespace

// ---- ScratchItem -----------------------------------------------------------------------------

void ScratchItem::OnStart() {
  // UpdateState() takes the first state that fits, so it relies on ascending amounts. The stable
  // sort lets the first listed of several equal amounts win.
  std::stable_sort(States.begin(), States.end(),
                   [](const State& a, const State& b) { return a.ScratchAmount < b.ScratchAmount; });
  mTotalScratchAmount = kUntouched;
  // Passing false shows a starting picture without any chance of winning, even when there are no
  // states.
  UpdateState(false);
}

// Restarts the path at the new contact point, so the gap between two strokes is not counted.
void ScratchItem::OnBeginDrag(engine::PointerData& data) { mPrevDragPosition = data.position; }

void ScratchItem::OnDrag(engine::PointerData& data) {
  AddPath(mTotalScratchAmount, mPrevDragPosition, data.position);
  UpdateState(true);
}

void ScratchItem::UpdateState(bool winTest) {
  // All images are disabled before one is enabled, so an image shared by several states stays
  // visible when the current state uses it.
  for (const State& state : States)
    if (engine::Image* image = state.Image.Get()) image->SetEnabled(false);
  const State* current = nullptr;
  float previous = -1;
  for (const State& state : States) {
    // With amounts 0, 50 and 100, the starting total picks 0, a total of 20 picks 50 and a total
    // of 120 picks none.
    if (state.ScratchAmount >= mTotalScratchAmount && state.ScratchAmount > previous) {
      current = &state;
      break;
    }
    previous = state.ScratchAmount;
  }
  // With WinScratchAmount 80 and a state at 100, a total of 60 shows that state, while 80 falls
  // through to the win and leaves the state images disabled.
  if (current && (mTotalScratchAmount < WinScratchAmount || !winTest)) {
    if (engine::Image* image = current->Image.Get()) image->SetEnabled(true);
    return;
  }
  // Reached only from OnStart(), when no state fits the starting total; the first picture then
  // serves as the fallback.
  if (!current && !winTest) {
    if (!States.empty())
      if (engine::Image* image = States.front().Image.Get()) image->SetEnabled(true);
    return;
  }
  // Set even when WinOnDone is off, so IsDone() still reports the result.
  mIsDone = true;
  if (!WinOnDone) return;
  if (GameLevel* level = LevelController.Get()) {
    level->FinishLevel();
  } else if (GameScreen* screen = GameScreen::Instance()) {
    screen->FinishLevel();
  }
}

// ---- ScratchProgressor -----------------------------------------------------------------------

void ScratchProgressor::OnStart() {
  mTotalScratchAmount = kUntouched;
  SetProgress();
  if (!LevelController) LevelController = GetWorld().FindOne<GameLevel>();
}

float ScratchProgressor::GetProgress() const { return Progress(mTotalScratchAmount, WinScratchAmount); }

void ScratchProgressor::SetProgress() {
  if (engine::Animator* animator = ProgressAnimator.Get()) animator->SetFloat("Progress", GetProgress());
}

void ScratchProgressor::OnBeginDrag(engine::PointerData& data) { mPrevDragPosition = data.position; }

void ScratchProgressor::OnDrag(engine::PointerData& data) {
  AddPath(mTotalScratchAmount, mPrevDragPosition, data.position);
  SetProgress();
  // The level is asked after the total has grown; otherwise a win would be noticed one movement
  // late.
  if (GameLevel* level = LevelController.Get()) level->CheckLevelFinished();
}

// ---- ScratchZone -----------------------------------------------------------------------------

void ScratchZone::OnStart() { mTotalScratchAmount = kUntouched; }

float ScratchZone::GetProgress() const { return Progress(mTotalScratchAmount, MaxScratchAmount); }

void ScratchZone::OnBeginDrag(engine::PointerData& data) { mPrevDragPosition = data.position; }

void ScratchZone::OnDrag(engine::PointerData& data) {
  const float before = mTotalScratchAmount;
  mTotalScratchAmount += engine::Vec2::Distance(mPrevDragPosition, data.position);
  bool crossed = false;
  if (mTotalScratchAmount >= MaxScratchAmount) {
    // With a maximum of 100, going from 90 to 105 crosses it and is capped at 100; the next
    // movement starts at 100 and does not cross again. A maximum of 0 can be crossed too, because
    // the total starts just below it.
    crossed = before < MaxScratchAmount;
    mTotalScratchAmount = MaxScratchAmount;
  }
  mPrevDragPosition = data.position;
  // Listeners see the capped total, and on the crossing movement they run before OnDone.
  OnDragHandler.Invoke();
  if (crossed) OnDone.Invoke();
}
