/*
 * Colliders answer world-space tests, and a per-frame step in the Update phase turns overlaps into
 * trigger callbacks. The step moves the bodies first, then tests every pair that includes a
 * trigger and compares the result with the pairs kept from the last frame to find those that began
 * or stopped touching. Handlers run last, after the kept pairs have been replaced. Layers filter
 * the point queries only; trigger pairs ignore them.
 */
#include "engine/physics/physics2d.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/rect.h"

namespace engine {

namespace {
float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

// ---- colliders --------------------------------------------------------------------------------

void Collider2D::OnCreate() { GetEngine().Module<Physics2D>(); }

Rect BoxCollider2D::LocalBox() const {
  Vec2 s = size;
  Vec2 centre = offset;
  // The UI rectangle steps in only when both sides are zero, and the offset then shifts its
  // centre. Otherwise size (4, 2) with offset (1, 0) gives a box from (-1, -1) to (3, 1).
  if (s.x == 0 && s.y == 0) {
    if (UiRect* r = RectOf(GetNode())) {
      Rect lr = r->LocalRect();
      s = lr.Size();
      centre = centre + lr.Center();
    }
  }
  return {centre.x - s.x / 2, centre.y - s.y / 2, s.x, s.y};
}

bool BoxCollider2D::OverlapPoint(Vec2 world) const {
  const Transform& t = GetTransform();
  // Testing in the node's own space keeps the answer exact for rotated and scaled boxes. The
  // node's own z is used so the point lies in its plane.
  Vec3 local = t.InverseTransformPoint({world.x, world.y, t.Position().z});
  return LocalBox().Contains({local.x, local.y});
}

Rect BoxCollider2D::Bounds() const {
  Rect b = LocalBox();
  const Transform& t = GetTransform();
  // All four corners are needed, since under rotation any of them can be the outermost: a unit
  // square turned by 45 degrees has bounds about 1.41 wide.
  Vec3 c[4] = {t.TransformPoint({b.x, b.y, 0}), t.TransformPoint({b.x + b.width, b.y, 0}),
               t.TransformPoint({b.x, b.y + b.height, 0}), t.TransformPoint({b.x + b.width, b.y + b.height, 0})};
  Vec2 mn{c[0].x, c[0].y}, mx = mn;
  for (const Vec3& p : c) {
    mn = {std::min(mn.x, p.x), std::min(mn.y, p.y)};
    mx = {std::max(mx.x, p.x), std::max(mx.y, p.y)};
  }
  return Rect::MinMax(mn, mx);
}

Vec2 CircleCollider2D::WorldCenter() const {
  Vec3 c = GetTransform().TransformPoint({offset.x, offset.y, 0});
  return {c.x, c.y};
}

float CircleCollider2D::WorldRadius() const {
  Vec3 s = GetTransform().LossyScale();
  // The larger scale wins, so the shape stays a circle: radius 0.5 at scale (2, 3) becomes 1.5.
  // The absolute value keeps mirrored nodes positive.
  return radius * std::max(std::fabs(s.x), std::fabs(s.y));
}

bool CircleCollider2D::OverlapPoint(Vec2 world) const {
  float r = WorldRadius();
  return (world - WorldCenter()).SqrLength() <= r * r;
}

Rect CircleCollider2D::Bounds() const {
  Vec2 c = WorldCenter();
  float r = WorldRadius();
  return {c.x - r, c.y - r, 2 * r, 2 * r};
}

bool Collider2D::Overlaps(const Collider2D& other) const {
  auto* ca = dynamic_cast<const CircleCollider2D*>(this);
  auto* cb = dynamic_cast<const CircleCollider2D*>(&other);
  // Two circles are compared exactly, and touching edges count. As soon as a box takes part, its
  // axis-aligned world bounds stand in for it, even when it is rotated.
  if (ca && cb) {
    float r = ca->WorldRadius() + cb->WorldRadius();
    return (ca->WorldCenter() - cb->WorldCenter()).SqrLength() <= r * r;
  }
  if (ca || cb) {
    const CircleCollider2D* c = ca ? ca : cb;
    const Collider2D* box = ca ? &other : this;
    Rect b = box->Bounds();
    Vec2 p = c->WorldCenter();
    // The point of the box nearest to the centre; a centre inside the box gives distance 0. For a
    // box from (0, 0) to (2, 2) and a centre at (3, 1), q is (2, 1), so radius 1 just touches.
    Vec2 q{Clampf(p.x, b.x, b.x + b.width), Clampf(p.y, b.y, b.y + b.height)};
    float r = c->WorldRadius();
    return (p - q).SqrLength() <= r * r;
  }
  return Bounds().Overlaps(other.Bounds());
}

// ---- bodies -----------------------------------------------------------------------------------

void Rigidbody2D::MovePosition(Vec2 world) {
  Vec3 p = GetTransform().Position();
  GetTransform().SetPosition({world.x, world.y, p.z});
}

void Rigidbody2D::Step(float dt, Vec2 g) {
  if (!simulated || bodyType != BodyType::Dynamic || dt <= 0) return;
  // Velocity is updated before the position, so gravity already acts in the first step: from rest
  // with g -9.81 and dt 0.1, velocity becomes -0.981 and the body drops 0.0981.
  velocity += g * (gravityScale * dt);
  Vec3 p = GetTransform().Position();
  GetTransform().SetPosition({p.x + velocity.x * dt, p.y + velocity.y * dt, p.z});
}

// ---- world ------------------------------------------------------------------------------------

Physics2D::Physics2D(Engine& engine) : engine_(engine), names_(32) {
  // The index is the layer number. Slots 3, 6 and 7 stay unnamed, and AddLayer does not hand them
  // out because it starts at 8.
  names_[0] = "Default";
  names_[1] = "TransparentFX";
  names_[2] = "Ignore Raycast";
  names_[4] = "Water";
  names_[5] = "UI";
  engine_.Phase(FramePhase::Update).Add(this, &Physics2D::Step);
}

Physics2D::~Physics2D() { engine_.Phase(FramePhase::Update).Remove(this, &Physics2D::Step); }

int Physics2D::NameToLayer(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (!names_[i].empty() && names_[i] == name) return static_cast<int>(i);
  return -1;
}

std::string Physics2D::LayerToName(int layer) const {
  return layer >= 0 && layer < static_cast<int>(names_.size()) ? names_[static_cast<std::size_t>(layer)] : std::string();
}

int Physics2D::AddLayer(std::string name) {
  if (int existing = NameToLayer(name); existing >= 0) return existing;
  for (std::size_t i = 8; i < names_.size(); ++i) {
    if (names_[i].empty()) {
      names_[i] = std::move(name);
      return static_cast<int>(i);
    }
  }
  LogError("[Physics2D] no free layer for \"" + name + "\"");
  return -1;
}

int Physics2D::GetMask(std::initializer_list<std::string_view> names) const {
  int mask = 0;
  for (auto n : names) {
    int l = NameToLayer(n);
    // Unknown names add nothing: "Water" and "UI" give 16 + 32 = 48, while a list of unknown names
    // gives 0, which matches no layer.
    if (l >= 0) mask |= 1 << l;
  }
  return mask;
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vec2 world, int layerMask) const {
  std::vector<Collider2D*> out;
  for (Collider2D* c : engine_.GetWorld().FindAll<Collider2D>()) {
    if (!c->ActiveAndEnabled()) continue;
    int layer = c->Layer();
    // The range is checked before the shift, because shifting by a negative count or by 32 and
    // more is undefined.
    if (layer < 0 || layer > 31 || !(layerMask & (1 << layer))) continue;
    if (c->OverlapPoint(world)) out.push_back(c);
  }
  return out;
}

Collider2D* Physics2D::OverlapPoint(Vec2 world, int layerMask) const {
  auto all = OverlapPointAll(world, layerMask);
  return all.empty() ? nullptr : all.front();
}

namespace {
void Notify(Collider2D& self, Collider2D& other, bool enter) {
  for (Component* c : self.GetNode().Components()) {
    if (!c->ActiveAndEnabled()) continue;
    auto* h = dynamic_cast<ITriggerHandler2D*>(c);
    if (!h) continue;
    // An exception is logged and contained here, so the remaining handlers and pairs still get
    // their calls.
    try {
      if (enter) h->OnTriggerEnter2D(other);
      else h->OnTriggerExit2D(other);
    } catch (const std::exception& e) {
      LogError("[Physics2D] trigger handler on '" + c->ObjectName() + "' failed: " + e.what());
    }
  }
}
}  // namespace

void Physics2D::Step() {
  const float dt = engine_.GetClock().DeltaTime();
  for (Rigidbody2D* b : engine_.GetWorld().FindAll<Rigidbody2D>())
    if (b->ActiveAndEnabled()) b->Step(dt, gravity);

  // Gathered after the bodies have moved, so overlaps reflect this frame's positions.
  std::vector<Collider2D*> all;
  for (Collider2D* c : engine_.GetWorld().FindAll<Collider2D>())
    if (c->ActiveAndEnabled()) all.push_back(c);
  // The set of plain pointers serves quick lookup by pair; the parallel Ref lists let later code
  // check that a collider still exists before using it.
  std::set<std::pair<const Collider2D*, const Collider2D*>> now;
  std::vector<std::pair<Ref<Collider2D>, Ref<Collider2D>>> nowRefs, entered;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Starting at i + 1 visits each pair once and never pairs a collider with itself.
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      Collider2D* a = all[i];
      Collider2D* b = all[j];
      if (!a->isTrigger && !b->isTrigger) continue;
      // Colliders on the same node never trigger each other.
      if (&a->GetNode() == &b->GetNode() || !a->Overlaps(*b)) continue;
      now.insert({a, b});
      nowRefs.emplace_back(a, b);
      if (!touching_.count({a, b})) entered.emplace_back(a, b);
    }
  }
  std::vector<std::pair<Ref<Collider2D>, Ref<Collider2D>>> exited;
  for (auto& [a, b] : touchingRefs_) {
    Collider2D* pa = a.Get();
    Collider2D* pb = b.Get();
    // A disabled collider is missing from this frame's pairs, so disabling one ends its overlaps
    // just as moving apart does.
    if (!pa || !pb || !now.count({pa, pb})) exited.emplace_back(a, b);
  }
  // Replaced before any handler runs, so the stored state is already this frame's when handlers
  // execute. Exits are then reported before enters.
  touching_ = std::move(now);
  touchingRefs_ = std::move(nowRefs);
  for (auto& [a, b] : exited) {
    if (a && b) {
      Notify(*a, *b, false);
      // Checked again because the first handler may have destroyed either collider.
      if (a && b) Notify(*b, *a, false);
    }
  }
  for (auto& [a, b] : entered) {
    if (a && b) Notify(*a, *b, true);
    if (a && b) Notify(*b, *a, true);
  }
}

