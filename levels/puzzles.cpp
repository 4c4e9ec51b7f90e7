/*
 * Runs three kinds of placing puzzle: pieces kept inside a frame, items dropped into target
 * rectangles, and blocks snapped to a grid. Items handle their own dragging and report a drop, and
 * the level then checks whether its pieces are in place and finishes if so. LevelActive guards
 * those checks, so the levels reset themselves at start and do not win twice. The grid level also
 * has a cell that must be clicked away before it can be won.
 */
#include "levels/puzzles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "game/ui/rect_overlap_util.h"

ENGINE_REGISTER_TYPE(GameLevelPuzzle, GameLevel) {
  type.Field("_silhouette", &GameLevelPuzzle::_silhouette)
      .Field("_boundaries", &GameLevelPuzzle::_boundaries)
      .Field("Pieces", &GameLevelPuzzle::Pieces)
      .Method("InitPieces", &GameLevelPuzzle::InitPieces)
      .Method("CheckAllPieces", &GameLevelPuzzle::CheckAllPieces)
      .Method("CheckLevelFinished", &GameLevelPuzzle::CheckLevelFinished)
      .Method("OnPuzzlePieceDrag", &GameLevelPuzzle::OnPuzzlePieceDrag)
      .Method("AdjustItemPosition", &GameLevelPuzzle::AdjustItemPosition);
}

ENGINE_REGISTER_TYPE(MakeSquareItem, GameLevelItem) {
  type.Field("Interactable", &MakeSquareItem::Interactable)
      .Field("CheckPosition", &MakeSquareItem::CheckPosition)
      .Field("ChangeSiblingIndexOnDrag", &MakeSquareItem::ChangeSiblingIndexOnDrag)
      .Field("StartPosition", &MakeSquareItem::StartPosition)
      .Field("CorrectRects", &MakeSquareItem::CorrectRects)
      .Field("LevelController", &MakeSquareItem::LevelController)
      .Field("EndDragCallback", &MakeSquareItem::EndDragCallback)
      .Field("PlacedCorrectlyCallback", &MakeSquareItem::PlacedCorrectlyCallback)
      .Field("PlacedIncorrectlyCallback", &MakeSquareItem::PlacedIncorrectlyCallback)
      .Field("mShadow", &MakeSquareItem::mShadow)
      .Method("ResetLevel", &MakeSquareItem::ResetLevel)
      .Method("CheckCorrectPosition", &MakeSquareItem::CheckCorrectPosition);
}

// CorrectPosition and Tolerance are compared with the anchored position, not with a world
// position.
ENGINE_REGISTER_TYPE(TetraminoPuzzleItem, DraggableItem) {
  type.Field("CorrectPosition", &TetraminoPuzzleItem::CorrectPosition)
      .Field("Tolerance", &TetraminoPuzzleItem::Tolerance)
      .Field("Subitems", &TetraminoPuzzleItem::Subitems)
      .Field("PressedColor", &TetraminoPuzzleItem::PressedColor)
      .Method("CheckCorrectPosition", &TetraminoPuzzleItem::CheckCorrectPosition);
}

ENGINE_REGISTER_TYPE(GameLevelTetraminoPuzzle, GameLevel) {
  type.Field("Pieces", &GameLevelTetraminoPuzzle::Pieces)
      .Field("Grid", &GameLevelTetraminoPuzzle::Grid)
      .Field("GridSize", &GameLevelTetraminoPuzzle::GridSize)
      .Field("BreakableCell", &GameLevelTetraminoPuzzle::BreakableCell)
      .Field("BreakableCellSkratches", &GameLevelTetraminoPuzzle::BreakableCellSkratches)
      .Method("ResetLevel", &GameLevelTetraminoPuzzle::ResetLevel)
      .Method("CheckLevelFinished", &GameLevelTetraminoPuzzle::CheckLevelFinished)
      .Method("OnItemEndDrag", &GameLevelTetraminoPuzzle::OnItemEndDrag)
      .Method("OnBreakableCellClick", &GameLevelTetraminoPuzzle::OnBreakableCellClick);
}

// ---- GameLevelPuzzle ---------------------------------------------------------------------------

