// The renderer drawing into an offscreen software surface whose pixels the tests read back.
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/render/rich_text.h"
#include "engine/render/screen_fit.h"

namespace {

using engine::Color;
using engine::Color32;
using engine::Rect;
using engine::RectCorners;
using engine::Renderer;
using engine::Vec2;

constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kBlack{0, 0, 0, 255};

std::unique_ptr<Renderer> MakeOffscreen(int w = 1080, int h = 1920) {
  std::string error;
  auto r = Renderer::Offscreen(w, h, &error);
  EXPECT_TRUE(r) << error;
  return r;
}

// Pixels with a channel far from the background inside a block (lower-left origin).
int CountNot(const engine::Texture& shot, Color32 background, Rect block) {
  int n = 0;
  for (int y = static_cast<int>(block.y); y < static_cast<int>(block.y + block.height); ++y) {
    for (int x = static_cast<int>(block.x); x < static_cast<int>(block.x + block.width); ++x) {
      const Color32 c = shot.GetPixel(x, y);
      if (std::abs(c.r - background.r) + std::abs(c.g - background.g) + std::abs(c.b - background.b) > 60) ++n;
    }
  }
  return n;
}

TEST(ScreenFit, FitsTheDesignScreenWithBars) {
  struct Case {
    int outW, outH;
    float scale, offX, offY;
  };
  const Case cases[] = {
      {1080, 1920, 1.f, 0, 0},
      {540, 960, 0.5f, 0, 0},
      {1000, 960, 0.5f, 230, 0},   // wide window: bars left and right
      {540, 1200, 0.5f, 0, 120},   // tall window: bars above and below
  };
  for (const Case& c : cases) {
    const auto fit = engine::ScreenFit::Make(1080, 1920, c.outW, c.outH);
    EXPECT_FLOAT_EQ(fit.scale, c.scale) << c.outW << "x" << c.outH;
    EXPECT_FLOAT_EQ(fit.offsetX, c.offX) << c.outW << "x" << c.outH;
    EXPECT_FLOAT_EQ(fit.offsetY, c.offY) << c.outW << "x" << c.outH;
    // The design screen's lower-left corner is the design area's bottom-left output pixel.
    const Vec2 ll = fit.ToOutput({0, 0});
    EXPECT_FLOAT_EQ(ll.x, c.offX);
    EXPECT_FLOAT_EQ(ll.y, c.offY + 1920 * c.scale);
    const Vec2 back = fit.ToScreen(fit.ToOutput({123, 456}));
    EXPECT_NEAR(back.x, 123, 1e-3);
    EXPECT_NEAR(back.y, 456, 1e-3);
  }
  const auto fit = engine::ScreenFit::Make(1080, 1920, 1000, 960);
  EXPECT_FALSE(fit.InsideDesign(fit.ToScreen({100, 480})));  // on the left bar
  EXPECT_TRUE(fit.InsideDesign(fit.ToScreen({500, 480})));
}

TEST(ScreenFit, FirstWindowFitsTheDesktopInPortrait) {
  const auto s = engine::InitialWindowSize(1080, 1920, 1920, 1080, 0.9f);
  EXPECT_EQ(s.height, 972);
  EXPECT_EQ(s.width, 547);
  const auto narrow = engine::InitialWindowSize(1080, 1920, 400, 2000, 1.f);
  EXPECT_EQ(narrow.width, 400);
  EXPECT_EQ(narrow.height, 711);
}

TEST(Renderer, FillsRotatedAndPlainQuadsWhereTheyStand) {
  auto r = MakeOffscreen();
  r->BeginFrame(Color::Black());
  r->FillQuad(RectCorners({100, 200, 300, 100}), Color{1, 0, 0, 1});
  // A square turned by 45 degrees around (700, 1500): a diamond.
  r->FillQuad({Vec2{700, 1400}, Vec2{600, 1500}, Vec2{700, 1600}, Vec2{800, 1500}}, Color{0, 0, 1, 1});
  auto shot = r->Capture();
  r->EndFrame();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->GetPixel(250, 250), kRed);
  EXPECT_EQ(shot->GetPixel(90, 250), kBlack);
  EXPECT_EQ(shot->GetPixel(250, 310), kBlack);
  EXPECT_EQ(shot->GetPixel(700, 1500), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(shot->GetPixel(615, 1415), kBlack);  // inside the square's bounds, outside the diamond
}

TEST(Renderer, ScalesTheDesignScreenIntoASmallerOutput) {
  auto r = MakeOffscreen(540, 1200);  // scale 0.5, bars of 120 pixels above and below
  r->BeginFrame(Color{1, 1, 1, 1});
  r->FillQuad(RectCorners({0, 0, 200, 200}), Color{1, 0, 0, 1});
  r->FillQuad(RectCorners({-500, 1000, 400, 400}), Color{1, 0, 0, 1});  // off the design screen: clipped
  auto shot = r->Capture();
  r->EndFrame();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->GetPixel(50, 170), kRed);               // lower-left corner of the design area
  EXPECT_EQ(shot->GetPixel(50, 60).r, 24);                // the bar below
  EXPECT_EQ(shot->GetPixel(150, 170), (Color32{255, 255, 255, 255}));
}

