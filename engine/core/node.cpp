/*
 * Implements a tree of named nodes that own their children and components, with transforms
 * computed on demand by walking up the parents. Each node is held by one unique_ptr, in its
 * parent's child list or in a list of the world, and moving a node means moving that pointer.
 * Changes to activity, parent or enabled state are stored first and then handed to the world to
 * act on. Components reach named methods through the type registry and delayed calls through the
 * engine's scheduler.
 */
#include "engine/core/node.h"

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scheduler.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

namespace engine {

// ---- Transform ---------------------------------------------------------------------------------

Transform* Transform::Parent() const {
  // Derived from the node on each call, so the transform hierarchy cannot fall out of step with
  // SetParent.
  Node* p = node_->Parent();
  return p ? &p->GetTransform() : nullptr;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
  // Scale, then rotate, then move, and repeat in each ancestor. With scale 2, position 10 and no
  // rotation, local 3 becomes 16.
  Vec3 inParent = LocalPosition() + localRotation_ * Vec3::Scale(localScale_, local);
  Transform* p = Parent();
  return p ? p->TransformPoint(inParent) : inParent;
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  Transform* p = Parent();
  // Undoes the outermost ancestor first, then this node's move, rotation and scale in the reverse
  // order of TransformPoint: 16 goes back to (16 - 10) / 2 = 3.
  Vec3 inParent = p ? p->InverseTransformPoint(world) : world;
  Vec3 r = localRotation_.Inverse() * (inParent - LocalPosition());
  // An axis scaled to zero has lost its coordinate, so 0 is returned instead of infinity.
  auto div = [](float a, float s) { return s == 0 ? 0.f : a / s; };
  return {div(r.x, localScale_.x), div(r.y, localScale_.y), div(r.z, localScale_.z)};
}

Vec3 Transform::Position() const {
  Transform* p = Parent();
  // The local position is already in the parent's space, so this node's own rotation and scale
  // play no part.
  return p ? p->TransformPoint(LocalPosition()) : LocalPosition();
}

void Transform::SetPosition(Vec3 world) {
  Transform* p = Parent();
  SetLocalPosition(p ? p->InverseTransformPoint(world) : world);
}

Quat Transform::Rotation() const {
  Transform* p = Parent();
  return p ? p->Rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(Quat world) {
  Transform* p = Parent();
  // World rotation is parent * local, so the parent's inverse must go on the left to recover the
  // local part.
  SetLocalRotation(p ? p->Rotation().Inverse() * world : world);
}

Vec3 Transform::LossyScale() const {
  Transform* p = Parent();
  // Multiplies axis by axis and ignores rotations, so it is only approximate under a rotated node
  // with uneven scale.
  return p ? Vec3::Scale(p->LossyScale(), localScale_) : localScale_;
}

// Copies local values only; under a different parent the same values give a different world
// placement.
void Transform::CopyLocalFrom(const Transform& other) {
  localPosition_ = other.LocalPosition();
  localRotation_ = other.localRotation_;
  localScale_ = other.localScale_;
}

// ---- lookups by type ---------------------------------------------------------------------------

namespace detail {

// Caches one offset per lookup target in chunks allocated on first use. The target selects chunk
// target / kChunk and slot target % kChunk, so it must lie within the range chunks_ covers.
void ConcreteType::Remember(std::uint32_t target, std::int32_t offset) const {
  std::atomic<Chunk*>& slot = chunks_[target / kChunk];
  Chunk* chunk = slot.load(std::memory_order_acquire);
  if (!chunk) {
    auto fresh = std::make_unique<Chunk>();
    // Slots are filled before the chunk is published, so a reader that acquires the pointer does
    // not see uninitialised offsets.
    for (auto& s : fresh->slots) s.store(kUnknown, std::memory_order_relaxed);
    // Threads may race to install the chunk. The loser's exchange loads the winner's pointer into
    // chunk, and its own allocation is freed by fresh.
    if (slot.compare_exchange_strong(chunk, fresh.get(), std::memory_order_acq_rel)) {
      chunk = fresh.release();  // kept for the program's life, as the record itself
    }
  }
  chunk->slots[target % kChunk].store(offset, std::memory_order_relaxed);
}

// Returns the one record for a dynamic type. The pointer stays valid as the map grows, because
// records live on the heap and are not erased here.
const ConcreteType* ConcreteTypeOf(const std::type_info& type) {
  static std::mutex mutex;
  // Never destroyed: components of static objects may outlive every other static.
  static auto* types = new std::unordered_map<std::type_index, std::unique_ptr<ConcreteType>>();
  std::lock_guard lock(mutex);
  auto& record = (*types)[std::type_index(type)];
  if (!record) record = std::make_unique<ConcreteType>();
  return record.get();
}

std::uint32_t NewLookupTarget() {
  static std::atomic<std::uint32_t> next{0};
  // Only uniqueness matters, so relaxed order is enough. Numbers run up from 0, which keeps the
  // chunks in Remember densely used.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

// ---- Node -------------------------------------------------------------------------------------

Node::Node(World& world, std::string name)
    : world_(&world), name_(std::move(name)), transform_(std::make_unique<Transform>(*this)) {}

// Name and transform are members and are destroyed after this body, so component destructors can
// still use them.
Node::~Node() {
  // Components go before children, each list in reverse order of creation.
  while (!components_.empty()) components_.pop_back();
  while (!children_.empty()) children_.pop_back();
}

Engine& Node::GetEngine() const {
  // Callers that must work in a world without an engine test for it first, as IsInvoking and
  // CancelInvoke do.
  if (!world_->GetEngine()) throw std::logic_error("this world has no engine");
  return *world_->GetEngine();
}

std::string Node::Path() const {
  // Starts with the root's name and has no leading slash, such as "root/panel/label". Find starts
  // at the children, so the root's name must be dropped before searching from the root.
  return parent_ ? parent_->Path() + "/" + name_ : name_;
}

void Node::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  world_->RecomputeAndSync(*this);
}

// Returns a snapshot of non-owning pointers, so reordering children while iterating over it is
// harmless, but a destroyed child leaves its pointer dangling.
std::vector<Node*> Node::Children() const {
  std::vector<Node*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  return out;
}

// A node counts as a child of itself; SetParent relies on this to refuse moving a node under
// itself.
bool Node::IsChildOf(const Node& ancestor) const {
  for (const Node* n = this; n; n = n->parent_)
    if (n == &ancestor) return true;
  return false;
}

Node* Node::Root() {
  Node* n = this;
  while (n->parent_) n = n->parent_;
  return n;
}

std::vector<std::unique_ptr<Node>>& Node::SiblingList() {
  // The list that owns this node. It is chosen from parent_, so the answer changes as soon as
  // parent_ does.
  return parent_ ? parent_->children_ : world_->OwnerList(*this);
}

std::size_t Node::SiblingCount() const { return const_cast<Node*>(this)->SiblingList().size(); }

int Node::SiblingIndex() const {
  auto& list = const_cast<Node*>(this)->SiblingList();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return static_cast<int>(i);
  return -1;
}

void Node::SetSiblingIndex(int index) {
  auto& list = SiblingList();
  int from = SiblingIndex();
  // Must come before the clamp, whose bounds would be reversed for an empty list.
  if (from < 0) return;
  // Out-of-range indexes go to the nearest end. The index is the final position: moving A to 2 in
  // A B C D gives B C A D.
  int to = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (from == to) return;
  // Take ownership out before erasing, or the erase would destroy the node.
  std::unique_ptr<Node> self = std::move(list[from]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(self));
}

void Node::SetParent(Node* parent, bool keepWorld) {
  if (parent == parent_) return;
  if (destroying_) {
    LogError("[Node] SetParent: '" + name_ + "' is being destroyed");
    return;
  }
  // Such a move would make a cycle that owns itself and is cut off from the world.
  if (parent && parent->IsChildOf(*this)) {
    LogError("[Node] SetParent: '" + name_ + "' cannot move under itself or its descendant '" + parent->name_ + "'");
    return;
  }
  if (parent && parent->world_ != world_) {
    LogError("[Node] SetParent: '" + name_ + "' and '" + parent->name_ + "' are in different worlds");
    return;
  }
  // Read the world placement while parent_ still names the old parent.
  Vec3 worldPos = transform_->Position();
  Quat worldRot = transform_->Rotation();
  Vec3 worldScale = transform_->LossyScale();

  // Also needs the old parent_, because SiblingList uses it to find the owning list.
  auto& from = SiblingList();
  auto it = std::find_if(from.begin(), from.end(), [this](const auto& p) { return p.get() == this; });
  std::unique_ptr<Node> self = std::move(*it);
  from.erase(it);
  bool wasDetachedRoot = !parent_ && !inScene_;
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(std::move(self));
    if (parent->destroying_) {
      // Moving under a node that is going away: it goes with it.
      std::vector<Node*> stack{this};
      // Marks the whole subtree with an explicit stack rather than recursion.
      while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        n->destroying_ = true;
        for (auto& c : n->children_) stack.push_back(c.get());
      }
    }
  } else {
    // A detached root stays detached when it is given no parent; everything else becomes a
    // root of the active scene.
    if (wasDetachedRoot) {
      world_->detached_.push_back(std::move(self));
    } else {
      // A node that already carries a scene name keeps it; only a nameless one takes the active
      // scene.
      if (scene_.empty()) scene_ = world_->activeScene_;
      world_->roots_.push_back(std::move(self));
    }
  }
  if (keepWorld) {
    transform_->SetPosition(worldPos);
    transform_->SetRotation(worldRot);
    Vec3 ps = parent ? parent->transform_->LossyScale() : Vec3::One();
    auto div = [](float a, float s) { return s == 0 ? 0.f : a / s; };
    // Divides out the new parent's scale: world scale 6 under a parent of 2 becomes local 3. A
    // zero parent scale gives 0.
    transform_->SetLocalScale({div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)});
  }
  // Runs last, so whatever the world triggers sees the node in its new place.
  world_->RecomputeAndSync(*this);
}

