#pragma once
// World: owns every node, runs the lifecycle, finds objects, destroys at the end of the frame.
//
//   engine::World& world = engine.GetWorld();
//   engine::Node& n = world.CreateNode("Player");              // active scene root
//   world.Destroy(n);                                         // deferred to the end of the frame
//   auto items = world.FindAll<GameLevelItem>();              // active ones, creation order
//   engine::Node* play = world.FindByPath("Main/Canvas/Play");
//
// Templates and copies under construction live in detached trees (CreateDetached): outside the
// scene, inert and unfindable until Attach places them, which runs their lifecycle.
//
// Scenes: every scene root belongs to the scene that was active when it was created;
// KeepAcrossScenes marks a root to survive DestroyScene.
//
// The frame phases (RunStarts, RunUpdates, ...) are driven by Engine::Step.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"

namespace engine {

class World {
 public:
  explicit World(Engine* engine = nullptr);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  Engine* GetEngine() const { return engine_; }

  // A node under `parent`, or a root of the active scene when parent is null. A child of a
  // detached node is detached too.
  Node& CreateNode(std::string name, Node* parent = nullptr);
  // The root of a detached tree.
  Node& CreateDetached(std::string name);
  // Places a detached root under `parent` (null: a root of the active scene), keeping its local
  // placement, and runs the lifecycle of everything that becomes active.
  void Attach(Node& detachedRoot, Node* parent);

  // Deferred to the end of the current (or next) frame.
  void Destroy(Node& node);
  void Destroy(Component& component);
  // Frees a detached tree at once (no callbacks ran there, none run now).
  void DestroyDetachedNow(Node& detachedRoot);

  void KeepAcrossScenes(Node& node);  // applies to the node's root
  void SetActiveScene(std::string name) { activeScene_ = std::move(name); }
  const std::string& ActiveScene() const { return activeScene_; }
  // Destroys (deferred) every root of the scene that is not kept across scenes.
  void DestroyScene(std::string_view scene);

  std::vector<Node*> Roots() const;  // scene roots, in order

  // Components on nodes active in the hierarchy (or all scene nodes with includeInactive),
  // enabled or not, skipping those being destroyed, in creation order.
  template <class T>
  T* FindOne(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> FindAll(bool includeInactive = false) const;
  // "Root/Child/..." from a scene root; inactive nodes included.
  Node* FindByPath(std::string_view path) const;
  // The first scene node (creation order) with that name.
  Node* FindByName(std::string_view name, bool includeInactive = false) const;

  // ---- frame phases (Engine::Step) ----
  void RunStarts();
  void RunUpdates();
  void RunLateUpdates();
  void RunDestroys();
  void BroadcastPause(bool paused);
  void BroadcastQuit();
  // Destroys everything, scene and detached, with callbacks (engine shutdown).
  void DestroyAll();

  std::size_t ComponentCount() const;
  std::size_t NodeCount() const;

 private:
  friend class Node;
  friend class Component;

  Node& MakeNode(std::string name, Node* parent, bool detached);
  void RegisterComponent(Component& c);
  void RecomputeAndSync(Node& top);
  void Sync(Component& c);
  template <class F>
  void Guard(Component& c, const char* what, F&& call);
  void LeaveEnabledState(Component& c);
  void DestroyNodeNow(Node& node);
  void DestroyComponentNow(Component& c);
  void Forget(Component& c);
  void Forget(Node& n);
  void Compact();
  std::vector<std::unique_ptr<Node>>& OwnerList(Node& node);

  Engine* engine_;
  std::vector<std::unique_ptr<Node>> roots_;
  std::vector<std::unique_ptr<Node>> detached_;
  std::vector<Component*> components_;  // creation order; null once destroyed
  std::vector<Node*> nodes_;            // creation order; null once destroyed
  // Components not started yet, in the order they were added.
  std::vector<Ref<Component>> pendingStart_;
  bool startsDue_ = false;  // one of them was added or enabled since the last start pass
  std::vector<Ref<Object>> destroyQueue_;
  std::string activeScene_;
  int walking_ = 0;  // > 0 while a phase walks the component list
  bool tearingDown_ = false;
};

template <class T>
T* World::FindOne(bool includeInactive) const {
  for (Component* c : components_) {
    if (!c || c->Destroying()) continue;
    Node& n = c->GetNode();
    if (!n.InScene() || (!includeInactive && !n.ActiveInHierarchy())) continue;
    if (auto* t = ComponentCast<T>(c)) return t;
  }
  return nullptr;
}

template <class T>
std::vector<T*> World::FindAll(bool includeInactive) const {
  std::vector<T*> out;
  for (Component* c : components_) {
    if (!c || c->Destroying()) continue;
    Node& n = c->GetNode();
    if (!n.InScene() || (!includeInactive && !n.ActiveInHierarchy())) continue;
    if (auto* t = ComponentCast<T>(c)) out.push_back(t);
  }
  return out;
}

}  // namespace engine