void GameLevelPuzzle::OnStart() {
  GameLevel::OnStart();
  // The reset makes the level active; without it CheckAllPieces would return at its first line.
  GameLevel::ResetLevel();
  if (engine::UiRect* boundaries = _boundaries.Get()) {
    // The frame is moved onto the silhouette before its corners are read. The corners are stored
    // once, so a later move of the frame does not change the limits.
    if (const engine::UiRect* silhouette = _silhouette.Get()) boundaries->SetPosition(silhouette->Position());
    _screenCorners = boundaries->WorldCorners();
    _isScreenCornersAssigned = true;
  }
  // Only the listed pieces: an empty list is filled by InitPieces, at the first check.
  for (const auto& ref : Pieces)
    if (PuzzlePiece* piece = ref.Get()) piece->DragCallback.listeners.Add(this, &GameLevelPuzzle::OnPuzzlePieceDrag);
}

void GameLevelPuzzle::OnDestroy() {
  // The pieces' callbacks hold this level as a listener, so they have to let go of it before it is
  // destroyed.
  for (const auto& ref : Pieces)
    if (PuzzlePiece* piece = ref.Get()) piece->DragCallback.listeners.RemoveAllOf(this);
  GameLevel::OnDestroy();
}

void GameLevelPuzzle::InitPieces() {
  // A list filled in the template is kept as it is; the world is searched only while the list is
  // empty.
  if (!Pieces.empty()) return;
  for (PuzzlePiece* piece : GetWorld().FindAll<PuzzlePiece>()) Pieces.emplace_back(piece);
}

void GameLevelPuzzle::CheckAllPieces() {
  if (!LevelActive) return;  // won already (or failing): a later drop must not win again
  InitPieces();
  for (const auto& ref : Pieces) {
    const PuzzlePiece* piece = ref.Get();
    // Placed() has to match Correct, not merely be true, so a piece whose Correct is false holds
    // the level open while it is placed. Pieces with CheckPosition off are ignored, and if no
    // piece objects the level finishes.
    if (piece && piece->CheckPosition && piece->Placed() != piece->Correct) return;
  }
  FinishLevel();
}

void GameLevelPuzzle::OnPuzzlePieceDrag(PuzzlePiece* piece) {
  // Without a boundaries rectangle no corners were stored, and pieces move without limits.
  if (_isScreenCornersAssigned) AdjustItemPosition(piece);
}

void GameLevelPuzzle::AdjustItemPosition(PuzzlePiece* piece) {
  if (!piece) return;
  const engine::Vec3 lowerLeft = _screenCorners[0];
  const engine::Vec3 upperRight = _screenCorners[2];
  engine::Vec3 p = piece->GetTransform().Position();
  // Lower bound last, so that corners out of order (a mirrored frame) cannot leave the range
  // undefined: the piece then sits on the lower-left corner's line.
  p.x = std::max(std::min(p.x, upperRight.x), lowerLeft.x);
  // The limit applies to the piece's position, not its outline, so its edges may reach past the
  // frame. With limits 0 and 100, a value of 130 becomes 100; z is left alone.
  p.y = std::max(std::min(p.y, upperRight.y), lowerLeft.y);
  piece->GetTransform().SetPosition(p);
}

// ---- MakeSquareItem ----------------------------------------------------------------------------

void MakeSquareItem::ShowShadow(bool show) {
  if (engine::Shadow* shadow = mShadow.Get()) shadow->SetEnabled(show);
}

engine::Routine MakeSquareItem::Start() {
  mRect = engine::RectOf(GetNode());
  if (!mRect) engine::LogError("[MakeSquareItem] " + GetNode().Path() + " has no UI rectangle");
  if (!mShadow) mShadow = Get<engine::Shadow>();
  ShowShadow(false);
  // The item goes to StartPosition one frame after its start, so a position set during the first
  // frame is overwritten.
  co_await engine::NextFrame{};
  ResetLevel();
}

void MakeSquareItem::ResetLevel() {
  // A reset can arrive before Start has looked up the rectangle, so it is fetched here if needed.
  if (!mRect) mRect = engine::RectOf(GetNode());
  if (engine::UiRect* rect = mRect.Get()) rect->SetAnchoredPosition(StartPosition);
  // mPlaced locks the item against dragging, and this is where the lock is lifted.
  mPlaced = false;
  Interactable = mStartInteractableValue;
  ShowShadow(false);
}

void MakeSquareItem::OnBeginDrag(engine::PointerData& data) {
  // Cleared before the test, so a refused drag leaves it false and the drag and end events of the
  // same gesture do nothing.
  mDragging = false;
  if (!Interactable || mPlaced) return;
  mDragging = true;
  mStartDragPosition = GetTransform().Position();
  mStartDragPointerPosition = data.position;
  if (ChangeSiblingIndexOnDrag) GetNode().SetAsLastSibling();
  ShowShadow(true);
}

