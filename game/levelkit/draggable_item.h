#pragma once
// DraggableItem: a level item the player drags with a finger.
//
// While dragged the item follows the pointer's movement from where the drag began, moves under
// DragContainer (when set, keeping its world position; otherwise it becomes the last child of
// its parent, drawn on top) and shows its shadow. At the end of the drag it can be pushed back
// inside the screen (KeepInScreenBounds) and returns under its parent. Templates bind the three
// callbacks with "dynamic": true to receive the item.
//
// Start: one frame after the item starts (and on every level reset) it moves to its start place:
// the world position of StartRect when set, else the anchored position StartPosition (default
// (0, 0), the centre of its parent). A template must therefore give the place it laid the item
// out at, or the item jumps there one frame in.
//
// Interactable false ignores all pointer input. The item does not look at the level's input gate;
// levels gate in their own callbacks.

#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/levelkit/game_level_item.h"

class DraggableItem : public GameLevelItem,
                      public engine::IBeginDragHandler,
                      public engine::IDragHandler,
                      public engine::IEndDragHandler {
 public:
  engine::Vec2 StartPosition;
  engine::Ref<engine::UiRect> StartRect;
  engine::Ref<engine::UiRect> DragContainer;
  bool Interactable = true;
  bool KeepInScreenBounds = false;
  engine::BoundEvent<DraggableItem*> BeginDragCallback;
  engine::BoundEvent<DraggableItem*> DragCallback;
  engine::BoundEvent<DraggableItem*> EndDragCallback;
  // The shadow shown while dragged; the item's own Shadow when not set.
  engine::Ref<engine::Shadow> mShadow;

  // Back to the start place, shadow hidden.
  void ResetLevel() override;
  virtual void ResetPosition();
  void OnBeginDrag(engine::PointerData& data) override;
  void OnDrag(engine::PointerData& data) override;
  void OnEndDrag(engine::PointerData& data) override;
  // Back to the world position the current drag began at (for levels that reject a drop).
  void MoveToStartDragPosition();
  // The world position the current (or last) drag began at.
  engine::Vec3 StartDragPosition() const { return mStartDragPosition; }
  // The item's rectangle, looked up on first use (null on a plain transform).
  engine::UiRect* GetRect();

 protected:
  void OnStart() override { StartRoutine(Start()); }
  // Looks up the rectangle and the shadow, hides the shadow, waits one frame, then ResetLevel().
  virtual engine::Routine Start();
  // The end of a drag up to, but without, EndDragCallback: shadow off, kept inside the screen,
  // back under the parent it had before DragContainer.
  void FinishDrag();
  void ShowShadow(bool show);

  engine::Vec3 mStartDragPosition;
  engine::Vec2 mStartDragPointerPosition;
  engine::Ref<engine::Node> mStartDragParent;
  engine::Ref<engine::UiRect> mRect;

 private:
  void KeepInsideScreen();
};

// Moves an item to its start place: the world position of `startRect` when given, else the
// anchored position `startPosition` (items without a UI rectangle only take the first).
void MoveItemToStart(engine::Node& item, const engine::UiRect* startRect, engine::Vec2 startPosition);
