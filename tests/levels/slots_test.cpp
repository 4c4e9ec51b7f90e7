/*
 * Plays levels in which things are dragged into groups, wallets, slots or a parent shape, and
 * checks their wins, fails and resets. The base fixture builds each level in code: first the level
 * and its board, then its items and slots, and the start once the lists are filled. A test then
 * moves an item by hand and passes the drop to the level's callback or to the item itself, while
 * the recording level counts the outcomes. The board pointer is shared and follows the newest
 * level, so a level's nodes must be built before the next one is made.
 */
#include "levels/slots.h"

#include <string>

#include "tests/levels/canvas_levels_fixture.h"

namespace {

// Levels built on a board at the screen's lower-left (its local space is the screen); items are
// moved by hand and their drops handed to the level's callbacks, as the items' own drags do.
class SlotLevelsTest : public canvastest::CanvasLevelTest {
 protected:
  // Gives the level a fresh full-screen board and points board_ at it; boxes added without a
  // parent afterwards land on the new level.
  template <class L>
  canvastest::Recording<L>& Make() {
    auto& level = MakeLevel<L>();
    board_ = &Box(level.GetNode(), "Board", 0, 0, 1080, 1920);
    return level;
  }
  // x and y count from the parent's lower-left corner, and the parent is the board unless another
  // one is given.
  template <class T>
  T& Item(const std::string& name, float x, float y, float w = 100, float h = 100, engine::Node* parent = nullptr) {
    engine::Node& n = Box(parent ? *parent : *board_, name, x, y, w, h);
    n.Add<engine::Image>();
    auto& item = n.Add<T>();
    // The item moves to its StartPosition after the start, so this has to match the place it was
    // built at or the item would jump away.
    item.StartPosition = {x, y};
    return item;
  }
  void StartLevel(engine::Component& level) {
    Start(level);
    Engine().StepFrames(2);  // the items' one-frame-late move to their start
  }
  // Sets the world position, which equals board coordinates because the board's corner lies at the
  // screen's origin.
  static void MoveTo(engine::Component& c, engine::Vec2 lowerLeft) {
    engine::RectOf(c.GetNode())->SetPosition(engine::Vec3(lowerLeft, 0));
  }
  // Reads the same point that MoveTo sets, so the two can be compared exactly.
  static engine::Vec2 At(const engine::Component& c) { return c.GetTransform().Position().xy(); }

  // Not owned; each Make replaces it.
  engine::Node* board_ = nullptr;
};

// ---- groups ----------------------------------------------------------------------------------

class GroupsTest : public SlotLevelsTest {
 protected:
  using Level = canvastest::Recording<GameLevelItemsByGroups>;