void MakeSquareItem::OnDrag(engine::PointerData& data) {
  if (!Interactable || mPlaced || !mDragging) return;
  // The pointer's travel is added to the starting position, so the item keeps its offset from the
  // pointer. An item at (200, 100) grabbed at (210, 105) is at (250, 120) when the pointer reaches
  // (260, 125).
  GetTransform().SetPosition(mStartDragPosition + engine::Vec3(data.position - mStartDragPointerPosition));
}

void MakeSquareItem::OnEndDrag(engine::PointerData& /*data*/) {
  if (!mDragging) return;
  mDragging = false;
  if (!Interactable || mPlaced) return;
  // This runs before the position test, so a listener that moves the item affects the result.
  EndDragCallback.Invoke(this);
  ShowShadow(false);
  if (!CheckCorrectPosition()) {
    PlacedIncorrectlyCallback.Invoke(this);
    return;
  }
  PlacedCorrectlyCallback.Invoke(this);
  // A placed item goes behind its siblings, so those still to be placed are drawn over it.
  if (ChangeSiblingIndexOnDrag) GetNode().SetAsFirstSibling();
  if (GameLevelPuzzle* level = LevelController.Get()) level->CheckAllPieces();
}

bool MakeSquareItem::CheckCorrectPosition() {
  // With the check off, a drop counts as incorrect and mPlaced is not touched, so the item stays
  // draggable.
  if (!CheckPosition) return false;
  const engine::Vec3 position = GetTransform().Position();
  for (const auto& ref : CorrectRects) {
    const engine::UiRect* rect = ref.Get();
    if (!rect) continue;
    // The item's position point decides, not the overlap of the shapes, and the first rectangle
    // that contains it wins. A hit changes state: it locks the item and moves it.
    mPlaced = rect->ContainsWorldPoint(position.xy());
    if (mPlaced) {
      // Only x snaps to the target: dropped at (48, 70) on a rectangle at x 50, the item ends at
      // (50, 70).
      GetTransform().SetPosition({rect->Position().x, position.y, position.z});
      break;
    }
  }
  return mPlaced;
}

// ---- TetraminoPuzzleItem -----------------------------------------------------------------------

engine::Routine TetraminoPuzzleItem::Start() {
  mImage = Get<engine::Image>();
  // The colours are stored before the base start is awaited, since that may suspend and a press in
  // between would otherwise be recorded as the default.
  if (const engine::Image* image = mImage.Get()) mDefaultColor = image->color;
  mSubitemsDefaultColor.clear();
  for (const auto& ref : Subitems) {
    const engine::Image* square = ref.Get();
    // An empty slot gets white as a filler, so that both lists keep the same indices for
    // OnPointerUp.
    mSubitemsDefaultColor.push_back(square ? square->color : engine::Color::White());
  }
  co_await DraggableItem::Start();
}

void TetraminoPuzzleItem::ResetLevel() {
  if (engine::UiRect* rect = mRect.Get()) rect->SetAnchoredPosition(StartPosition);
}

void TetraminoPuzzleItem::OnPointerDown(engine::PointerData& /*data*/) {
  if (engine::Image* image = mImage.Get()) image->color = PressedColor;
  for (const auto& ref : Subitems)
    if (engine::Image* square = ref.Get()) square->color = PressedColor;
}

void TetraminoPuzzleItem::OnPointerUp(engine::PointerData& /*data*/) {
  if (engine::Image* image = mImage.Get()) image->color = mDefaultColor;
  // Both sizes are checked because the stored colours are missing until Start has run.
  for (size_t i = 0; i < Subitems.size() && i < mSubitemsDefaultColor.size(); ++i)
    if (engine::Image* square = Subitems[i].Get()) square->color = mSubitemsDefaultColor[i];
}

bool TetraminoPuzzleItem::CheckCorrectPosition() const {
  const engine::UiRect* rect = engine::RectOf(GetNode());
  // The tolerance is a radius and includes its edge: with Tolerance 5, an offset of (3, 4) passes
  // and (4, 4), about 5.66 away, does not.
  return rect && engine::Vec2::Distance(rect->AnchoredPosition(), CorrectPosition) <= Tolerance;
}

// ---- GameLevelTetraminoPuzzle ------------------------------------------------------------------

