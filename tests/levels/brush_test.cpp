#include "levels/brush.h"

#include <gtest/gtest.h>

namespace {

TEST(Brush, StampsAreSpacedByAThirdOfTheBrush) {
  struct Case {
    float length;
    int brushSize;
    size_t stamps;
    int last;  // x of the last stamp
  } cases[] = {
      {40, 16, 9, 40},   // t steps of 1/8 land on the end point
      {50, 16, 10, 45},  // ten steps of 0.1f pass 1 just before the end
      {0, 16, 1, 0},     // a point: one stamp
      {20, 32, 3, 20},   // the default drawing brush: 10 apart
      {4, 2, 5, 4},      // a brush below 3 still ends: one pixel apart
  };
  for (const Case& c : cases) {
    auto stamps = BrushStamps({0, 7.9f}, {c.length, 7.9f}, c.brushSize);
    ASSERT_EQ(stamps.size(), c.stamps) << c.length << " / " << c.brushSize;
    EXPECT_EQ(stamps.front(), (BrushPoint{0, 7}));  // truncated toward zero
    EXPECT_EQ(stamps.back().x, c.last) << c.length;
  }
  auto stamps = BrushStamps({0, 0}, {40, 0}, 16);
  for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i].x, static_cast<int>(i) * 5);
  EXPECT_EQ(BrushStamps({-2.7f, 1}, {-2.7f, 1}, 16).front(), (BrushPoint{-2, 1}));
}

TEST(Brush, TheDiscIsStrictlyInsideItsRim) {
  engine::Texture t("t", 32, 32);
  const engine::Color32 ink{255, 0, 0, 255};
  StampDisc(t, 16, 16, 16, ink);  // r = 8, radius below 7.5
  struct Offset {
    int dx, dy;
    bool painted;
  } offsets[] = {{0, 0, true}, {7, 0, true}, {-7, 0, true}, {0, 7, true}, {0, -7, true},
                 {-8, 0, false}, {8, 0, false}, {7, 2, true},  {7, 3, false}, {5, 5, true},
                 {-5, -6, false}, {6, 4, true}};
  for (const Offset& o : offsets)
    EXPECT_EQ(t.GetPixel(16 + o.dx, 16 + o.dy) == ink, o.painted) << o.dx << ", " << o.dy;
}

TEST(Brush, PixelsBeyondTheEdgeLandOnTheBorder) {
  engine::Texture t("t", 10, 10);
  const engine::Color32 ink{0, 0, 0, 255};
  StampDisc(t, -5, 5, 16, ink);  // reaches columns -12 .. 2
  EXPECT_EQ(t.GetPixel(0, 5), ink);
  EXPECT_EQ(t.GetPixel(2, 5), ink);
  EXPECT_EQ(t.GetPixel(3, 5), engine::Color32{});
  EXPECT_EQ(t.GetPixel(0, 9), ink);  // rows above the disc's reach at x = 2 still get the border
}

TEST(Brush, ColoursBecomeBytes) {
  EXPECT_EQ(ToColor32(engine::Color(1, 0.5f, 0, 0)), (engine::Color32{255, 128, 0, 0}));
  EXPECT_EQ(ToColor32(engine::Color(2, -1, 0.2f, 1)), (engine::Color32{255, 0, 51, 255}));
}

}  // namespace
