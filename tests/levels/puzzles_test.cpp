#include "levels/puzzles.h"

#include <string>
#include <vector>

#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::At;
using canvastest::Recording;

// A whole drag of an item from `from` to `to` (screen points), through its own handlers.
template <class Item>
void DragItem(Item& item, engine::Vec2 from, engine::Vec2 to) {
  engine::PointerData d = At(from);
  item.OnBeginDrag(d);
  d = At(to);
  item.OnDrag(d);
  item.OnEndDrag(d);
}

engine::Vec2 Where(const engine::Component& c) { return c.GetTransform().Position().xy(); }

// ---- GameLevelPuzzle -------------------------------------------------------------------------

// Boxes by their lower-left corner, so a piece's anchored position is its screen point.
class PuzzleTest : public canvastest::CanvasLevelTest {
 protected:
  using Level = Recording<GameLevelPuzzle>;

  Level& Make() {
    level = &MakeLevel<GameLevelPuzzle>();
    return *level;
  }
  PuzzlePiece& Piece(const std::string& name, engine::Vec2 start, engine::Vec2 correct, bool right = true) {
    engine::Node& n = Box(level->GetNode(), name, start.x, start.y, 100, 100);
    n.Add<engine::Image>();
    auto& piece = n.Add<PuzzlePiece>();
    piece.StartPosition = start;
    piece.CorrectPosition = correct;
    piece.Correct = right;
    return piece;
  }
  void StartLevel() {
    Start(*level);
    Engine().StepFrames(2);  // the pieces' one-frame-late move to their start
  }
  static void DropAt(PuzzlePiece& piece, engine::Vec2 to) { DragItem(piece, Where(piece), to); }

  Level* level = nullptr;
};

TEST_F(PuzzleTest, PlacedDecoyBlocksTheWinUntilTheLevelIsReset) {
  Make();
  PuzzlePiece& roof = Piece("Roof", {100, 100}, {100, 1000});
  PuzzlePiece& wall = Piece("Wall", {300, 100}, {100, 800});
  PuzzlePiece& wheel = Piece("Wheel", {500, 100}, {400, 900}, /*right=*/false);
  PuzzlePiece& ignored = Piece("Ignored", {700, 100}, {700, 1000});
  ignored.CheckPosition = false;  // never counts
  level->Pieces = {&roof, &wall, &wheel, &ignored};
  StartLevel();
  ASSERT_EQ(roof.LevelController.Get(), level);  // the hook: the pieces took this level

  DropAt(wheel, {410, 910});
  ASSERT_TRUE(wheel.Placed());
  DropAt(roof, {100, 1000});
  DropAt(wall, {100, 800});
  EXPECT_EQ(level->wins, 0);
  DropAt(wheel, {500, 100});  // a placed piece stays fixed
  EXPECT_EQ(Where(wheel), (engine::Vec2{400, 900}));

  level->ResetLevel();
  Engine().Step();
  EXPECT_FALSE(wheel.Placed());
  EXPECT_EQ(Where(wheel), (engine::Vec2{500, 100}));
  DropAt(roof, {100, 1000});
  EXPECT_EQ(level->wins, 0);
  DropAt(wall, {110, 790});
  EXPECT_EQ(level->wins, 1);  // the decoy stayed out; the unchecked piece does not count
  level->CheckLevelFinished();
  EXPECT_EQ(level->wins, 1);  // a won level does not win again
}

TEST_F(PuzzleTest, WithoutPuzzlePiecesTheFirstCheckWins) {
  Make();
  StartLevel();
  EXPECT_EQ(level->wins, 0);
  level->CheckLevelFinished();
  EXPECT_EQ(level->wins, 1);
}

