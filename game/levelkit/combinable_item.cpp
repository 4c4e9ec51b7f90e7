/*
 * Turns the end of a drag into an attempt to join another item. OnStart makes OnEndDrag the
 * draggable's end listener; OnEndDrag moves the item under the parent item, measures, and either
 * keeps the move or takes it back. ResetLevel restores the first parent and the listener, so the
 * next drop is tested again.
 */
#include "game/levelkit/combinable_item.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(CombinableItem, GameLevelItem) {
  type.Field("ParentItem", &CombinableItem::ParentItem)
      .Field("CorrectPositionInsideParentItem", &CombinableItem::CorrectPositionInsideParentItem)
      .Field("Tolerance", &CombinableItem::Tolerance)
      .Method("OnEndDrag", &CombinableItem::OnEndDrag);
}

void CombinableItem::OnStart() {
  mRect = engine::RectOf(GetNode());
  mStartParent = GetNode().Parent();
  mDraggableItem = Get<DraggableItem>();
  TakeOverEndDrag();
}

void CombinableItem::TakeOverEndDrag() {
  DraggableItem* draggable = mDraggableItem.Get();
  if (!draggable) return;
  // Emptying both lists first also means that a second take-over, after a reset, does not add the
  // handler twice.
  draggable->EndDragCallback.calls.clear();
  draggable->EndDragCallback.listeners.Clear();
  draggable->EndDragCallback.listeners.Add(this, &CombinableItem::OnEndDrag);
}

void CombinableItem::OnEndDrag(DraggableItem* /*draggable*/) {
  CombinableItem* parentItem = ParentItem.Get();
  engine::UiRect* rect = mRect.Get();
  if (!parentItem || !engine::RectOf(parentItem->GetNode()) || !rect) return;
  engine::Node* previousParent = GetNode().Parent();
  // The move comes before the test because AnchoredPosition must be read in the parent item's
  // space, where the target is given.
  GetNode().SetParent(&parentItem->GetNode(), true);
  parentItem->GetNode().SetAsLastSibling();
  // With the default 100, a drop 60 right and 80 up of the target is exactly 100 away and still
  // combines.
  if (engine::Vec2::Distance(rect->AnchoredPosition(), CorrectPositionInsideParentItem) > Tolerance) {
    GetNode().SetParent(previousParent, true);
    return;
  }
  if (DraggableItem* draggable = mDraggableItem.Get()) {
    draggable->SetEnabled(false);
    draggable->EndDragCallback.calls.clear();
    draggable->EndDragCallback.listeners.Clear();
  }
  rect->SetAnchoredPosition(CorrectPositionInsideParentItem);
  mIsDone = true;
}

void CombinableItem::ResetLevel() {
  if (engine::Node* parent = mStartParent.Get()) GetNode().SetParent(parent, false);
  if (DraggableItem* draggable = mDraggableItem.Get()) {
    draggable->SetEnabled(true);
    TakeOverEndDrag();
  }
  mIsDone = false;
}
