/*
 * Judges a set of drag-and-tap puzzle levels. A start joins the level to its items' drag or
 * placement callbacks, where it uses them, and ends in a reset that puts items, pictures and
 * counters back. After that the level moves only when a callback or control calls in: the handler
 * checks the drop, updates the level's own lists or counters, and calls FinishLevel or LevelFailed
 * once the outcome is settled. Two levels feed themselves further: the groups level deals out the
 * next hidden item after each placement, and the proper-items level runs a timed change-over
 * between slots.
 */
#include "levels/slots.h"

#include <algorithm>
#include <string>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/core/world.h"
#include "game/ui/rect_overlap_util.h"

// The registrations list references, settings and some of the methods by string name. State that a
// start or reset rebuilds, such as mGroupedItems, mSlotIndex or the coin counts, is left out of
// them.
ENGINE_REGISTER_TYPE(GameLevelCombineOctagon, GameLevel) {
  type.Field("ChildItems", &GameLevelCombineOctagon::ChildItems)
      .Method("OnItemClick", &GameLevelCombineOctagon::OnItemClick);
}

ENGINE_REGISTER_TYPE(GameLevelItemsByGroups, GameLevel) {
  type.Field("Items", &GameLevelItemsByGroups::Items)
      .Field("GroupSlots", &GameLevelItemsByGroups::GroupSlots)
      .Field("GroupItemContainers", &GameLevelItemsByGroups::GroupItemContainers)
      .Field("GroupCapacity", &GameLevelItemsByGroups::GroupCapacity)
      .Field("StartItems", &GameLevelItemsByGroups::StartItems)
      .Method("InitPieces", &GameLevelItemsByGroups::InitPieces)
      .Method("ActivateNextItem", &GameLevelItemsByGroups::ActivateNextItem)
      .Method("OnItemEndDrag", &GameLevelItemsByGroups::OnItemEndDrag);
}

ENGINE_REGISTER_TYPE(GameLevelItemsBySlots, GameLevel) {
  type.Field("Items", &GameLevelItemsBySlots::Items).Method("InitPieces", &GameLevelItemsBySlots::InitPieces);
}

ENGINE_REGISTER_TYPE(GameLevelMakeCatBlack, GameLevel) {
  type.Field("Item", &GameLevelMakeCatBlack::Item).Method("InitItem", &GameLevelMakeCatBlack::InitItem);
}

ENGINE_REGISTER_TYPE(GameLevelProperItems, GameLevel) {
  type.Field("Items", &GameLevelProperItems::Items)
      .Field("Slots", &GameLevelProperItems::Slots)
      .Method("OnItemPlaced", &GameLevelProperItems::OnItemPlaced);
}

ENGINE_REGISTER_TYPE(GameLevelSunflower, GameLevel) {
  type.Field("Sun", &GameLevelSunflower::Sun)
      .Field("Clouds", &GameLevelSunflower::Clouds)
      .Method("OnCloudEndDrag", &GameLevelSunflower::OnCloudEndDrag);
}

ENGINE_REGISTER_TYPE(GameLevelWalletInWallet, GameLevel) {
  type.Field("_boundaries", &GameLevelWalletInWallet::_boundaries)
      .Field("Coins", &GameLevelWalletInWallet::Coins)
      .Field("SmallWallet", &GameLevelWalletInWallet::SmallWallet)
      .Field("SmallWalletFront", &GameLevelWalletInWallet::SmallWalletFront)
      .Field("BigWalletRect", &GameLevelWalletInWallet::BigWalletRect)
      .Field("SmallWalletRect", &GameLevelWalletInWallet::SmallWalletRect)
      .Field("SmallWalletSlots", &GameLevelWalletInWallet::SmallWalletSlots)
      .Field("BigWalletSlots", &GameLevelWalletInWallet::BigWalletSlots)
      .Method("OnCoinEndDrag", &GameLevelWalletInWallet::OnCoinEndDrag)
      .Method("OnSmallWalletEndDrag", &GameLevelWalletInWallet::OnSmallWalletEndDrag)
      .Method("OnObjectDrag", &GameLevelWalletInWallet::OnObjectDrag)
      .Method("AdjustObjectPosition", &GameLevelWalletInWallet::AdjustObjectPosition);
}

