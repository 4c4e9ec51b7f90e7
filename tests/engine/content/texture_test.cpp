/*
 * Checks the pixel store behind a texture: single and block access, PNG encoding and decoding,
 * upload hooks and unloading. Pixels are kept row by row from the bottom, so (0, 0) is the lower
 * left corner. The tests write through one path and read back through another, which ties the two
 * to the same layout. Single-pixel access clamps bad coordinates, while block access refuses them
 * and logs an error.
 */
#include "engine/content/texture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/engine/test_support.h"

namespace {

using engine::Color32;
using engine::PixelRect;
using engine::Texture;

constexpr Color32 kRed{255, 0, 0, 255};
constexpr Color32 kGreen{0, 255, 0, 255};
// Alpha 128 makes the PNG round trip prove that partial transparency survives too.
constexpr Color32 kBlue{0, 0, 255, 128};

TEST(Texture, RunTimeTextureIsTransparentWithClampedAddressing) {
  Texture t("canvas", 4, 3);
  EXPECT_EQ(t.Width(), 4);
  EXPECT_EQ(t.Height(), 3);
  EXPECT_FALSE(t.HasMipmaps());
  EXPECT_TRUE(t.Readable());
  for (auto p : t.Pixels()) EXPECT_EQ(p, Color32{});

  t.SetPixel(1, 2, kRed);
  EXPECT_EQ(t.GetPixel(1, 2), kRed);
  // Outside coordinates land on the border, for writes and reads alike.
  t.SetPixel(-5, 1, kGreen);
  EXPECT_EQ(t.GetPixel(0, 1), kGreen);
  t.SetPixel(10, 10, kBlue);
  EXPECT_EQ(t.GetPixel(3, 2), kBlue);
  EXPECT_EQ(t.GetPixel(99, 99), kBlue);
  // (-1, -1) clamps to (0, 0), the one corner that none of the writes above touched.
  EXPECT_EQ(t.GetPixel(-1, -1), Color32{});
}

TEST(Texture, BlockReadsAndWritesStayInside) {
  Texture t("t", 4, 4);
  const std::vector<Color32> block{kRed, kGreen, kBlue, kRed, kGreen, kBlue};
  ASSERT_TRUE(t.SetPixels(PixelRect{1, 2, 3, 2}, block));
  EXPECT_EQ(t.GetPixel(1, 2), kRed);  // first row is the bottom one
  // The block is read row by row with width 3, so (3, 3) takes index (3 - 1) + (3 - 2) * 3 = 5,
  // the last blue.
  EXPECT_EQ(t.GetPixel(3, 3), kBlue);
  auto read = t.GetPixels(PixelRect{1, 2, 3, 2});
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, block);

  enginetest::LogLines log;
  struct Bad {
    PixelRect block;
  };
  // Each block breaks one bound of the 4x4 texture: a negative x, a right edge at 3 + 2 = 5, a
  // width of 5, a negative width, and an x so large that x + width overflows int.
  for (const Bad& bad : {Bad{{-1, 0, 2, 2}}, Bad{{3, 3, 2, 1}}, Bad{{0, 0, 5, 1}}, Bad{{0, 0, -1, 1}},
                         Bad{{2147483647, 0, 2, 1}}}) {
    EXPECT_FALSE(t.GetPixels(bad.block)) << bad.block.x;
  }
  EXPECT_FALSE(t.SetPixels(PixelRect{0, 0, 2, 2}, block));  // 6 pixels for a block of 4
  // Five refused reads and one refused write, each logging exactly one error.
  EXPECT_EQ(log.Errors().size(), 6u);

  std::vector<Color32> all(16, kGreen);
  EXPECT_TRUE(t.SetPixels(all));
  EXPECT_EQ(*t.GetPixels({0, 0, 4, 4}), all);

  t.SetReadable(false);
  EXPECT_FALSE(t.GetPixels({0, 0, 1, 1}));
}

TEST(Texture, PngRoundTripKeepsLowerLeftOrigin) {
  Texture t("t", 3, 2);
  t.SetPixel(0, 0, kRed);   // lower left
  t.SetPixel(2, 1, kBlue);  // upper right
  const auto png = t.EncodePng();
  ASSERT_FALSE(png.empty());
  std::string error;
  auto back = Texture::DecodePng("back", png, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Width(), 3);
  EXPECT_EQ(back->Height(), 2);
  EXPECT_EQ(std::vector<Color32>(back->Pixels().begin(), back->Pixels().end()),
            std::vector<Color32>(t.Pixels().begin(), t.Pixels().end()));

  // The file's first (top) row holds the upper-right blue pixel.
  enginetest::ScratchDir dir;
  { std::ofstream(dir / "t.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size()); }
  auto loaded = Texture::LoadPng(dir / "t.png");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetPixel(2, 1), kBlue);
}

TEST(Texture, NonPngBytesAreRefused) {
  std::string error;
  const std::vector<std::uint8_t> junk{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  EXPECT_FALSE(Texture::DecodePng("x", junk, &error));
  EXPECT_FALSE(error.empty());
  // A PNG signature followed by garbage.
  std::vector<std::uint8_t> broken{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3, 4, 5};
  EXPECT_FALSE(Texture::DecodePng("x", broken, &error));
  EXPECT_FALSE(Texture::LoadPng("/nonexistent/file.png", &error));
}

TEST(Texture, ApplyCountsUploadsAndCallsEveryHook) {
  Texture t("t", 1, 1);
  int first = 0, second = 0;
  // Hooks belong to the class and not to one texture. These capture locals by reference, so both
  // must be removed before the test returns.
  const auto a = Texture::AddUploadHook([&](const Texture& up) {
    EXPECT_EQ(&up, &t);
    ++first;
  });
  t.Apply();
  const auto b = Texture::AddUploadHook([&](const Texture&) { ++second; });
  t.Apply();
  Texture::RemoveUploadHook(a);  // the other hook keeps hearing uploads
  t.Apply();
  Texture::RemoveUploadHook(b);
  t.Apply();
  // Uploads are counted with or without hooks. The first hook hears calls 1 and 2, the second
  // hears calls 2 and 3, and the fourth call reaches neither.
  EXPECT_EQ(t.UploadCount(), 4u);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
}

TEST(Texture, UnloadFreesPixels) {
  Texture t("t", 8, 8);
  t.Unload();
  EXPECT_FALSE(t.Loaded());
  EXPECT_EQ(t.Width(), 0);
  // With a size of 0x0 there is no border pixel to clamp to, so the read yields the default
  // colour.
  EXPECT_EQ(t.GetPixel(0, 0), Color32{});
  t.SetPixel(0, 0, kRed);  // nothing to write to, and no crash
}

}  // namespace
