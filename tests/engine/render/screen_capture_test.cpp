// Capturing a block of the screen offscreen, beside a player's renderer.
#include "engine/render/screen_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/player.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace {

using engine::Color;
using engine::Color32;
using engine::Node;
using engine::PixelRect;
using engine::Vec2;

// Checks that a block of the 1080 x 1920 screen can be copied into a texture through the engine's
// ScreenCapture module. The fixture sets up one canvas in a fresh engine for each test, and Box
// hangs elements under it. Tests that place elements step the engine before capturing, then read
// pixels counted from the block's own lower-left corner. A provider set on the module answers
// captures in place of the drawing until an empty one is set. The last test alternates between a
// player's renderer and the module's, both showing one shared texture.
constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
constexpr Color32 kBlack{0, 0, 0, 255};

class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas = &engine.GetWorld().CreateNode("Canvas");
    engine::EnsureRect(*canvas);
    canvas->Add<engine::Canvas>();
  }
  // A rectangle centred on the screen's (540, 960) moved by `pos`.
  Node& Box(const std::string& name, Vec2 size, Vec2 pos) {
    Node& n = engine.GetWorld().CreateNode(name, canvas);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetSizeDelta(size);
    r.SetAnchoredPosition(pos);
    return n;
  }
  // Repeated calls reach the same module, so a provider set through one call still answers the
  // next.
  engine::ScreenCapture& Capture() { return engine.Module<engine::ScreenCapture>(); }

  engine::Engine engine;
  Node* canvas = nullptr;
};

TEST_F(ScreenCaptureTest, TheBlockShowsItsImageAndTextFromItsLowerLeftCorner) {
  Box("Red", {100, 100}, {-200, 0}).Add<engine::Image>().color = Color{1, 0, 0, 1};  // x 290..390
  auto& label = Box("Label", {300, 200}, {200, 0}).Add<engine::Text>();              // x 590..890
  label.text = "WW";
  label.fontSize = 120;
  label.color = Color{1, 1, 1, 1};
  label.alignment = engine::TextAlign::MiddleCenter;
  engine.Step();

  auto shot = Capture().Capture({240, 760, 700, 400});
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->Width(), 700);
  EXPECT_EQ(shot->Height(), 400);
  EXPECT_TRUE(shot->Readable());
  EXPECT_EQ(shot->GetPixel(100, 200), kRed);    // the screen's (340, 960)
  EXPECT_EQ(shot->GetPixel(100, 260), kBlack);  // above the red box
  EXPECT_EQ(shot->GetPixel(250, 200), kBlack);  // between the box and the label
  int ink = 0, area = 0;
  // The scan covers exactly the label: its screen rectangle x 590..890, y 860..1060 less the
  // block's corner (240, 760) gives x 350..650, y 100..300.
  for (int y = 100; y < 300; ++y) {
    for (int x = 350; x < 650; ++x) {
      const Color32 c = shot->GetPixel(x, y);
      ink += c.r > 200 && c.g > 200 && c.b > 200;
      ++area;
    }
  }
  EXPECT_GT(ink, 1000) << "the text is drawn (fonts-dejavu-core)";
  EXPECT_LT(ink, area / 2) << "as glyphs, not a block";
}

TEST_F(ScreenCaptureTest, ABlockNotWhollyOnTheScreenIsRefusedWithAClearError) {
  // In turn: starts left of the screen, ends at 1075 + 10 = 1085 past the width, ends at 1915 + 10
  // = 1925 past the height, has no width, has a negative height.
  const PixelRect refused[] = {
      {-1, 0, 10, 10}, {1075, 0, 10, 10}, {0, 1915, 10, 10}, {0, 0, 0, 10}, {0, 0, 10, -1},
  };
  for (const PixelRect& block : refused) {
    // One log per block, since a shared one would add up the errors of earlier blocks and break
    // the count of one.
    engine::LogCapture log;
    EXPECT_FALSE(Capture().Capture(block)) << block.x << "," << block.y;
    EXPECT_EQ(log.Count("is not inside the screen (1080 x 1920)"), 1u) << block.x << "," << block.y;
  }
  engine::LogCapture log;
  auto corner = Capture().Capture({1070, 1910, 10, 10});  // up to the edges is fine
  ASSERT_TRUE(corner);
  // This is the screen's last pixel, (1079, 1919), black because the canvas holds no elements
  // here.
  EXPECT_EQ(corner->GetPixel(9, 9), kBlack);
  EXPECT_EQ(log.Size(), 0u);
}

TEST_F(ScreenCaptureTest, AProviderDrawsInsteadAndANullOneIsReported) {
  PixelRect asked;
  auto given = std::make_shared<engine::Texture>("given", 4, 2);
  Capture().SetProvider([&](PixelRect block) {
    asked = block;
    return given;
  });
  // Compares pointers: the caller gets the provider's own texture, not a copy of it.
  EXPECT_EQ(Capture().Capture({10, 20, 4, 2}), given);
  EXPECT_EQ(asked, (PixelRect{10, 20, 4, 2}));

  Capture().SetProvider([](PixelRect) { return std::shared_ptr<engine::Texture>(); });
  engine::LogCapture log;
  EXPECT_FALSE(Capture().Capture({10, 20, 4, 2}));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[ScreenCapture] Cannot capture"));

  Capture().SetProvider({});  // back to drawing offscreen
  Box("Red", {100, 100}, {0, 0}).Add<engine::Image>().color = Color{1, 0, 0, 1};
  engine.Step();
  // The box covers x 490..590 and y 910..1010, so the whole 4 x 2 block lies inside it.
  auto shot = Capture().Capture({530, 950, 4, 2});
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->GetPixel(0, 0), kRed);
}

TEST_F(ScreenCaptureTest, ACaptureBesideThePlayersRendererLeavesItsUploadsWorking) {
  auto picture = std::make_shared<engine::Texture>("picture", 4, 4);
  auto fill = [&](Color32 c) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) picture->SetPixel(x, y, c);
    // Without this the renderers would go on showing the pixels they uploaded earlier.
    picture->Apply();
  };
  fill(kRed);
  Box("Picture", {200, 200}, {0, 0}).Add<engine::RawImage>().texture = picture;
  engine::PlayerOptions options;
  options.headless = true;
  engine::Player player(engine, options);
  ASSERT_TRUE(player.Open(nullptr, /*offscreen=*/true));
  // The capture has to come between Draw and EndFrame, while the frame is still open. Nothing here
  // steps the engine, so callers do that first.
  auto playerShows = [&] {
    player.Draw();
    auto shot = player.GetRenderer()->Capture();
    player.GetRenderer()->EndFrame();
    return shot ? shot->GetPixel(540, 960) : Color32{};
  };
  engine.Step();
  EXPECT_EQ(playerShows(), kRed);

  // The block is the picture's own rectangle, so its pixel (100, 100) is the screen centre that
  // the player is checked at.
  auto grab = Capture().Capture({440, 860, 200, 200});  // a second renderer, kept by the module
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->GetPixel(100, 100), kRed);

  fill(kGreen);  // a run-time texture changes and is uploaded again
  engine.Step();
  EXPECT_EQ(playerShows(), kGreen);
  grab = Capture().Capture({440, 860, 200, 200});
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->GetPixel(100, 100), kGreen);
}

}  // namespace
