/*
 * Turns a brush stroke into pixels in two stages: BrushStamps lists points along the segment and
 * StampDisc fills a disc at one such point, leaving the texture's Apply to the caller.
 */
#include "levels/brush.h"

#include <algorithm>
#include <cmath>

std::vector<BrushPoint> BrushStamps(engine::Vec2 a, engine::Vec2 b, int brushSize) {
  std::vector<BrushPoint> points;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float distance = std::sqrt(dx * dx + dy * dy);
  // A brush under 3 pixels would give a spacing of 0 and never end the loop: one pixel apart.
  const int spacing = std::max(brushSize / 3, 1);
  if (!(distance > 0)) {
    points.push_back({static_cast<int>(a.x), static_cast<int>(a.y)});
    return points;
  }
  // A segment of length 10 with brush size 9 has spacing 3 and step 0.3, so t runs over about 0,
  // 0.3, 0.6 and 0.9, and b gets no stamp.
  const float step = 1.0f / (distance / static_cast<float>(spacing));
  for (float t = 0; t <= 1.0f; t += step) {
    const float c = std::clamp(t, 0.0f, 1.0f);
    points.push_back({static_cast<int>(a.x + dx * c), static_cast<int>(a.y + dy * c)});
  }
  return points;
}

void StampDisc(engine::Texture& texture, int x, int y, int brushSize, engine::Color32 color) {
  const int r = brushSize / 2;
  // Size 5 gives r = 2 and a limit of 2.25, which admits offsets of up to 1 each way: a 3 by 3
  // block.
  const float limit = (static_cast<float>(r) - 0.5f) * (static_cast<float>(r) - 0.5f);
  for (int i = 0; i < brushSize; ++i) {
    const float di = static_cast<float>(i - r);
    for (int j = 0; j < brushSize; ++j) {
      const float dj = static_cast<float>(j - r);
      if (dj * dj + di * di < limit) texture.SetPixel(x + j - r, y + i - r, color);
    }
  }
}

engine::Color32 ToColor32(engine::Color color) {
  auto channel = [](float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}
