// Drawing the UI tree offscreen and reading the pixels where the elements stand.
#include "engine/render/ui_drawer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/content/sprite.h"
#include "engine/core/engine.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/widgets.h"

namespace {

using engine::Color;
using engine::Color32;
using engine::Node;
using engine::Vec2;

// Draws a small UI tree into an offscreen 1080 x 1920 surface and checks single pixels where
// elements should or should not show. Each test builds nodes under the fixture's canvas or
// canvases of its own, then calls Draw, which steps the engine, draws the tree into one frame and
// returns a picture of it. Positions count from the lower-left corner, and the background is
// black, so a black pixel means that nothing was drawn there. The last test draws finger rings
// instead of the tree, with a frame routine of its own.
constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlue{0, 0, 255, 255};
constexpr Color32 kBlack{0, 0, 0, 255};

class UiDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    renderer = engine::Renderer::Offscreen(1080, 1920, &error);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a null
    // renderer.
    ASSERT_TRUE(renderer) << error;
    canvas = &engine.GetWorld().CreateNode("Canvas");
    engine::EnsureRect(*canvas);
    canvas->Add<engine::Canvas>();
  }

  // A rectangle centred in its parent at `pos` with `size`.
  Node& Box(Node& parent, const std::string& name, Vec2 size, Vec2 pos) {
    Node& n = engine.GetWorld().CreateNode(name, &parent);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetSizeDelta(size);
    r.SetAnchoredPosition(pos);
    return n;
  }
  engine::Image& ColorBox(Node& parent, const std::string& name, Vec2 size, Vec2 pos, Color c) {
    auto& img = Box(parent, name, size, pos).Add<engine::Image>();
    img.color = c;
    return img;
  }

  // The step comes first so that changes made by the test reach the tree before it is drawn. The
  // capture must be taken before EndFrame, and the returned picture stays usable after it.
  std::shared_ptr<engine::Texture> Draw() {
    engine.Step();
    renderer->BeginFrame(Color::Black());
    engine::DrawUi(engine, *renderer);
    auto shot = renderer->Capture();
    renderer->EndFrame();
    return shot;
  }

  // Members are destroyed in reverse order, so the renderer goes before the engine whose UI it has
  // drawn.
  engine::Engine engine;
  std::unique_ptr<engine::Renderer> renderer;
  Node* canvas = nullptr;
};

// Positions below: the overlay is 1080 x 1920, so anchored (0, 0) shows at the screen's (540, 960).

TEST_F(UiDrawing, ImagesWithoutSpriteAreRectanglesInTheirColourInDrawOrder) {
  ColorBox(*canvas, "Back", {400, 400}, {0, 0}, Color{1, 0, 0, 1});
  ColorBox(*canvas, "Front", {100, 100}, {0, 0}, Color{0, 1, 0, 1});  // later sibling: in front
  auto& hidden = ColorBox(*canvas, "Hidden", {100, 100}, {300, 0}, Color{0, 0, 1, 1});
  hidden.SetEnabled(false);
  auto shot = Draw();
  EXPECT_EQ(shot->GetPixel(540, 960), kGreen);
  // Back spans x 340..740 and Front x 490..590, so 690 lies on Back alone and 790 lies beyond
  // both.
  EXPECT_EQ(shot->GetPixel(540 + 150, 960), kRed);
  EXPECT_EQ(shot->GetPixel(540 + 250, 960), kBlack);
  EXPECT_EQ(shot->GetPixel(540 + 300, 960), kBlack);  // a disabled image is not drawn
}

TEST_F(UiDrawing, CanvasSortingOrderPutsACanvasInFront) {
  // This canvas is made first and would be covered by the later one if creation order decided. The
  // smaller box leaves a rim of the larger one, x 590..640, to be read at 620.
  Node& top = engine.GetWorld().CreateNode("Top");
  engine::EnsureRect(top);
  top.Add<engine::Canvas>().sortingOrder = 5;
  ColorBox(top, "TopBox", {100, 100}, {0, 0}, Color{0, 0, 1, 1});
  // Made later but sorted behind.
  Node& low = engine.GetWorld().CreateNode("Low");
  engine::EnsureRect(low);
  low.Add<engine::Canvas>().sortingOrder = -1;
  ColorBox(low, "LowBox", {200, 200}, {0, 0}, Color{1, 0, 0, 1});
  auto shot = Draw();
  EXPECT_EQ(shot->GetPixel(540, 960), kBlue);
  EXPECT_EQ(shot->GetPixel(540 + 80, 960), kRed);
}

