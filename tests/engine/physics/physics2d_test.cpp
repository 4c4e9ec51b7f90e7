/*
 * Checks point queries and trigger events of the 2D physics on small scenes of nodes with
 * colliders. Queries answer straight away from the nodes' current state, while trigger events and
 * falling need engine steps.
 */
#include "engine/physics/physics2d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/rect.h"

namespace {

// Notes each trigger event as "self enter other" or "self exit other". Set out before a step that
// can bring contact, since the handlers use it unchecked.
struct Watcher : engine::Component, engine::ITriggerHandler2D {
  std::vector<std::string>* out = nullptr;
  void OnTriggerEnter2D(engine::Collider2D& other) override { out->push_back(Name() + " enter " + other.Name()); }
  void OnTriggerExit2D(engine::Collider2D& other) override { out->push_back(Name() + " exit " + other.Name()); }
};

TEST(Physics2D, PointQueryByLayerUsesRectanglesAndCircles) {
  engine::Engine e;
  auto& physics = e.Module<engine::Physics2D>();
  int check = physics.AddLayer("DrawCheckPoint");
  EXPECT_EQ(physics.AddLayer("DrawCheckPoint"), check);
  auto& a = e.GetWorld().CreateNode("A");
  engine::UiRect& r = engine::EnsureRect(a);
  r.SetSizeDelta({100, 50});
  r.SetPosition({500, 500, 0});
  a.Add<engine::BoxCollider2D>();  // the rectangle's size
  auto& b = e.GetWorld().CreateNode("B");
  b.layer = check;
  b.GetTransform().SetPosition({520, 500, 0});
  b.Add<engine::CircleCollider2D>().radius = 10;

  EXPECT_EQ(physics.OverlapPoint({540, 520})->Name(), "A");
  // The rectangle is 100 wide around x = 500, so it ends at 550 and 551 is just outside.
  EXPECT_EQ(physics.OverlapPoint({551, 500}), nullptr);
  // A covers this point too; the mask leaves only B, whose centre is 5 units away with a radius of
  // 10.
  EXPECT_EQ(physics.OverlapPoint({525, 500}, physics.GetMask({"DrawCheckPoint"}))->Name(), "B");
  EXPECT_EQ(physics.OverlapPointAll({525, 500}).size(), 2u);
  b.SetActive(false);
  EXPECT_EQ(physics.OverlapPoint({525, 500}, physics.GetMask({"DrawCheckPoint"})), nullptr);
}

TEST(Physics2D, TriggerEnterAndExitOncePerFrameOnBothSides) {
  engine::Engine e;
  e.Module<engine::Physics2D>();
  std::vector<std::string> out;
  auto& player = e.GetWorld().CreateNode("Player");
  player.Add<engine::BoxCollider2D>().size = {10, 10};
  player.Add<Watcher>().out = &out;
  auto& zone = e.GetWorld().CreateNode("Zone");
  zone.GetTransform().SetPosition({100, 0, 0});
  auto& z = zone.Add<engine::BoxCollider2D>();
  z.size = {20, 20};
  z.isTrigger = true;
  zone.Add<Watcher>().out = &out;
  auto& body = player.Add<engine::Rigidbody2D>();
  body.bodyType = engine::BodyType::Kinematic;

  e.Step();
  EXPECT_TRUE(out.empty());
  // 5 units either side of 95 give 90 to 100, which meets the zone's 90 to 110. Three steps must
  // still bring one enter a side.
  body.MovePosition({95, 0});
  e.StepFrames(3);
  EXPECT_EQ(out, (std::vector<std::string>{"Player enter Zone", "Zone enter Player"}));
  out.clear();
  body.MovePosition({200, 0});
  e.Step();
  EXPECT_EQ(out, (std::vector<std::string>{"Player exit Zone", "Zone exit Player"}));
}

TEST(Physics2D, DynamicBodiesFall) {
  engine::Engine e;
  e.Module<engine::Physics2D>().gravity = {0, -10};
  auto& n = e.GetWorld().CreateNode("Ball");
  auto& body = n.Add<engine::Rigidbody2D>();
  e.StepFrames(60);
  EXPECT_NEAR(body.velocity.y, -10, 1e-3);
  // The exact fall is 5; 60 steps give 4.92 or 5.08, depending on whether position or velocity is
  // updated first, and -4.9 allows both.
  EXPECT_LT(n.GetTransform().Position().y, -4.9f);
  body.bodyType = engine::BodyType::Kinematic;
  float y = n.GetTransform().Position().y;
  e.StepFrames(10);
  EXPECT_EQ(n.GetTransform().Position().y, y);
}

}  // namespace