namespace {

// Reads the node's own flag, not its parents': an item under a hidden container still counts as
// shown.
bool Shown(const engine::Component& c) { return c.GetNode().ActiveSelf(); }

}  // namespace

// ---- combine ---------------------------------------------------------------------------------

void GameLevelCombineOctagon::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelCombineOctagon::OnItemClick() {
  if (!LevelActive) return;
  CheckLevelFinished();
}

void GameLevelCombineOctagon::CheckLevelFinished() {
  // Empty entries are skipped, so they cannot block the win; a list with no usable entry wins on
  // the first click.
  for (const auto& item : ChildItems)
    if (item && !item->IsDone()) return;
  FinishLevel();
}

// ---- groups ----------------------------------------------------------------------------------

void GameLevelItemsByGroups::OnStart() {
  GameLevel::OnStart();
  InitPieces();
  // Corrected before the reset below, which may already place start items and judge them by this
  // value.
  if (GroupCapacity < 1) {
    engine::LogError("[GameLevelItemsByGroups] " + GetNode().Path() + ": GroupCapacity must be positive, 1 is used");
    GroupCapacity = 1;
  }
  mHasStartItems = std::any_of(StartItems.begin(), StartItems.end(), [](const auto& item) { return bool(item); });
  for (const auto& item : Items) {
    if (!item) continue;
    // The parent of the first usable item serves for all of them: a reset moves every item under
    // this one node, so the items need to share a parent when the level starts.
    if (!mItemsStartContainer) mItemsStartContainer = item->GetNode().Parent();
    item->EndDragCallback.listeners.AddUnique(this, &GameLevelItemsByGroups::OnItemEndDrag);
  }
  // One list per slot, sized before the first reset: AddItemToGroup rejects an index beyond this
  // size, so start items could not be placed without it.
  mGroupedItems.assign(GroupSlots.size(), {});
  ResetLevel();
}

void GameLevelItemsByGroups::InitPieces() {
  // A list filled by hand wins over the search. The order matters here because an item's index
  // decides its kind, and a searched list takes whatever order FindAll returns.
  if (!Items.empty()) return;
  for (DraggableItem* item : GetWorld().FindAll<DraggableItem>(true)) Items.emplace_back(item);
}

int GameLevelItemsByGroups::GroupOf(const DraggableItem* item) const {
  // With a capacity of 3, indexes 0 to 2 give kind 0 and index 5 gives 5 / 3 = 1. An item listed
  // twice gets the kind of its first entry. The max keeps the division valid should the capacity
  // be below 1.
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Get() == item) return static_cast<int>(i) / std::max(1, GroupCapacity);
  return -1;
}

// Order matters: all items are hidden and the groups emptied first, then start items are shown and
// grouped, and only then is a random item dealt. ActivateNextItem takes a hidden item as one not
// yet dealt, so a start item still hidden at that point could be dealt a second time.
void GameLevelItemsByGroups::ResetLevel() {
  for (const auto& item : Items) {
    if (!item) continue;
    if (engine::Node* container = mItemsStartContainer.Get()) item->GetNode().SetParent(container, false);
    item->Interactable = false;
    item->GetNode().SetActive(false);
  }
  for (auto& group : mGroupedItems) group.clear();
  GameLevel::ResetLevel();
  if (mHasStartItems) {
    for (std::size_t k = 0; k < StartItems.size(); ++k) {
      DraggableItem* item = StartItems[k].Get();
      if (!item) continue;
      item->GetNode().SetActive(true);
      AddItemToGroup(static_cast<int>(k), item);
    }
  }
  // Comes last because it can end the level at once, when the start items already leave nothing
  // hidden.
  ActivateNextItem();
}

