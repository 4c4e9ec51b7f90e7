/*
 * Keeps a tree of nodes and their components and turns changes in that tree into lifecycle
 * callbacks. Ownership sits in the root lists and in each parent's children, while two flat lists
 * of raw pointers give the creation order that phases and searches follow. Adding a component or
 * attaching a tree leads to Sync, which compares flags with the wanted state and calls what is
 * due. Destroy only marks and queues; RunDestroys later runs the callbacks, empties the flat slots
 * and frees the objects. Callbacks may change the tree at almost any point, so loops hold Refs or
 * indexes instead of iterators.
 */
#include "engine/core/world.h"

#include <algorithm>
#include <exception>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_name.h"

namespace engine {

namespace {
// Keeps `walking` raised while a phase walks the component list, so nothing compacts it.
struct WalkScope {
  // A count instead of a flag, so a walk begun inside another walk's callback does not allow
  // compaction when it ends first.
  explicit WalkScope(int& w) : walking(w) { ++walking; }
  ~WalkScope() { --walking; }
  int& walking;
};
}  // namespace

World::World(Engine* engine) : engine_(engine) {}

World::~World() { DestroyAll(); }

// An exception ends only the one callback: it is logged with the component's dynamic type and the
// caller carries on. The callers set their state flags before the call, so a callback that threw
// is not repeated.
template <class F>
void World::Guard(Component& c, const char* what, F&& call) {
  try {
    call();
  } catch (...) {
    LogException(std::current_exception(), "Exception in " + DemangledName(typeid(c)) + "." + what + " on '" + c.ObjectName() + "'");
  }
}

Node& World::MakeNode(std::string name, Node* parent, bool detached) {
  std::unique_ptr<Node> owned(new Node(*this, std::move(name)));
  Node& n = *owned;
  // The node's slot in nodes_, which lets Forget clear it without a search. Compact rewrites it
  // when slots move.
  n.worldIndex_ = nodes_.size();
  nodes_.push_back(&n);
  if (parent) {
    n.parent_ = parent;
    // A node created under a dying parent is dying from the start, since the parent's Destroy has
    // already walked the tree and would not mark it.
    n.destroying_ = parent->destroying_;
    parent->children_.push_back(std::move(owned));
  } else if (detached) {
    detached_.push_back(std::move(owned));
  } else {
    n.scene_ = activeScene_;
    roots_.push_back(std::move(owned));
  }
  // Both flags can be set directly, without Sync, because a new node has no components yet.
  // RegisterComponent syncs each one as it is added.
  n.inScene_ = parent ? parent->inScene_ : !detached;
  n.activeInHierarchy_ = n.inScene_ && n.activeSelf_ && (!parent || parent->activeInHierarchy_);
  return n;
}

Node& World::CreateNode(std::string name, Node* parent) {
  if (parent && &parent->GetWorld() != this) throw std::invalid_argument("CreateNode: parent from another world");
  return MakeNode(std::move(name), parent, false);
}

Node& World::CreateDetached(std::string name) { return MakeNode(std::move(name), nullptr, true); }

void World::Attach(Node& root, Node* parent) {
  if (root.parent_ || root.inScene_) {
    LogError("[World] Attach: '" + root.Name() + "' is not a detached root");
    return;
  }
  if (parent) {
    root.SetParent(parent, false);
    return;
  }
  auto it = std::find_if(detached_.begin(), detached_.end(), [&](const auto& p) { return p.get() == &root; });
  std::unique_ptr<Node> self = std::move(*it);
  detached_.erase(it);
  root.scene_ = activeScene_;
  // The root must be in roots_ before RecomputeAndSync, which decides whether a parentless node is
  // in the scene by looking for it there.
  roots_.push_back(std::move(self));
  RecomputeAndSync(root);
}

// Meant for a node without a parent; a child is held by its parent's children_. The answer follows
// inScene_, so ask before that flag is recomputed for a move.
std::vector<std::unique_ptr<Node>>& World::OwnerList(Node& node) { return node.inScene_ ? roots_ : detached_; }

// The component joins both lists before Sync, because on an active node Sync runs OnCreate and
// OnEnable right here, and those may already use the world. On an inactive node nothing is called
// until activation.
void World::RegisterComponent(Component& c) {
  c.worldIndex_ = components_.size();
  components_.push_back(&c);
  pendingStart_.emplace_back(&c);
  startsDue_ = true;
  if (c.node_->destroying_) c.destroying_ = true;
  Sync(c);
}

// Recomputes the active-in-hierarchy flags below `top`, then runs the callbacks of the nodes
// whose flag changed: activation parents first, deactivation children first.
void World::RecomputeAndSync(Node& top) {
  std::vector<Ref<Node>> changed;
  // One flag is enough for the whole batch: activity flows down from `top`, so a single change
  // turns nodes on or turns them off, not both.
  bool activated = false;
  std::vector<Node*> stack{&top};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    Node* p = n->parent_;
    // Parents are popped before their children, so the parent's flags are already up to date when
    // a child reads them.
    n->inScene_ = p ? p->inScene_ : std::find_if(roots_.begin(), roots_.end(),
                                                 [n](const auto& r) { return r.get() == n; }) != roots_.end();
    bool now = n->inScene_ && n->activeSelf_ && (!p || p->activeInHierarchy_);
    if (now != n->activeInHierarchy_) {
      n->activeInHierarchy_ = now;
      activated = now;
      changed.emplace_back(n);
    }
    // Reverse push keeps pre-order (first child first).
    for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) stack.push_back(it->get());
  }
  if (changed.empty()) return;
  // Callbacks start only after the whole tree has its new flags, so none sees it half updated. For
  // A with children B and C, activation visits A, B, C and deactivation C, B, A.
  if (activated) {
    for (auto& ref : changed) {
      Node* n = ref.Get();
      if (!n) continue;
      // A copy as Refs, because a callback may add or remove components on this node, or destroy
      // the node itself.
      std::vector<Ref<Component>> comps;
      for (auto& c : n->components_) comps.emplace_back(c.get());
      for (auto& cr : comps)
        if (Component* c = cr.Get()) Sync(*c);
    }
  } else {
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      Node* n = it->Get();
      if (!n) continue;
      std::vector<Ref<Component>> comps;
      for (auto& c : n->components_) comps.emplace_back(c.get());
      for (auto cit = comps.rbegin(); cit != comps.rend(); ++cit)
        if (Component* c = cit->Get()) Sync(*c);
    }
  }
}

