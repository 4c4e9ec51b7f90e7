#pragma once
// SlotableItem: a draggable item that snaps into slots.
//
// After each drop it looks for a slot that contains its position: the correct slots first, then
// the other slots, each only while no other slot item sits in it (unless CheckIfSlotIsNotEmpty is
// off). It takes the slot's anchored position; with SetSlotAsParent it also moves under the slot,
// keeping its world placement in a correct slot and its local placement in another one. Without a
// slot it goes back to its start (ResetPositionOnNoSlot). Then EndDragCallback runs, and the
// level controller's CheckLevelFinished().

#include <vector>

#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"

class SlotableItem : public DraggableItem {
 public:
  std::vector<engine::Ref<engine::UiRect>> CorrectSlots;
  std::vector<engine::Ref<engine::UiRect>> Slots;
  bool ResetPositionOnNoSlot = true;
  bool CheckIfSlotIsNotEmpty = true;
  bool SetSlotAsParent = false;
  engine::Ref<GameLevel> LevelController;

  // The slot the item sits in, or null.
  engine::UiRect* CurrentSlot() const { return mCurrentSlot.Get(); }
  bool PlacedCorrectly() const { return mPlacedCorrectly; }

  void ResetLevel() override;
  void ResetPosition() override;
  void OnEndDrag(engine::PointerData& data) override;
  // Finds the slot for the item's position; true when it is a correct one.
  bool CheckCorrectPosition();
  // Whether `slot` may take the item: always without CheckIfSlotIsNotEmpty, otherwise when none
  // of `items` sits in it.
  bool CheckSlotEmpty(const std::vector<SlotableItem*>& items, const engine::UiRect* slot) const;

 protected:
  void OnCreate() override;

  engine::Ref<engine::Transform> mTransform;
  engine::Ref<engine::Node> mStartParent;

 private:
  void BackUnderStartParent();

  engine::Ref<engine::UiRect> mCurrentSlot;
  bool mPlacedCorrectly = false;
};
