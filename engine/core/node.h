#pragma once
// The object model: nodes in a tree, each with a transform and components.
//
//   engine::Node& level = world.CreateNode("Level");               // a scene root
//   engine::Node& door = world.CreateNode("Door", &level);        // a child
//   auto& lock = door.Add<DoorLock>();                            // runs OnCreate, OnEnable now
//   door.SetActive(false);                                        // OnDisable, children first
//   DoorLock* l = level.GetInChildren<DoorLock>(true);            // inactive included
//   world.Destroy(level);                                         // at the end of the frame
//
// Lifecycle of a component (main thread; every call is caught and logged, never escapes):
//   constructor  field defaults; the component has no node yet
//   OnCreate     once, when its node is first active in the hierarchy (even if the component
//                itself is disabled)
//   OnEnable     each time it becomes enabled with its node active in the hierarchy
//   OnStart      once, at the start phase of the next frame (or of the current frame when it was
//                created during that phase), before its first OnUpdate; only while enabled
//   OnUpdate     every frame while enabled and active, once started
//   OnLateUpdate every frame, after all updates, routines, animations and tweens
//   OnDisable    each time it stops being enabled-and-active (routines stop here)
//   OnDestroy    at the end of the frame in which Destroy was called, after OnDisable, when
//                OnCreate had run. From the Destroy call on, the component gets no more
//                frames, routines, delayed calls or task resumptions.
//   OnAppPause / OnAppQuit   application pause and quit, to every enabled-and-active component
// Order: activation runs parents before children, a node's components in the order they were
// added; deactivation and destruction run children before parents, components in reverse.
// Destroying a tree first disables all of it, then destroys all of it; Refs to its objects turn
// null after its last OnDestroy. Frame phases run components in creation order.
//
// Detached trees (World::CreateDetached) are outside the scene: nothing in them runs or is found
// until World::Attach places them; the content layer builds instances there, fills their fields,
// then attaches them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/value.h"

namespace engine {

class Clock;
class Component;
class Routine;
struct RoutineId;
template <class T>
class Task;
class Engine;
class Node;
class World;

// Placement of a node relative to its parent: position, rotation and scale.
class Transform {
 public:
  explicit Transform(Node& node) : node_(&node) {}
  virtual ~Transform() = default;
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  Node& GetNode() const { return *node_; }
  Transform* Parent() const;

  virtual Vec3 LocalPosition() const { return localPosition_; }
  virtual void SetLocalPosition(Vec3 p) { localPosition_ = p; }
  Quat LocalRotation() const { return localRotation_; }
  void SetLocalRotation(Quat q) { localRotation_ = q.Normalized(); }
  Vec3 LocalEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vec3 degrees) { localRotation_ = Quat::Euler(degrees); }
  Vec3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vec3 s) { localScale_ = s; }

  Vec3 Position() const;
  void SetPosition(Vec3 world);
  Quat Rotation() const;
  void SetRotation(Quat world);
  Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
  void SetEulerAngles(Vec3 degrees) { SetRotation(Quat::Euler(degrees)); }
  // World scale, ignoring the skew that rotated parents with uneven scales would add.
  Vec3 LossyScale() const;

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;
  Vec3 TransformDirection(Vec3 local) const { return Rotation() * local; }
  Vec3 InverseTransformDirection(Vec3 world) const { return Rotation().Inverse() * world; }

  // Copies the local placement of another transform (a copy made from a template).
  virtual void CopyLocalFrom(const Transform& other);

 private:
  Node* node_;
  Vec3 localPosition_;
  Quat localRotation_;
  Vec3 localScale_{1, 1, 1};
};

namespace detail {
// What the lookups by type know about one concrete component class: for each type asked for,
// where that type sits inside an object of the class (or that it is not there). The first
// lookup of a pair asks dynamic_cast, which compares type names along the hierarchy; every
// later one is two loads. Filled as the frames ask, from any thread.
class ConcreteType {
 public:
  static constexpr std::int32_t kUnknown = INT32_MIN;
  static constexpr std::int32_t kAbsent = INT32_MIN + 1;
  static constexpr std::uint32_t kChunk = 64;
  static constexpr std::uint32_t kChunks = 64;
  static constexpr std::uint32_t kMaxTargets = kChunk * kChunks;

  ConcreteType() = default;
  ConcreteType(const ConcreteType&) = delete;
  ConcreteType& operator=(const ConcreteType&) = delete;

  // The offset from the component to the target type's part, kAbsent, or kUnknown.
  std::int32_t Offset(std::uint32_t target) const noexcept {
    const Chunk* c = chunks_[target / kChunk].load(std::memory_order_acquire);
    return c ? c->slots[target % kChunk].load(std::memory_order_relaxed) : kUnknown;
  }
  void Remember(std::uint32_t target, std::int32_t offset) const;

