#pragma once
// Small UI trees for the UI tests: a screen-overlay canvas and rectangles with images.
#include <string>

#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace uitest {

inline engine::Node& MakeCanvas(engine::Engine& e, const std::string& name = "Canvas") {
  engine::Node& n = e.GetWorld().CreateNode(name);
  engine::EnsureRect(n);
  n.Add<engine::Canvas>();
  return n;
}

// A rectangle centred in its parent (anchors and pivot 0.5) at `pos` with `size`, with an image.
inline engine::Node& MakeBox(engine::Engine& e, engine::Node& parent, const std::string& name, engine::Vec2 size,
                             engine::Vec2 pos = {}, bool image = true) {
  engine::Node& n = e.GetWorld().CreateNode(name, &parent);
  engine::UiRect& r = engine::EnsureRect(n);
  r.SetSizeDelta(size);
  r.SetAnchoredPosition(pos);
  if (image) n.Add<engine::Image>();
  return n;
}

}  // namespace uitest
