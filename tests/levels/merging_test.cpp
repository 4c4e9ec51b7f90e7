/*
 * Builds small scenes for two canvas levels, drops that merge when released near one another and
 * wires turned on a grid, and checks their rules through wins, shown nodes, scales and grid cells.
 * The fixtures create the level, add its items and link them to it, and only then call Start,
 * since starting works on what is already in place. After that the tests call the handlers
 * directly, such as OnItemEndDrag or Rotate, and run the engine's clock to let punches, wobbles
 * and turns finish. Checks made before the clock runs show what happens at once, those after it
 * what an animation ends with.
 */
#include "levels/merging.h"

#include "engine/input/input.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

// ---- drops ---------------------------------------------------------------------------------

class DropsTest : public canvastest::CanvasLevelTest {
 protected:
  using Level = canvastest::Recording<GameLevelMergeableDrops>;

  // Drops of 100 x 100 at these anchored positions, in this _items order; the level started.
  Level& Place(std::initializer_list<engine::Vec2> at) {
    Level& level = MakeLevel<GameLevelMergeableDrops>();
    int i = 0;
    for (engine::Vec2 p : at) {
      engine::Node& n = Box(level.GetNode(), "Drop" + std::to_string(i++), p.x, p.y, 100, 100);
      auto& drop = n.Add<MergeableDropItem>();
      // A reset puts a drop back at its StartPosition, so this has to equal the place of the box;
      // otherwise the start's own reset would move the drops and spoil the distances the tests
      // rely on.
      drop.StartPosition = p;
      drop.LevelController = &level;
      drop.Image = &Box(n, "Image", 0, 0, 100, 100).Add<engine::Image>();
      drop.Shadow = &Box(n, "Shadow", 0, 0, 100, 100).Add<engine::Image>();
      drop.WrongSign = &Box(n, "WrongSign", 0, 0, 60, 60).Add<engine::Image>();
      // Hidden by hand, so that a sign seen later can only come from a tap.
      drop.WrongSign->GetNode().SetActive(false);
      level._items.emplace_back(&drop);
    }
    Start(level);
    Engine().StepFrames(3);  // the drops' start routines and their one-frame-late reset
    return level;
  }
  // The index is that of the position given to Place. It is not range checked, and a merged drop
  // keeps its place in the list, merely hidden.
  static MergeableDropItem& Drop(Level& level, std::size_t i) { return *level._items[i]; }
  static float ScaleOf(MergeableDropItem& d) { return d.GetTransform().LocalScale().x; }
};

// The limit is strict: two drops of scale 1 reach 200 units together, so 199 merges and exactly
// 200 does not.
TEST_F(DropsTest, TwoDropsOfScaleOneMergeBelowTwoHundredUnits) {
  for (const auto& [distance, merges] : {std::pair{199.f, true}, std::pair{200.f, false}}) {
    Level& level = Place({{200, 200}, {200 + distance, 200}});
    EXPECT_EQ(level.OnItemEndDrag(&Drop(level, 0)), merges) << distance;
    // The first level stays in the world, so it is switched off before the second pass places
    // another one.
    level.GetNode().SetActive(false);
  }
}

// The dragged drop survives and grows while the one it reaches vanishes. Two drops of scale 1 give
// 1.5; then the third, still at 1, takes in the 1.5 drop and becomes 2.0, so the size of the
// absorbed drop counts, not just the number of merges.
TEST_F(DropsTest, MergesGrowTheDropAndTheLastMergeWinsOnceItsPunchHasEnded) {
  Level& level = Place({{200, 200}, {300, 200}, {350, 300}});
  ASSERT_TRUE(level.OnItemEndDrag(&Drop(level, 0)));
  Engine().RunFor(0.5);
  EXPECT_FALSE(Drop(level, 1).Shown());
  EXPECT_NEAR(ScaleOf(Drop(level, 0)), 1.5f, 1e-5);
  EXPECT_EQ(level.wins, 0);  // two are left
  EXPECT_TRUE(Drop(level, 0).Image->raycastTarget);

  // 1.5 and 1 reach each other below 250 units; the grown drop takes 2.0.
  ASSERT_TRUE(level.OnItemEndDrag(&Drop(level, 2)));
  // A merging drop takes no touches until its punch is over; the same flag was true again after
  // the first merge.
  EXPECT_FALSE(Drop(level, 2).Image->raycastTarget);
  Engine().RunFor(0.25);  // the smaller one is gone, the punch still runs
  EXPECT_FALSE(Drop(level, 0).Shown());
  EXPECT_EQ(level.wins, 0);
  // Now 0.4 s after the merge: the win falls between 0.25 and 0.4 s, later than the hiding of the
  // absorbed drop.
  Engine().RunFor(0.15);
  EXPECT_EQ(level.wins, 1);
  EXPECT_NEAR(ScaleOf(Drop(level, 2)), 2.0f, 1e-5);
}

