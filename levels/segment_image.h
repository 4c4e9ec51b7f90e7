#pragma once
// Images stretched between two points: the drawn segments of the path, pipe and linking levels.
//
//   engine::Node* image = CopySegmentImage(*spriteTemplate, parent, pathColor);   // shown, tinted
//   PlaceImageBetween(*image, from, to);          // midpoint, turned to the direction from -> to
//   float length = LocalDistance(parent, from, to);  // then each family sizes it its own way
//
// Points are world (screen) positions. The template is usually an inactive object of the level
// template; the copy is made active.

#include "engine/core/math.h"
#include "engine/core/node.h"

// A copy of `image` under `parent` (null: beside the original), active, its graphic tinted.
// Null (and one error line from the copy) when it cannot be built.
engine::Node* CopySegmentImage(const engine::Node& image, engine::Node* parent, engine::Color color);

// Puts the image at the midpoint of the two world points (depth 0) and turns it about the depth
// axis to the angle of the vector from `from` to `to`, in degrees.
void PlaceImageBetween(engine::Node& image, engine::Vec2 from, engine::Vec2 to);

// The angle of the vector from `from` to `to`, in degrees (atan2).
float SegmentAngle(engine::Vec2 from, engine::Vec2 to);

// The distance between two world points in the local units of `space` (null: world units).
float LocalDistance(const engine::Node* space, engine::Vec2 from, engine::Vec2 to);

// A copy of `mark` under `parent`, tinted, at the world point `at` (depth 0): the end of a drawn
// path. Null when it cannot be built.
engine::Node* CopyEndMark(const engine::Node& mark, engine::Node* parent, engine::Color color, engine::Vec2 at);
