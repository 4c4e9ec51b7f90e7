/*
 * Plays the drawing levels by sending strokes in screen coordinates and reading the canvas pixels,
 * the pictures that appear and the counted wins and fails. The fixture gives a level a canvas
 * whose lower-left corner is at (100, 100), so a pixel is the screen point less 100 on each axis.
 * Check points and obstacles are boxes put on the level before Start, and the strokes aim at their
 * centres. Some levels judge a stroke when it ends, others add up several strokes or wait for a
 * further action such as a jump.
 */
#include "levels/drawing.h"

#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;
using engine::Vec2;

// A 200 x 200 canvas at screen (100, 100); check points A, B, C and an obstacle in a row.
class DrawLevelTest : public canvastest::CanvasLevelTest {
 protected:
  // Sets brush, colour and image; the caller adds its markers and then calls Start, after which
  // Canvas() is a texture of one pixel per unit.
  template <class Level>
  Recording<Level>& Build() {
    auto& level = MakeLevel<Level>();
    level.brushSize = 6;
    level.color = engine::Color(1, 0, 0, 1);
    engine::Node& canvas = Box(level.GetNode(), "Canvas", 100, 100, 200, 200);
    level.image = &canvas.Add<engine::RawImage>();
    return level;
  }
  // Unlisted is a check point like the others but is left out of drawCheckPoints, so crossing it
  // must change nothing. Each box is 20 x 20 around the matching constant: A covers x 110 .. 130
  // and y 190 .. 210 around (120, 200).
  void AddPoints(GameLevelDraw& level) {
    a_ = &Marked<DrawCheckPoint>(level.GetNode(), "A", 110, 190, 20, 20);
    b_ = &Marked<DrawCheckPoint>(level.GetNode(), "B", 190, 190, 20, 20);
    c_ = &Marked<DrawCheckPoint>(level.GetNode(), "C", 270, 190, 20, 20);
    Marked<DrawCheckPoint>(level.GetNode(), "Unlisted", 190, 110, 20, 20);
    Marked<DrawObstacle>(level.GetNode(), "Bar", 190, 270, 20, 20);
    level.drawCheckPoints = {a_, b_, c_};
  }
  static constexpr Vec2 kA{120, 200}, kB{200, 200}, kC{280, 200}, kUnlisted{200, 120}, kBar{200, 280};
  DrawCheckPoint *a_ = nullptr, *b_ = nullptr, *c_ = nullptr;
};

TEST_F(DrawLevelTest, AStrokeWinsWhenItCrossesEveryListedPointAndNoObstacle) {
  struct Case {
    const char* name;
    std::vector<Vec2> stroke;
    bool wins;
  } cases[] = {
      {"all three", {kA, kB, kC}, true},
      {"one crossed twice", {kA, kB, kA, kB, kC}, true},
      {"one missing", {kA, kB}, false},
      {"then the bar", {kA, kB, kC, kBar}, false},
      {"and an unlisted one", {kA, kUnlisted, kB, kC}, false},
  };
  // Each case gets a level of its own and destroys it at the end, so that the next stroke cannot
  // meet the boxes of the last one.
  for (const Case& c : cases) {
    auto& level = Build<GameLevelDraw>();
    AddPoints(level);
    Start(level);
    EXPECT_FALSE(level.LevelActive);  // the start leaves the gate closed; strokes act regardless
    Stroke(level, c.stroke);
    EXPECT_EQ(level.wins, c.wins ? 1 : 0) << c.name;
    EXPECT_EQ(level.fails, c.wins ? 0 : 1) << c.name;
    if (!c.wins) {  // the failure reset: clear canvas, nothing crossed, a fresh stroke
      EXPECT_TRUE(level.CrossedCheckPoints().empty()) << c.name;
      EXPECT_FALSE(level.StrokeFailed());
      for (engine::Color32 p : level.Canvas()->Pixels()) ASSERT_EQ(p.a, 0) << c.name;
      Stroke(level, {kA, kB, kC});
      EXPECT_EQ(level.wins, 1) << c.name;
    }
    Engine().GetWorld().Destroy(level.GetNode());
    Engine().Step();
  }
}

