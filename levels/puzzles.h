#pragma once
// Jigsaw-like levels: pieces dragged to their places.
//
//   GameLevelPuzzle           puzzle pieces (and square pieces) go to their places inside a frame
//                             laid over a silhouette; right pieces must be placed and decoys
//                             (Correct false) must not be. It is the pieces' level controller
//                             (IPuzzlePiecesLevel): pieces refuse a drag while its input is
//                             closed and ask it to check all pieces after a correct drop. The
//                             pieces listed in Pieces are kept inside _boundaries while dragged.
//                             No failure of its own (a piece may fail it, FailLevelOnIncorrect).
//   MakeSquareItem            a piece that is right in any of several rectangles (a square made
//                             by moving one stick to one of several gaps); a correct drop asks
//                             its LevelController to check all pieces. With square pieces only
//                             (no PuzzlePiece in the scene) the first correct drop wins.
//   GameLevelTetraminoPuzzle  tetramino pieces snap to the lines of a grid; a breakable cell
//                             over the grid must be tapped until it breaks; then every piece
//                             within Tolerance of its place wins. Input opens five frames after
//                             the start, with the first reset. No failure.
//   TetraminoPuzzleItem       a tetramino piece: tinted with PressedColor while pressed.
//
// Tetramino layout: the snap writes the piece's local position and the check reads its anchored
// position, so make the pieces children of Grid, anchored at (0.5, 0.5), with the grid's pivot at
// (0.5, 0.5): then both agree. A piece's pivot at its top-left corner makes a snapped piece sit on
// the grid's lines. The last column line is never snapped to, so pieces are at least two cells
// wide.
#include <array>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/levelkit/puzzle_piece.h"

class GameLevelPuzzle : public GameLevel, public IPuzzlePiecesLevel {
 public:
  engine::Ref<engine::UiRect> _silhouette;
  engine::Ref<engine::UiRect> _boundaries;  // where dragged pieces must stay
  std::vector<engine::Ref<PuzzlePiece>> Pieces;  // every puzzle piece of the scene when empty

  bool _isScreenCornersAssigned = false;
  std::array<engine::Vec3, 4> _screenCorners{};  // _boundaries' world corners, taken at start

  // An empty Pieces takes every active puzzle piece of the scene.
  void InitPieces();
  // Wins when every piece that checks its position is placed exactly when it is Correct (so with
  // no piece at all). Nothing once the level's input is closed.
  void CheckAllPieces() override;
  void CheckLevelFinished() override { CheckAllPieces(); }
  // Added at start to the drag callback of every piece listed in Pieces.
  void OnPuzzlePieceDrag(PuzzlePiece* piece);
  // Clamps the piece's world position into the boundaries' corners.
  void AdjustItemPosition(PuzzlePiece* piece);

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class MakeSquareItem : public GameLevelItem,
                       public engine::IBeginDragHandler,
                       public engine::IDragHandler,
                       public engine::IEndDragHandler {
 public:
  bool Interactable = true;
  bool CheckPosition = true;
  bool ChangeSiblingIndexOnDrag = true;
  engine::Vec2 StartPosition;  // anchored
  std::vector<engine::Ref<engine::UiRect>> CorrectRects;  // any of them is right
  engine::Ref<GameLevelPuzzle> LevelController;
  engine::BoundEvent<MakeSquareItem*> EndDragCallback;
  engine::BoundEvent<MakeSquareItem*> PlacedCorrectlyCallback;
  engine::BoundEvent<MakeSquareItem*> PlacedIncorrectlyCallback;
  // Shown while dragged; the item's own Shadow when not set.
  engine::Ref<engine::Shadow> mShadow;

  bool Placed() const { return mPlaced; }

  // Back to StartPosition, not placed, Interactable as created, shadow off.
  void ResetLevel() override;
  // Drags are ignored while not Interactable or once placed. A correct drop calls
  // PlacedCorrectlyCallback, puts the item below its siblings and asks the level controller to
  // check all pieces; a wrong one calls PlacedIncorrectlyCallback and leaves the item where it
  // was dropped.
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  // False when CheckPosition is off (Placed unchanged). Otherwise the first correct rectangle that
  // contains the item's world position takes it: Placed, and the item's world x moves to the
  // rectangle's (y kept).
  bool CheckCorrectPosition();

 protected:
  void OnCreate() override { mStartInteractableValue = Interactable; }
  void OnStart() override { StartRoutine(Start()); }
  // Caches the rectangle, takes and hides the shadow, waits one frame, then ResetLevel().
  engine::Routine Start();
  void ShowShadow(bool show);

  bool mPlaced = false;
  bool mStartInteractableValue = true;
  engine::Vec3 mStartDragPosition;
  engine::Vec2 mStartDragPointerPosition;
  engine::Ref<engine::UiRect> mRect;

 private:
  // Whether the current drag began (a refused begin makes the drag's moves and end no-ops).
  bool mDragging = false;
};

class TetraminoPuzzleItem : public DraggableItem, public engine::IPointerDownHandler, public engine::IPointerUpHandler {
 public:
  TetraminoPuzzleItem() { Interactable = true; }

  engine::Vec2 CorrectPosition;  // anchored
  float Tolerance = 100;
  std::vector<engine::Ref<engine::Image>> Subitems;  // the piece's squares
  engine::Color PressedColor;

  // Anchored position = StartPosition once the rectangle is known; nothing else.
  void ResetLevel() override;
  // Pressed: the piece and its squares take PressedColor; released: their own colours again.
  void OnPointerDown(engine::PointerData& data) override;
  void OnPointerUp(engine::PointerData& data) override;
  // The anchored position lies within Tolerance of CorrectPosition.
  bool CheckCorrectPosition() const;

 protected:
  // Remembers the colours, then the draggable's start.
  engine::Routine Start() override;

  engine::Ref<engine::Image> mImage;
  engine::Color mDefaultColor;
  std::vector<engine::Color> mSubitemsDefaultColor;
};

class GameLevelTetraminoPuzzle : public GameLevel {
 public:
  std::vector<engine::Ref<TetraminoPuzzleItem>> Pieces;
  engine::Ref<engine::UiRect> Grid;
  engine::Vec2 GridSize{7, 5};  // columns, rows
  engine::Ref<engine::Node> BreakableCell;
  std::vector<engine::Ref<engine::Node>> BreakableCellSkratches;  // the crack pictures, in order

  // Base reset, no taps, the cell whole and every crack hidden.
  void ResetLevel() override;
  // Nothing while the cell stands; otherwise every piece in its place wins.
  void CheckLevelFinished() override;
  // Every piece's end-drag callback (pieces snap at any time): a piece over the grid snaps to
  // the nearest column line (the last one excepted) and row line, then the level checks.
  // Nothing on a grid of fewer than three columns or rows.
  void OnItemEndDrag(DraggableItem* item);
  // Bound to the cell's button (gated). Tap n shows only crack n / 3; once n / 3 reaches the
  // number of cracks the cell breaks and the level checks. With two cracks: taps 1-2 show the
  // first, taps 3-5 the second, the sixth breaks the cell.
  void OnBreakableCellClick();
  // Waits that many frames, then ResetLevel().
  engine::Routine RestartLevelAfterFrames(int frames);

  int BreakableCellClickCount() const { return mBreakableCellClickCount; }

 protected:
  void OnStart() override;

 private:
  int mBreakableCellClickCount = 0;
};
