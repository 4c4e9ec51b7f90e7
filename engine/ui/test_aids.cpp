/*
 * Plays a user for tests: it puts finger input into the Input module and steps the engine so that
 * each press, move and release gets its own frame. The node versions first find the element's
 * centre on screen and check with the event system's raycast that it can be reached there. The
 * dump functions walk the node tree and write it as text.
 */
#include "engine/ui/test_aids.h"

#include <charconv>

#include "engine/core/type_registry.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"

namespace engine {

Vec2 ScreenCenterOf(const Node& node) {
  UiRect* r = RectOf(node);
  if (!r) return WorldToScreen(node, node.GetTransform().Position());
  // The centre comes from the local rectangle, since the position is the pivot: a 200 x 100
  // element with pivot (0, 0) has its centre at (100, 50).
  Rect lr = r->LocalRect();
  return WorldToScreen(node, r->TransformPoint({lr.x + lr.width / 2, lr.y + lr.height / 2, 0}));
}

void Tap(Engine& engine, Vec2 screen, int finger) {
  Input& in = engine.Module<Input>();
  engine.Module<EventSystem>();
  in.FingerDown(finger, screen);
  // Without this step, press and release would fall into the same frame.
  engine.Step();
  in.FingerUp(finger);
  engine.Step();
}

namespace {
bool OnTop(Engine& engine, Node& node, Vec2 at) {
  auto hits = engine.Module<EventSystem>().RaycastAll(at);
  // A hit on a descendant counts as well, such as the label inside a button.
  return !hits.empty() && hits.front().node->IsChildOf(node);
}
}  // namespace

bool TapNode(Engine& engine, Node& node, int finger) {
  if (!node.ActiveInHierarchy()) return false;
  Vec2 at = ScreenCenterOf(node);
  if (!OnTop(engine, node, at)) return false;
  Tap(engine, at, finger);
  return true;
}

bool TapNode(Engine& engine, std::string_view path, int finger) {
  Node* n = engine.GetWorld().FindByPath(path);
  return n && TapNode(engine, *n, finger);
}

void Drag(Engine& engine, Vec2 from, Vec2 to, int steps, int finger) {
  Input& in = engine.Module<Input>();
  engine.Module<EventSystem>();
  // Keeps the division below from dividing by zero.
  if (steps < 1) steps = 1;
  in.FingerDown(finger, from);
  engine.Step();
  for (int i = 1; i <= steps; ++i) {
    // Four steps from 0 to 100 visit 25, 50, 75 and 100, ending exactly on the target. With press
    // and release that makes six frames.
    float t = static_cast<float>(i) / static_cast<float>(steps);
    in.FingerMove(finger, Vec2::Lerp(from, to, t));
    engine.Step();
  }
  in.FingerUp(finger);
  engine.Step();
}

bool DragNode(Engine& engine, std::string_view path, Vec2 by, int steps, int finger) {
  Node* n = engine.GetWorld().FindByPath(path);
  if (!n || !n->ActiveInHierarchy()) return false;
  Vec2 at = ScreenCenterOf(*n);
  // Only the starting point is tested; the end may lie over another element.
  if (!OnTop(engine, *n, at)) return false;
  Drag(engine, at, at + by, steps, finger);
  return true;
}

namespace {
std::string Num(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminator, so the end pointer gives the length.
  return std::string(buf, r.ptr);
}

void Dump(const Node& n, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += n.Name();
  if (!n.ActiveSelf()) out += " [inactive]";
  if (UiRect* r = RectOf(n)) {
    Rect w = r->WorldRect();
    out += " (" + Num(w.x) + ", " + Num(w.y) + ", " + Num(w.width) + " x " + Num(w.height) + ")";
  }
  for (Component* c : n.Components()) {
    const TypeInfo* t = TypeRegistry::Global().FindFor(*c);
    out += " " + (t ? t->Name() : std::string("?"));
    // "(off)" here means disabled, while for a toggle below it means not ticked: a disabled but
    // ticked one prints "Toggle(off)(on)".
    if (!c->Enabled()) out += "(off)";
    if (auto* text = dynamic_cast<Text*>(c)) out += "\"" + text->text + "\"";
    if (auto* b = dynamic_cast<Selectable*>(c); b && !b->interactable) out += "(not interactable)";
    if (auto* tg = dynamic_cast<Toggle*>(c)) out += tg->isOn ? "(on)" : "(off)";
  }
  out += "\n";
  for (std::size_t i = 0; i < n.ChildCount(); ++i) Dump(*n.Child(i), depth + 1, out);
}
}  // namespace

std::string DumpUiTree(const Node& root) {
  std::string out;
  Dump(root, 0, out);
  return out;
}

std::string DumpUiTree(Engine& engine) {
  std::string out;
  for (Node* r : engine.GetWorld().Roots()) Dump(*r, 0, out);
  return out;
}

}  // namespace engine