  // `count` items of `capacity` per kind under a start container, one slot (and a full-size
  // container) per group at x 100, 400, 700; start items by index.
  Level& Place(int count, int capacity, int slots, std::vector<int> startItems = {}) {
    // Items wait stacked at one point, 500, 100, outside the slots, and the level shows them one
    // at a time.
    Level& level = Make<GameLevelItemsByGroups>();
    engine::Node& start = Box(*board_, "Start", 0, 0, 1080, 1920);
    for (int i = 0; i < count; ++i)
      level.Items.emplace_back(&Item<DraggableItem>("Item" + std::to_string(i), 500, 100, 50, 50, &start));
    for (int k = 0; k < slots; ++k) {
      level.GroupSlots.emplace_back(engine::RectOf(Box(*board_, "Slot" + std::to_string(k), 100.f + 300.f * static_cast<float>(k), 1000, 200, 200)));
      level.GroupItemContainers.emplace_back(engine::RectOf(Box(*board_, "Group" + std::to_string(k), 0, 0, 1080, 1920)));
    }
    level.GroupCapacity = capacity;
    // Start items are taken from the same list, by index, before the level starts and sorts them
    // into their groups.
    for (int i : startItems) level.StartItems.emplace_back(level.Items[static_cast<std::size_t>(i)]);
    StartLevel(level);
    return level;
  }
  // Finds the one item waiting to be dragged, or null when none is left. Placed items may stay
  // visible but are no longer interactable, so both flags are needed to tell them apart.
  static DraggableItem* ShownItem(Level& level) {
    DraggableItem* shown = nullptr;
    for (const auto& item : level.Items)
      if (item->GetNode().ActiveSelf() && item->Interactable) {
        EXPECT_EQ(shown, nullptr) << "two items to drag";
        shown = item.Get();
      }
    return shown;
  }
  static void DropInto(Level& level, DraggableItem& item, int slot) {
    // Puts the 50 x 50 item well inside the slot: slot 1 spans x 400 to 600 and the item then
    // spans 450 to 500.
    MoveTo(item, engine::Vec2{150.f + 300.f * static_cast<float>(slot), 1050});
    level.OnItemEndDrag(&item);
  }
  // Drops every item as it shows into the slot that `slotFor` gives its kind, up to an outcome.
  template <class F>
  static void PlaceAll(Level& level, F slotFor) {
    // Stops at the first outcome, because a failed level resets and shows an item again. The limit
    // of ten keeps a drop that is refused over and over from looping forever.
    for (int i = 0; i < 10 && level.wins + level.fails == 0; ++i) {
      DraggableItem* item = ShownItem(level);
      if (!item) return;
      // The slot is chosen by the kind of the item shown, so the order in which the items appear
      // does not matter.
      DropInto(level, *item, slotFor(level.GroupOf(item)));
    }
  }
};

TEST_F(GroupsTest, WithoutStartItemsEachGroupMayHoldEitherKindButNotBoth) {
  struct Case {
    const char* name;
    int (*slotFor)(int kind);
    int wins, fails;
  };
  // Both ways of sorting the two kinds must win: kind 0 into slot 0, or mirrored through 1 - kind
  // into slot 1.
  const Case cases[] = {
      {"kind 0 left", [](int kind) { return kind; }, 1, 0},
      {"kind 0 right", [](int kind) { return 1 - kind; }, 1, 0},
  };
  for (const Case& c : cases) {
    Level& level = Place(6, 3, 2);
    PlaceAll(level, c.slotFor);
    EXPECT_EQ(level.wins, c.wins) << c.name;
    EXPECT_EQ(level.fails, c.fails) << c.name;
    // Switched off before the next pass builds its own level.
    level.GetNode().SetActive(false);
  }

  // Mixed: the first three shown go left, whatever their kinds; judged once, after the sixth.
  Level& level = Place(6, 3, 2);
  int placed = 0;
  std::vector<int> kinds;
  // Ends by the break after the sixth drop. That drop fails the level, the reset shows an item
  // again, and waiting for null would never end.
  while (DraggableItem* item = ShownItem(level)) {
    kinds.push_back(level.GroupOf(item));
    DropInto(level, *item, placed++ < 3 ? 0 : 1);
    if (placed == 6) break;
    // Group 0 may already be mixed by now, but the level must not judge before all six items are
    // placed.
    EXPECT_EQ(level.fails, 0);
  }
  // The test relies on a mixed first group. Three equal kinds there would leave both groups pure
  // and win instead.
  ASSERT_FALSE(kinds[0] == kinds[1] && kinds[1] == kinds[2]) << "the seed shows one kind three times in a row";
  EXPECT_EQ(level.fails, 1);
  EXPECT_EQ(level.wins, 0);
  // The failure resets in place: one item shows again, the groups are empty.
  EXPECT_NE(ShownItem(level), nullptr);
  EXPECT_TRUE(level.mGroupedItems[0].empty());
}

TEST_F(GroupsTest, AFullSlotPassesTheDropOnAndADropOutsideGoesBack) {
  Level& level = Place(6, 3, 2);
  // The second slot covers the first one: a drop there goes to group 0 until it is full.
  engine::RectOf(level.GroupSlots[1]->GetNode())->SetPosition({50, 950, 0});
  // Slot 1 now spans x 50 to 650 and y 950 to 1250, all of slot 0 included, so a drop on slot 0
  // lies in both.
  engine::RectOf(level.GroupSlots[1]->GetNode())->SetSizeDelta({600, 300});

  DraggableItem* item = ShownItem(level);
  // Above both slots: no group takes the item, it stays the one to drag, and it returns to its
  // start at once.
  MoveTo(*item, {900, 1700});
  level.OnItemEndDrag(item);
  EXPECT_EQ(ShownItem(level), item);
  EXPECT_EQ(At(*item), (engine::Vec2{500, 100}));
  EXPECT_EQ(level.mGroupedItems[0].size() + level.mGroupedItems[1].size(), 0u);

  // Four drops at the same spot: the first three fill group 0 to its capacity of 3, and the fourth
  // falls through to group 1.
  for (int i = 0; i < 4; ++i) DropInto(level, *ShownItem(level), 0);
  EXPECT_EQ(level.mGroupedItems[0].size(), 3u);
  EXPECT_EQ(level.mGroupedItems[1].size(), 1u);
  // A placed item becomes a child of its group's container and can no longer be dragged.
  EXPECT_EQ(&level.mGroupedItems[1][0]->GetNode().Parent()->GetTransform(), level.GroupItemContainers[1].Get());
  EXPECT_FALSE(level.mGroupedItems[1][0]->Interactable);
}

TEST_F(GroupsTest, StartItemsFixEachGroupsKind) {
  // Three kinds of two, three slots; the first group holds item 0 from the start. Kinds 1 and 2
  // go into each other's groups: each group is pure, which is enough only without start items.
  for (const bool withStart : {false, true}) {
    Level& level = withStart ? Place(6, 2, 3, {0}) : Place(6, 2, 3);
    EXPECT_EQ(level.mHasStartItems, withStart);
    if (withStart) {
      // The start item is visible and already counted in group 0, so five items are left to place.
      EXPECT_TRUE(level.Items[0]->GetNode().ActiveSelf());
      EXPECT_EQ(level.mGroupedItems[0].size(), 1u);
    }
    // Kind 0 stays in slot 0, while 3 - kind sends kind 1 to slot 2 and kind 2 to slot 1.
    PlaceAll(level, [](int kind) { return kind == 0 ? 0 : 3 - kind; });
    // The same placement wins or fails depending on the start item alone: with one, pure groups no
    // longer suffice and each kind must be in the group of its own index.
    EXPECT_EQ(level.wins, withStart ? 0 : 1) << withStart;
    EXPECT_EQ(level.fails, withStart ? 1 : 0) << withStart;
    level.GetNode().SetActive(false);
  }
  // The counterpart with a start item and each kind in its own group, which wins.
  Level& level = Place(6, 2, 3, {0});
  PlaceAll(level, [](int kind) { return kind; });
  EXPECT_EQ(level.wins, 1);
}

// ---- wallets ---------------------------------------------------------------------------------

class WalletsTest : public SlotLevelsTest {
 protected:
  using Level = canvastest::Recording<GameLevelWalletInWallet>;