Node* Node::Find(std::string_view path) const {
  const Node* n = this;
  // Walks one name per level. Empty parts are skipped, so "a//b" equals "a/b", and an empty path
  // returns this node.
  while (!path.empty() && n) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty()) continue;
    const Node* next = nullptr;
    for (const auto& c : n->children_) {
      // The first child with the name wins and there is no backtracking: if the first "a" lacks a
      // "b", "a/b" fails even when a second "a" has one.
      if (c->name_ == part) {
        next = c.get();
        break;
      }
    }
    n = next;
  }
  return const_cast<Node*>(n);
}

Component& Node::AddComponent(std::unique_ptr<Component> component) {
  if (!component) throw std::invalid_argument("AddComponent: null component");
  if (component->node_) throw std::logic_error("AddComponent: the component already belongs to a node");
  Component& c = *component;
  c.node_ = this;
  // typeid on the reference gives the most derived type, which is only correct once the object is
  // fully constructed.
  c.concreteType_ = detail::ConcreteTypeOf(typeid(c));
  components_.push_back(std::move(component));
  // Registration comes last, so the world receives a component that already has its node, type
  // record and owner.
  world_->RegisterComponent(c);
  return c;
}

std::vector<Component*> Node::Components() const {
  std::vector<Component*> out;
  for (const auto& c : components_)
    if (!c->Destroying()) out.push_back(c.get());
  return out;
}