TEST_F(DropsTest, ADropInReachOfTwoMergesWithTheFirstOfTheList) {
  // From the first drop the second is 150 units away and the third 60. Both are below 200, so list
  // order alone decides.
  Level& level = Place({{200, 200}, {350, 200}, {260, 200}});  // the third is nearer
  ASSERT_TRUE(level.OnItemEndDrag(&Drop(level, 0)));
  Engine().RunFor(0.5);
  EXPECT_FALSE(Drop(level, 1).Shown());
  EXPECT_TRUE(Drop(level, 2).Shown());
}

TEST_F(DropsTest, TheClickEndingADragIsIgnoredAndALoneTapShowsASteadySizedWrongSign) {
  // The third drop is about 850 units from the first, far out of reach. It keeps the merge below
  // from leaving a single drop, which would win the level.
  Level& level = Place({{200, 200}, {300, 200}, {800, 800}});
  engine::PointerData d;
  d.position = {250, 250};
  Drop(level, 0).OnBeginDrag(d);
  Drop(level, 0).OnClick();  // the click of that drag's release
  EXPECT_TRUE(Drop(level, 1).Shown());
  // The click only clears the drag flag. The OnEndDrag that follows must still merge, so it cannot
  // depend on that flag.
  EXPECT_FALSE(Drop(level, 0).onDrag);
  Drop(level, 0).OnEndDrag(d);
  Engine().RunFor(0.5);
  EXPECT_FALSE(Drop(level, 1).Shown());

  // The grown drop (1.5) alone: the sign counters its scale, shows, and goes again.
  Drop(level, 0).OnClick();
  engine::Image& sign = *Drop(level, 0).WrongSign;
  EXPECT_TRUE(sign.GetNode().ActiveSelf());
  // The sign is a child of the drop, so its scale multiplies with the parent's: 1.5 times 1/1.5 is
  // 1, the size it has on a drop that has not grown.
  EXPECT_NEAR(sign.GetTransform().LocalScale().x, 1 / 1.5f, 1e-5);
  EXPECT_FALSE(Drop(level, 0).Image->raycastTarget);  // wobbling
  Engine().RunFor(0.6);
  EXPECT_FALSE(sign.GetNode().ActiveSelf());
  EXPECT_TRUE(Drop(level, 0).Image->raycastTarget);
  // The wobble must end on the grown scale, not on 1.
  EXPECT_NEAR(ScaleOf(Drop(level, 0)), 1.5f, 1e-5);
  EXPECT_EQ(level.wins, 0);
}

TEST_F(DropsTest, ADropIsClampedIntoTheBoundariesAndAResetBringsEveryDropBack) {
  Level& level = MakeLevel<GameLevelMergeableDrops>();
  level._boundaries = &Box(level.GetNode(), "Bounds", 100, 100, 500, 500);
  engine::Node& n = Box(level.GetNode(), "Drop", 200, 200, 100, 100);
  // Built without Place so that LevelController stays unset and the start has to look the level
  // up. The images are left out too, so dragging and resetting have to work without them.
  auto& drop = n.Add<MergeableDropItem>();
  drop.StartPosition = {200, 200};
  level._items.emplace_back(&drop);
  Start(level);
  Engine().StepFrames(3);
  EXPECT_EQ(drop.LevelController.Get(), &level);  // found in the scene
  engine::PointerData d;
  d.position = {250, 250};
  drop.OnBeginDrag(d);
  d.position = {2000, -500};
  drop.OnDrag(d);
  // The bounds span 100 to 600 on both axes. The pointer's 2000 is held to 600 and its -500 to
  // 100. It is the drop's position that is held, without taking its own width of 100 off the far
  // side.
  EXPECT_EQ(n.GetTransform().Position().xy(), (engine::Vec2{600, 100}));
  drop.OnEndDrag(d);
  level.ResetLevel();
  Engine().StepFrames(2);
  EXPECT_EQ(engine::RectOf(n)->AnchoredPosition(), (engine::Vec2{200, 200}));
}

