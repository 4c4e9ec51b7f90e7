#include "engine/ui/event_system.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <typeinfo>

#include "engine/core/log.h"
#include "engine/core/type_name.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace engine {

namespace {

// The first node from `node` upwards with an active, enabled component implementing I.
template <class I>
Node* HandlerNode(Node* node) {
  for (Node* n = node; n; n = n->Parent()) {
    for (std::size_t i = 0; i < n->ComponentCount(); ++i) {
      Component* c = n->ComponentAt(i);
      if (!c->Destroying() && c->ActiveAndEnabled() && ComponentCast<I>(c)) return n;
    }
  }
  return nullptr;
}

// Calls every active, enabled component of `node` implementing I.
template <class I>
bool Execute(Node* node, const std::function<void(I&)>& call) {
  if (!node) return false;
  bool any = false;
  for (Component* c : node->Components()) {
    if (!c->ActiveAndEnabled()) continue;
    I* handler = ComponentCast<I>(c);
    if (!handler) continue;
    any = true;
    try {
      call(*handler);
    } catch (const std::exception& e) {
      LogException(e, "Exception in pointer handler " + DemangledName(typeid(*c)) + " on '" + c->ObjectName() + "'");
    }
  }
  return any;
}

template <class I>
Node* ExecuteHierarchy(Node* from, const std::function<void(I&)>& call) {
  Node* target = HandlerNode<I>(from);
  if (target) Execute<I>(target, call);
  return target;
}

struct Candidate {
  RaycastHit hit;
  int order;
  std::size_t index;
};

// What the walk down the tree knows about a node's surroundings.
struct Context {
  Canvas* canvas = nullptr;
  Vec2 world;  // the pointer in the canvas's world space
  bool mapped = false;
  bool blocks = true;
  int sorting = 0;
  // The pointer in the parent's space, worked out level by level on the way down ("down")
  // while every rotation from the scene root turns about the z axis only. Then the x and y of
  // undoing the transforms do not depend on the depth the pointer is taken at, so they are the
  // ones ContainsWorldPoint finds walking up from each element, at a fraction of the cost.
  bool down = false;
  Vec3 point;
  // The parent's rectangle, when it is a UI element (as ParentRect sees it).
  bool parentIsRect = false;
  Vec2 parentSize;
  Rect parentRect;
};

// RectOf without the cast's walk: UiRect is final, so the exact type says it all.
UiRect* RectIn(const Node& n) {
  Transform& t = n.GetTransform();
  return typeid(t) == typeid(UiRect) ? static_cast<UiRect*>(&t) : nullptr;
}

bool TurnsAboutZOnly(const Transform& t) {
  Quat q = t.LocalRotation();
  return q.x == 0 && q.y == 0 && std::isfinite(q.z) && std::isfinite(q.w);
}

// Starts the walk's own geometry at a canvas: the pointer in the canvas parent's space, found
// as the transforms find it, and that parent's rectangle.
void StartGeometry(const Node& canvasNode, Context& ctx) {
  const Node* parent = canvasNode.Parent();
  ctx.down = true;
  for (const Node* a = parent; a; a = a->Parent()) ctx.down = ctx.down && TurnsAboutZOnly(a->GetTransform());
  ctx.point = parent ? parent->GetTransform().InverseTransformPoint({ctx.world.x, ctx.world.y, 0})
                     : Vec3{ctx.world.x, ctx.world.y, 0};
  const UiRect* pr = parent ? RectIn(*parent) : nullptr;
  ctx.parentIsRect = pr != nullptr;
  ctx.parentSize = pr ? pr->Size() : Vec2{};
  ctx.parentRect = pr ? pr->LocalRect() : Rect{};
}

// The pointer in `n`'s own space from the one in its parent's (InverseTransformPoint's step);
// false when the shortcut does not hold for this node.
bool StepDown(const Node& n, const UiRect* rect, const Context& ctx, Vec3& local) {
  const Transform& t = n.GetTransform();
  if (!TurnsAboutZOnly(t)) return false;
  Vec3 lp = rect ? rect->LocalPositionIn(ctx.parentIsRect ? &ctx.parentRect : nullptr) : t.LocalPosition();
  if (!std::isfinite(lp.z)) return false;
  Quat q = t.LocalRotation();
  // Without a turn the rotation leaves x and y as they are (only the sign of a zero may differ,
  // which no comparison sees).
  Vec3 r = q.z == 0 && q.w == 1 ? ctx.point - lp : q.Inverse() * (ctx.point - lp);
  Vec3 s = t.LocalScale();
  auto div = [](float a, float d) { return d == 0 ? 0.f : a / d; };
  local = {div(r.x, s.x), div(r.y, s.y), div(r.z, s.z)};
  return true;
}

void Collect(Node& n, Context ctx, Vec2 screen, std::vector<Candidate>& out, std::size_t& index) {
  if (!n.ActiveInHierarchy()) return;
  bool groupsIgnoreParents = false;
  bool groupsBlock = true;
  bool masked = false;
  bool canvasHere = false;
  bool hasGraphic = false;
  for (std::size_t i = 0; i < n.ComponentCount(); ++i) {
    Component* c = n.ComponentAt(i);
    if (auto* canvas = ComponentCast<Canvas>(c); canvas && canvas->Enabled() && !ctx.canvas) {
      ctx.canvas = canvas;
      ctx.sorting = canvas->sortingOrder;
      ctx.mapped = true;
      ctx.world = screen;
      canvasHere = true;
      if (canvas->mode == CanvasMode::WorldSpace) {
        Camera* cam = canvas->CameraForEvents();
        ctx.mapped = cam != nullptr;
        if (cam) {
          Vec3 w = cam->ScreenToWorldPoint({screen.x, screen.y, 0});
          ctx.world = {w.x, w.y};
        }
      }
    } else if (auto* g = ComponentCast<CanvasGroup>(c); g && g->Enabled()) {
      groupsBlock = groupsBlock && g->blocksRaycasts;
      groupsIgnoreParents = groupsIgnoreParents || g->ignoreParentGroups;
    } else if (auto* m = ComponentCast<RectMask>(c); m && m->Enabled()) {
      masked = true;
    }
    hasGraphic = hasGraphic || ComponentCast<Graphic>(c) != nullptr;
  }
  ctx.blocks = groupsIgnoreParents ? groupsBlock : ctx.blocks && groupsBlock;
  UiRect* rect = RectIn(n);
  // Where the pointer is in this node's space, for the tests here and the children's.
  Vec3 local;
  bool down = false;
  if (ctx.canvas && ctx.mapped) {
    if (canvasHere) StartGeometry(n, ctx);
    down = ctx.down && StepDown(n, rect, ctx, local);
  }
  auto inside = [&] {
    return down ? rect->LocalRectIn(ctx.parentSize).Contains({local.x, local.y}) : rect->ContainsWorldPoint(ctx.world);
  };
  if (masked && rect && ctx.mapped && !inside()) return;  // clips the branch
  if (hasGraphic && ctx.canvas && ctx.mapped && ctx.blocks && rect) {
    bool in = false, tested = false;
    for (std::size_t i = 0; i < n.ComponentCount(); ++i) {
      auto* g = ComponentCast<Graphic>(n.ComponentAt(i));
      if (!g) continue;
      ++index;
      if (!g->ActiveAndEnabled() || !g->raycastTarget || g->Destroying()) continue;
      if (!tested) {
        in = inside();
        tested = true;
      }
      if (in) out.push_back({{&n, g, 0, ctx.world}, ctx.sorting, index});
    }
  }
  if (n.ChildCount() == 0) return;
  if (ctx.canvas && ctx.mapped) {
    ctx.down = down;
    ctx.point = local;
    ctx.parentIsRect = rect != nullptr;
    ctx.parentRect = rect ? rect->LocalRectIn(ctx.parentSize) : Rect{};
    ctx.parentSize = rect ? rect->SizeIn(ctx.parentSize) : Vec2{};
  }
  for (std::size_t i = 0; i < n.ChildCount(); ++i) Collect(*n.Child(i), ctx, screen, out, index);
}

}  // namespace

