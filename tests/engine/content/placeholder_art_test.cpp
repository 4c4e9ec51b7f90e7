// The shared atlas of the levels (content/levels/common, drawn by tools/make_placeholder_art.py):
// every shape of the kit is there, white wherever it shows (levels tint it), whole inside its
// own rectangle, and the fixture levels' two sprites are as they always were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/content/content.h"
#include "engine/content/sprite.h"
#include "engine/content/texture.h"

namespace {

TEST(PlaceholderArt, EveryShapeIsWhiteWholeAndApart) {
  const std::filesystem::path root = OSTREL_CONTENT_DIR;
  engine::Content content(root);
  auto common = content.LoadBundle(root / "levels/common");
  ASSERT_TRUE(common);
  auto atlas = common->Load<engine::SpriteAtlas>("assets/sprites/common.spriteatlas");
  ASSERT_TRUE(atlas);
  ASSERT_EQ(atlas->Tag(), "common");
  engine::Texture* texture = atlas->GetTexture();
  ASSERT_NE(texture, nullptr);

  const char* shapes[] = {"circle", "ring", "square", "rounded_square", "triangle", "diamond",
                          "star_shape", "heart", "arrow", "cross", "tick", "drop",
                          "hand", "key", "lock", "bolt", "cloud", "bar"};
  std::vector<engine::PixelRect> taken;
  for (const char* name : shapes) {
    SCOPED_TRACE(name);
    auto sprite = atlas->Find(name);
    ASSERT_TRUE(sprite);
    const engine::PixelRect r = sprite->Rect();
    for (const auto& other : taken) {
      const bool apart = r.x + r.width <= other.x || other.x + other.width <= r.x || r.y + r.height <= other.y ||
                         other.y + other.height <= r.y;
      EXPECT_TRUE(apart) << "overlaps another sprite";
    }
    taken.push_back(r);
    auto pixels = texture->GetPixels(r);
    ASSERT_TRUE(pixels);
    int solid = 0, coloured = 0, onTheEdge = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        const engine::Color32 p = (*pixels)[static_cast<std::size_t>(y * r.width + x)];
        solid += p.a == 255;
        coloured += p.a > 0 && (p.r != 255 || p.g != 255 || p.b != 255);
        const bool edge = x == 0 || y == 0 || x == r.width - 1 || y == r.height - 1;
        onTheEdge += edge && p.a > 0;
      }
    EXPECT_GT(solid, r.width * r.height / 8);
    EXPECT_EQ(coloured, 0);
    EXPECT_EQ(onTheEdge, 0) << "cut off by its rectangle";
  }

  // The fixture levels' sprites: a yellow disc and a green square, 32 x 32 at the corner.
  auto star = atlas->Find("star");
  auto block = atlas->Find("block");
  ASSERT_TRUE(star && block);
  EXPECT_EQ(star->Rect(), (engine::PixelRect{0, 0, 32, 32}));
  EXPECT_EQ(block->Rect(), (engine::PixelRect{32, 0, 32, 32}));
  EXPECT_EQ(texture->GetPixels({16, 16, 1, 1})->at(0), (engine::Color32{250, 200, 40, 255}));
  EXPECT_EQ(texture->GetPixels({0, 0, 1, 1})->at(0).a, 0);
  EXPECT_EQ(texture->GetPixels({48, 16, 1, 1})->at(0), (engine::Color32{60, 180, 90, 255}));
  EXPECT_EQ(atlas->SpriteNames().size(), std::size(shapes) + 2);
}

}  // namespace