TEST_F(DropsTest, MultiTouchIsOffWhileTheLevelIsEnabled) {
  auto& input = Engine().Module<engine::Input>();
  Level& level = Place({{200, 200}});
  EXPECT_FALSE(input.MultiTouchEnabled());
  // Switching the node off is enough to give multi-touch back, without destroying the level.
  level.GetNode().SetActive(false);
  EXPECT_TRUE(input.MultiTouchEnabled());
}

// ---- wires ---------------------------------------------------------------------------------

class WiresTest : public canvastest::CanvasLevelTest {
 protected:
  using Level = canvastest::Recording<GameLevelRotateWires>;
  using Dir = LevelRotateWiresWire::RotationDirection;

  // Returns the level not yet started: cells are added first and the test calls Start itself.
  Level& MakeGrid(int x, int y) {
    Level& level = MakeLevel<GameLevelRotateWires>();
    level.TilesMapSizeX = x;
    level.TilesMapSizeY = y;
    return level;
  }
  // Puts an item on the grid twice, as a box of 100 units per cell for the scene and as matrix
  // coordinates for the level's logic. Both come from the same x and y, so they cannot drift
  // apart.
  template <class Item>
  Item& Cell(Level& level, const std::string& name, int x, int y) {
    auto& item = Box(level.GetNode(), name, 100.f * static_cast<float>(x), 100.f * static_cast<float>(y), 100, 100).Add<Item>();
    item.LevelController = &level;
    item.MatrixPositionX = x;
    item.MatrixPositionY = y;
    return item;
  }
  // The outer vector holds the rows from top to bottom, so a tile is rows[y][x], while the level's
  // FieldMatrix is read as [x][y]. The start direction takes effect only on an interactable wire.
  LevelRotateWiresWire& Wire(Level& level, int x, int y, std::vector<std::vector<int>> rows, bool interactable = true,
                             Dir start = Dir::Up) {
    auto& wire = Cell<LevelRotateWiresWire>(level, "Wire", x, y);
    for (auto& r : rows) wire.Tiles.push_back({r});
    wire.Interactable = interactable;
    wire.StartDirection = start;
    wire.Image = &Box(wire.GetNode(), "Image", 0, 0, 100, 100);
    return wire;
  }
  LevelRotateWiresLamp& Lamp(Level& level, int x, int y) {
    auto& lamp = Cell<LevelRotateWiresLamp>(level, "Lamp", x, y);
    lamp.OnState = &Box(lamp.GetNode(), "On", 0, 0, 100, 100);
    lamp.OnState->SetActive(false);  // dark until a test lights it
    return lamp;
  }
  static float ImageAngle(const LevelRotateWiresWire& w) { return w.Image->GetTransform().LocalEulerAngles().z; }
};