EventSystem::EventSystem(Engine& engine) : engine_(engine), input_(engine.Module<Input>()) {
  engine_.Phase(FramePhase::Pointer).Add(this, &EventSystem::Dispatch);
}

EventSystem::~EventSystem() { engine_.Phase(FramePhase::Pointer).Remove(this, &EventSystem::Dispatch); }

std::vector<RaycastHit> EventSystem::RaycastAll(Vec2 screen) const {
  std::vector<Candidate> found;
  std::size_t index = 0;
  for (Node* root : engine_.GetWorld().Roots()) Collect(*root, Context{}, screen, found, index);
  // Front first: higher sorting order, then later in the tree.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.order != b.order ? a.order > b.order : a.index > b.index;
  });
  std::vector<RaycastHit> hits;
  hits.reserve(found.size());
  for (auto& c : found) {
    c.hit.depth = static_cast<int>(c.index);
    hits.push_back(c.hit);
  }
  return hits;
}

bool EventSystem::IsPointerOverUi(int pointerId) const {
  if (auto it = pointers_.find(pointerId); it != pointers_.end()) return it->second.data.hit.node != nullptr;
  if (pointerId == -1) return !RaycastAll(input_.RawMousePosition()).empty();
  return false;
}

const PointerData* EventSystem::Pointer(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && it->second.down ? &it->second.data : nullptr;
}

void EventSystem::Hover(State& s, Node* over) {
  Node* old = s.data.enterNode.Get();
  if (old == over) return;
  // Exit the old branch up to the common ancestor, then enter the new one.
  Node* common = nullptr;
  for (Node* a = old; a && !common; a = a->Parent())
    for (Node* b = over; b; b = b->Parent())
      if (a == b) {
        common = a;
        break;
      }
  for (Node* a = old; a && a != common; a = a->Parent())
    Execute<IPointerExitHandler>(a, [&](IPointerExitHandler& h) { h.OnPointerExit(s.data); });
  s.data.enterNode = over;
  std::vector<Node*> path;
  for (Node* b = over; b && b != common; b = b->Parent()) path.push_back(b);
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    Execute<IPointerEnterHandler>(*it, [&](IPointerEnterHandler& h) { h.OnPointerEnter(s.data); });
}