void GameLevelTetraminoPuzzle::OnStart() {
  GameLevel::OnStart();
  for (const auto& ref : Pieces) {
    TetraminoPuzzleItem* piece = ref.Get();
    if (!piece) continue;
    // This removes all earlier listeners of the drag end, so others that want it have to register
    // after this start.
    piece->EndDragCallback.listeners.Clear();
    piece->EndDragCallback.listeners.Add(this, &GameLevelTetraminoPuzzle::OnItemEndDrag);
  }
  StartRoutine(RestartLevelAfterFrames(5));
}

engine::Routine GameLevelTetraminoPuzzle::RestartLevelAfterFrames(int frames) {
  // Until this reset the level is not active, so neither a drop nor a click on the cell can finish
  // it.
  co_await engine::WaitFrames{frames};
  ResetLevel();
}

void GameLevelTetraminoPuzzle::ResetLevel() {
  GameLevel::ResetLevel();
  mBreakableCellClickCount = 0;
  if (engine::Node* cell = BreakableCell.Get()) cell->SetActive(true);
  for (const auto& crack : BreakableCellSkratches)
    if (crack) crack->SetActive(false);
}

namespace {

// The line of `lines` nearest to v; the earlier one on a tie.
float Nearest(float v, float first, float step, int lines) {
  float best = first;
  for (int k = 1; k < lines; ++k) {
    const float line = first + step * static_cast<float>(k);
    // The strict comparison keeps the earlier line on a tie.
    if (std::fabs(v - line) < std::fabs(v - best)) best = line;
  }
  return best;
}

}  // namespace

void GameLevelTetraminoPuzzle::OnItemEndDrag(DraggableItem* item) {
  const int columns = static_cast<int>(GridSize.x);
  const int rows = static_cast<int>(GridSize.y);
  // A grid smaller than 3 by 3 turns off snapping and the check that follows it.
  if (columns < 3 || rows < 3) return;
  const engine::UiRect* grid = Grid.Get();
  const engine::UiRect* rect = item ? item->GetRect() : nullptr;
  // A piece dropped clear of the grid stays where it is, and the level is not checked.
  if (!grid || !rect || !RectOverlapUtil::RectOverlaps(*rect, *grid)) return;
  const engine::Rect area = grid->LocalRect();
  const float x0 = area.x;                // left edge
  const float y0 = area.y + area.height;  // top edge
  // The item's local position is compared with the grid's local rectangle, so both have to share
  // the same origin and scale.
  engine::Vec3 p = item->GetTransform().LocalPosition();
  // There is one line fewer than there are columns, so the last column's left edge is not a
  // target. With a left edge of -250, width 500 and 5 columns, the lines are -250, -150, -50 and
  // 50; x -120 goes to -150, and 240 goes to 50.
  p.x = Nearest(p.x, x0, area.width / static_cast<float>(columns), columns - 1);
  // Rows are counted down from the top edge, hence the negative step. With top 250, height 500 and
  // 5 rows, y 90 goes to 50.
  p.y = Nearest(p.y, y0, -area.height / static_cast<float>(rows), rows);
  item->GetTransform().SetLocalPosition(p);
  CheckLevelFinished();
}

void GameLevelTetraminoPuzzle::OnBreakableCellClick() {
  if (!LevelActive) return;
  ++mBreakableCellClickCount;
  // The stage advances every third click. With two cracks, clicks 1 and 2 show the first, 3 to 5
  // the second, and click 6 removes the cell. With an empty list the first click removes it.
  const size_t shown = static_cast<size_t>(mBreakableCellClickCount / 3);
  if (shown >= BreakableCellSkratches.size()) {
    if (engine::Node* cell = BreakableCell.Get()) cell->SetActive(false);
    // The pieces may already be in place, in which case breaking the cell is the last step and no
    // drop would follow to trigger the check.
    CheckLevelFinished();
    return;
  }
  for (size_t i = 0; i < BreakableCellSkratches.size(); ++i)
    if (engine::Node* crack = BreakableCellSkratches[i].Get()) crack->SetActive(i == shown);
}

void GameLevelTetraminoPuzzle::CheckLevelFinished() {
  if (!LevelActive) return;  // before the first reset, or won already
  // A cell that is still active blocks the win whatever the pieces do; a level without a cell
  // skips this condition.
  if (const engine::Node* cell = BreakableCell.Get(); cell && cell->ActiveSelf()) return;
  for (const auto& ref : Pieces)
    if (const TetraminoPuzzleItem* piece = ref.Get(); piece && !piece->CheckCorrectPosition()) return;
  FinishLevel();
}