TEST_F(DrawLevelTest, StrokesPaintTheCanvasFromThePreviousPoint) {
  auto& level = Build<GameLevelDraw>();
  level.hideDrawImageOnLevelFinished = true;
  Start(level);
  engine::Texture& canvas = *level.Canvas();
  ASSERT_EQ(canvas.Width(), 200);
  EXPECT_EQ(level.image->texture.Get(), &canvas);
  const engine::Color32 red{255, 0, 0, 255}, none{};
  const auto uploads = canvas.UploadCount();
  Step(level, {150, 150});  // local (50, 50): one disc
  EXPECT_EQ(canvas.GetPixel(50, 50), red);
  EXPECT_EQ(canvas.GetPixel(54, 50), none);
  Step(level, {150, 150});  // the same point: nothing
  EXPECT_EQ(canvas.UploadCount(), uploads + 1);
  Step(level, {190, 150});  // a segment: one upload for all its stamps
  EXPECT_EQ(canvas.UploadCount(), uploads + 2);
  // The segment runs from pixel (50, 50) to (90, 50); samples 4 apart show that the stamps leave
  // no wide gaps.
  for (int x = 50; x <= 90; x += 4) EXPECT_EQ(canvas.GetPixel(x, 50), red) << x;
  End(level);  // no check points listed, no obstacle: a win, and the canvas hides
  EXPECT_EQ(level.wins, 1);
  EXPECT_FALSE(level.image->GetNode().ActiveSelf());
  Step(level, {150, 190});  // a new stroke does not join the last one
  // The last stroke ended at pixel (90, 50) and this one starts at (50, 90). (70, 70) is halfway
  // between, so paint there would mean that the two had been joined.
  EXPECT_EQ(canvas.GetPixel(70, 70), none);
  EXPECT_EQ(canvas.GetPixel(50, 90), red);
}

TEST_F(DrawLevelTest, BingoTicksTheBoardOverSeveralStrokes) {
  auto& level = Build<GameLevelDraw_bingo>();
  engine::Node& root = level.GetNode();
  level.oneNumberObject = &Box(root, "Called", 0, 0, 10, 10);
  auto token = [&](const char* name) {
    auto& image = Box(root, name, 0, 0, 10, 10).Add<engine::Image>();
    return &image;
  };
  level.oneNumderToken = token("T1");
  level.thirtyOneNumderToken = token("T31");
  level.fortySixNumderToken = token("T46");
  level.oneNumberCheckPoints = {&Marked<DrawCheckPoint>(root, "Ball", 110, 110, 20, 20)};
  level.numberOnBoardCheckPoints1 = {&Marked<DrawCheckPoint>(root, "N1a", 150, 110, 20, 20),
                                     &Marked<DrawCheckPoint>(root, "N1b", 150, 150, 20, 20)};
  level.numberOnBoardCheckPoints31 = {&Marked<DrawCheckPoint>(root, "N31", 190, 110, 20, 20)};
  level.numberOnBoardCheckPoints46 = {&Marked<DrawCheckPoint>(root, "N46", 230, 110, 20, 20)};
  Marked<DrawObstacle>(root, "Bar", 270, 110, 20, 20);
  Start(level);
  level.ResetLevel();  // as after a restart: tokens off, the called number hidden
  EXPECT_FALSE(level.oneNumderToken->Enabled());

  Stroke(level, {{160, 120}, {160, 160}, {280, 120}});  // the board's 1 first counts for nothing
  EXPECT_FALSE(level.oneNumderToken->Enabled());
  EXPECT_EQ(level.fails, 0);  // obstacles mean nothing here
  for (engine::Color32 p : level.Canvas()->Pixels()) ASSERT_EQ(p.a, 0);  // cleared at each stroke end

  // The ball is the called number: crossing it opens the board, where before the same ring counted
  // for nothing.
  Stroke(level, {{120, 120}});
  EXPECT_TRUE(level.oneNumberObject->ActiveSelf());
  Stroke(level, {{160, 120}});  // half of the ring
  // 31 and 46 are ticked in one stroke and stay ticked, so the missing 1 is all that holds back
  // the win.
  Stroke(level, {{200, 120}, {240, 120}});
  EXPECT_FALSE(level.oneNumderToken->Enabled());
  EXPECT_EQ(level.wins, 0);
  Stroke(level, {{160, 120}, {160, 160}});
  EXPECT_TRUE(level.oneNumderToken->Enabled());
  EXPECT_EQ(level.wins, 1);
}