// Brings one component's callbacks in line with its state.
void World::Sync(Component& c) {
  if (!c.Alive() || c.destroyCalled_) return;
  Ref<Component> self(&c);
  Node& n = *c.node_;
  // OnCreate waits for the node to be active for the first time, but not for the component to be
  // enabled.
  if (!c.created_ && n.activeInHierarchy_) {
    c.created_ = true;
    Guard(c, "OnCreate", [&] { c.OnCreate(); });
    if (!self) return;
  }
  // Worked out after OnCreate, which may have disabled the component or deactivated the node.
  bool want = c.created_ && c.enabled_ && n.activeInHierarchy_;
  if (want && !c.enabledState_) {
    // Set before the callback, so a Sync started from inside OnEnable sees the new state and does
    // not call it again.
    c.enabledState_ = true;
    // An earlier start pass may have left this component waiting, and with the flag down RunStarts
    // would return without looking at it.
    if (!c.started_) startsDue_ = true;
    Guard(c, "OnEnable", [&] { c.OnEnable(); });
  } else if (!want && c.enabledState_) {
    LeaveEnabledState(c);
    Guard(c, "OnDisable", [&] { c.OnDisable(); });
  }
}

// Called before OnDisable on every path, so the engine hears of the change first and the callback
// already finds the component out of its enabled state.
void World::LeaveEnabledState(Component& c) {
  c.enabledState_ = false;
  if (engine_) engine_->OnComponentDisabled(c);
}

