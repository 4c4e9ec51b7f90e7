/*
 * Compares UI rectangles through four side values taken from their world corners, and finds the UI
 * rectangle of a node or component. Both tests go through SidesOf, so they share one reading of
 * the corners.
 */
#include "game/ui/rect_overlap_util.h"

#include <stdexcept>
#include <string>

#include "engine/core/engine.h"
#include "engine/device/screen.h"

namespace {
struct Sides {
  float left, right, bottom, top;
};
Sides SidesOf(const engine::UiRect& r) {
  const auto c = r.WorldCorners();  // bottom-left, top-left, top-right, bottom-right
  return {c[0].x, c[2].x, c[0].y, c[1].y};
}
}  // namespace

bool RectOverlapUtil::RectOverlaps(const engine::UiRect& a, const engine::UiRect& b) {
  const Sides p = SidesOf(a), q = SidesOf(b);
  // The spans must meet on both axes: x from 0 to 100 meets x from 100 to 150, but not 101 to 150.
  return p.right >= q.left && p.left <= q.right && p.bottom <= q.top && p.top >= q.bottom;
}

bool RectOverlapUtil::RectInsideScreen(const engine::UiRect& rect) {
  const Sides s = SidesOf(rect);
  const engine::Screen& screen = rect.GetNode().GetEngine().Module<engine::Screen>();
  return s.left >= 0 && s.right <= static_cast<float>(screen.Width()) && s.bottom >= 0 &&
         s.top <= static_cast<float>(screen.Height());
}

engine::UiRect& Extension::GetRect(const engine::Component& component) { return GetRect(component.GetNode()); }

engine::UiRect& Extension::GetRect(const engine::Node& node) {
  // The component overload ends here too, so both fail with the same exception.
  if (engine::UiRect* r = engine::RectOf(node)) return *r;
  throw std::runtime_error("The transform of '" + node.Name() + "' is not a UI rect");
}