TEST_F(DrawLevelTest, BridgeIsDrawnDeckFirstAndJudgedByTheJump) {
  auto& level = Build<GameLevelDraw_bridge>();
  engine::Node& root = level.GetNode();
  auto image = [&](const char* name) { return &Box(root, name, 0, 0, 10, 10).Add<engine::Image>(); };
  level.mainBridgeLeft = image("DeckL");
  level.mainBridgeRight = image("DeckR");
  level.bridgePillarLeft = image("PillarL");
  level.bridgePillarRight = image("PillarR");
  level.mainBridgeCheckPoint = {&Marked<DrawCheckPoint>(root, "D1", 110, 190, 20, 20),
                                &Marked<DrawCheckPoint>(root, "D2", 270, 190, 20, 20)};
  level.bridgeLeftPillarCheckPoint = {&Marked<DrawCheckPoint>(root, "L", 110, 110, 20, 20)};
  level.bridgeRightPillarCheckPoint = {&Marked<DrawCheckPoint>(root, "R", 270, 110, 20, 20)};
  Start(level);
  level.ResetLevel();
  const Vec2 d1{120, 200}, d2{280, 200}, l{120, 120}, r{280, 120};

  Stroke(level, {l});  // a pillar before the deck
  EXPECT_FALSE(level.bridgePillarLeft->Enabled());
  Stroke(level, {d1});
  Stroke(level, {d2});  // each part within one stroke
  EXPECT_FALSE(level.mainBridgeLeft->Enabled());
  Stroke(level, {d1, d2});
  EXPECT_TRUE(level.mainBridgeLeft->Enabled() && level.mainBridgeRight->Enabled());
  Stroke(level, {l});
  EXPECT_TRUE(level.bridgePillarLeft->Enabled());
  EXPECT_EQ(level.wins + level.fails, 0);  // stroke ends decide nothing
  // TryJump is what judges the bridge: with deck and left pillar but no right pillar it fails the
  // level and resets it.
  level.TryJump();                         // the right pillar is missing
  EXPECT_EQ(level.fails, 1);
  EXPECT_FALSE(level.mainBridgeLeft->Enabled());  // the reset took the bridge away

  Stroke(level, {d1, d2});
  Stroke(level, {l});
  Stroke(level, {r});
  level.TryJump();
  EXPECT_EQ(level.wins, 1);
}

TEST_F(DrawLevelTest, LampWinsWhenLampAndSwitchAreBothDone) {
  auto& level = Build<GameLevelDraw_lamp>();
  engine::Node& root = level.GetNode();
  level.litBackground = &Box(root, "Lit", 0, 0, 10, 10);
  level.lampCompleteImage = &Box(root, "LampDone", 0, 0, 10, 10).Add<engine::Image>();
  level.switcherComleteButton = &Box(root, "Switch", 0, 0, 10, 10).Add<engine::Button>();
  level.lampCheckPoint = {&Marked<DrawCheckPoint>(root, "L1", 110, 190, 20, 20),
                          &Marked<DrawCheckPoint>(root, "L2", 190, 190, 20, 20)};
  level.switcherCheckPoint = {&Marked<DrawCheckPoint>(root, "W", 110, 110, 20, 20)};
  Start(level);
  level.ResetLevel();
  // The light is put out by hand, so that the check further down shows the level turning it on.
  level.litBackground->SetActive(false);
  EXPECT_FALSE(level.switcherComleteButton->GetNode().ActiveSelf());

  Stroke(level, {{120, 120}});  // the wire: the switch appears
  EXPECT_TRUE(level.switcherComleteButton->GetNode().ActiveSelf());
  // The switch already works without the lamp; using it then is remembered as light on, and the
  // win follows as soon as the lamp is drawn.
  level.CompleteLevel();  // before the lamp: only the light
  EXPECT_TRUE(level.LightOn());
  EXPECT_EQ(level.wins, 0);
  Stroke(level, {{120, 200}});
  Step(level, {120, 200});
  Step(level, {200, 200});  // the lamp completes during the stroke
  EXPECT_EQ(level.wins, 1);
  EXPECT_TRUE(level.litBackground->ActiveSelf());
  // The win has already come in mid-stroke, so the end of the stroke must not turn into a failure.
  End(level);
  EXPECT_EQ(level.fails, 0);
}