// Does not check capacity; OnItemEndDrag does that before calling. A bad index is logged and
// changes nothing. Without a container for the group the item keeps its parent and still counts as
// a member.
void GameLevelItemsByGroups::AddItemToGroup(int group_index, DraggableItem* item) {
  if (!item || group_index < 0 || static_cast<std::size_t>(group_index) >= mGroupedItems.size()) {
    engine::LogError("[GameLevelItemsByGroups] no group " + std::to_string(group_index));
    return;
  }
  mGroupedItems[static_cast<std::size_t>(group_index)].emplace_back(item);
  // A placed item can no longer be dragged, so a placement stands until the next reset.
  item->Interactable = false;
  if (static_cast<std::size_t>(group_index) < GroupItemContainers.size())
    if (engine::UiRect* container = GroupItemContainers[static_cast<std::size_t>(group_index)].Get())
      item->GetNode().SetParent(&container->GetNode(), false);
}

// Starts at a random index and walks once round the list to the first hidden item. With 4 items, a
// start at 2 and items 2 and 3 already shown, the walk goes 2, 3, 0 and deals item 0. A full round
// without a hidden item means everything has been dealt, and the level is judged.
void GameLevelItemsByGroups::ActivateNextItem() {
  const int count = static_cast<int>(Items.size());
  if (count == 0) {
    CheckLevelFinished();
    return;
  }
  int index = GetEngine().GetRandom().Range(0, count);
  for (int step = 0; step < count; ++step, index = (index + 1) % count) {
    DraggableItem* item = Items[static_cast<std::size_t>(index)].Get();
    if (!item || Shown(*item)) continue;
    item->GetNode().SetActive(true);
    item->Interactable = true;
    item->ResetLevel();
    return;
  }
  CheckLevelFinished();
}

void GameLevelItemsByGroups::OnItemEndDrag(DraggableItem* item) {
  if (!item || !LevelActive) return;
  // The item's position alone must lie in the slot; an item that merely overlaps the edge does not
  // count.
  const engine::Vec2 at = item->GetTransform().Position().xy();
  for (std::size_t k = 0; k < GroupSlots.size() && k < mGroupedItems.size(); ++k) {
    const engine::UiRect* slot = GroupSlots[k].Get();
    if (!slot || !slot->ContainsWorldPoint(at)) continue;
    // A full group is passed over rather than ending the search, so an overlapping later slot can
    // still take the item. If none does, the item goes back and stays the current one, as nothing
    // new is dealt.
    if (mGroupedItems[k].size() >= static_cast<std::size_t>(GroupCapacity)) continue;
    AddItemToGroup(static_cast<int>(k), item);
    ActivateNextItem();
    return;
  }
  item->ResetPosition();
}

// Relies on being called once nothing is left to deal; it does not look for unplaced items itself.
void GameLevelItemsByGroups::CheckLevelFinished() {
  if (!mHasStartItems) {
    for (const auto& group : mGroupedItems) {
      // A group of one or none cannot mix kinds. For larger ones the first member sets the kind:
      // with a capacity of 3, items 3, 4 and 5 pass in whichever slot they share, while items 2
      // and 3 together fail as kinds 0 and 1.
      if (group.size() < 2) continue;
      const int kind = GroupOf(group.front().Get());
      for (const auto& item : group) {
        if (GroupOf(item.Get()) != kind) {
          LevelFailed();
          return;
        }
      }
    }
    FinishLevel();
    return;
  }
  // With start items the slot itself matters: each item is looked up in the group numbered like
  // its kind. With a capacity of 3, item 4 is of kind 1 and must be in group 1. Items whose kind
  // has no slot are not judged.
  for (const auto& item : Items) {
    const int kind = GroupOf(item.Get());
    if (!item || kind < 0 || static_cast<std::size_t>(kind) >= GroupSlots.size()) continue;
    const auto& group = mGroupedItems[static_cast<std::size_t>(kind)];
    if (std::none_of(group.begin(), group.end(), [&](const auto& g) { return g.Get() == item.Get(); })) {
      LevelFailed();
      return;
    }
  }
  FinishLevel();
}

