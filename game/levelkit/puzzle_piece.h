#pragma once
// PuzzlePiece: a level item that counts as placed when dropped at its correct place.
//
// The piece is placed when CorrectRect contains its position or, without CorrectRect, when its
// anchored position lies within Tolerance of CorrectPosition. A placed piece snaps to its place
// (AdjustPositionOnCorrect) and stays there until the level resets it. A piece with Correct false
// is a decoy: its level wants it out of place. Templates bind the callbacks with "dynamic": true
// to receive the piece.
//
// Level controller: when the piece starts it takes the scene's first active level that judges
// its pieces as a whole (IPuzzlePiecesLevel), or none, replacing a LevelController set in the
// template. With a controller the piece refuses a drag while the level's input is closed, asks the
// level to check all pieces after a correct drop and can fail the level on a wrong one. Pieces in
// other levels have no controller: those levels react through the callbacks.
//
// Start: like DraggableItem, the piece moves to StartRect or StartPosition one frame after it
// starts and on every level reset.

#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"

// A level that judges its puzzle pieces as a whole. A piece placed correctly calls
// CheckAllPieces() on it in place of CheckLevelFinished().
class IPuzzlePiecesLevel {
 public:
  virtual ~IPuzzlePiecesLevel() = default;
  virtual void CheckAllPieces() = 0;
};

class PuzzlePiece : public GameLevelItem,
                    public engine::IBeginDragHandler,
                    public engine::IDragHandler,
                    public engine::IEndDragHandler {
 public:
  bool Interactable = true;
  bool CheckPosition = true;
  bool Correct = true;
  bool ChangeSiblingIndexOnDrag = true;
  bool ChangeSiblingIndexOnCorrect = true;
  bool ResetPositionOnIncorrect = false;
  bool FailLevelOnIncorrect = false;
  bool HideOnPlacedCorrectly = false;
  bool AdjustPositionOnCorrect = true;
  engine::Vec2 StartPosition;
  engine::Ref<engine::UiRect> StartRect;
  engine::Vec2 CorrectPosition;
  float Tolerance = 100;
  engine::Ref<engine::UiRect> CorrectRect;
  engine::Ref<GameLevel> LevelController;
  engine::BoundEvent<PuzzlePiece*> DragCallback;
  engine::BoundEvent<PuzzlePiece*> EndDragCallback;
  engine::BoundEvent<PuzzlePiece*> PlacedCorrectlyCallback;
  engine::BoundEvent<PuzzlePiece*> PlacedIncorrectlyCallback;
  engine::Ref<engine::Shadow> mShadow;

  // The last check found the piece in its place.
  bool Placed() const { return mPlaced; }

  // Back to the start place, not placed, Interactable as created, shadow hidden.
  void ResetLevel() override;
  void ResetPosition() { ResetLevel(); }
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  // With CheckPosition: Placed = whether the piece is at its place, and that value. Without it:
  // false, Placed unchanged.
  bool CheckCorrectPosition();
  // The piece's rectangle, looked up on first use (null on a plain transform).
  engine::UiRect* GetRect();

 protected:
  void OnCreate() override { mStartInteractableValue = Interactable; }
  void OnStart() override { StartRoutine(Start()); }
  // Takes the level controller, looks up the rectangle and the shadow, hides the shadow, waits
  // one frame, then ResetLevel().
  virtual engine::Routine Start();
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
