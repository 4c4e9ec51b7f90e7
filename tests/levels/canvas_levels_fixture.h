#pragma once
// Drawing and wiping levels built in code on a screen-overlay canvas: boxes placed by their
// lower-left corner in screen pixels (pivot at the lower-left, so a box's local point is its
// pixel), outcomes counted by a recording subclass, drag steps handed straight to the level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/physics/physics2d.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace canvastest {

// A pointer event at a screen point.
inline engine::PointerData At(engine::Vec2 p) {
  engine::PointerData d;
  d.position = p;
  return d;
}

template <class Level>
class Recording : public Level {
 public:
  void FinishLevel() override {
    ++wins;
    Level::FinishLevel();
  }
  void LevelFailed() override {
    ++fails;
    Level::LevelFailed();
  }
  int wins = 0, fails = 0;
};

class CanvasLevelTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gametest::InstallFakeFirebase();
    screen_ = &Engine().GetWorld().CreateNode("Canvas");
    engine::EnsureRect(*screen_);
    screen_->Add<engine::Canvas>();
  }

  // A rectangle with its lower-left corner at screen (x, y).
  engine::Node& Box(engine::Node& parent, const std::string& name, float x, float y, float w, float h) {
    engine::Node& n = Engine().GetWorld().CreateNode(name, &parent);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetAnchors({0, 0}, {0, 0});
    r.SetPivot({0, 0});
    r.SetAnchoredPosition({x, y});
    r.SetSizeDelta({w, h});
    return n;
  }
  template <class Marker>
  Marker& Marked(engine::Node& parent, const std::string& name, float x, float y, float w, float h) {
    engine::Node& n = Box(parent, name, x, y, w, h);
    n.Add<engine::BoxCollider2D>();
    return n.Add<Marker>();
  }
  // The level's node over the whole screen, inactive until Start.
  template <class Level>
  Recording<Level>& MakeLevel() {
    engine::Node& n = Engine().GetWorld().CreateNode("Level", screen_);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetAnchors({0, 0}, {1, 1});
    r.SetSizeDelta({0, 0});
    n.SetActive(false);
    return n.Add<Recording<Level>>();
  }
  void Start(engine::Component& level) {
    level.GetNode().SetActive(true);
    Engine().Step();
  }

  template <class Level>
  static void Step(Level& level, engine::Vec2 p) {
    engine::PointerData d = At(p);
    level.OnDrag(d);
  }
  template <class Level>
  static void End(Level& level) {
    engine::PointerData d;
    level.OnEndDrag(d);
  }
  // Drag steps along the points, then the stroke end.
  template <class Level>
  static void Stroke(Level& level, const std::vector<engine::Vec2>& points) {
    for (engine::Vec2 p : points) Step(level, p);
    End(level);
  }

  engine::Node* screen_ = nullptr;
};

}  // namespace canvastest