TEST_F(PuzzleTest, ListedPiecesAreKeptInsideTheBoundariesMovedOntoTheSilhouette) {
  Make();
  // The boundaries (800 x 1000) are moved so that their lower-left corner (the pivot) sits on
  // the silhouette's: corners (100, 100) and (900, 1100).
  level->_boundaries = engine::RectOf(Box(level->GetNode(), "Table", 0, 0, 800, 1000));
  level->_silhouette = engine::RectOf(Box(level->GetNode(), "House", 100, 100, 400, 400));
  PuzzlePiece& listed = Piece("Listed", {200, 200}, {0, 0});
  PuzzlePiece& other = Piece("Other", {300, 300}, {0, 0});
  level->Pieces = {&listed};
  StartLevel();
  EXPECT_EQ(level->_boundaries->Position().xy(), (engine::Vec2{100, 100}));

  struct Case {
    engine::Vec2 to, clamped;
  };
  for (const Case& c : {Case{{2000, 3000}, {900, 1100}}, Case{{-50, -80}, {100, 100}}, Case{{500, -10}, {500, 100}},
                        Case{{950, 600}, {900, 600}}, Case{{450, 650}, {450, 650}}}) {
    engine::PointerData d = At(Where(listed));
    listed.OnBeginDrag(d);
    d = At(c.to);
    listed.OnDrag(d);
    EXPECT_EQ(Where(listed), c.clamped) << c.to.x << ", " << c.to.y;
    listed.OnEndDrag(d);
  }
  DropAt(other, {2000, 3000});
  EXPECT_EQ(Where(other), (engine::Vec2{2000, 3000}));
}

TEST_F(PuzzleTest, AnEmptyListTakesTheScenesPiecesAtTheCheckButClampsNone) {
  Make();
  level->_boundaries = engine::RectOf(Box(level->GetNode(), "Table", 100, 100, 800, 1000));
  PuzzlePiece& roof = Piece("Roof", {200, 200}, {200, 900});
  PuzzlePiece& wheel = Piece("Wheel", {400, 200}, {400, 900}, /*right=*/false);
  StartLevel();
  DropAt(wheel, {2000, 3000});
  EXPECT_EQ(Where(wheel), (engine::Vec2{2000, 3000}));
  DropAt(roof, {200, 900});  // the decoy is out of place: the scene's two pieces are judged
  EXPECT_EQ(level->wins, 1);
  EXPECT_EQ(level->Pieces.size(), 2u);
}

TEST_F(PuzzleTest, PiecesRefuseADragWhileTheLevelsInputIsClosed) {
  Make();
  PuzzlePiece& roof = Piece("Roof", {100, 100}, {100, 1000});
  level->Pieces = {&roof};
  StartLevel();
  level->LevelActive = false;
  DropAt(roof, {100, 1000});
  EXPECT_EQ(Where(roof), (engine::Vec2{100, 100}));
  EXPECT_FALSE(roof.Placed());
  level->LevelActive = true;
  DropAt(roof, {100, 1000});
  EXPECT_EQ(level->wins, 1);
}

// ---- MakeSquareItem --------------------------------------------------------------------------

// A puzzle level with one loose stick (no puzzle piece) and two gaps: left (100, 500) and right
// (600, 500), each 200 x 40; the stick's pivot is its lower-left corner.
class SquareTest : public PuzzleTest {
 protected:
  void Build(bool checkPosition = true) {
    Make();
    engine::Node& root = level->GetNode();
    Box(root, "Fixed", 100, 700, 200, 40);
    const engine::Vec2 start{400, 100};
    engine::Node& n = Box(root, "Stick", start.x, start.y, 200, 40);
    n.Add<engine::Image>();
    Box(root, "Last", 0, 0, 10, 10);
    stick = &n.Add<MakeSquareItem>();
    stick->StartPosition = start;
    stick->CheckPosition = checkPosition;
    stick->LevelController = level;
    for (float x : {100.0f, 600.0f}) stick->CorrectRects.emplace_back(engine::RectOf(Box(root, "Gap", x, 500, 200, 40)));
    stick->EndDragCallback.listeners.Add([this](MakeSquareItem*) { calls += 'E'; });
    stick->PlacedCorrectlyCallback.listeners.Add([this](MakeSquareItem*) { calls += 'C'; });
    stick->PlacedIncorrectlyCallback.listeners.Add([this](MakeSquareItem*) { calls += 'I'; });
    StartLevel();
  }
  void Drop(engine::Vec2 to) { DragItem(*stick, Where(*stick), to); }

