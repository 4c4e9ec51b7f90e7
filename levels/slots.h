#pragma once
// Drag-into-place levels built on the reusable level items (draggable, slot, puzzle and combine
// items). Each level's start runs the base start and then ResetLevel, which opens its input gate;
// the handlers below check LevelActive first unless a comment says otherwise.
//
// GameLevelCombineOctagon   a control (OnItemClick) asks whether every part is combined
// GameLevelItemsByGroups    items appear one at a time, in random order, and are sorted into
//                           groups of GroupCapacity; item i of Items is of kind i / GroupCapacity.
//                           Without start items a group may hold any one kind; with them, group k
//                           must hold exactly the items of kind k. Judged once all are placed.
// GameLevelItemsBySlots     every slot item in a correct slot wins
// GameLevelMakeCatBlack     the slot item dropped into a slot toggles that slot's pictures; the
//                           template's control decides the win (a reset does not toggle back)
// GameLevelProperItems      puzzle pieces go into one slot (view) after another; only the piece of
//                           the current slot is right, any other placed piece fails
// GameLevelSunflower        no cloud over the sun (touching counts as over) wins
// GameLevelWalletInWallet   equal coin counts in both wallets unlock the small wallet; dropped on
//                           the big one it wins; more than three coins without equal counts fails
#include <array>
#include <vector>

#include "engine/core/routine.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "game/levelkit/combinable_item.h"
#include "game/levelkit/draggable_item.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/puzzle_piece.h"
#include "game/levelkit/slotable_item.h"

class GameLevelCombineOctagon : public GameLevel {
 public:
  std::vector<engine::Ref<CombinableItem>> ChildItems;

  void CheckLevelFinished() override;
  void OnItemClick();

 protected:
  void OnStart() override;
};

class GameLevelItemsByGroups : public GameLevel {
 public:
  std::vector<engine::Ref<DraggableItem>> Items;  // in group order
  std::vector<engine::Ref<engine::UiRect>> GroupSlots;
  std::vector<engine::Ref<engine::UiRect>> GroupItemContainers;
  int GroupCapacity = 1;
  std::vector<engine::Ref<DraggableItem>> StartItems;  // entry k goes into group k at every reset

  bool mHasStartItems = false;
  engine::Ref<engine::Node> mItemsStartContainer;
  std::vector<std::vector<engine::Ref<DraggableItem>>> mGroupedItems;

  void ResetLevel() override;
  void CheckLevelFinished() override;

  void InitPieces();
  void AddItemToGroup(int group_index, DraggableItem* item);
  void ActivateNextItem();
  void OnItemEndDrag(DraggableItem* item);
  // The kind of an item: its index in Items / GroupCapacity (-1 when it is not listed).
  int GroupOf(const DraggableItem* item) const;

 protected:
  void OnStart() override;
};

class GameLevelItemsBySlots : public GameLevel {
 public:
  std::vector<engine::Ref<SlotableItem>> Items;

  void CheckLevelFinished() override;
  void InitPieces();

 protected:
  void OnStart() override;
};

class GameLevelMakeCatBlack : public GameLevel {
 public:
  engine::Ref<SlotableItem> Item;

  void ResetLevel() override;
  void CheckLevelFinished() override;
  void InitItem();

 protected:
  void OnStart() override;
};

class GameLevelProperItems : public GameLevel {
 public:
  static constexpr double CHANGE_OVER_SECONDS = 0.25;

  std::vector<engine::Ref<PuzzlePiece>> Items;  // one per slot, in slot order
  std::vector<engine::Ref<engine::View>> Slots;
  int mSlotIndex = 0;

  void ResetLevel() override;
  // A piece's placed-correctly callback. Not gated: a piece (which has no level controller here)
  // can be dropped during the change-over, and the drop is judged as any other.
  void OnItemPlaced(PuzzlePiece* item);
  engine::Routine ShowNextSlot();

 protected:
  void OnStart() override;
  void OnDestroy() override;
};

class GameLevelSunflower : public GameLevel {
 public:
  engine::Ref<engine::UiRect> Sun;
  std::vector<engine::Ref<DraggableItem>> Clouds;

  void CheckLevelFinished() override;
  void OnCloudEndDrag(DraggableItem* item);

 protected:
  void OnStart() override;
};

class GameLevelWalletInWallet : public GameLevel {
 public:
  engine::Ref<engine::UiRect> _boundaries;
  std::vector<engine::Ref<DraggableItem>> Coins;
  engine::Ref<DraggableItem> SmallWallet;
  engine::Ref<engine::Node> SmallWalletFront;
  engine::Ref<engine::UiRect> BigWalletRect;
  engine::Ref<engine::UiRect> SmallWalletRect;
  std::vector<engine::Ref<engine::Node>> SmallWalletSlots;  // coin pictures, one per coin
  std::vector<engine::Ref<engine::Node>> BigWalletSlots;

  int mSmallCoinsCount = 0;
  int mBigCoinsCount = 0;
  bool _isScreenCornersAssigned = false;
  std::array<engine::Vec3, 4> _screenCorners{};

  void ResetLevel() override;
  void OnCoinEndDrag(DraggableItem* coin);
  void OnSmallWalletEndDrag(DraggableItem* item);
  void OnObjectDrag(DraggableItem* obj);
  void AdjustObjectPosition(DraggableItem* obj);

 protected:
  void OnStart() override;
};
