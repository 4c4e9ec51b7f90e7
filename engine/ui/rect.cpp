/*
 * Works out where a UI element lies from its anchors, pivot, anchored position and sizeDelta. No
 * result is cached: each size or position asks up the chain of parents until one is not a UiRect,
 * so a change to an ancestor shows at once. The rest reads these values from content JSON and
 * copies them between nodes, reached from elsewhere through the placement hooks.
 */
#include "engine/ui/rect.h"

#include <algorithm>

#include "engine/content/instantiate.h"

namespace engine {

const UiRect* UiRect::ParentRect() const {
  Transform* p = Parent();
  return p ? dynamic_cast<const UiRect*>(p) : nullptr;
}

Vec2 UiRect::ParentSize() const {
  const UiRect* p = ParentRect();
  return p ? p->Size() : Vec2{};
}

Vec2 UiRect::Size() const { return SizeIn(ParentSize()); }

// Solves SizeIn for sizeDelta. In a parent 400 wide with anchors 0 to 1, a width of 300 stores 300
// - 400 = -100, so the element keeps following the parent's width.
void UiRect::SetSize(Vec2 size) {
  Vec2 ps = ParentSize();
  sizeDelta_ = {size.x - ps.x * (anchorMax_.x - anchorMin_.x), size.y - ps.y * (anchorMax_.y - anchorMin_.y)};
}

Rect UiRect::LocalRect() const { return LocalRectIn(ParentSize()); }

// The anchor reference point in the parent's space: where the pivot sits when the anchored
// position is zero.
Vec2 UiRect::AnchorReference() const {
  // The parent's local rectangle starts at minus its pivot: for a width of 400 and pivot 0.5 it
  // runs from -200 to 200, so anchors at 0 give -200 and anchors at 0.5 give 0.
  const UiRect* p = ParentRect();
  if (!p) return {};
  return AnchorReferenceIn(p->LocalRect());
}

Vec3 UiRect::LocalPosition() const {
  Vec2 ref = AnchorReference();
  return {anchoredPosition_.x + ref.x, anchoredPosition_.y + ref.y, z_};
}

// Subtracts the reference that LocalPosition adds. A later change of anchors therefore moves the
// element, since only the offset is stored.
void UiRect::SetLocalPosition(Vec3 p) {
  Vec2 ref = AnchorReference();
  anchoredPosition_ = {p.x - ref.x, p.y - ref.y};
  z_ = p.z;
}

std::array<Vec3, 4> UiRect::WorldCorners() const {
  Rect r = LocalRect();
  return {TransformPoint({r.x, r.y, 0}), TransformPoint({r.x, r.y + r.height, 0}),
          TransformPoint({r.x + r.width, r.y + r.height, 0}), TransformPoint({r.x + r.width, r.y, 0})};
}

Rect UiRect::WorldRect() const {
  auto c = WorldCorners();
  // Starts from a real corner, not zero, or the box would stretch to the world origin.
  Vec2 mn{c[0].x, c[0].y}, mx = mn;
  for (const auto& v : c) {
    mn = {std::min(mn.x, v.x), std::min(mn.y, v.y)};
    mx = {std::max(mx.x, v.x), std::max(mx.y, v.y)};
  }
  return Rect::MinMax(mn, mx);
}

bool UiRect::ContainsWorldPoint(Vec2 world) const {
  Vec3 local = InverseTransformPoint({world.x, world.y, Position().z});
  return LocalRect().Contains({local.x, local.y});
}

void UiRect::CopyLocalFrom(const Transform& other) {
  Transform::CopyLocalFrom(other);
  if (const auto* r = dynamic_cast<const UiRect*>(&other)) {
    anchorMin_ = r->anchorMin_;
    anchorMax_ = r->anchorMax_;
    pivot_ = r->pivot_;
    anchoredPosition_ = r->anchoredPosition_;
    sizeDelta_ = r->sizeDelta_;
    z_ = r->z_;
  } else {
    // A plain transform's position becomes the anchored position as it is; the two agree when the
    // anchor reference is zero, as with centred anchors in a parent with a centred pivot.
    Vec3 p = other.LocalPosition();
    anchoredPosition_ = {p.x, p.y};
    z_ = p.z;
  }
}

UiRect& EnsureRect(Node& node) {
  if (UiRect* r = RectOf(node)) return *r;
  return node.UseTransform<UiRect>();
}

bool RectsOverlap(const UiRect& a, const UiRect& b) { return a.WorldRect().Overlaps(b.WorldRect()); }

// ---- content placement ------------------------------------------------------------------------

namespace {

// `out` needs room for three floats. Entries beyond the array keep the caller's defaults, and a
// failed read may have changed the first ones.
bool ReadFloats(const ContentJson& v, std::size_t minCount, float* out) {
  if (!v.is_array() || v.size() < minCount || v.size() > 3) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) return false;
    out[i] = v[i].get<float>();
  }
  return true;
}

void ApplyRect(Node& node, const ContentJson& p) {
  UiRect& r = EnsureRect(node);
  float f[3] = {0, 0, 0};
  auto vec2 = [&](const char* key, auto setter) {
    if (p.contains(key) && ReadFloats(p[key], 2, f)) setter(Vec2{f[0], f[1]});
  };
  vec2("anchorMin", [&](Vec2 v) { r.SetAnchorMin(v); });
  vec2("anchorMax", [&](Vec2 v) { r.SetAnchorMax(v); });
  vec2("pivot", [&](Vec2 v) { r.SetPivot(v); });
  vec2("sizeDelta", [&](Vec2 v) { r.SetSizeDelta(v); });
  if (p.contains("anchoredPosition")) {
    float q[3] = {0, 0, 0};
    if (ReadFloats(p["anchoredPosition"], 2, q)) {
      r.SetAnchoredPosition({q[0], q[1]});
      // z has no setter of its own, so x and y are read back and passed through unchanged. A
      // two-number position sets z to 0.
      Vec3 lp = r.LocalPosition();
      r.SetLocalPosition({lp.x, lp.y, q[2]});
    }
  }
  if (p.contains("euler")) {
    float e[3] = {0, 0, 0};
    if (ReadFloats(p["euler"], 3, e)) r.SetLocalEulerAngles({e[0], e[1], e[2]});
  } else if (p.contains("rotationZ") && p["rotationZ"].is_number()) {
    r.SetLocalEulerAngles({0, 0, p["rotationZ"].get<float>()});
  }
  if (p.contains("scale")) {
    float s[3] = {1, 1, 1};
    if (ReadFloats(p["scale"], 2, s)) r.SetLocalScale({s[0], s[1], p["scale"].size() == 2 ? 1.f : s[2]});
  }
}

void CopyPlacement(const Node& from, Node& to) {
  // Without a rectangle on the target, the virtual copy below would not reach UiRect's override
  // and the anchors would be lost.
  if (RectOf(from)) EnsureRect(to);
  to.GetTransform().CopyLocalFrom(from.GetTransform());
}

const detail::Registrar kInstallPlacement([] { SetPlacementHooks({&ApplyRect, &CopyPlacement}); });

}  // namespace
// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_rect() {}
}  // namespace detail

}  // namespace engine
