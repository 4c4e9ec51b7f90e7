/*
 * Builds the visible pieces of a drawn line from template nodes: copies a node, tints it, and
 * positions or turns it between two world points. Nothing here sets a size, so the caller scales
 * the copy itself, using a length from LocalDistance.
 */
#include "levels/segment_image.h"

#include <cmath>
#include <numbers>

#include "engine/content/instantiate.h"
#include "engine/ui/graphic.h"

engine::Node* CopySegmentImage(const engine::Node& image, engine::Node* parent, engine::Color color) {
  if (!parent) parent = image.Parent();
  engine::Node* copy = engine::Instantiate(image.GetWorld(), image, parent);
  if (!copy) return nullptr;
  if (auto* graphic = copy->Get<engine::Graphic>()) graphic->color = color;
  copy->SetActive(true);
  return copy;
}

engine::Node* CopyEndMark(const engine::Node& mark, engine::Node* parent, engine::Color color, engine::Vec2 at) {
  engine::Node* copy = CopySegmentImage(mark, parent, color);
  if (copy) copy->GetTransform().SetPosition(engine::Vec3(at, 0));
  return copy;
}

float SegmentAngle(engine::Vec2 from, engine::Vec2 to) {
  const engine::Vec2 d = to - from;
  // atan2 covers the full circle: from (0, 0) to (0, 5) gives 90, to (-5, 0) gives 180, and two
  // equal points give 0.
  return static_cast<float>(std::atan2(d.y, d.x) * 180.0 / std::numbers::pi);
}

void PlaceImageBetween(engine::Node& image, engine::Vec2 from, engine::Vec2 to) {
  engine::Transform& t = image.GetTransform();
  t.SetPosition(engine::Vec3((from + to) * 0.5f, 0));
  t.SetRotation(engine::Quat::Euler(0, 0, SegmentAngle(from, to)));
}

float LocalDistance(const engine::Node* space, engine::Vec2 from, engine::Vec2 to) {
  if (!space) return engine::Vec2::Distance(from, to);
  const engine::Transform& t = space->GetTransform();
  // Both ends go through the node's inverse transform, so its scale is divided out: points 100
  // apart under a node scaled by 2 give 50.
  const engine::Vec3 a = t.InverseTransformPoint(engine::Vec3(from, 0));
  const engine::Vec3 b = t.InverseTransformPoint(engine::Vec3(to, 0));
  return engine::Vec2::Distance(a.xy(), b.xy());
}