  // The big wallet spans x 600 to 1000 and y 1000 to 1300, the small one x 100 to 400 and y 1000
  // to 1200, so they start apart.
  Level& Place() {
    Level& level = Make<GameLevelWalletInWallet>();
    level.BigWalletRect = engine::RectOf(Box(*board_, "Big", 600, 1000, 400, 300));
    // This extra layer makes the board the small wallet's grandparent, where its front is expected
    // while the wallet is locked.
    engine::Node& holder = Box(*board_, "Holder", 0, 0, 1080, 1920);
    level.SmallWallet = &Item<DraggableItem>("Small", 100, 1000, 300, 200, &holder);
    level.SmallWalletRect = engine::RectOf(level.SmallWallet->GetNode());
    level.SmallWalletFront = &Box(level.SmallWallet->GetNode(), "Front", 0, 0, 300, 100);
    // Four coins and four places in each wallet, so every split of the coins has room.
    for (int i = 0; i < 4; ++i) {
      level.Coins.emplace_back(&Item<DraggableItem>("Coin" + std::to_string(i), 100.f + 200.f * static_cast<float>(i), 200, 80, 80));
      level.BigWalletSlots.emplace_back(&Box(level.BigWalletRect->GetNode(), "In" + std::to_string(i), 0, 0, 50, 50));
      level.SmallWalletSlots.emplace_back(&Box(level.SmallWallet->GetNode(), "In" + std::to_string(i), 0, 0, 50, 50));
    }
    StartLevel(level);
    return level;
  }
  // Drops the coins in turn: 'B' into the big wallet, 'S' into the small one, '-' beside both.
  static void Drop(Level& level, const std::string& where) {
    // Coins are used in list order, one per letter, so the string may hold at most four letters.
    std::size_t next = 0;
    for (char w : where) {
      DraggableItem& coin = *level.Coins[next++];
      // The 80 x 80 coin lands inside the big wallet, inside the small one, or at 500, 700, which
      // is below both.
      MoveTo(coin, w == 'B' ? engine::Vec2{700, 1100} : w == 'S' ? engine::Vec2{150, 1050} : engine::Vec2{500, 700});
      level.OnCoinEndDrag(&coin);
    }
  }
  // Unlocked means both that the wallet can be dragged and that its front is its child again, so
  // that it moves along.
  static bool Unlocked(Level& level) {
    return level.SmallWallet->Enabled() && level.SmallWalletFront->Parent() == &level.SmallWallet->GetNode();
  }
};

TEST_F(WalletsTest, EqualCountsUnlockTheSmallWalletAndMoreThanThreeOtherwiseFail) {
  struct Case {
    const char* coins;
    bool unlocked;
    int fails;
  };
  // Two empty wallets are equal but stay locked. BBS is uneven with three coins and merely waits,
  // while BBBS has four at 3 to 1 and fails. BSBB is unlocked at 1 to 1 on the way and still fails
  // with its fourth coin.
  for (const Case& c : {Case{"", false, 0}, Case{"BS", true, 0}, Case{"BBS", false, 0}, Case{"BBSS", true, 0},
                        Case{"BBBS", false, 1}, Case{"BBSB", false, 1}, Case{"BSBB", false, 1}}) {
    Level& level = Place();
    Drop(level, c.coins);
    // A failure resets in place, which locks the wallet again.
    EXPECT_EQ(Unlocked(level), c.unlocked) << c.coins;
    EXPECT_EQ(level.fails, c.fails) << c.coins;
    level.GetNode().SetActive(false);
  }
}

TEST_F(WalletsTest, CoinsShowInsideTheWalletAndOneDroppedBesideStaysWhereItFell) {
  Level& level = Place();
  EXPECT_FALSE(Unlocked(level));
  EXPECT_EQ(level.SmallWalletFront->Parent(), board_);  // the small wallet's grandparent
  // The coin in the wallet is hidden and the wallet's first inner picture is shown in its place;
  // the second coin must leave no such picture.
  Drop(level, "B-");
  EXPECT_FALSE(level.Coins[0]->GetNode().ActiveSelf());
  EXPECT_TRUE(level.BigWalletSlots[0]->ActiveSelf());
  EXPECT_FALSE(level.BigWalletSlots[1]->ActiveSelf());
  EXPECT_TRUE(level.Coins[1]->GetNode().ActiveSelf());
  EXPECT_EQ(At(*level.Coins[1]), (engine::Vec2{500, 700}));
  // The coin that fell beside the wallets is not counted, so the next one makes it 1 to 1 and
  // unlocks the small wallet.
  EXPECT_EQ(level.mBigCoinsCount + level.mSmallCoinsCount, 1);

  MoveTo(*level.Coins[2], {150, 1050});
  level.OnCoinEndDrag(level.Coins[2].Get());
  ASSERT_TRUE(Unlocked(level));
  EXPECT_TRUE(level.SmallWalletSlots[0]->ActiveSelf());
  level.OnSmallWalletEndDrag(level.SmallWallet.Get());  // not over the big wallet yet
  EXPECT_EQ(level.wins, 0);
  // The small wallet now spans x 500 to 800 and overlaps the big one, which begins at 600. Overlap
  // is enough; it need not lie fully inside.
  MoveTo(*level.SmallWallet, {500, 1000});
  level.OnSmallWalletEndDrag(level.SmallWallet.Get());
  EXPECT_EQ(level.wins, 1);
}

// ---- proper items ----------------------------------------------------------------------------

class ProperItemsTest : public SlotLevelsTest {
 protected:
  using Level = canvastest::Recording<GameLevelProperItems>;