TEST_F(UiDrawing, SpritesComeFromTheirAtlasBlockTintedByTheColour) {
  // Atlas 8 x 4: left half red, right half blue; the sprite "right" is the right 4 x 4 block.
  auto tex = std::make_shared<engine::Texture>("atlas", 8, 4);
  // The right half is filled with white, so a sprite cut from it takes on exactly the colour of
  // its tint.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) tex->SetPixel(x, y, x < 4 ? kRed : Color32{255, 255, 255, 255});
  auto atlas = std::make_shared<engine::SpriteAtlas>("ui.spriteatlas", "ui", tex);
  auto right = atlas->AddSprite("right", {4, 0, 4, 4});
  auto& img = Box(*canvas, "Icon", {200, 100}, {0, 0}).Add<engine::Image>();
  img.sprite = engine::SpriteRef::Direct(right);
  img.color = Color{0, 1, 0, 1};  // white block tinted green
  auto& keep = Box(*canvas, "Square", {200, 100}, {0, 300}).Add<engine::Image>();
  keep.sprite = engine::SpriteRef::Direct(right);
  keep.preserveAspect = true;  // a 100 x 100 square in the middle
  auto shot = Draw();
  // Only 10 pixels inside the icon's left edge, where a texel is 200 / 4 = 50 pixels wide.
  // Blending with the red column beside the block in the atlas would darken the green here.
  EXPECT_EQ(shot->GetPixel(540 - 90, 960), kGreen);
  EXPECT_EQ(shot->GetPixel(540 + 90, 960), kGreen);
  EXPECT_EQ(shot->GetPixel(540, 1260), (Color32{255, 255, 255, 255}));
  // x 470 is inside the element's rectangle, 440..640, but outside the centred square, 490..590,
  // so a stretched sprite would show up here.
  EXPECT_EQ(shot->GetPixel(540 - 70, 1260), kBlack);
}

TEST_F(UiDrawing, GroupAlphaRotationAndScaleApply) {
  Node& group = Box(*canvas, "Group", {1080, 1920}, {0, 0});
  // The alpha reaches the child: white at half strength over black gives about 127.5, hence the
  // tolerance around 128. The other two boxes hang on the canvas itself and keep their full
  // colour.
  group.Add<engine::CanvasGroup>().alpha = 0.5f;
  ColorBox(group, "Faded", {100, 100}, {-300, 0}, Color{1, 1, 1, 1});
  auto& turned = ColorBox(*canvas, "Turned", {400, 40}, {0, 0}, Color{1, 0, 0, 1});
  turned.GetNode().GetTransform().SetLocalEulerAngles({0, 0, 90});  // now a standing bar
  auto& big = ColorBox(*canvas, "Big", {50, 50}, {300, 0}, Color{0, 0, 1, 1});
  big.GetNode().GetTransform().SetLocalScale({3, 3, 1});  // 150 x 150
  auto shot = Draw();
  const Color32 faded = shot->GetPixel(540 - 300, 960);
  EXPECT_NEAR(faded.r, 128, 2);
  // Turned, the bar covers x 520..560 and y 760..1160, so y 1110 is on it. Unturned it would have
  // covered x 340..740, which is why 690 must now be black.
  EXPECT_EQ(shot->GetPixel(540, 960 + 150), kRed);
  EXPECT_EQ(shot->GetPixel(540 + 150, 960), kBlack);
  // Scaled about its centre (840, 960), the box reaches 75 pixels each way, so 70 is inside and 80
  // outside. Without the scale it would reach only 25.
  EXPECT_EQ(shot->GetPixel(540 + 300 + 70, 960 + 70), kBlue);
  EXPECT_EQ(shot->GetPixel(540 + 300 + 80, 960), kBlack);
}

TEST_F(UiDrawing, TextsShowTheirInkWhereTheLabelIs) {
  auto& label = Box(*canvas, "Label", {600, 120}, {0, -400}).Add<engine::Text>();
  label.text = "<b>Level</b> 12";
  label.fontSize = 80;
  label.color = Color{1, 1, 1, 1};
  label.alignment = engine::TextAlign::MiddleCenter;
  auto shot = Draw();
  int ink = 0, outside = 0;
  // Every second pixel each way is enough and reads a quarter of the screen. The whole surface is
  // scanned so that ink straying anywhere is counted as outside.
  for (int y = 0; y < 1920; y += 2)
    for (int x = 0; x < 1080; x += 2) {
      if (shot->GetPixel(x, y).r < 128) continue;
      // The label's centre is (540, 960 - 400), which puts its 600 x 120 rectangle at x 240..840,
      // y 500..620.
      const bool inLabel = x >= 240 && x < 840 && y >= 500 && y < 620;
      (inLabel ? ink : outside)++;
    }
  EXPECT_GT(ink, 300);
  EXPECT_EQ(outside, 0);
}

TEST_F(UiDrawing, MasksClipAndShadowsDrawBehind) {
  Node& mask = Box(*canvas, "Mask", {200, 200}, {0, 0});
  mask.Add<engine::RectMask>();
  // Three times as wide as its mask: it would span x 240..840, but the mask lets through only x
  // 440..640.
  ColorBox(mask, "Wide", {600, 100}, {0, 0}, Color{1, 0, 0, 1});
  auto& shadowed = ColorBox(*canvas, "Shadowed", {100, 100}, {0, 500}, Color{0, 1, 0, 1});
  auto& shadow = shadowed.GetNode().Add<engine::Shadow>();
  shadow.effectColor = Color{0, 0, 1, 1};
  shadow.effectDistance = {20, -20};
  auto shot = Draw();
  EXPECT_EQ(shot->GetPixel(540 + 90, 960), kRed);
  EXPECT_EQ(shot->GetPixel(540 + 150, 960), kBlack);  // clipped by the mask
  // The shadow covers this point too, so green proves that it lies behind its box.
  EXPECT_EQ(shot->GetPixel(540, 1460), kGreen);
  // (600, 1400) is outside the box, x 490..590 and y 1410..1510, but inside the shadow moved by
  // (20, -20), x 510..610 and y 1390..1490.
  EXPECT_EQ(shot->GetPixel(540 + 60, 1460 - 60), kBlue);  // the shadow sticks out lower right
}

