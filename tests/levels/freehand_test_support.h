#pragma once
// A small stage for the freehand path and pipe levels: an engine with a started platform and a
// screen-overlay canvas, UI nodes placed by world (screen) position, and drags handed straight to
// an item's handlers so that every recorded point is known.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect.h"
#include "game/shell/game_statics.h"
#include "tests/engine/test_support.h"

namespace freehandtest {

class Stage : public ::testing::Test {
 protected:
  void SetUp() override {
    gamestatics::ResetAll();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    engine::ApplicationOptions options;
    options.packagedRoot = OSTREL_CONTENT_DIR;
    options.persistentDataPath = data_.path();
    engine_->Module<engine::Platform>().Start(std::move(options), std::make_unique<engine::MemoryPreferenceStore>());
    canvas_ = &World().CreateNode("Canvas");
    canvas_->UseTransform<engine::UiRect>();
    canvas_->Add<engine::Canvas>();
  }
  void TearDown() override {
    engine_.reset();
    gamestatics::ResetAll();
  }

  engine::Engine& Engine() { return *engine_; }
  engine::World& World() { return engine_->GetWorld(); }
  double Now() { return engine_->GetClock().Time(); }

  // A UI node under `parent` (the canvas when null) centred on a world point.
  engine::Node& Ui(const std::string& name, engine::Vec2 at, engine::Vec2 size, engine::Node* parent = nullptr) {
    engine::Node& n = World().CreateNode(name, parent ? parent : canvas_);
    engine::UiRect& r = n.UseTransform<engine::UiRect>();
    r.SetSizeDelta(size);
    r.SetPosition(engine::Vec3(at, 0));
    return n;
  }
  engine::Node& UiImage(const std::string& name, engine::Vec2 at, engine::Vec2 size, engine::Node* parent = nullptr) {
    engine::Node& n = Ui(name, at, size, parent);
    n.Add<engine::Image>();
    return n;
  }

  static engine::PointerData At(engine::Vec2 p) {
    engine::PointerData d;
    d.position = p;
    return d;
  }
  // Begin drag at the first point, a drag step at each further point, end drag at the last.
  template <class Item>
  static void DrawBy(Item& item, const std::vector<engine::Vec2>& points, bool end = true) {
    engine::PointerData d = At(points.front());
    item.OnBeginDrag(d);
    for (std::size_t i = 1; i < points.size(); ++i) {
      d = At(points[i]);
      item.OnDrag(d);
    }
    if (end) item.OnEndDrag(d);
  }

  enginetest::ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
  engine::Node* canvas_ = nullptr;
};

}  // namespace freehandtest
