#pragma once
// The round brush of the drawing and wiping levels: a segment is planned as evenly spaced stamps
// and each stamp writes a disc of one colour into a run-time texture.
//
//   for (BrushPoint p : BrushStamps(a, b, brushSize)) StampDisc(texture, p.x, p.y, brushSize, c);
//   texture.Apply();                       // once per segment, not once per stamp
//
// Spacing: a third of the brush size (whole numbers); the parameter t grows from 0 by
// 1 / (distance / spacing), accumulated in single precision, while t <= 1. A zero-length segment
// gives one stamp. Stamps are truncated toward zero. The disc of a brush of size s has radius
// r = s / 2 (whole numbers) and covers the offsets -r .. s - 1 - r where dx^2 + dy^2 < (r - 0.5)^2.
// Pixels beyond the texture's edge land on its border (the texture's clamped addressing).
#include <vector>

#include "engine/content/texture.h"
#include "engine/core/math.h"

struct BrushPoint {
  int x = 0, y = 0;
  bool operator==(const BrushPoint&) const = default;
};

// The stamp points of the segment a -> b, both ends included where the spacing lands on them.
std::vector<BrushPoint> BrushStamps(engine::Vec2 a, engine::Vec2 b, int brushSize);

// Writes the disc centred on (x, y).
void StampDisc(engine::Texture& texture, int x, int y, int brushSize, engine::Color32 color);

// A colour as 8-bit channels (each channel clamped to 0..1 and rounded).
engine::Color32 ToColor32(engine::Color color);