// ---- slots -----------------------------------------------------------------------------------

void GameLevelItemsBySlots::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

void GameLevelItemsBySlots::InitPieces() {
  if (!Items.empty()) return;
  for (SlotableItem* item : GetWorld().FindAll<SlotableItem>(true)) Items.emplace_back(item);
}

// The list is filled here on first use, since the start does not call InitPieces. Should the
// search find nothing either, no item can object and the level wins.
void GameLevelItemsBySlots::CheckLevelFinished() {
  if (!LevelActive) return;
  InitPieces();
  for (const auto& item : Items)
    if (item && !item->PlacedCorrectly()) return;
  FinishLevel();
}

// ---- make the cat black ----------------------------------------------------------------------

void GameLevelMakeCatBlack::OnStart() {
  GameLevel::OnStart();
  ResetLevel();
}

// Keeps an assigned item; otherwise the first one found is used, so with several in the world the
// template should name it.
void GameLevelMakeCatBlack::InitItem() {
  if (Item) return;
  const std::vector<SlotableItem*> items = GetWorld().FindAll<SlotableItem>(true);
  if (!items.empty()) Item = items.front();
}

void GameLevelMakeCatBlack::ResetLevel() {
  // A successful drop hides the item, so the reset has to show it again.
  if (Item) Item->GetNode().SetActive(true);
  GameLevel::ResetLevel();
}

// Despite its name this declares no win. It hides the dropped item and flips each direct child of
// the slot: of two pictures, one shown and one hidden, the two swap. Until the item sits in a slot
// nothing changes.
void GameLevelMakeCatBlack::CheckLevelFinished() {
  if (!LevelActive) return;
  InitItem();
  if (!Item) return;
  engine::UiRect* slot = Item->CurrentSlot();
  if (!slot) return;
  Item->GetNode().SetActive(false);
  for (engine::Node* child : slot->GetNode().Children()) child->SetActive(!child->ActiveSelf());
}

// ---- proper items ----------------------------------------------------------------------------

void GameLevelProperItems::OnStart() {
  GameLevel::OnStart();
  for (const auto& piece : Items)
    if (piece) piece->PlacedCorrectlyCallback.listeners.AddUnique(this, &GameLevelProperItems::OnItemPlaced);
  ResetLevel();
}

// Leaves the pieces' callbacks before the base teardown, so a piece that outlives the level does
// not call into it.
void GameLevelProperItems::OnDestroy() {
  for (const auto& piece : Items)
    if (piece) piece->PlacedCorrectlyCallback.listeners.Remove(this, &GameLevelProperItems::OnItemPlaced);
  GameLevel::OnDestroy();
}

void GameLevelProperItems::ResetLevel() {
  // A change-over still waiting would otherwise wake after the reset, show its later slot and mark
  // that slot's piece correct.
  StopAllRoutines();
  mSlotIndex = 0;
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    if (engine::View* slot = Slots[i].Get()) {
      if (i == 0) slot->Show(true);
      else slot->Hide(true);
    }
  }
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (PuzzlePiece* piece = Items[i].Get()) {
      piece->GetNode().SetActive(true);
      // Only the first piece starts out correct; ShowNextSlot marks each later one when its slot
      // comes up.
      piece->Correct = i == 0;
    }
  }
  GameLevel::ResetLevel();
  // A change-over stopped above may have left the gate closed.
  LevelActive = true;
}