// The whole subtree is marked at once, but only its top is queued, as DestroyNodeNow takes the
// rest along. A second call queues a second Ref, which reads null once the first has been handled.
void World::Destroy(Node& node) {
  std::vector<Node*> stack{&node};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    n->destroying_ = true;
    for (auto& c : n->children_) stack.push_back(c.get());
  }
  destroyQueue_.emplace_back(static_cast<Object*>(&node));
}

void World::Destroy(Component& component) {
  if (component.destroying_) return;
  component.destroying_ = true;
  destroyQueue_.emplace_back(static_cast<Object*>(&component));
}

void World::DestroyDetachedNow(Node& root) {
  if (root.parent_ || root.inScene_) {
    LogError("[World] DestroyDetachedNow: '" + root.Name() + "' is not a detached root");
    return;
  }
  DestroyNodeNow(root);
  Compact();
}

void World::KeepAcrossScenes(Node& node) {
  Node* root = node.Root();
  // DestroyScene looks at the flag on roots only, so marking a child would have no effect.
  if (root != &node) LogWarning("[World] KeepAcrossScenes works on roots: keeping '" + root->Name() + "'");
  root->keepAcrossScenes_ = true;
}

void World::DestroyScene(std::string_view scene) {
  // Destroy only queues here, so roots_ does not change under the loop.
  for (auto& r : roots_)
    if (!r->keepAcrossScenes_ && r->scene_ == scene) Destroy(*r);
}

std::vector<Node*> World::Roots() const {
  std::vector<Node*> out;
  for (auto& r : roots_) out.push_back(r.get());
  return out;
}

Node* World::FindByPath(std::string_view path) const {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // For "Main/Canvas/Play" the root must be named "Main" and "Canvas/Play" is looked up below it.
  // Root names may repeat: if the rest is not found under one, the next root with that name is
  // tried.
  std::size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& r : roots_) {
    if (r->Name() != first) continue;
    if (slash == std::string_view::npos) return r.get();
    if (Node* n = r->Find(path.substr(slash + 1))) return n;
  }
  return nullptr;
}

Node* World::FindByName(std::string_view name, bool includeInactive) const {
  for (Node* n : nodes_) {
    if (!n || !n->inScene_ || n->destroying_) continue;
    if (!includeInactive && !n->activeInHierarchy_) continue;
    if (n->Name() == name) return n;
  }
  return nullptr;
}

// ---- frame phases ----------------------------------------------------------------------------

void World::RunStarts() {
  // Only a component that was added, or became enabled, since the last pass can start now:
  // everything else on the list waits for its OnEnable.
  if (!startsDue_) return;
  // Cleared before the pass, so a component enabled by an OnStart raises it again. If the loop has
  // already gone past that component, it starts in the next pass.
  startsDue_ = false;
  WalkScope scope(walking_);
  // Index loop: components created by an OnStart join this same pass. Those still waiting
  // keep their order at the front of the list.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pendingStart_.size(); ++i) {
    Component* c = pendingStart_[i].Get();
    if (!c || c->started_) continue;
    if (c->Destroying()) continue;  // never starts
    if (!c->enabledState_) {
      // Waiting entries slide down over finished ones. With A waiting, B ready and C waiting, A
      // stays in slot 0, B starts, C moves to slot 1, and the erase below cuts from slot 2.
      if (kept != i) pendingStart_[kept] = std::move(pendingStart_[i]);
      ++kept;
      continue;
    }
    c->started_ = true;
    Guard(*c, "OnStart", [&] { c->OnStart(); });
  }
  pendingStart_.erase(pendingStart_.begin() + static_cast<std::ptrdiff_t>(kept), pendingStart_.end());
}

namespace {
// Component::Destroying() for the frame walks, without reading the component's node while
// nothing is queued for destruction: every Destroy queues its target, a node or component only
// turns destroying by its own or an ancestor's Destroy (or by joining such a node), and the
// queue empties only once its objects are gone. So with an empty queue nothing is destroying.
inline bool Destroying(const Component& c, const std::vector<Ref<Object>>& destroyQueue) {
  return !destroyQueue.empty() && c.Destroying();
}
}  // namespace