  MakeSquareItem* stick = nullptr;
  std::string calls;
};

TEST_F(SquareTest, ADropInTheSecondGapIsAlignedToItsXAndWins) {
  Build();
  ASSERT_EQ(Where(*stick), (engine::Vec2{400, 100}));
  engine::PointerData d = At({410, 110});
  stick->OnBeginDrag(d);
  EXPECT_EQ(stick->GetNode().SiblingIndex(), static_cast<int>(level->GetNode().ChildCount()) - 1);  // on top
  d = At({660, 520});
  stick->OnDrag(d);
  EXPECT_EQ(Where(*stick), (engine::Vec2{650, 510}));
  stick->OnEndDrag(d);
  EXPECT_TRUE(stick->Placed());
  EXPECT_EQ(Where(*stick), (engine::Vec2{600, 510}));  // x of the gap, y where it was dropped
  EXPECT_EQ(stick->GetNode().SiblingIndex(), 0);
  EXPECT_EQ(calls, "EC");
  EXPECT_EQ(level->wins, 1);  // no puzzle piece: the check holds at once
}

TEST_F(SquareTest, ADropOutsideEveryGapStaysWhereItFell) {
  Build();
  Drop({450, 300});
  EXPECT_FALSE(stick->Placed());
  EXPECT_EQ(Where(*stick), (engine::Vec2{450, 300}));
  EXPECT_EQ(calls, "EI");
  EXPECT_EQ(level->wins, 0);
  Drop({110, 510});  // and it can still be dragged into the first gap
  EXPECT_EQ(Where(*stick), (engine::Vec2{100, 510}));
  EXPECT_EQ(level->wins, 1);
}

TEST_F(SquareTest, APlacedStickIgnoresDragsUntilTheReset) {
  Build();
  Drop({650, 510});
  ASSERT_TRUE(stick->Placed());
  calls.clear();
  Drop({300, 300});
  EXPECT_EQ(Where(*stick), (engine::Vec2{600, 510}));
  EXPECT_EQ(calls, "");
  stick->ResetLevel();
  EXPECT_FALSE(stick->Placed());
  EXPECT_EQ(Where(*stick), (engine::Vec2{400, 100}));
}

TEST_F(SquareTest, WithoutThePositionCheckNothingIsPlaced) {
  Build(/*checkPosition=*/false);
  Drop({650, 510});
  EXPECT_FALSE(stick->Placed());
  EXPECT_EQ(Where(*stick), (engine::Vec2{650, 510}));
  EXPECT_EQ(calls, "EI");
  EXPECT_EQ(level->wins, 0);
}

// ---- GameLevelTetraminoPuzzle ----------------------------------------------------------------

// An 840 x 600 grid (7 x 5 cells of 120) centred at (540, 960), pivot at its centre, so its local
// lines run x -420 ... 420 and y 300 ... -300. Pieces are its children anchored at its centre,
// pivot at their top-left corner; the breakable cell has two cracks.
class TetraminoTest : public canvastest::CanvasLevelTest {
 protected:
  using Level = Recording<GameLevelTetraminoPuzzle>;