TEST_F(UiDrawing, WorldSpaceCanvasesAreSeenThroughTheirCamera) {
  Node& camNode = engine.GetWorld().CreateNode("Camera");
  auto& cam = camNode.Add<engine::Camera>();
  cam.orthographicSize = 10;  // 20 world units over 1920 pixels: 96 pixels a unit
  cam.isMain = true;
  Node& world = engine.GetWorld().CreateNode("WorldCanvas");
  engine::UiRect& rect = engine::EnsureRect(world);
  world.Add<engine::Canvas>().mode = engine::CanvasMode::WorldSpace;  // sized to the screen as it was added
  // Anchors, pivot and size are set after the canvas is added, because adding it sizes the
  // rectangle to the screen and would overwrite them.
  rect.SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
  rect.SetPivot({0.5f, 0.5f});
  rect.SetSizeDelta({4, 4});
  rect.SetLocalPosition({2, 0, 0});
  auto& img = world.Add<engine::Image>();
  img.color = Color{0, 0, 1, 1};
  auto shot = Draw();
  // Centre (2, 0) shows at 540 + 192; the 4-unit square spans 384 pixels.
  EXPECT_EQ(shot->GetPixel(540 + 192, 960), kBlue);
  // Half of 384 is 192, so 180 from the centre is still on the square and 200 is past its edge.
  EXPECT_EQ(shot->GetPixel(540 + 192 + 180, 960 + 180), kBlue);
  EXPECT_EQ(shot->GetPixel(540 + 192 + 200, 960), kBlack);
  // Bound to its own camera, the canvas shows only while that camera is on, and is hit likewise.
  world.Get<engine::Canvas>()->eventCamera = &cam;
  int clicks = 0;
  world.Add<engine::Button>().onClick.listeners.Add([&] { ++clicks; });
  // With the camera off, the same tap at the same place must miss the button. Draw runs before
  // each tap, so the engine has been stepped since the camera was switched.
  camNode.SetActive(false);
  EXPECT_EQ(Draw()->GetPixel(540 + 192, 960), kBlack);
  engine::Tap(engine, {540 + 192, 960});
  EXPECT_EQ(clicks, 0);
  camNode.SetActive(true);
  EXPECT_EQ(Draw()->GetPixel(540 + 192, 960), kBlue);
  engine::Tap(engine, {540 + 192, 960});
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiDrawing, RingsShowEveryFingerDownButTheMouseFinger) {
  auto& input = engine.Module<engine::Input>();
  struct Finger {
    int id;
    Vec2 at;
  };
  const Finger fingers[] = {{0, {200, 1500}}, {1, {540, 960}}, {5, {800, 400}}, {10, {300, 300}}};
  for (const Finger& f : fingers) input.FingerDown(f.id, f.at);
  // Draws the rings alone, without the UI tree, so that any lit pixel belongs to a ring.
  auto rings = [&] {
    engine.Step();
    renderer->BeginFrame(Color::Black());
    engine::DrawFingerRings(engine, *renderer);
    auto shot = renderer->Capture();
    renderer->EndFrame();
    return shot;
  };
  auto ringed = [](const engine::Texture& shot, Vec2 at) {
    int lit = 0;  // of four points on the ring, left, right, below and above
    // The points lie 36 pixels from the finger. The fingers stand more than 500 pixels apart, so
    // no ring can light another's points.
    for (Vec2 d : {Vec2{-36, 0}, Vec2{36, 0}, Vec2{0, -36}, Vec2{0, 36}})
      lit += shot.GetPixel(static_cast<int>(at.x + d.x), static_cast<int>(at.y + d.y)).r > 180;
    return lit;
  };
  auto shot = rings();
  for (const Finger& f : fingers) {
    SCOPED_TRACE(f.id);
    // Id 0 is the mouse finger: it is down like the others but must light none of the four points.
    EXPECT_EQ(ringed(*shot, f.at), f.id == 0 ? 0 : 4);
    EXPECT_EQ(shot->GetPixel(static_cast<int>(f.at.x), static_cast<int>(f.at.y)), kBlack);  // the spot stays clear
  }
  // A finger that lifts loses its ring; the others keep theirs as they move.
  input.FingerUp(1);
  input.FingerMove(5, {700, 500});
  shot = rings();
  EXPECT_EQ(ringed(*shot, {540, 960}), 0);  // the frame it lifts
  EXPECT_EQ(ringed(*shot, {700, 500}), 4);
  // A frame later the ring is still gone. The temporary picture lives until the end of this
  // statement, long enough to be read.
  EXPECT_EQ(ringed(*rings(), {540, 960}), 0);
}

}  // namespace