const std::string& Node::Scene() const {
  const Node* n = this;
  while (n->parent_) n = n->parent_;
  static const std::string kNone;
  // The root decides for its whole tree; a name stored on a child is ignored while it has a
  // parent.
  return n->inScene_ ? n->scene_ : kNone;
}

bool Node::KeptAcrossScenes() const {
  const Node* n = this;
  while (n->parent_) n = n->parent_;
  // Likewise read from the root, so the flag on a child has no effect until it becomes a root.
  return n->keepAcrossScenes_;
}

// ---- Component --------------------------------------------------------------------------------

Component::~Component() = default;

const std::string& Component::EmptyName() {
  static const std::string kEmpty;
  return kEmpty;
}

Clock& Component::GetClock() const { return GetEngine().GetClock(); }

bool Component::Call(std::string_view method, const Value& arg) {
  return TypeRegistry::Global().Call(*this, method, arg);
}

void Component::Invoke(std::string_view method, double delaySeconds) {
  // Checking the name now reports a wrong one at the call, not when the delay ends.
  if (!TypeRegistry::Global().HasMethod(*this, method)) {
    LogError("[Invoke] " + ObjectName() + ": no operation '" + std::string(method) + "' to call later");
    return;
  }
  // The name is copied because the caller's view may not outlive the delay. GetEngine throws if
  // the world has no engine.
  GetEngine().GetScheduler().InvokeLater(*this, std::string(method), delaySeconds);
}

bool Component::IsInvoking(std::string_view method) const {
  return node_ && node_->GetWorld().GetEngine() && GetEngine().GetScheduler().IsInvoking(*this, method);
}

void Component::CancelInvoke(std::string_view method) {
  if (node_ && node_->GetWorld().GetEngine()) GetEngine().GetScheduler().CancelInvoke(*this, method);
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before the component is attached only the flag is stored.
  if (node_) node_->world_->Sync(*this);
}

}  // namespace engine