void World::RunUpdates() {
  WalkScope scope(walking_);
  const std::size_t n = components_.size();  // components created now update next frame
  for (std::size_t i = 0; i < n; ++i) {
    // Read through the index each time, since a callback may add components and make the vector
    // reallocate. Slots of destroyed components read null and do not shift during the walk.
    Component* c = components_[i];
    if (!c || !c->started_ || !c->enabledState_ || Destroying(*c, destroyQueue_)) continue;
    Guard(*c, "OnUpdate", [&] { c->OnUpdate(); });
  }
}

void World::RunLateUpdates() {
  WalkScope scope(walking_);
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    // A component added during RunUpdates is within the count here, but is passed over until
    // RunStarts has started it.
    if (!c || !c->started_ || !c->enabledState_ || Destroying(*c, destroyQueue_)) continue;
    Guard(*c, "OnLateUpdate", [&] { c->OnLateUpdate(); });
  }
}

void World::BroadcastPause(bool paused) {
  WalkScope scope(walking_);
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    // Unlike the update phases this does not ask for started_, so an enabled component can hear of
    // a pause before its OnStart.
    if (!c || !c->enabledState_) continue;
    Guard(*c, "OnAppPause", [&] { c->OnAppPause(paused); });
  }
}

void World::BroadcastQuit() {
  WalkScope scope(walking_);
  const std::size_t n = components_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Component* c = components_[i];
    if (!c || !c->enabledState_) continue;
    Guard(*c, "OnAppQuit", [&] { c->OnAppQuit(); });
  }
}

void World::RunDestroys() {
  // Callbacks may destroy more: loop until the queue stays empty.
  for (int round = 0; !destroyQueue_.empty(); ++round) {
    if (round == 1000) {
      LogError("[World] destruction keeps queueing more destruction; stopping for this frame");
      break;
    }
    std::vector<Ref<Object>> batch;
    // Swapping gives callbacks an empty queue to add to, so the batch being walked stays
    // unchanged. What they add is handled in the next round.
    batch.swap(destroyQueue_);
    for (auto& ref : batch) {
      Object* o = ref.Get();
      if (!o) continue;
      if (auto* n = dynamic_cast<Node*>(o)) {
        DestroyNodeNow(*n);
      } else if (auto* c = dynamic_cast<Component*>(o)) {
        // Destroy on a node does not mark its components, so one may be queued separately. The
        // node's own destruction calls it in the right order.
        if (c->node_->destroying_) continue;  // goes with its node
        DestroyComponentNow(*c);
      }
    }
  }
  Compact();
}

// Works in three steps: OnDisable across the whole tree, then OnDestroy across the whole tree,
// then release. No OnDestroy therefore runs before the components enabled at the start of the
// round have left that state.
void World::DestroyNodeNow(Node& node) {
  // Pre-order list of the tree; walked backwards it visits children before parents.
  auto collect = [&node] {
    std::vector<Node*> order;
    std::vector<Node*> stack{&node};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      order.push_back(n);
      for (auto it = n->children_.rbegin(); it != n->children_.rend(); ++it) stack.push_back(it->get());
    }
    return order;
  };
  // Callbacks may add nodes or components to the dying tree: repeat until nothing is left to call.
  for (int round = 0; round < 8; ++round) {
    bool called = false;
    std::vector<Node*> order = collect();
    // Needed for a tree that comes from DestroyDetachedNow, which has not been through Destroy.
    for (Node* n : order) n->destroying_ = true;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      std::vector<Ref<Component>> comps;
      for (auto& c : (*it)->components_) comps.emplace_back(c.get());
      for (auto cit = comps.rbegin(); cit != comps.rend(); ++cit) {
        Component* c = cit->Get();
        if (!c || !c->enabledState_) continue;
        called = true;
        LeaveEnabledState(*c);
        Guard(*c, "OnDisable", [&] { c->OnDisable(); });
      }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      std::vector<Ref<Component>> comps;
      for (auto& c : (*it)->components_) comps.emplace_back(c.get());
      for (auto cit = comps.rbegin(); cit != comps.rend(); ++cit) {
        Component* c = cit->Get();
        // A component whose node was never active had no OnCreate and gets no OnDestroy.
        // destroyCalled_ keeps later rounds from calling it twice.
        if (!c || !c->created_ || c->destroyCalled_) continue;
        called = true;
        c->destroyCalled_ = true;
        Guard(*c, "OnDestroy", [&] { c->OnDestroy(); });
      }
    }
    if (!called) break;
  }
  // Everything in the tree is dead from here on.
  std::vector<Node*> order = collect();
  // Every object is marked dead before the first one is freed, so destructors that follow a Ref
  // into this tree do not reach a half-destroyed neighbour.
  for (Node* n : order) {
    for (auto& c : n->components_) Forget(*c);
    Forget(*n);
  }
  auto& owner = node.SiblingList();
  auto it = std::find_if(owner.begin(), owner.end(), [&](const auto& p) { return p.get() == &node; });
  if (it != owner.end()) {
    // Taken out of the list before it is freed, so the list is already consistent while
    // destructors run.
    std::unique_ptr<Node> doomed = std::move(*it);
    owner.erase(it);
    doomed.reset();
  }
}