TEST(Renderer, DrawsTheSpriteBlockOfATextureTheRightWayUp) {
  // 4 x 4 texture in 2 x 2 blocks: bottom red, green; top blue, white (pixel (0, 0) is the lower
  // left).
  auto tex = std::make_shared<engine::Texture>("t", 4, 4);
  tex->SetFilter(engine::FilterMode::Point);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool right = x >= 2, top = y >= 2;
      tex->SetPixel(x, y, top ? (right ? Color32{255, 255, 255, 255} : Color32{0, 0, 255, 255})
                              : (right ? Color32{0, 255, 0, 255} : kRed));
    }
  }
  auto r = MakeOffscreen();
  r->BeginFrame();
  r->DrawImage(RectCorners({0, 0, 200, 200}), tex, {0, 0, 4, 4}, Color::White());
  r->DrawImage(RectCorners({400, 0, 100, 100}), tex, {2, 2, 2, 2}, Color{1, 0, 0, 1});  // white block tinted red
  // Turned a quarter counter-clockwise about (700, 100): the image's lower left lands lower right.
  r->DrawImage({Vec2{800, 0}, Vec2{600, 0}, Vec2{600, 200}, Vec2{800, 200}}, tex, {0, 0, 4, 4}, Color::White());
  // Mirrored left to right (a negative x scale).
  r->DrawImage({Vec2{1050, 300}, Vec2{1050, 500}, Vec2{850, 500}, Vec2{850, 300}}, tex, {0, 0, 4, 4}, Color::White());
  // Sheared (a rotated parent with an uneven scale): drawn as two triangles. (The software
  // renderer's triangles sample blocks only a few pixels wide wrongly: this one is 16 wide.)
  auto big = std::make_shared<engine::Texture>("big", 16, 16);
  big->SetFilter(engine::FilterMode::Point);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) big->SetPixel(x, y, tex->GetPixel(x / 4, y / 4));
  r->DrawImage({Vec2{100, 400}, Vec2{150, 600}, Vec2{350, 600}, Vec2{300, 400}}, big, {0, 0, 16, 16}, Color::White());
  auto shot = r->Capture();
  r->EndFrame();
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->GetPixel(50, 50), kRed);
  EXPECT_EQ(shot->GetPixel(150, 50), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(shot->GetPixel(50, 150), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(shot->GetPixel(150, 150), (Color32{255, 255, 255, 255}));
  EXPECT_EQ(shot->GetPixel(450, 50), kRed);

  EXPECT_EQ(shot->GetPixel(750, 50), kRed);
  EXPECT_EQ(shot->GetPixel(750, 150), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(shot->GetPixel(650, 50), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(shot->GetPixel(650, 150), (Color32{255, 255, 255, 255}));

  EXPECT_EQ(shot->GetPixel(1000, 350), kRed);
  EXPECT_EQ(shot->GetPixel(900, 350), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(shot->GetPixel(1000, 450), (Color32{0, 0, 255, 255}));

  EXPECT_EQ(shot->GetPixel(162, 450), kRed);
  EXPECT_EQ(shot->GetPixel(287, 550), (Color32{255, 255, 255, 255}));
  EXPECT_EQ(shot->GetPixel(110, 580), kBlack);  // left of the slanted edge
}

TEST(Renderer, UploadsATextureOnceAndAgainOnlyAfterApply) {
  auto tex = std::make_shared<engine::Texture>("runtime", 4, 4);
  std::vector<Color32> red(16, kRed);
  tex->SetPixels(red);
  auto r = MakeOffscreen(108, 192);
  auto frame = [&] {
    r->BeginFrame();
    r->DrawImage(RectCorners({0, 0, 1080, 1920}), tex, {0, 0, 4, 4}, Color::White());
    auto shot = r->Capture();
    r->EndFrame();
    return shot->GetPixel(50, 100);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(), kRed);
  EXPECT_EQ(r->Stats().textureUploads, 1u);

  std::vector<Color32> green(16, Color32{0, 255, 0, 255});
  tex->SetPixels(green);
  EXPECT_EQ(frame(), kRed);  // changed pixels show only once applied
  tex->Apply();
  EXPECT_EQ(frame(), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(frame(), (Color32{0, 255, 0, 255}));
  EXPECT_EQ(r->Stats().textureUploads, 2u);

  EXPECT_EQ(r->CachedTextures(), 1u);
  tex.reset();  // gone: dropped at the end of the next frame
  r->BeginFrame();
  r->EndFrame();
  EXPECT_EQ(r->CachedTextures(), 0u);
}

TEST(Renderer, UnloadedTexturesAreNotDrawnAndLeaveTheCache) {
  auto tex = std::make_shared<engine::Texture>("t", 1, 1);
  tex->SetPixel(0, 0, kRed);
  auto r = MakeOffscreen(108, 192);
  r->BeginFrame();
  r->DrawImage(RectCorners({0, 0, 1080, 1920}), tex, {0, 0, 1, 1}, Color::White());
  r->EndFrame();
  EXPECT_EQ(r->CachedTextures(), 1u);
  tex->Unload();
  r->BeginFrame();
  r->DrawImage(RectCorners({0, 0, 1080, 1920}), tex, {0, 0, 1, 1}, Color::White());
  auto shot = r->Capture();
  r->EndFrame();
  EXPECT_EQ(shot->GetPixel(50, 100), kBlack);
  EXPECT_EQ(r->CachedTextures(), 0u);
}

TEST(Renderer, LaysTextOutInItsRectangle) {
  auto r = MakeOffscreen();
  ASSERT_TRUE(r->FontsAvailable());
  const Color32 white{255, 255, 255, 255};
  const Rect box{100, 1000, 800, 200};
  auto draw = [&](engine::TextStyle style, const std::string& text) {
    r->BeginFrame(Color::White());
    r->DrawText(RectCorners(box), {box.width, box.height}, text, style);
    auto shot = r->Capture();
    r->EndFrame();
    return shot;
  };
  engine::TextStyle left;
  left.fontSize = 60;
  left.alignH = engine::TextAlignH::Left;
  left.alignV = engine::TextAlignV::Middle;
  auto shot = draw(left, "Hello");
  EXPECT_GT(CountNot(*shot, white, {100, 1000, 400, 200}), 200);   // ink in the left half
  EXPECT_EQ(CountNot(*shot, white, {500, 1000, 400, 200}), 0);     // none in the right half
  EXPECT_EQ(CountNot(*shot, white, {0, 0, 1080, 1000}), 0);        // none outside the box
  EXPECT_EQ(CountNot(*shot, white, {0, 1200, 1080, 720}), 0);

  engine::TextStyle right = left;
  right.alignH = engine::TextAlignH::Right;
  shot = draw(right, "<b>Hello</b>");
  EXPECT_EQ(CountNot(*shot, white, {100, 1000, 400, 200}), 0);
  EXPECT_GT(CountNot(*shot, white, {500, 1000, 400, 200}), 200);

  // A long text wraps at the box's width into two lines from the top down.
  engine::TextStyle wrapped = left;
  wrapped.alignV = engine::TextAlignV::Top;
  wrapped.fontSize = 40;
  shot = draw(wrapped, "one two three four five six seven eight nine ten eleven twelve");
  EXPECT_GT(CountNot(*shot, white, {100, 1160, 800, 40}), 100);    // first line at the top
  EXPECT_GT(CountNot(*shot, white, {100, 1110, 800, 40}), 100);    // the second line below it
  EXPECT_EQ(CountNot(*shot, white, {100, 1000, 800, 95}), 0);      // and no third
  EXPECT_EQ(CountNot(*shot, white, {900, 1000, 180, 200}), 0);     // nothing past the right edge

  // Coloured ink: the text colour tints the glyphs.
  engine::TextStyle red = left;
  red.color = Color{1, 0, 0, 1};
  shot = draw(red, "Hello");
  bool sawRed = false;
  for (int y = 1000; y < 1200 && !sawRed; ++y)
    for (int x = 100; x < 500 && !sawRed; ++x) sawRed = shot->GetPixel(x, y) == kRed;
  EXPECT_TRUE(sawRed);
  EXPECT_EQ(r->Stats().textRasterised, 3u);  // the colour tints a kept text
}

TEST(Renderer, KeepsARasterisedTextWhileItIsDrawn) {
  auto r = MakeOffscreen(216, 384);
  engine::TextStyle style;
  style.fontSize = 50;
  for (int i = 0; i < 10; ++i) {
    r->BeginFrame();
    r->DrawText(RectCorners({0, 0, 500, 100}), {500, 100}, "Score", style);
    r->EndFrame();
  }
  EXPECT_EQ(r->Stats().textRasterised, 1u);
  for (int i = 0; i < 40; ++i) {
    r->BeginFrame();
    r->EndFrame();
  }
  EXPECT_EQ(r->CachedTexts(), 0u);
}

TEST(RichText, StripsTheMarkupTheContentUses) {
  const std::pair<std::string, std::string> cases[] = {
      {"<b>Bold</b> text", "Bold text"},
      {"<color=#FF0000>red</color> and <color=blue>blue</color>", "red and blue"},
      {"<size=40>big</size><i>it</i>", "bigit"},
      {"<color=#ff000080><b>x</b></color>", "x"},
      {"a < b and c > d", "a < b and c > d"},
      {"<unknown>kept</unknown>", "<unknown>kept</unknown>"},
      {"<b", "<b"},
      {"<quad material=1 size=20 x=0.1 y=0.1 width=0.5 height=0.5/>", ""},
      {"<mspace=0.5em>12__", "12__"},
      {"<mspace=30>0</mspace>7", "07"},
      {"<mspace>x", "<mspace>x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(engine::StripRichText(in), out) << in;
}

}  // namespace