// A drop of the current piece that did not end up placed is ignored. With three pieces, placing
// piece 0 raises the index to 1 and starts the change-over; placing piece 2 raises it to 3, past
// the end, and wins. An empty entry in either list also ends the sequence with a win. Everything
// else falls through to the failure, including the next piece when it is dropped before
// ShowNextSlot has marked it correct.
void GameLevelProperItems::OnItemPlaced(PuzzlePiece* item) {
  const auto index = static_cast<std::size_t>(mSlotIndex);
  if (item && index < Items.size() && Items[index].Get() == item) {
    if (!item->Placed()) return;
    if (item->Correct) {
      const auto next = static_cast<std::size_t>(++mSlotIndex);
      if (next < Items.size() && next < Slots.size() && Items[next] && Slots[next]) StartRoutine(ShowNextSlot());
      else FinishLevel();
      return;
    }
  }
  LevelFailed();
}

// Expects mSlotIndex to be raised already, so it is at least 1 and index - 1 is the slot just
// filled. The index is copied before the wait, so both halves work on the same pair of slots.
engine::Routine GameLevelProperItems::ShowNextSlot() {
  LevelActive = false;
  const auto index = static_cast<std::size_t>(mSlotIndex);
  if (engine::View* previous = Slots[index - 1].Get()) previous->Hide();
  co_await engine::WaitSeconds{CHANGE_OVER_SECONDS};
  if (engine::View* current = Slots[index].Get()) current->Show();
  // The old piece goes only after the wait, and the new one becomes correct only once its slot is
  // being shown.
  if (PuzzlePiece* previous = Items[index - 1].Get()) previous->GetNode().SetActive(false);
  if (PuzzlePiece* current = Items[index].Get()) current->Correct = true;
  LevelActive = true;
}

// ---- sunflower -------------------------------------------------------------------------------

void GameLevelSunflower::OnStart() {
  GameLevel::OnStart();
  for (const auto& cloud : Clouds)
    if (cloud) cloud->EndDragCallback.listeners.AddUnique(this, &GameLevelSunflower::OnCloudEndDrag);
  ResetLevel();
}

void GameLevelSunflower::OnCloudEndDrag(DraggableItem* /*item*/) {
  if (!LevelActive) return;
  CheckLevelFinished();
}

// Tests every cloud after each drop, not just the one moved. A missing cloud, or one without a
// rect, does not block the win; without a sun the level cannot be won.
void GameLevelSunflower::CheckLevelFinished() {
  if (!Sun) return;
  for (const auto& cloud : Clouds) {
    const engine::UiRect* rect = cloud ? engine::RectOf(cloud->GetNode()) : nullptr;
    if (rect && RectOverlapUtil::RectOverlaps(*rect, *Sun)) return;
  }
  FinishLevel();
}

// ---- wallets ---------------------------------------------------------------------------------

void GameLevelWalletInWallet::OnStart() {
  GameLevel::OnStart();
  if (_boundaries) {
    // Taken once at the start; later changes to the boundary rect are not followed.
    _screenCorners = _boundaries->WorldCorners();
    _isScreenCornersAssigned = true;
  }
  for (const auto& coin : Coins) {
    if (!coin) continue;
    coin->DragCallback.listeners.AddUnique(this, &GameLevelWalletInWallet::OnObjectDrag);
    coin->EndDragCallback.listeners.AddUnique(this, &GameLevelWalletInWallet::OnCoinEndDrag);
  }
  if (SmallWallet) {
    SmallWallet->DragCallback.listeners.AddUnique(this, &GameLevelWalletInWallet::OnObjectDrag);
    SmallWallet->EndDragCallback.listeners.AddUnique(this, &GameLevelWalletInWallet::OnSmallWalletEndDrag);
  }
  ResetLevel();
}