  void Build(engine::Vec2 gridSize = {7, 5}) {
    level = &MakeLevel<GameLevelTetraminoPuzzle>();
    engine::Node& root = level->GetNode();
    engine::Node& grid = Box(root, "Grid", 540, 960, 840, 600);
    engine::RectOf(grid)->SetPivot({0.5f, 0.5f});
    level->Grid = engine::RectOf(grid);
    level->GridSize = gridSize;
    AddPiece("L", {-420, -180}, {-60, 180}, 3);
    AddPiece("I", {-180, -180}, {60, 60}, 2);
    engine::Node& cell = Box(root, "Cell", 0, 0, 120, 120);
    level->BreakableCell = &cell;
    for (int i = 0; i < 2; ++i) level->BreakableCellSkratches.emplace_back(&Box(cell, "Crack" + std::to_string(i), 0, 0, 120, 120));
    Start(*level);
  }
  TetraminoPuzzleItem& AddPiece(const std::string& name, engine::Vec2 start, engine::Vec2 correct, int squares) {
    engine::Node& n = Box(level->Grid->GetNode(), name, 0, 0, 120.0f * static_cast<float>(squares), 120);
    engine::UiRect& r = *engine::RectOf(n);
    r.SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    r.SetPivot({0, 1});
    r.SetAnchoredPosition(start);
    n.Add<engine::Image>().color = engine::Color(0.2f, 0.4f, 0.9f);
    auto& piece = n.Add<TetraminoPuzzleItem>();
    piece.StartPosition = start;
    piece.CorrectPosition = correct;
    piece.PressedColor = engine::Color(1, 1, 0);
    for (int i = 0; i < squares; ++i) {
      auto& square = Box(n, "Square" + std::to_string(i), 0, 0, 110, 110).Add<engine::Image>();
      square.color = engine::Color(0.1f * static_cast<float>(i), 0.5f, 0.5f);
      piece.Subitems.emplace_back(&square);
    }
    level->Pieces.emplace_back(&piece);
    return piece;
  }
  void Settle() { Engine().StepFrames(6); }
  TetraminoPuzzleItem& Piece(size_t i) { return *level->Pieces[i]; }
  // Puts piece i at a local point and ends a drag there.
  void DropAt(size_t i, engine::Vec3 local) {
    Piece(i).GetTransform().SetLocalPosition(local);
    Piece(i).EndDragCallback.Invoke(&Piece(i));
  }
  engine::Vec3 Local(size_t i) { return Piece(i).GetTransform().LocalPosition(); }
  void BreakCell() {
    for (int t = 0; t < 6; ++t) level->OnBreakableCellClick();
  }

  Level* level = nullptr;
};

TEST_F(TetraminoTest, DropsSnapToSixColumnLinesAndFiveRowLinesFromTheTop) {
  Build();
  Settle();
  struct Case {
    engine::Vec2 drop, snapped;
  };
  // Column lines -420 -300 -180 -60 60 180 (not 300); row lines 300 180 60 -60 -180 (not -300).
  const std::vector<Case> cases = {
      {{-420, 300}, {-420, 300}},  {{-361, 241}, {-420, 300}}, {{-359, 239}, {-300, 180}},
      {{-360, 240}, {-420, 300}},  // a tie goes to the earlier line
      {{120, -120}, {60, -60}},    // a tie again, in the middle
      {{290, -290}, {180, -180}},  // past the last used lines
      {{-500, 380}, {-420, 300}},  // overlapping the grid from outside its top-left corner
  };
  for (const Case& c : cases) {
    DropAt(0, {c.drop.x, c.drop.y, 7});
    EXPECT_EQ(Local(0), (engine::Vec3{c.snapped.x, c.snapped.y, 7})) << c.drop.x << ", " << c.drop.y;
  }
}

TEST_F(TetraminoTest, NoSnapOnAGridOfTwoRowsOrOffTheGrid) {
  Build({7, 2});
  Settle();
  DropAt(0, {-361, 241, 0});
  EXPECT_EQ(Local(0), (engine::Vec3{-361, 241, 0}));
  level->GridSize = {7, 5};
  DropAt(0, {-800, 700, 0});  // the piece's rectangle misses the grid
  EXPECT_EQ(Local(0), (engine::Vec3{-800, 700, 0}));
}

