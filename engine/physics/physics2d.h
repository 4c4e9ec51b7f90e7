#pragma once
// 2D physics as far as the levels need it: colliders, point queries, trigger callbacks.
//
//   auto& box = node.Add<engine::BoxCollider2D>();     // size 0: the node's UI rectangle
//   box.isTrigger = true;
//   auto& physics = engine.Module<engine::Physics2D>();
//   engine::Collider2D* hit = physics.OverlapPoint(screenPoint, physics.GetMask({"DrawCheckPoint"}));
//
// Colliders are tested in world space (a UI element's world space is the screen on an overlay
// canvas). A node's `layer` is its physics layer; names map to layers through NameToLayer
// ("Default" is 0, "UI" is 5; AddLayer names more).
//
// Trigger callbacks: once per frame, after the updates, every pair of enabled, active colliders
// of which at least one is a trigger is checked; a pair that starts overlapping calls
// OnTriggerEnter2D on the components of both nodes implementing ITriggerHandler2D, a pair that
// stops overlapping (or loses a collider) calls OnTriggerExit2D.
//
// Rigidbody2D: dynamic bodies fall with gravity and move with their velocity; kinematic ones
// move only when told (MovePosition). There is no collision response.

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/node.h"

namespace engine {

class Collider2D : public Component {
 public:
  bool isTrigger = false;
  Vec2 offset;

  virtual bool OverlapPoint(Vec2 world) const = 0;
  // The world box around the collider.
  virtual Rect Bounds() const = 0;
  bool Overlaps(const Collider2D& other) const;
  int Layer() const { return GetNode().layer; }

 protected:
  void OnCreate() override;  // brings up the physics module
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size;  // 0, 0: the node's UI rectangle
  bool OverlapPoint(Vec2 world) const override;
  Rect Bounds() const override;
  // The box in its node's own space.
  Rect LocalBox() const;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  bool OverlapPoint(Vec2 world) const override;
  Rect Bounds() const override;
  Vec2 WorldCenter() const;
  float WorldRadius() const;
};

struct ITriggerHandler2D {
  virtual ~ITriggerHandler2D() = default;
  virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}
  virtual void OnTriggerExit2D(Collider2D& /*other*/) {}
};

enum class BodyType { Dynamic, Kinematic, Static };

class Rigidbody2D : public Component {
 public:
  BodyType bodyType = BodyType::Dynamic;
  Vec2 velocity;
  float gravityScale = 1;
  bool simulated = true;
  void MovePosition(Vec2 world);

 protected:
  friend class Physics2D;
  void Step(float dt, Vec2 gravity);
};

class Physics2D final : public EngineModule {
 public:
  explicit Physics2D(Engine& engine);
  ~Physics2D() override;

  Vec2 gravity{0, -9.81f};

  // The first collider (creation order) containing the point, on the layers of the mask.
  Collider2D* OverlapPoint(Vec2 world, int layerMask = ~0) const;
  std::vector<Collider2D*> OverlapPointAll(Vec2 world, int layerMask = ~0) const;

  int NameToLayer(std::string_view name) const;  // -1 when unknown
  std::string LayerToName(int layer) const;
  // Names a layer (the first free one from 8 up); an existing name keeps its layer.
  int AddLayer(std::string name);
  int GetMask(std::initializer_list<std::string_view> names) const;

 private:
  void Step();
  Engine& engine_;
  std::vector<std::string> names_;
  std::set<std::pair<const Collider2D*, const Collider2D*>> touching_;
  std::vector<std::pair<Ref<Collider2D>, Ref<Collider2D>>> touchingRefs_;
};

}  // namespace engine
