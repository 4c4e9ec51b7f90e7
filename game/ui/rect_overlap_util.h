#pragma once
// RectOverlapUtil: overlap tests of UI rectangles by their world corners, on which levels decide
// hits, landings and drops.
//
// The sides are read from the corners as they are: left = x of the bottom-left corner, right = x
// of the top-right one, bottom = y of the bottom-left one, top = y of the top-left one. For
// unrotated rectangles this is the usual box test (touching edges overlap) and agrees with
// engine::RectsOverlap; for rotated ones it is not a rotated-rectangle test, and levels rely on
// it as it stands.

#include "engine/ui/rect.h"

class RectOverlapUtil {
 public:
  static bool RectOverlaps(const engine::UiRect& a, const engine::UiRect& b);
  // The rectangle lies inside the screen (inclusive), world coordinates compared with screen
  // pixels: meaningful for screen-space UI.
  static bool RectInsideScreen(const engine::UiRect& rect);
};

// Extension::GetRect: a component's or node's placement as a UI rectangle. Throws
// std::runtime_error ("... is not a UI rect") for a plain transform: callers rely on their UI
// items always having one.
class Extension {
 public:
  static engine::UiRect& GetRect(const engine::Component& component);
  static engine::UiRect& GetRect(const engine::Node& node);
};