TEST_F(DrawLevelTest, MalevichNeedsItsShareOfBlackPixels) {
  // The canvas has 20 x 20 = 400 pixels, so 280 is 70 % of it and one pixel fewer fails.
  for (int black : {280, 279}) {
    auto& level = MakeLevel<GameLevelDraw_malevich>();
    level.image = &Box(level.GetNode(), "Canvas", 100, 100, 20, 20).Add<engine::RawImage>();
    Start(level);
    engine::Texture& canvas = *level.Canvas();
    canvas.SetPixel(0, 0, {0, 0, 1, 255});  // nearly black is not black
    // Fills columns 1 .. 19 row by row and leaves out column 0, so the nearly black pixel at (0,
    // 0) is not overwritten: i = 19 lands on (1, 1). No pixel is set twice, and the untouched
    // clear ones, though also 0 in colour, must not count.
    for (int i = 0; i < black; ++i) canvas.SetPixel(1 + i % 19, i / 19, {0, 0, 0, 255});
    End(level);
    if (black == 280) {
      EXPECT_EQ(level.BlackPixels(), 280);  // (a failure's reset sets it back to 0)
    }
    EXPECT_EQ(level.wins, black == 280 ? 1 : 0) << black;
    EXPECT_EQ(level.fails, black == 280 ? 0 : 1) << black;
    Engine().GetWorld().Destroy(level.GetNode());
    Engine().Step();
  }
}

TEST_F(DrawLevelTest, TetrisPaintsTheBackgroundOverBlocks) {
  auto& level = Build<GameLevelDraw_tetris>();
  level.backGroundColor = engine::Color(0, 0, 1, 1);
  engine::Node& root = level.GetNode();
  // The two dots are inactive templates; the level makes a copy of each, and it is the copies that
  // it shows and hides.
  engine::Node& dot = Box(root, "Dot", 0, 0, 4, 4);
  dot.SetActive(false);
  level.drawParticle = &dot.Add<engine::ParticleEffect>();
  engine::Node& dot2 = Box(root, "Dot2", 0, 0, 4, 4);
  dot2.SetActive(false);
  level.secondParticle = &dot2.Add<engine::ParticleEffect>();
  level.drawCheckPoints = {&Marked<DrawCheckPoint>(root, "P", 110, 110, 20, 20)};
  Marked<DrawObstacle>(root, "Block", 190, 110, 20, 20);
  Start(level);
  auto copies = [&](const char* name) {
    std::vector<engine::Node*> out;
    // A copy has its template's name, so the templates are told apart by address.
    for (engine::Node* n : root.Children())
      if (n->Name() == name && n != &dot && n != &dot2) out.push_back(n);
    return out;
  };
  ASSERT_EQ(copies("Dot").size(), 1u);
  ASSERT_EQ(copies("Dot2").size(), 1u);
  engine::Node& first = *copies("Dot")[0];
  engine::Node& second = *copies("Dot2")[0];
  engine::Texture& canvas = *level.Canvas();

  Step(level, {200, 120});  // over the block
  EXPECT_FALSE(first.ActiveSelf());
  EXPECT_TRUE(second.ActiveSelf());
  // The colour follows the point before: the segment starts over the block, so it is blue right to
  // its end at pixel (100, 60), and the look changes back afterwards.
  Step(level, {200, 160});  // painted in the background colour, still over nothing
  EXPECT_EQ(canvas.GetPixel(100, 60), (engine::Color32{0, 0, 255, 255}));
  EXPECT_TRUE(first.ActiveSelf());  // no collider: the normal look is back
  // The point before was over nothing, so this segment ends in red again.
  Step(level, {120, 120});
  EXPECT_EQ(canvas.GetPixel(20, 20), (engine::Color32{255, 0, 0, 255}));
  // The check point P was crossed, but so was the block, and that fails the stroke.
  End(level);
  EXPECT_FALSE(second.ActiveSelf());
  EXPECT_EQ(level.fails, 1);
  Stroke(level, {{120, 120}, {120, 160}});
  EXPECT_EQ(level.wins, 1);
}

}  // namespace
