#pragma once
// CombinableItem: an item that is dropped into a parent item and combines with it.
//
// It sits on an object that also carries a DraggableItem and takes over that draggable's end
// callback (replacing whatever was bound to it). When a drop leaves the item's anchored position,
// taken inside ParentItem, within Tolerance of CorrectPositionInsideParentItem, the item stays
// in the parent item at that position, its draggable is disabled and IsDone() turns true. Any
// other drop leaves it where it was dropped, under its own parent. A level reset undoes the
// combination; the draggable's own reset brings the item back to its start place.

#include "engine/ui/rect.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level_item.h"

class CombinableItem : public GameLevelItem {
 public:
  engine::Ref<CombinableItem> ParentItem;
  engine::Vec2 CorrectPositionInsideParentItem;
  float Tolerance = 100;

  bool IsDone() const { return mIsDone; }

  void ResetLevel() override;
  // The draggable's end callback: combines with ParentItem when close enough.
  void OnEndDrag(DraggableItem* draggable);

 protected:
  void OnStart() override;

  engine::Ref<DraggableItem> mDraggableItem;
  engine::Ref<engine::UiRect> mRect;
  engine::Ref<engine::Node> mStartParent;

 private:
  void TakeOverEndDrag();

  bool mIsDone = false;
};