  // Piece i starts at y 200, straight below slot i, and its correct place is that slot's own
  // corner at y 1000.
  Level& Place() {
    Level& level = Make<GameLevelProperItems>();
    for (int i = 0; i < 3; ++i) {
      const float x = 100.f + 300.f * static_cast<float>(i);
      engine::Node& slot = Box(*board_, "Slot" + std::to_string(i), x, 1000, 200, 200);
      level.Slots.emplace_back(&slot.Add<engine::View>());
      auto& piece = Item<PuzzlePiece>("Piece" + std::to_string(i), x, 200, 200, 200);
      piece.CorrectPosition = {x, 1000};
      level.Items.emplace_back(&piece);
    }
    StartLevel(level);
    return level;
  }
  // A whole drag of the piece onto its place.
  static void DropInPlace(PuzzlePiece& piece) {
    // The piece is held at its centre, 100 in from each side of the 200 x 200 box. Keeping that
    // offset at the end puts its corner exactly on CorrectPosition.
    engine::PointerData d;
    d.position = At(piece) + engine::Vec2{100, 100};
    piece.OnBeginDrag(d);
    d.position = piece.CorrectPosition + engine::Vec2{100, 100};
    piece.OnDrag(d);
    piece.OnEndDrag(d);
  }
  static bool SlotShown(Level& level, int i) { return level.Slots[static_cast<std::size_t>(i)]->GetNode().ActiveSelf(); }
};

TEST_F(ProperItemsTest, PiecesInTurnShowTheSlotsOneByOneAndTheLastWins) {
  Level& level = Place();
  EXPECT_TRUE(SlotShown(level, 0));
  EXPECT_FALSE(SlotShown(level, 1));
  // Only the piece for the slot on show counts as correct; the flag moves on together with the
  // slots.
  EXPECT_TRUE(level.Items[0]->Correct);
  EXPECT_FALSE(level.Items[1]->Correct);
  for (int i = 0; i < 2; ++i) {
    DropInPlace(*level.Items[static_cast<std::size_t>(i)]);
    // The drop closes the level at once, and it opens again when the next slot has appeared.
    EXPECT_FALSE(level.LevelActive) << i;
    Engine().RunFor(0.55);  // the change-over, then the slot's own show animation
    EXPECT_TRUE(level.LevelActive) << i;
    EXPECT_FALSE(SlotShown(level, i)) << i;
    EXPECT_TRUE(SlotShown(level, i + 1)) << i;
    EXPECT_FALSE(level.Items[static_cast<std::size_t>(i)]->GetNode().ActiveSelf()) << i;
    EXPECT_TRUE(level.Items[static_cast<std::size_t>(i) + 1]->Correct) << i;
  }
  EXPECT_EQ(level.wins, 0);
  // The last piece has no slot to change over to, so the win comes with the drop itself.
  DropInPlace(*level.Items[2]);
  EXPECT_EQ(level.wins, 1);
  EXPECT_EQ(level.fails, 0);
}

TEST_F(ProperItemsTest, APieceOutOfTurnFailsAndTheLevelStartsOver) {
  Level& level = Place();
  // Piece 1 lands exactly on its own place, but slot 0 is on show, so its turn rather than its
  // position decides.
  DropInPlace(*level.Items[1]);
  EXPECT_EQ(level.fails, 1);
  EXPECT_EQ(level.mSlotIndex, 0);
  EXPECT_FALSE(level.Items[1]->Placed());
  EXPECT_TRUE(level.LevelActive);
}

TEST_F(ProperItemsTest, DuringTheChangeOverAPieceCanBeDraggedAndItsDropIsJudgedAsWritten) {
  Level& level = Place();
  DropInPlace(*level.Items[0]);
  // Well inside the 0.55 s that the change-over and the show animation are given above.
  Engine().RunFor(0.1);
  ASSERT_FALSE(level.LevelActive);
  // The pieces have no level controller here, so nothing refuses the drag; the next piece is the
  // current one but not yet Correct, so its drop fails the level.
  PuzzlePiece& next = *level.Items[1];
  engine::PointerData d;
  d.position = At(next) + engine::Vec2{100, 100};
  next.OnBeginDrag(d);
  d.position += engine::Vec2{0, 50};
  next.OnDrag(d);
  // Moved by the pointer's 50 from 400, 200, which shows that the drag was accepted while the
  // level was closed.
  EXPECT_EQ(At(next), (engine::Vec2{400, 250}));
  d.position = next.CorrectPosition + engine::Vec2{100, 100};
  next.OnDrag(d);
  next.OnEndDrag(d);
  EXPECT_EQ(level.fails, 1);
  // The reset stopped the change-over: slot 0 stays, slot 1 never shows.
  Engine().RunFor(0.5);
  // Half a second is enough for the change-over to have finished, had it still been running.
  EXPECT_TRUE(SlotShown(level, 0));
  EXPECT_FALSE(SlotShown(level, 1));
  EXPECT_TRUE(level.Items[0]->GetNode().ActiveSelf());
  EXPECT_FALSE(level.Items[1]->Correct);
}

// ---- sunflower, cat, slots, combine ----------------------------------------------------------

TEST_F(SlotLevelsTest, SunflowerACloudTouchingTheSunStillCoversIt) {
  struct Case {
    engine::Vec2 at;
    int wins;
  };
  // The sun spans x 400 .. 600 at y 1000 .. 1200; the cloud is 100 x 100.
  for (const Case& c : {Case{{700, 1000}, 1}, Case{{600, 1000}, 0}, Case{{300, 1200}, 0}, Case{{450, 1050}, 0}}) {
    // At 700 the cloud is 100 clear of the sun and wins. At 600 the two share only the edge, and
    // at 300, 1200 only the corner 400, 1200; both still count as covering.
    auto& level = Make<GameLevelSunflower>();
    level.Sun = engine::RectOf(Box(*board_, "Sun", 400, 1000, 200, 200));
    // This cloud never touches the sun, so the outcome depends on the second one alone.
    auto& kept = Item<DraggableItem>("Away", 100, 100);
    auto& cloud = Item<DraggableItem>("Cloud", 450, 1050);
    level.Clouds = {&kept, &cloud};
    StartLevel(level);
    MoveTo(cloud, c.at);
    // Goes through the item's own callback, so the test also needs the level to have attached
    // itself at its start.
    cloud.EndDragCallback.Invoke(&cloud);
    EXPECT_EQ(level.wins, c.wins) << c.at.x << ", " << c.at.y;
    level.GetNode().SetActive(false);
  }
}

TEST_F(SlotLevelsTest, MakeCatBlackTogglesTheSlotsPicturesForGood) {
  auto& level = Make<GameLevelMakeCatBlack>();
  engine::Node& slot = Box(*board_, "CatSlot", 500, 1000, 200, 200);
  engine::Node& white = Box(slot, "WhiteCat", 0, 0, 200, 200);
  engine::Node& black = Box(slot, "BlackCat", 0, 0, 200, 200);
  black.SetActive(false);
  auto& bucket = Item<SlotableItem>("Bucket", 100, 100);
  bucket.CorrectSlots.emplace_back(engine::RectOf(slot));
  // The item reports its drop to the level through this link; the level's own Item is left unset
  // on purpose.
  bucket.LevelController = &level;
  StartLevel(level);

  // Stays at its defaults for both drops: the bucket's position is what decides them.
  engine::PointerData d;
  MoveTo(bucket, {800, 500});  // beside the slot: back to its start, nothing toggles
  bucket.OnEndDrag(d);
  EXPECT_TRUE(bucket.GetNode().ActiveSelf());
  EXPECT_TRUE(white.ActiveSelf());

  // The 100 x 100 bucket now lies wholly inside the slot, which spans x 500 to 700 and y 1000 to
  // 1200.
  MoveTo(bucket, {550, 1050});
  bucket.OnEndDrag(d);
  EXPECT_EQ(level.Item.Get(), &bucket);  // found in the scene
  EXPECT_FALSE(bucket.GetNode().ActiveSelf());
  EXPECT_FALSE(white.ActiveSelf());
  EXPECT_TRUE(black.ActiveSelf());
  EXPECT_EQ(level.wins, 0);  // the template's control on the black cat wins

  level.ResetLevel();
  // The bucket's return to its start is read after two frames, as at the level's start.
  Engine().StepFrames(2);
  EXPECT_TRUE(bucket.GetNode().ActiveSelf());
  EXPECT_EQ(At(bucket), (engine::Vec2{100, 100}));
  EXPECT_TRUE(black.ActiveSelf()) << "a reset does not toggle the pictures back";
  EXPECT_FALSE(white.ActiveSelf());
}

TEST_F(SlotLevelsTest, ItemsBySlotsWinsWhenEveryItemSitsInACorrectSlot) {
  auto& level = Make<GameLevelItemsBySlots>();
  std::vector<SlotableItem*> items;
  std::vector<engine::UiRect*> outlines;
  for (int i = 0; i < 2; ++i) {
    outlines.push_back(engine::RectOf(Box(*board_, "Outline" + std::to_string(i), 100.f + 400.f * static_cast<float>(i), 1000, 200, 200)));
    items.push_back(&Item<SlotableItem>("Shape" + std::to_string(i), 100.f + 400.f * static_cast<float>(i), 200));
    items.back()->LevelController = &level;
  }
  for (int i = 0; i < 2; ++i) {
    // Each shape's own outline is the correct slot and the other's, index 1 - i, one that merely
    // accepts it.
    items[static_cast<std::size_t>(i)]->CorrectSlots.emplace_back(outlines[static_cast<std::size_t>(i)]);
    items[static_cast<std::size_t>(i)]->Slots.emplace_back(outlines[static_cast<std::size_t>(1 - i)]);
  }
  StartLevel(level);
  engine::PointerData d;
  MoveTo(*items[0], {550, 1050});  // the other outline: it stays there, but not correctly
  items[0]->OnEndDrag(d);
  EXPECT_EQ(items[0]->CurrentSlot(), outlines[1]);
  // Outline 1 is this shape's correct slot, but an occupied slot refuses even the right item.
  MoveTo(*items[1], {550, 1050});  // taken: back to its start
  items[1]->OnEndDrag(d);
  EXPECT_EQ(At(*items[1]), (engine::Vec2{500, 200}));
  // The test never fills this list; the level has collected the items itself.
  EXPECT_EQ(level.Items.size(), 2u);
  EXPECT_EQ(level.wins, 0);
  // Moving the first shape to its own outline also frees outline 1 for the second.
  MoveTo(*items[0], {150, 1050});
  items[0]->OnEndDrag(d);
  // One item correctly placed is not enough while the other is still at its start.
  EXPECT_EQ(level.wins, 0);
  MoveTo(*items[1], {550, 1050});
  items[1]->OnEndDrag(d);
  EXPECT_EQ(level.wins, 1);
}

TEST_F(SlotLevelsTest, CombineOctagonIsJudgedOnlyWhenAsked) {
  auto& level = Make<GameLevelCombineOctagon>();
  engine::Node& octagon = Box(*board_, "Octagon", 400, 1000, 300, 300);
  auto& whole = octagon.Add<CombinableItem>();
  std::vector<CombinableItem*> parts;
  for (int i = 0; i < 2; ++i) {
    auto& drag = Item<DraggableItem>("Part" + std::to_string(i), 100.f + 300.f * static_cast<float>(i), 200);
    auto& part = drag.GetNode().Add<CombinableItem>();
    part.ParentItem = &whole;
    // The parts belong at 0 and 150 along the octagon's lower edge, measured from its corner.
    part.CorrectPositionInsideParentItem = {150.f * static_cast<float>(i), 0};
    parts.push_back(&part);
    level.ChildItems.emplace_back(&part);
  }
  StartLevel(level);
  // Asked too early, with neither part in place, the level gives no win.
  level.OnItemClick();
  EXPECT_EQ(level.wins, 0);
  for (int i = 0; i < 2; ++i) {
    // The octagon's corner at 400, 1000 plus the part's inner position gives 400 and 550, an exact
    // fit.
    MoveTo(*parts[static_cast<std::size_t>(i)], {400.f + 150.f * static_cast<float>(i), 1000});
    parts[static_cast<std::size_t>(i)]->OnEndDrag(nullptr);
    EXPECT_TRUE(parts[static_cast<std::size_t>(i)]->IsDone());
  }
  EXPECT_EQ(level.wins, 0);  // combining alone does not finish
  level.OnItemClick();
  EXPECT_EQ(level.wins, 1);
}

}  // namespace