void World::DestroyComponentNow(Component& c) {
  Ref<Component> self(&c);
  if (c.enabledState_) {
    LeaveEnabledState(c);
    Guard(c, "OnDisable", [&] { c.OnDisable(); });
  }
  if (self && c.created_ && !c.destroyCalled_) {
    c.destroyCalled_ = true;
    Guard(c, "OnDestroy", [&] { c.OnDestroy(); });
  }
  // Either callback may have led to the component's release; from here on `c` would be a dangling
  // reference.
  if (!self) return;
  Forget(c);
  auto& list = c.node_->components_;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
  if (it != list.end()) {
    std::unique_ptr<Component> doomed = std::move(*it);
    list.erase(it);
    doomed.reset();
  }
}

void World::Forget(Component& c) {
  if (!c.Alive()) return;
  // The engine is told while the component is still alive, before its Refs turn null.
  if (engine_) engine_->OnComponentDestroyed(c);
  c.MarkDead();
  // The slot is cleared, not erased, so that indexes held by a running walk stay valid.
  if (c.worldIndex_ < components_.size() && components_[c.worldIndex_] == &c) components_[c.worldIndex_] = nullptr;
}

void World::Forget(Node& n) {
  n.MarkDead();
  if (n.worldIndex_ < nodes_.size() && nodes_[n.worldIndex_] == &n) nodes_[n.worldIndex_] = nullptr;
}

void World::Compact() {
  // During a walk the holes simply stay, and a later call removes them.
  if (walking_ > 0) return;
  std::erase(components_, nullptr);
  for (std::size_t i = 0; i < components_.size(); ++i) components_[i]->worldIndex_ = i;
  std::erase(nodes_, nullptr);
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->worldIndex_ = i;
}

void World::DestroyAll() {
  if (tearingDown_) return;
  tearingDown_ = true;
  // Callbacks may create new roots during teardown, so each round queues whatever exists by then,
  // including roots kept across scenes. The limit ends a teardown that keeps producing objects.
  for (int round = 0; round < 100 && (!roots_.empty() || !detached_.empty() || !destroyQueue_.empty()); ++round) {
    for (auto& r : roots_) Destroy(*r);
    for (auto& d : detached_) Destroy(*d);
    RunDestroys();
  }
  tearingDown_ = false;
}

// Counts only filled slots, as holes can remain until the next Compact.
std::size_t World::ComponentCount() const {
  return static_cast<std::size_t>(std::count_if(components_.begin(), components_.end(), [](auto* c) { return c; }));
}

std::size_t World::NodeCount() const {
  return static_cast<std::size_t>(std::count_if(nodes_.begin(), nodes_.end(), [](auto* n) { return n; }));
}

}  // namespace engine
