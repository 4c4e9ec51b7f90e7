/*
 * Checks how a wiping level copies its pictures, joins the steps of a stroke, judges the erased
 * shares and fails on obstacles, using canvases small enough to count pixels. Each test builds a
 * level, adds its canvases and only then calls Start, since the copying happens there. Pixels are
 * erased either by strokes or directly in the textures, and End makes the level judge them. A
 * failed stroke resets the level, so the tests read the restored state afterwards.
 */
#include "levels/wiping.h"

#include <memory>

#include "engine/content/sprite.h"
#include "engine/core/log.h"
#include "tests/levels/canvas_levels_fixture.h"

namespace {

using canvastest::Recording;
using engine::Color32;
using engine::Vec2;

// Canvases of 10 x 10 pixels (or as given) with their pictures; brush 4 (a disc of radius 1.5).
class WipeLevelTest : public canvastest::CanvasLevelTest {
 protected:
  Recording<GameLevelWipe>& Build() {
    auto& level = MakeLevel<GameLevelWipe>();
    level.brushSize = 4;
    return level;
  }
  // A picture (a sprite of `picture`, or none) and its canvas at screen (x, y).
  engine::RawImage& AddCanvas(GameLevelWipe& level, const std::string& name, float x, float y,
                              std::shared_ptr<engine::Texture> picture, bool checked = true, int size = 10) {
    engine::Node& root = level.GetNode();
    engine::Image& image = Box(root, name + "Picture", x, y, static_cast<float>(size), static_cast<float>(size)).Add<engine::Image>();
    if (picture) {
      auto sprite = std::make_shared<engine::Sprite>(name, picture, engine::PixelRect{0, 0, picture->Width(), picture->Height()});
      sprites_.push_back(sprite);
      image.sprite = engine::SpriteRef::Direct(sprite);
    }
    engine::Node& canvasNode = Box(root, name, x, y, static_cast<float>(size), static_cast<float>(size));
    canvasNode.Add<engine::BoxCollider2D>();
    canvasNode.Add<WipeImage>();
    if (checked) canvasNode.Add<CheckWipeImage>();
    engine::RawImage& canvas = canvasNode.Add<engine::RawImage>();
    // The two lists are parallel: a picture and its canvas must share an index, so both are
    // appended together.
    level.wipeImages.emplace_back(&image);
    level.imagesCanvas.emplace_back(&canvas);
    return canvas;
  }
  // The first `transparent` pixels, counted along the rows from y = 0, get alpha 0: with 30 of a
  // 10 x 10 picture, rows 0 to 2.
  static std::shared_ptr<engine::Texture> Picture(int w, int h, int transparent = 0) {
    auto t = std::make_shared<engine::Texture>("picture", w, h);
    for (int i = 0; i < w * h; ++i) t->SetPixel(i % w, i / w, Color32{200, 100, 50, static_cast<std::uint8_t>(i < transparent ? 0 : 255)});
    return t;
  }
  static int Erased(const engine::Texture& t) {
    int n = 0;
    for (Color32 p : t.Pixels()) n += p.a == 0;
    return n;
  }
  // Erases `count` pixels from the top row down (pictures have their transparent pixels at the bottom).
  static void Erase(engine::Texture& t, int count) {
    // Counting back from the last pixel keeps the erased part clear of the transparent one. On 10
    // x 10, a count of 50 clears (9, 9) down to (0, 5), so 30 transparent pixels add up to exactly
    // 80.
    const int last = t.Width() * t.Height() - 1;
    for (int i = 0; i < count; ++i) t.SetPixel((last - i) % t.Width(), (last - i) / t.Width(), Color32{});
  }
  std::vector<std::shared_ptr<engine::Sprite>> sprites_;
};

TEST_F(WipeLevelTest, StartCopiesEachPictureIntoItsCanvas) {
  engine::LogCapture log;
  auto& level = Build();
  engine::RawImage& painted = AddCanvas(level, "Painted", 0, 0, Picture(10, 10, 3));
  engine::RawImage& black = AddCanvas(level, "Black", 20, 0, nullptr);
  engine::RawImage& wrong = AddCanvas(level, "Wrong", 40, 0, Picture(12, 10));
  Start(level);
  EXPECT_FALSE(level.LevelActive);
  ASSERT_EQ(level.Textures().size(), 3u);
  const engine::Texture& p = *painted.texture.Get();
  EXPECT_EQ(p.GetPixel(5, 5), (Color32{200, 100, 50, 255}));
  // The copy keeps the picture's alpha, so its transparent pixels count as erased from the start.
  EXPECT_EQ(Erased(p), 3);
  EXPECT_FALSE(level.wipeImages[0]->Enabled());  // the picture hides behind its copy
  for (Color32 c : black.texture.Get()->Pixels()) ASSERT_EQ(c, (Color32{0, 0, 0, 255}));
  // A picture of another size is reported, and the canvas keeps a texture of its own size.
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[GameLevelWipe] Picture WrongPicture is 12 x 10, its canvas 10 x 10"));
  EXPECT_EQ(wrong.texture.Get()->Width(), 10);
}

TEST_F(WipeLevelTest, EveryCheckedCanvasMustReachTheThreshold) {
  struct Case {
    const char* name;
    int transparent, erasedFirst, erasedSecond;
    bool wins;
  } cases[] = {
      {"both at 80", 0, 80, 80, true},
      {"one at 79", 0, 80, 79, false},
      {"transparent parts count", 30, 50, 80, true},
      {"the unchecked one is free", 0, 80, 80, true},
  };
  // With 100 pixels a canvas, a pixel count is also a percentage. "Free" is never erased, yet the
  // winning cases win, so an unchecked canvas has no say.
  for (const Case& c : cases) {
    auto& level = Build();
    AddCanvas(level, "One", 0, 0, Picture(10, 10, c.transparent));
    AddCanvas(level, "Two", 20, 0, Picture(10, 10));
    AddCanvas(level, "Free", 40, 0, Picture(10, 10), false);
    Start(level);
    Erase(*level.Textures()[0], c.erasedFirst);
    Erase(*level.Textures()[1], c.erasedSecond);
    End(level);
    EXPECT_EQ(level.wins, c.wins ? 1 : 0) << c.name;
    if (c.wins) {
      EXPECT_EQ(level.ErasedShares().size(), 2u);
    } else {  // the failure's reset brings every picture back
      EXPECT_EQ(level.fails, 1) << c.name;
      EXPECT_EQ(Erased(*level.Textures()[0]), c.transparent) << c.name;
      EXPECT_EQ(Erased(*level.Textures()[1]), 0) << c.name;
      EXPECT_TRUE(level.ErasedShares().empty());
    }
    // The next case puts its canvases at the same screen places, so this level is removed first.
    Engine().GetWorld().Destroy(level.GetNode());
    Engine().Step();
  }
}

TEST_F(WipeLevelTest, StrokesStartOverOnAnotherCanvasAndContinueOnTheSame) {
  auto& level = Build();
  engine::RawImage& one = AddCanvas(level, "One", 0, 0, nullptr, false, 100);
  engine::RawImage& two = AddCanvas(level, "Two", 200, 0, nullptr, false, 100);
  Start(level);
  const engine::Texture& t1 = *one.texture.Get();
  const engine::Texture& t2 = *two.texture.Get();

  Step(level, {20, 50});  // the first step: one disc
  EXPECT_EQ(t1.GetPixel(20, 50).a, 0);
  // Radius 1.5 takes in the diagonal neighbours, 1.41 away, but not pixels two away: a 3 x 3
  // block.
  EXPECT_EQ(Erased(t1), 9);
  Step(level, {120, 50});  // between the canvases: nothing
  // Screen x 250 is 50 on the canvas at 200. Pixel (30, 50) would lie on a line from the old point
  // (20, 50), so its staying opaque shows that the point was dropped.
  Step(level, {250, 50});  // a new segment on the second canvas, not joined to (20, 50)
  EXPECT_EQ(t2.GetPixel(50, 50).a, 0);
  EXPECT_EQ(t2.GetPixel(30, 50).a, 255);
  Step(level, {250, 80});
  EXPECT_EQ(t2.GetPixel(50, 65).a, 0);
  End(level);  // nothing checked: the stroke wins, and the last point stays
  EXPECT_EQ(level.wins, 1);
  // Row 35 lies outside the earlier segment from 50 to 80, so only a line joined to the kept point
  // can clear it.
  Step(level, {250, 20});  // a new stroke on the same canvas continues from (50, 80)
  EXPECT_EQ(t2.GetPixel(50, 35).a, 0);
  End(level);

  level.ResetLevel();  // the pictures come back and the last point is forgotten
  EXPECT_EQ(Erased(t2), 0);
  // Had the last point (50, 20) survived the reset, the line to (50, 60) would have cleared (50,
  // 40).
  Step(level, {250, 60});
  EXPECT_EQ(t2.GetPixel(50, 60).a, 0);
  EXPECT_EQ(t2.GetPixel(50, 40).a, 255);
}

TEST_F(WipeLevelTest, TouchingAnObstacleFailsTheStroke) {
  for (bool markerOnCanvas : {false, true}) {
    auto& level = Build();
    // With no share required, only the obstacle can fail a stroke.
    level.erasePercentNeeded = 0;
    if (!markerOnCanvas) Marked<DrawObstacle>(level.GetNode(), "Cat", 40, 40, 20, 20);  // listed before the canvas
    engine::RawImage& canvas = AddCanvas(level, "Window", 0, 0, nullptr, true, 100);
    if (markerOnCanvas) canvas.GetNode().Add<DrawObstacle>();
    Start(level);
    Stroke(level, {{10, 10}, {50, 50}, {90, 90}});
    EXPECT_EQ(level.fails, 1) << markerOnCanvas;
    EXPECT_FALSE(level.StrokeFailed());  // cleared by the reset
    // These points miss the cat's square, 40 to 60 on both axes, so the stroke wins. When the
    // canvas itself is the obstacle, they touch it again.
    Stroke(level, {{10, 10}, {20, 20}});
    EXPECT_EQ(level.wins, markerOnCanvas ? 0 : 1) << markerOnCanvas;
    Engine().GetWorld().Destroy(level.GetNode());
    Engine().Step();
  }
}

}  // namespace