void EventSystem::Press(State& s, Vec2 pos) {
  PointerData& d = s.data;
  auto hits = RaycastAll(pos);
  d.hit = hits.empty() ? RaycastHit{} : hits.front();
  d.position = d.pressPosition = pos;
  d.delta = {};
  d.dragging = false;
  d.eligibleForClick = true;
  s.down = true;
  Hover(s, d.hit.node);
  Node* press = ExecuteHierarchy<IPointerDownHandler>(d.hit.node, [&](IPointerDownHandler& h) { h.OnPointerDown(d); });
  if (!press) press = HandlerNode<IPointerClickHandler>(d.hit.node);
  const double now = engine_.GetClock().RealtimeSinceStartup();
  LastClick& last = lastClick_[d.pointerId];
  d.clickCount = press && last.node.Get() == press && now - last.time < doubleClickSeconds ? last.count + 1 : 1;
  d.pressNode = press;
  d.dragNode = HandlerNode<IDragHandler>(d.hit.node);
}

void EventSystem::Move(State& s, Vec2 pos, Vec2 delta) {
  PointerData& d = s.data;
  auto hits = RaycastAll(pos);
  d.hit = hits.empty() ? RaycastHit{} : hits.front();
  d.position = pos;
  d.delta = delta;
  Hover(s, d.hit.node);
  if (!s.down) return;
  Node* drag = d.dragNode.Get();
  if (drag && !d.dragging && Vec2::Distance(pos, d.pressPosition) >= dragThreshold) {
    d.dragging = true;
    Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(d); });
    Node* press = d.pressNode.Get();
    if (press && press != drag) {
      Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
      d.eligibleForClick = false;
      d.pressNode.Reset();
    }
  }
  if (d.dragging && (drag = d.dragNode.Get())) Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(d); });
}

void EventSystem::Release(State& s, Vec2 pos, bool canceled) {
  PointerData& d = s.data;
  auto hits = RaycastAll(pos);
  d.hit = hits.empty() ? RaycastHit{} : hits.front();
  d.position = pos;
  Node* press = d.pressNode.Get();
  Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
  Node* clickHandler = HandlerNode<IPointerClickHandler>(d.hit.node);
  if (!canceled && press && press == clickHandler && d.eligibleForClick) {
    const double now = engine_.GetClock().RealtimeSinceStartup();
    lastClick_[d.pointerId] = {press, now, d.clickCount};
    Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(d); });
  }
  if (d.dragging) {
    if (!canceled) ExecuteHierarchy<IDropHandler>(d.hit.node, [&](IDropHandler& h) { h.OnDrop(d); });
    if (Node* drag = d.dragNode.Get()) Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(d); });
  }
  d.dragging = false;
  d.pressNode.Reset();
  d.dragNode.Reset();
  s.down = false;
}

void EventSystem::Dispatch() {
  if (!enabled) return;
  const auto& touches = input_.Touches();
  for (const Touch& t : touches) {
    State& s = pointers_[t.fingerId];
    s.data.pointerId = t.fingerId;
    switch (t.phase) {
      case TouchPhase::Began: Press(s, t.position); break;
      case TouchPhase::Moved: Move(s, t.position, t.deltaPosition); break;
      case TouchPhase::Stationary: s.data.delta = {}; break;
      case TouchPhase::Ended:
      case TouchPhase::Canceled:
        if (s.down) Release(s, t.position, t.phase == TouchPhase::Canceled);
        Hover(s, nullptr);
        break;
    }
  }
  // Finger pointers that ended, or whose touch vanished (multi-touch switched off), go.
  for (auto it = pointers_.begin(); it != pointers_.end();) {
    if (it->first < 0) {
      ++it;
      continue;
    }
    const bool present = std::any_of(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == it->first; });
    if (!present && it->second.down) Release(it->second, it->second.data.position, true);
    if (!present || !it->second.down) {
      if (!present) Hover(it->second, nullptr);
      it = pointers_.erase(it);
    } else {
      ++it;
    }
  }
  if (!touches.empty()) return;
  // Without touches: the mouse's left button, as pointer -1.
  State& s = pointers_[-1];
  s.data.pointerId = -1;
  const Vec2 pos = input_.RawMousePosition();
  if (input_.RawMouseButtonDown(0)) {
    Press(s, pos);
  } else if (input_.RawMouseButtonUp(0)) {
    if (s.down) Release(s, pos, false);
  } else if (!ExactlyEqual(pos, lastMouse_)) {
    Move(s, pos, pos - lastMouse_);
  } else {
    s.data.delta = {};
  }
  lastMouse_ = pos;
}

}  // namespace engine