void GameLevelWalletInWallet::ResetLevel() {
  GameLevel::ResetLevel();
  // Counts, coins and pictures go back together: a dropped coin is hidden and replaced by a
  // picture chosen by the count, so resetting one without the others would show the wrong number.
  mSmallCoinsCount = 0;
  mBigCoinsCount = 0;
  for (const auto& coin : Coins) {
    if (!coin) continue;
    coin->GetNode().SetActive(true);
    coin->ResetLevel();
  }
  for (const auto* pictures : {&SmallWalletSlots, &BigWalletSlots})
    for (const auto& picture : *pictures)
      if (picture) picture->SetActive(false);
  if (SmallWallet) {
    engine::Node* parent = SmallWallet->GetNode().Parent();
    // Takes the front out of the small wallet, to the level of the wallet's own parent.
    // OnCoinEndDrag puts it under the wallet when that unlocks, so that it moves along with the
    // drag.
    if (SmallWalletFront && parent) SmallWalletFront->SetParent(parent->Parent(), true);
    SmallWallet->SetEnabled(false);
  }
}

void GameLevelWalletInWallet::OnObjectDrag(DraggableItem* obj) { AdjustObjectPosition(obj); }

// Corner 0 supplies the lower limits and corner 2 the upper ones. The object's position is
// clamped, not its edges, so part of its picture can still stick out past the boundary. Without a
// boundary rect the drag is not limited.
void GameLevelWalletInWallet::AdjustObjectPosition(DraggableItem* obj) {
  if (!obj || !_isScreenCornersAssigned) return;
  engine::Vec3 p = obj->GetTransform().Position();
  p.x = std::clamp(p.x, _screenCorners[0].x, _screenCorners[2].x);
  p.y = std::clamp(p.y, _screenCorners[0].y, _screenCorners[2].y);
  obj->GetTransform().SetPosition(p);
}

void GameLevelWalletInWallet::OnCoinEndDrag(DraggableItem* coin) {
  if (!coin || !LevelActive) return;
  const engine::UiRect* rect = engine::RectOf(coin->GetNode());
  // Returns whether the wallet took the coin. The count is raised first, so the picture index is
  // count - 1: the first coin shows picture 0. Coins beyond the picture list still count, just
  // without a picture.
  auto into = [&](const engine::UiRect* wallet, int& count, const std::vector<engine::Ref<engine::Node>>& pictures) {
    if (!rect || !wallet || !RectOverlapUtil::RectOverlaps(*rect, *wallet)) return false;
    ++count;
    if (static_cast<std::size_t>(count - 1) < pictures.size())
      if (engine::Node* picture = pictures[static_cast<std::size_t>(count - 1)].Get()) picture->SetActive(true);
    coin->GetNode().SetActive(false);
    return true;
  };
  // The big wallet is asked first and the small one only if it refuses, so a coin overlapping both
  // is counted once, in the big one.
  if (!into(BigWalletRect.Get(), mBigCoinsCount, BigWalletSlots))
    into(SmallWalletRect.Get(), mSmallCoinsCount, SmallWalletSlots);
  // Equality is tested before the limit: 2 and 2 make four coins but unlock the small wallet,
  // while 3 and 1 fail. 2 and 1 do neither, and the test for more than 0 keeps two empty wallets
  // from counting as equal.
  if (mSmallCoinsCount == mBigCoinsCount && mSmallCoinsCount > 0) {
    if (SmallWallet) {
      if (SmallWalletFront) SmallWalletFront->SetParent(&SmallWallet->GetNode(), true);
      SmallWallet->SetEnabled(true);
    }
  } else if (mSmallCoinsCount + mBigCoinsCount > 3) {
    LevelFailed();
  }
}

void GameLevelWalletInWallet::OnSmallWalletEndDrag(DraggableItem* item) {
  if (!item || !LevelActive || !BigWalletRect) return;
  const engine::UiRect* rect = engine::RectOf(item->GetNode());
  // Touching the big wallet's rect is enough; the small one need not lie fully inside it. A drop
  // elsewhere leaves the level as it is.
  if (rect && RectOverlapUtil::RectOverlaps(*rect, *BigWalletRect)) FinishLevel();
}
