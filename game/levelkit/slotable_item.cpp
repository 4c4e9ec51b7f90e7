/*
 * Drops a dragged item into a slot beneath it and records the result in mCurrentSlot and
 * mPlacedCorrectly. Slots do not know what they hold: whether one is taken is worked out by asking
 * the SlotableItems in the world for their current slot. An item that finds no slot can be sent
 * back to its first parent.
 */
#include "game/levelkit/slotable_item.h"

#include "engine/ui/canvas.h"

ENGINE_REGISTER_TYPE(SlotableItem, DraggableItem) {
  type.Field("CorrectSlots", &SlotableItem::CorrectSlots)
      .Field("Slots", &SlotableItem::Slots)
      .Field("ResetPositionOnNoSlot", &SlotableItem::ResetPositionOnNoSlot)
      .Field("CheckIfSlotIsNotEmpty", &SlotableItem::CheckIfSlotIsNotEmpty)
      .Field("SetSlotAsParent", &SlotableItem::SetSlotAsParent)
      .Field("LevelController", &SlotableItem::LevelController)
      .Method("CheckCorrectPosition", &SlotableItem::CheckCorrectPosition);
}

void SlotableItem::OnCreate() {
  mTransform = &GetTransform();
  // Taken at creation, before a slot can become the parent, so that resets can find the way back.
  mStartParent = GetNode().Parent();
}

void SlotableItem::BackUnderStartParent() {
  if (engine::Node* parent = mStartParent.Get()) GetNode().SetParent(parent, false);
}

void SlotableItem::ResetLevel() {
  mCurrentSlot.Reset();
  mPlacedCorrectly = false;
  BackUnderStartParent();
  DraggableItem::ResetLevel();
}

void SlotableItem::ResetPosition() {
  BackUnderStartParent();
  ResetLevel();
}

void SlotableItem::OnEndDrag(engine::PointerData& /*data*/) {
  if (!Interactable) return;
  FinishDrag();
  // Must come before the callback and the level's check, which then see the new slot and
  // placement.
  CheckCorrectPosition();
  EndDragCallback.Invoke(this);
  if (GameLevel* level = LevelController.Get()) level->CheckLevelFinished();
}

bool SlotableItem::CheckSlotEmpty(const std::vector<SlotableItem*>& items, const engine::UiRect* slot) const {
  // With the option off, several items may share one slot.
  if (!CheckIfSlotIsNotEmpty) return true;
  for (const SlotableItem* item : items)
    if (item->CurrentSlot() == slot) return false;
  return true;
}

bool SlotableItem::CheckCorrectPosition() {
  // The search below also finds this item, so its old slot is cleared first; otherwise dropping it
  // back there would find the slot taken by itself.
  mCurrentSlot.Reset();
  mPlacedCorrectly = false;
  if (engine::UiRect* rect = GetRect()) {
    const std::vector<SlotableItem*> items = GetWorld().FindAll<SlotableItem>();
    const engine::Vec2 at = GetTransform().Position().xy();
    auto takes = [&](const engine::UiRect& slot) {
      return engine::RectContainsScreenPoint(slot, at) && CheckSlotEmpty(items, &slot);
    };
    // Correct slots are tried first, so a slot that is in both lists counts as correct.
    for (const auto& entry : CorrectSlots) {
      engine::UiRect* slot = entry.Get();
      if (!slot || !takes(*slot)) continue;
      mPlacedCorrectly = true;
      rect->SetAnchoredPosition(slot->AnchoredPosition());
      mCurrentSlot = slot;
      if (SetSlotAsParent) GetNode().SetParent(&slot->GetNode(), true);
      break;
    }
    if (!mCurrentSlot) {
      for (const auto& entry : Slots) {
        engine::UiRect* slot = entry.Get();
        if (!slot || !takes(*slot)) continue;
        rect->SetAnchoredPosition(slot->AnchoredPosition());
        mCurrentSlot = slot;
        if (SetSlotAsParent) GetNode().SetParent(&slot->GetNode(), false);
        break;
      }
    }
  }
  // ResetPosition() leaves mPlacedCorrectly false, so the return value is the same with or without
  // the reset.
  if (!mCurrentSlot && ResetPositionOnNoSlot) ResetPosition();
  return mPlacedCorrectly;
}