TEST_F(TetraminoTest, EachCrackShowsForItsTapsAndTheSixthTapBreaksTheCell) {
  Build();
  Settle();
  const std::vector<std::string> expected = {"0-", "0-", "-1", "-1", "-1", "broken"};
  for (size_t tap = 0; tap < expected.size(); ++tap) {
    level->OnBreakableCellClick();
    std::string shown;
    if (!level->BreakableCell->ActiveSelf()) {
      shown = "broken";
    } else {
      for (size_t k = 0; k < 2; ++k) shown += level->BreakableCellSkratches[k]->ActiveSelf() ? char('0' + k) : '-';
    }
    EXPECT_EQ(shown, expected[tap]) << "tap " << tap + 1;
  }
  level->ResetLevel();
  EXPECT_TRUE(level->BreakableCell->ActiveSelf());
  EXPECT_FALSE(level->BreakableCellSkratches[1]->ActiveSelf());
  EXPECT_EQ(level->BreakableCellClickCount(), 0);
}

TEST_F(TetraminoTest, PiecesInPlaceWinOnlyOnceTheCellBreaks) {
  Build();
  Settle();
  DropAt(0, {-70, 170, 0});  // snaps onto its place
  DropAt(1, {100, 100, 0});  // snaps to (60, 60)
  EXPECT_EQ(Local(1), (engine::Vec3{60, 60, 0}));
  EXPECT_EQ(level->wins, 0);
  for (int t = 0; t < 5; ++t) level->OnBreakableCellClick();
  EXPECT_EQ(level->wins, 0);
  level->OnBreakableCellClick();
  EXPECT_EQ(level->wins, 1);
}

TEST_F(TetraminoTest, TheBrokenCellWaitsForEveryPieceWithinTolerance) {
  Build();
  Settle();
  Piece(1).Tolerance = 50;
  BreakCell();
  DropAt(0, {-60, 180, 0});
  EXPECT_EQ(level->wins, 0);
  Piece(1).GetTransform().SetLocalPosition({60, 120, 0});  // 60 away from its place: too far
  EXPECT_FALSE(Piece(1).CheckCorrectPosition());
  DropAt(1, {70, 50, 0});
  EXPECT_EQ(level->wins, 1);
}

TEST_F(TetraminoTest, TheFirstResetComesFiveFramesAfterTheStart) {
  Build();  // the start frame
  DropAt(0, {0, 0, 0});
  Engine().StepFrames(4);
  EXPECT_EQ(level->ResetCount(), 0);
  EXPECT_FALSE(level->LevelActive);
  level->OnBreakableCellClick();  // input is still closed
  EXPECT_EQ(level->BreakableCellClickCount(), 0);
  Engine().Step();
  EXPECT_EQ(level->ResetCount(), 1);
  EXPECT_TRUE(level->LevelActive);
  EXPECT_EQ(Local(0), (engine::Vec3{-420, -180, 0}));  // the reset took the piece to its start
}

TEST_F(TetraminoTest, APressTintsThePieceAndItsSquaresUntilRelease) {
  Build();
  Settle();
  TetraminoPuzzleItem& piece = Piece(0);
  const engine::Image& image = *piece.Get<engine::Image>();
  const engine::Color own = image.color, second = piece.Subitems[1]->color;
  engine::PointerData d;
  piece.OnPointerDown(d);
  EXPECT_EQ(image.color, piece.PressedColor);
  for (const auto& square : piece.Subitems) EXPECT_EQ(square->color, piece.PressedColor);
  piece.OnPointerUp(d);
  EXPECT_EQ(image.color, own);
  EXPECT_EQ(piece.Subitems[1]->color, second);
  EXPECT_NE(piece.Subitems[0]->color, piece.Subitems[1]->color);
}

}  // namespace