namespace {
// Makes the component types and their listed fields known to the registry by name. A body's
// velocity is not among them, so it has to be set from code.
const detail::Registrar kRegister([] {
  auto& r = TypeRegistry::Global();
  r.RegisterEnum<BodyType>("BodyType", {{"Dynamic", BodyType::Dynamic}, {"Kinematic", BodyType::Kinematic}, {"Static", BodyType::Static}});
  r.Register<Collider2D, Component>("Collider2D", [](TypeBuilder<Collider2D>& t) {
    t.Field("isTrigger", &Collider2D::isTrigger).Field("offset", &Collider2D::offset);
  });
  r.Register<BoxCollider2D, Collider2D>("BoxCollider2D", [](TypeBuilder<BoxCollider2D>& t) { t.Field("size", &BoxCollider2D::size); });
  r.Register<CircleCollider2D, Collider2D>("CircleCollider2D", [](TypeBuilder<CircleCollider2D>& t) { t.Field("radius", &CircleCollider2D::radius); });
  r.Register<Rigidbody2D, Component>("Rigidbody2D", [](TypeBuilder<Rigidbody2D>& t) {
    t.Field("bodyType", &Rigidbody2D::bodyType).Field("gravityScale", &Rigidbody2D::gravityScale).Field("simulated", &Rigidbody2D::simulated);
  });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_physics2d() {}
}  // namespace detail

}  // namespace engine