TEST_F(WiresTest, EachTurnPutsTheTopLeftTileWhereTheImageTurnsIt) {
  Level& level = MakeGrid(3, 2);
  Lamp(level, 2, 0);  // never lit, so that no turn wins
  auto& wire = Wire(level, 0, 0, {{1, 0}, {0, 0}});
  Start(level);
  // Screen y runs down the grid: top-left, then clockwise on screen as the image turns by -90.
  struct Step {
    Dir dir;
    int x, y;
    float angle;  // as Euler z in 0..360
  };
  const Step steps[] = {{Dir::Right, 1, 0, 270}, {Dir::Down, 1, 1, 180}, {Dir::Left, 0, 1, 90}, {Dir::Up, 0, 0, 0}};
  for (const Step& s : steps) {
    wire.Rotate();
    Engine().RunFor(0.25);
    EXPECT_EQ(wire.Direction, s.dir);
    // All four cells are compared, so a tile left behind at its former place fails as well as a
    // missing one.
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        EXPECT_EQ(level.FieldMatrix[x][y] == GameLevelRotateWires::CellType::Wire, x == s.x && y == s.y)
            << static_cast<int>(s.dir) << " at " << x << "," << y;
    // Adding 360 before fmod brings a negative angle into range: -90 becomes 270.
    EXPECT_NEAR(std::fmod(ImageAngle(wire) + 360.f, 360.f), s.angle, 0.01) << static_cast<int>(s.dir);
  }
}

TEST_F(WiresTest, ATurnedStraightWireLightsTheLampAndWins) {
  // Source (0, 1) | a 3 x 3 straight wire over columns 1..3 | lamp (4, 1).
  Level& level = MakeGrid(5, 3);
  Cell<LevelRotateWiresSource>(level, "Source", 0, 1);
  auto& lamp = Lamp(level, 4, 1);
  // Starting at Right, the middle row stands upright in grid column 2 and touches neither the
  // source nor the lamp. One turn to Down lays it over columns 1 to 3 of row 1 and closes the
  // path.
  auto& wire = Wire(level, 1, 0, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, true, Dir::Right);
  Start(level);
  EXPECT_FALSE(lamp.OnState->ActiveSelf());
  wire.Rotate();  // Right -> Down: the row lies across again
  // Read without running the clock: the grid and the lamps change within Rotate, and only the
  // image takes time.
  EXPECT_TRUE(lamp.OnState->ActiveSelf());
  EXPECT_EQ(level.wins, 1);
  wire.Rotate();  // the level is over: ignored
  EXPECT_EQ(wire.Direction, Dir::Down);
}

TEST_F(WiresTest, LampsLeadToOtherLampsAndNoTestRunsBeforeTheFirstTurn) {
  // Source, lamp, lamp in a row already connected; a 1 x 1 wire apart turns on screen only.
  Level& level = MakeGrid(5, 1);
  Cell<LevelRotateWiresSource>(level, "Source", 0, 0);
  auto& near = Lamp(level, 1, 0);
  auto& far = Lamp(level, 2, 0);
  // Column 3 stays empty, so this wire is not part of the path. Turning it still makes the level
  // test its lamps, which is what the second half needs.
  auto& wire = Wire(level, 4, 0, {{1}});
  Start(level);
  level.ResetLevel();
  EXPECT_EQ(level.wins, 0);
  EXPECT_FALSE(near.OnState->ActiveSelf() || far.OnState->ActiveSelf());
  wire.Rotate();
  Engine().RunFor(0.25);
  EXPECT_NEAR(std::fmod(ImageAngle(wire) + 360.f, 360.f), 270, 0.01);
  EXPECT_EQ(level.FieldMatrix[4][0], GameLevelRotateWires::CellType::Wire);
  EXPECT_TRUE(near.OnState->ActiveSelf() && far.OnState->ActiveSelf());
  EXPECT_EQ(level.wins, 1);
}

TEST_F(WiresTest, AFixedWireKeepsItsDirectionAndIgnoresTaps) {
  Level& level = MakeGrid(3, 3);
  Lamp(level, 0, 0);  // never lit: no win
  auto& wire = Wire(level, 0, 0, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, false, Dir::Right);
  Start(level);
  EXPECT_EQ(wire.Direction, Dir::Up);
  wire.Rotate();
  level.ResetLevel();
  EXPECT_EQ(wire.Direction, Dir::Up);
  // These two cells tell the directions apart. Lying as Up, the row covers (0, 1) and leaves (1,
  // 0) free; turned to Right it would be the other way round.
  EXPECT_EQ(level.FieldMatrix[0][1], GameLevelRotateWires::CellType::Wire);
  EXPECT_EQ(level.FieldMatrix[1][0], GameLevelRotateWires::CellType::None);
}

}  // namespace