 private:
  struct Chunk {
    std::atomic<std::int32_t> slots[kChunk];
  };
  mutable std::atomic<Chunk*> chunks_[kChunks] = {};
};

// The record of a concrete class (made on first use, kept for the program's life).
const ConcreteType* ConcreteTypeOf(const std::type_info& type);
// A number for each type looked up (dense, from 0).
std::uint32_t NewLookupTarget();
template <class T>
std::uint32_t LookupTarget() {
  static const std::uint32_t id = NewLookupTarget();
  return id;
}
}  // namespace detail

// `dynamic_cast<T*>(c)` for a component held by a node, without the name compares after the
// first time a class is asked for T. Same result, including null.
template <class T>
T* ComponentCast(Component* c);

class Node final : public Object {
 public:
  ~Node() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& ObjectName() const override { return name_; }
  // "Root/Child/Grandchild".
  std::string Path() const;

  World& GetWorld() const { return *world_; }
  Engine& GetEngine() const;

  Transform& GetTransform() const { return *transform_; }
  // Replaces the transform by a T (a UI rectangle), keeping the local placement.
  template <class T>
  T& UseTransform();

  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // Hierarchy. Children are in sibling order.
  Node* Parent() const { return parent_; }
  std::size_t ChildCount() const { return children_.size(); }
  Node* Child(std::size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  std::vector<Node*> Children() const;  // a snapshot
  // Moves under `parent` (null: a scene root). keepWorld keeps the world placement,
  // otherwise the local placement stays. A node cannot move under itself or its descendants,
  // and a node being destroyed cannot move (both log an error and do nothing).
  void SetParent(Node* parent, bool keepWorld = true);
  bool IsChildOf(const Node& ancestor) const;  // true for the node itself too
  Node* Root();
  int SiblingIndex() const;
  void SetSiblingIndex(int index);  // clamped into range
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling() { SetSiblingIndex(static_cast<int>(SiblingCount()) - 1); }
  // A descendant by relative path "a/b/c" (names of children, inactive included), or null.
  Node* Find(std::string_view path) const;

  // Components. Lookups skip components being destroyed.
  template <class T, class... Args>
  T& Add(Args&&... args);
  Component& AddComponent(std::unique_ptr<Component> component);  // for factories
  template <class T>
  T* Get() const;
  template <class T>
  std::vector<T*> GetAll() const;
  // This node first, then descendants depth first; inactive nodes only when asked.
  template <class T>
  T* GetInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetAllInChildren(bool includeInactive = false) const;
  // This node first, then its ancestors.
  template <class T>
  T* GetInParent(bool includeInactive = false) const;
  std::vector<Component*> Components() const;
  // Without a copy (components being destroyed included; check Destroying()).
  std::size_t ComponentCount() const { return components_.size(); }
  Component* ComponentAt(std::size_t index) const {
    return index < components_.size() ? components_[index].get() : nullptr;
  }

  // Destroy was called for this node or an ancestor; it goes at the end of the frame.
  bool Destroying() const { return destroying_; }
  // False for a detached (template) tree.
  bool InScene() const { return inScene_; }
  // The scene this node's root belongs to ("" for detached trees).
  const std::string& Scene() const;
  bool KeptAcrossScenes() const;

  int layer = 0;  // physics and hit-test layer

 private:
  friend class World;
  friend class Component;
  Node(World& world, std::string name);
  std::size_t SiblingCount() const;
  std::vector<std::unique_ptr<Node>>& SiblingList();

  World* world_;
  std::string name_;
  std::unique_ptr<Transform> transform_;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  bool inScene_ = false;
  bool destroying_ = false;
  bool keepAcrossScenes_ = false;
  std::string scene_;  // roots only
  std::size_t worldIndex_ = 0;
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override;

  Node& GetNode() const { return *node_; }
  Transform& GetTransform() const { return node_->GetTransform(); }
  World& GetWorld() const { return node_->GetWorld(); }
  Engine& GetEngine() const { return node_->GetEngine(); }
  Clock& GetClock() const;
  const std::string& ObjectName() const override { return node_ ? node_->Name() : EmptyName(); }
  const std::string& Name() const { return ObjectName(); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Enabled, on a node active in the hierarchy, and its OnEnable has run.
  bool ActiveAndEnabled() const { return enabledState_; }
  bool Started() const { return started_; }
  bool Destroying() const { return destroying_ || (node_ && node_->Destroying()); }

  template <class T>
  T* Get() const { return node_->Get<T>(); }
  template <class T>
  T* GetInChildren(bool includeInactive = false) const { return node_->GetInChildren<T>(includeInactive); }
  template <class T>
  T* GetInParent(bool includeInactive = false) const { return node_->GetInParent<T>(includeInactive); }

  // Operations by name, through the type registry of this object's dynamic type (so a call
  // registered on a base runs the current override). Unknown names log an error.
  bool Call(std::string_view method, const Value& arg = {});
  bool Invoke(std::string_view method) { return Call(method); }
  // Calls `method` once `delaySeconds` of scaled time have passed, in the routines phase of the
  // first frame that reaches it. Pending calls survive disabling; Destroy drops them.
  void Invoke(std::string_view method, double delaySeconds);
  bool IsInvoking(std::string_view method = {}) const;  // empty: any pending call
  void CancelInvoke(std::string_view method = {});      // empty: every pending call

  // Routines (routine.h): started at once, stopped on disable, deactivation or destruction.
  // Starting one on a component that is not active and enabled logs an error and drops it.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();
  // Binds a task to this component (it never resumes after the component is destroyed) and
  // lets it run on by itself (task.h).
  void StartTask(Task<void> task);

 protected:
  virtual void OnCreate() {}
  virtual void OnEnable() {}
  virtual void OnStart() {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnAppPause(bool /*paused*/) {}
  virtual void OnAppQuit() {}

 private:
  friend class World;
  friend class Node;
  template <class T>
  friend T* ComponentCast(Component* c);
  static const std::string& EmptyName();

  Node* node_ = nullptr;
  const detail::ConcreteType* concreteType_ = nullptr;  // set when it joins a node
  bool enabled_ = true;
  bool created_ = false;       // OnCreate ran
  bool enabledState_ = false;  // OnEnable ran without a matching OnDisable
  bool started_ = false;
  bool destroying_ = false;
  bool destroyCalled_ = false;  // OnDestroy ran
  std::size_t worldIndex_ = 0;
};

// ---- templates -------------------------------------------------------------------------------

namespace detail {
// A Ref to a transform lives as long as the transform's node.
template <class T>
struct LifeOf<T, std::enable_if_t<std::is_base_of_v<Transform, T>>> {
  static const Object* Get(const T* p) { return &p->GetNode(); }
};
}  // namespace detail

template <class T>
T& Node::UseTransform() {
  static_assert(std::is_base_of_v<Transform, T>, "T must derive from Transform");
  auto t = std::make_unique<T>(*this);
  T& ref = *t;
  ref.CopyLocalFrom(*transform_);
  transform_ = std::move(t);
  return ref;
}

template <class T, class... Args>
T& Node::Add(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "T must derive from engine::Component");
  auto c = std::make_unique<T>(std::forward<Args>(args)...);
  T& ref = *c;
  AddComponent(std::move(c));
  return ref;
}

template <class T>
T* ComponentCast(Component* c) {
  if constexpr (std::is_base_of_v<T, Component>) {
    return c;
  } else {
    if (!c) return nullptr;
    const detail::ConcreteType* type = c->concreteType_;
    const std::uint32_t target = detail::LookupTarget<std::remove_cv_t<T>>();
    if (!type || target >= detail::ConcreteType::kMaxTargets) return dynamic_cast<T*>(c);
    std::int32_t offset = type->Offset(target);
    if (offset == detail::ConcreteType::kUnknown) {
      T* t = dynamic_cast<T*>(c);
      const std::ptrdiff_t d = t ? reinterpret_cast<const char*>(t) - reinterpret_cast<const char*>(c) : 0;
      if (!t) {
        type->Remember(target, detail::ConcreteType::kAbsent);
      } else if (d > INT32_MIN + 1 && d <= INT32_MAX) {
        type->Remember(target, static_cast<std::int32_t>(d));
      }
      return t;
    }
    if (offset == detail::ConcreteType::kAbsent) return nullptr;
    return reinterpret_cast<T*>(reinterpret_cast<char*>(c) + offset);
  }
}

template <class T>
T* Node::Get() const {
  for (const auto& c : components_) {
    if (c->Destroying()) continue;
    if (auto* t = ComponentCast<T>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Node::GetAll() const {
  std::vector<T*> out;
  for (const auto& c : components_) {
    if (c->Destroying()) continue;
    if (auto* t = ComponentCast<T>(c.get())) out.push_back(t);
  }
  return out;
}

template <class T>
T* Node::GetInChildren(bool includeInactive) const {
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (T* t = Get<T>()) return t;
  for (const auto& child : children_)
    if (T* t = child->GetInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> Node::GetAllInChildren(bool includeInactive) const {
  std::vector<T*> out;
  if (!includeInactive && !activeInHierarchy_) return out;
  for (T* t : GetAll<T>()) out.push_back(t);
  for (const auto& child : children_)
    for (T* t : child->GetAllInChildren<T>(includeInactive)) out.push_back(t);
  return out;
}

template <class T>
T* Node::GetInParent(bool includeInactive) const {
  for (const Node* n = this; n; n = n->parent_) {
    if (!includeInactive && !n->activeInHierarchy_) continue;
    if (T* t = n->Get<T>()) return t;
  }
  return nullptr;
}

}  // namespace engine
