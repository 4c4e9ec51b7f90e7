/*
 * Lets a piece be dragged, tests its place on release and reports the outcome through callbacks
 * and the level controller. mDragging ties the pointer handlers together: OnBeginDrag() sets it
 * once a drag is accepted, and the other two do nothing without it. CheckCorrectPosition() writes
 * mPlaced, which locks the piece until ResetLevel() clears it.
 */
#include "game/levelkit/puzzle_piece.h"

#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "game/levelkit/draggable_item.h"

ENGINE_REGISTER_TYPE(PuzzlePiece, GameLevelItem) {
  type.Field("Interactable", &PuzzlePiece::Interactable)
      .Field("CheckPosition", &PuzzlePiece::CheckPosition)
      .Field("Correct", &PuzzlePiece::Correct)
      .Field("ChangeSiblingIndexOnDrag", &PuzzlePiece::ChangeSiblingIndexOnDrag)
      .Field("ChangeSiblingIndexOnCorrect", &PuzzlePiece::ChangeSiblingIndexOnCorrect)
      .Field("ResetPositionOnIncorrect", &PuzzlePiece::ResetPositionOnIncorrect)
      .Field("FailLevelOnIncorrect", &PuzzlePiece::FailLevelOnIncorrect)
      .Field("HideOnPlacedCorrectly", &PuzzlePiece::HideOnPlacedCorrectly)
      .Field("AdjustPositionOnCorrect", &PuzzlePiece::AdjustPositionOnCorrect)
      .Field("StartPosition", &PuzzlePiece::StartPosition)
      .Field("StartRect", &PuzzlePiece::StartRect)
      .Field("CorrectPosition", &PuzzlePiece::CorrectPosition)
      .Field("Tolerance", &PuzzlePiece::Tolerance)
      .Field("CorrectRect", &PuzzlePiece::CorrectRect)
      .Field("LevelController", &PuzzlePiece::LevelController)
      .Field("DragCallback", &PuzzlePiece::DragCallback)
      .Field("EndDragCallback", &PuzzlePiece::EndDragCallback)
      .Field("PlacedCorrectlyCallback", &PuzzlePiece::PlacedCorrectlyCallback)
      .Field("PlacedIncorrectlyCallback", &PuzzlePiece::PlacedIncorrectlyCallback)
      .Field("mShadow", &PuzzlePiece::mShadow)
      .Method("ResetPosition", &PuzzlePiece::ResetPosition)
      .Method("CheckCorrectPosition", &PuzzlePiece::CheckCorrectPosition);
}

engine::UiRect* PuzzlePiece::GetRect() {
  if (!mRect) mRect = engine::RectOf(GetNode());
  return mRect.Get();
}

void PuzzlePiece::ShowShadow(bool show) {
  if (engine::Shadow* shadow = mShadow.Get()) shadow->SetEnabled(show);
}

engine::Routine PuzzlePiece::Start() {
  LevelController.Reset();
  for (GameLevel* level : GetWorld().FindAll<GameLevel>()) {
    if (dynamic_cast<IPuzzlePiecesLevel*>(level)) {
      LevelController = level;
      break;
    }
  }
  if (!GetRect()) engine::LogError("[PuzzlePiece] " + GetNode().Path() + " has no UI rectangle");
  if (!mShadow) mShadow = Get<engine::Shadow>();
  ShowShadow(false);
  co_await engine::NextFrame{};
  ResetLevel();
}

void PuzzlePiece::ResetLevel() {
  MoveItemToStart(GetNode(), StartRect.Get(), StartPosition);
  mPlaced = false;
  // The value captured in OnCreate() wins, so a run-time change to Interactable lasts only until
  // the next reset, including the one Start() makes after its one-frame wait.
  Interactable = mStartInteractableValue;
  ShowShadow(false);
}

void PuzzlePiece::OnBeginDrag(engine::PointerData& data) {
  // Cleared before the checks, so that a refused drag cannot continue on the flag of an earlier
  // one.
  mDragging = false;
  if (!Interactable || mPlaced) return;
  if (const GameLevel* level = LevelController.Get(); level && !level->LevelActive) return;
  mDragging = true;
  mStartDragPosition = GetTransform().Position();
  mStartDragPointerPosition = data.position;
  if (ChangeSiblingIndexOnDrag) GetNode().SetAsLastSibling();
  ShowShadow(true);
}

void PuzzlePiece::OnDrag(engine::PointerData& data) {
  if (!Interactable || mPlaced || !mDragging) return;
  // The offset is taken from the start of the drag, so the piece keeps its grip point and no error
  // builds up: a piece at (100, 50) whose pointer goes from (110, 60) to (140, 55) moves to (130,
  // 45).
  GetTransform().SetPosition(mStartDragPosition + engine::Vec3(data.position - mStartDragPointerPosition));
  DragCallback.Invoke(this);
}

void PuzzlePiece::OnEndDrag(engine::PointerData& /*data*/) {
  if (!mDragging) return;
  mDragging = false;
  if (!Interactable || mPlaced) return;
  // Runs before the position check, so a listener that reads Placed() here still gets false.
  EndDragCallback.Invoke(this);
  ShowShadow(false);
  if (!CheckCorrectPosition()) {
    PlacedIncorrectlyCallback.Invoke(this);
    if (ResetPositionOnIncorrect) ResetLevel();
    if (FailLevelOnIncorrect)
      if (GameLevel* level = LevelController.Get()) level->LevelFailed();
    return;
  }
  // Snapping comes before the callback and the level's check, so both see the final position.
  // CorrectPosition is used even when CorrectRect decided the match, so such pieces need it set
  // too.
  if (engine::UiRect* rect = GetRect(); rect && AdjustPositionOnCorrect) rect->SetAnchoredPosition(CorrectPosition);
  // Needs both flags: only a piece that OnBeginDrag() moved to the end of its siblings is moved to
  // the front.
  if (ChangeSiblingIndexOnDrag && ChangeSiblingIndexOnCorrect) GetNode().SetAsFirstSibling();
  PlacedCorrectlyCallback.Invoke(this);
  if (GameLevel* level = LevelController.Get()) {
    if (auto* puzzle = dynamic_cast<IPuzzlePiecesLevel*>(level)) puzzle->CheckAllPieces();
    else level->CheckLevelFinished();
  }
  // Hiding comes last, so the callback and the level's check run before the node is deactivated.
  if (HideOnPlacedCorrectly) GetNode().SetActive(false);
}

bool PuzzlePiece::CheckCorrectPosition() {
  // With the check off, OnEndDrag() treats every drop as incorrect.
  if (!CheckPosition) return false;
  if (const engine::UiRect* rect = CorrectRect.Get()) {
    mPlaced = engine::RectContainsScreenPoint(*rect, GetTransform().Position().xy());
  } else {
    const engine::UiRect* own = GetRect();
    // The limit is inclusive: with CorrectPosition (0, 0) and Tolerance 100, a piece at (60, 80)
    // is exactly 100 away and counts as placed.
    mPlaced = own && engine::Vec2::Distance(CorrectPosition, own->AnchoredPosition()) <= Tolerance;
  }
  return mPlaced;
}
