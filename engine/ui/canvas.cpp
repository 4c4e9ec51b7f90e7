/*
 * Sizes root overlay canvases to the screen, converts points between screen, world and rectangle
 * space, and combines the canvas groups above a node. The conversions first look for a camera
 * through the node's nearest canvas; without one, screen pixels and world units are the same and
 * points pass through unchanged. The cameras do their own mapping in two steps, through a viewport
 * that runs from 0 to 1 across the screen.
 */
#include "engine/ui/canvas.h"

#include "engine/core/type_registry.h"
#include "engine/device/screen.h"
#include "engine/ui/event_system.h"

namespace engine {

void Canvas::OnCreate() {
  GetEngine().Module<EventSystem>();  // a UI brings pointer dispatch with it
  FitToScreen();
  // Subscribed whatever the mode is, since FitToScreen checks the mode itself each time it runs.
  if (Screen* s = CurrentScreen()) s->changed.Add(this, &Canvas::FitToScreen);
}

void Canvas::OnDestroy() {
  if (Screen* s = CurrentScreen()) s->changed.Remove(this, &Canvas::FitToScreen);
}

void Canvas::FitToScreen() {
  if (mode != CanvasMode::ScreenOverlay) return;
  Node& n = GetNode();
  if (n.Parent() && CanvasOf(*n.Parent())) return;  // a nested canvas follows its parent
  Screen* s = CurrentScreen();
  // Without a Screen the canvas takes 1080 by 1920, the same fallback the camera conversions use,
  // so the two agree.
  const float w = s ? static_cast<float>(s->Width()) : 1080.f;
  const float h = s ? static_cast<float>(s->Height()) : 1920.f;
  UiRect& r = EnsureRect(n);
  r.SetAnchors({0, 0}, {0, 0});
  r.SetPivot({0.5f, 0.5f});
  r.SetSizeDelta({w, h});
  r.SetLocalRotation(Quat::Identity());
  r.SetLocalScale({1, 1, 1});
  // The pivot is the centre, so this puts the lower corner at the world origin: at 1080 by 1920
  // the centre is 540, 960 and the rectangle spans 0 to 1080 and 0 to 1920. That is what lets a
  // pixel position serve as a world position.
  r.SetPosition({w / 2, h / 2, 0});
}

Camera* Canvas::CameraForEvents() const {
  if (mode == CanvasMode::ScreenOverlay) return nullptr;
  // A canvas bound to its own camera is seen only while that camera is on.
  if (Camera* c = eventCamera.Get()) return c->ActiveAndEnabled() ? c : nullptr;
  return Camera::Main();
}

Canvas* CanvasOf(const Node& node) { return node.GetInParent<Canvas>(true); }

namespace {
// A camera passed by the caller wins over the canvas's own. Null means no conversion: an overlay,
// no canvas at all, or no usable camera.
const Camera* CameraFor(const Node& node, const Camera* camera) {
  if (camera) return camera;
  Canvas* c = CanvasOf(node);
  return c ? c->CameraForEvents() : nullptr;
}
}  // namespace

Vec2 ScreenToWorld(const Node& node, Vec2 screen) {
  const Camera* cam = CameraFor(node, nullptr);
  if (!cam) return screen;
  Vec3 w = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
  return {w.x, w.y};
}

Vec2 WorldToScreen(const Node& node, Vec3 world) {
  const Camera* cam = CameraFor(node, nullptr);
  if (!cam) return {world.x, world.y};
  Vec3 s = cam->WorldToScreenPoint(world);
  return {s.x, s.y};
}

bool ScreenToLocalPointInRect(const UiRect& rect, Vec2 screen, Vec2& local, const Camera* camera) {
  const Camera* cam = CameraFor(rect.GetNode(), camera);
  Vec2 world = screen;
  if (cam) {
    Vec3 w = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
    world = {w.x, w.y};
  }
  // A screen point has no depth, so it borrows the rectangle's own world z before the transforms
  // are undone.
  Vec3 l = rect.InverseTransformPoint({world.x, world.y, rect.Position().z});
  local = {l.x, l.y};
  return true;
}

bool RectContainsScreenPoint(const UiRect& rect, Vec2 screen, const Camera* camera) {
  Vec2 local;
  return ScreenToLocalPointInRect(rect, screen, local, camera) && rect.LocalRect().Contains(local);
}

namespace {
// Calls f for each enabled group on the node, then on its ancestors, nearest first. A disabled
// group neither counts nor stops the walk.
template <class F>
void WalkGroups(const Node& node, F&& f) {
  for (const Node* n = &node; n; n = n->Parent()) {
    bool stop = false;
    // The groups in the order GetAll gives them, without building its list.
    for (std::size_t i = 0; i < n->ComponentCount(); ++i) {
      Component* c = n->ComponentAt(i);
      if (c->Destroying()) continue;
      CanvasGroup* g = ComponentCast<CanvasGroup>(c);
      if (!g || !g->Enabled()) continue;
      f(*g);
      // The stop takes effect only after the whole node is done, so other groups beside the
      // ignoring one still count.
      stop = stop || g->ignoreParentGroups;
    }
    if (stop) return;
  }
}
}  // namespace

// Example: a group of 0.5 under one of 0.8 gives 0.4; if the lower one ignores its parents, the
// result is 0.5.
float GroupAlpha(const Node& node) {
  float a = 1;
  WalkGroups(node, [&](const CanvasGroup& g) { a *= g.alpha; });
  return a;
}

bool GroupInteractable(const Node& node) {
  bool ok = true;
  WalkGroups(node, [&](const CanvasGroup& g) { ok = ok && g.interactable; });
  return ok;
}

bool GroupBlocksRaycasts(const Node& node) {
  bool ok = true;
  WalkGroups(node, [&](const CanvasGroup& g) { ok = ok && g.blocksRaycasts; });
  return ok;
}

// ---- camera -----------------------------------------------------------------------------------

float Camera::Aspect() const {
  Screen* s = CurrentScreen();
  // The height test avoids a division by zero; the fallback is 0.5625.
  return s && s->Height() > 0 ? static_cast<float>(s->Width()) / static_cast<float>(s->Height()) : 1080.f / 1920.f;
}

// The camera's position maps to 0.5, 0.5. With orthographicSize 5 the view is 10 units high, so a
// point 2.5 above the camera gets y 0.75. The returned z is the offset from the camera, not a
// world depth.
Vec3 Camera::WorldToViewportPoint(Vec3 w) const {
  Vec3 c = GetTransform().Position();
  float h = 2 * orthographicSize, wd = h * Aspect();
  return {(w.x - c.x) / wd + 0.5f, (w.y - c.y) / h + 0.5f, w.z - c.z};
}

// Exact counterpart of WorldToViewportPoint, so both must use the same view size and centre.
Vec3 Camera::ViewportToWorldPoint(Vec3 v) const {
  Vec3 c = GetTransform().Position();
  float h = 2 * orthographicSize, wd = h * Aspect();
  return {c.x + (v.x - 0.5f) * wd, c.y + (v.y - 0.5f) * h, c.z + v.z};
}

// Only x and y are scaled from pixels; z passes through as an offset from the camera. On a 1080 by
// 1920 screen, 540, 960 gives the camera's own x and y.
Vec3 Camera::ScreenToWorldPoint(Vec3 s) const {
  Screen* sc = CurrentScreen();
  float w = sc ? static_cast<float>(sc->Width()) : 1080.f, h = sc ? static_cast<float>(sc->Height()) : 1920.f;
  return ViewportToWorldPoint({s.x / w, s.y / h, s.z});
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
  Screen* sc = CurrentScreen();
  float w = sc ? static_cast<float>(sc->Width()) : 1080.f, h = sc ? static_cast<float>(sc->Height()) : 1920.f;
  Vec3 v = WorldToViewportPoint(world);
  return {v.x * w, v.y * h, v.z};
}

Camera* Camera::Main() {
  Engine* e = Engine::CurrentOrNull();
  if (!e) return nullptr;
  Camera* first = nullptr;
  // A camera marked isMain ends the search at once; otherwise the first usable one is remembered
  // while the rest are checked.
  for (Camera* c : e->GetWorld().FindAll<Camera>()) {
    if (!c->ActiveAndEnabled()) continue;
    if (c->isMain) return c;
    if (!first) first = c;
  }
  return first;
}

namespace {
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.RegisterEnum<CanvasMode>("CanvasMode", {{"ScreenOverlay", CanvasMode::ScreenOverlay}, {"WorldSpace", CanvasMode::WorldSpace}});
  r.Register<Canvas, Component>("Canvas", [](TypeBuilder<Canvas>& t) {
    t.Field("mode", &Canvas::mode).Field("eventCamera", &Canvas::eventCamera).Field("sortingOrder", &Canvas::sortingOrder);
  });
  r.Register<CanvasGroup, Component>("CanvasGroup", [](TypeBuilder<CanvasGroup>& t) {
    t.Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
  });
  r.Register<Camera, Component>("Camera", [](TypeBuilder<Camera>& t) {
    t.Field("orthographicSize", &Camera::orthographicSize).Field("isMain", &Camera::isMain);
  });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_canvas() {}
}  // namespace detail

}  // namespace engine
