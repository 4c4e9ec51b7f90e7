#pragma once
// A chase level built in code: nodes placed on the screen by id, edges listed on both nodes in
// the order they are linked, opponents and player pieces on start nodes, and the patterns file
// the level reads at its start. Outcomes are recorded with their clock time.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/shell/game_statics.h"
#include "levels/chase.h"
#include "tests/engine/test_support.h"

namespace chasetest {

// Records when the win and the failure reach the hand-over to the level screen.
class RecordingChaseLevel : public ChaseLevel {
 public:
  void OnLevelWinAnimationFinished() override {
    wins.push_back(GetClock().Time());
    ChaseLevel::OnLevelWinAnimationFinished();
  }
  void OnLevelFailAnimationFinished() override {
    fails.push_back(GetClock().Time());
    ++totalFails;
    ChaseLevel::OnLevelFailAnimationFinished();
  }
  std::vector<double> wins, fails;
  static inline int totalFails = 0;  // outlives a destroyed level
};

class ChaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    engine::ApplicationOptions options;
    options.packagedRoot = content_.path();
    options.persistentDataPath = data_.path();
    engine_->Module<engine::Platform>().Start(std::move(options), std::make_unique<engine::MemoryPreferenceStore>());
    WriteFile("__catalog__.txt", "movesets.json\n");
    engine::World& w = engine_->GetWorld();
    canvas_ = &w.CreateNode("Canvas");
    engine::EnsureRect(*canvas_);
    canvas_->Add<engine::Canvas>();
    root_ = &w.CreateNode("Level", canvas_);
    Stretch(*root_);
    root_->SetActive(false);
    level_ = &root_->Add<RecordingChaseLevel>();
    level_->levelID = "test";
    board_ = &w.CreateNode("Board", root_);
    Stretch(*board_);
  }
  void TearDown() override {
    engine_.reset();
    Reset();
  }
  static void Reset() {
    gamestatics::ResetAll();
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(content_ / name, std::ios::binary) << text;
  }
  static void Stretch(engine::Node& n) {
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetAnchors({0, 0}, {1, 1});
    r.SetSizeDelta({0, 0});
  }

  // A node at (x, y) pixels from the screen centre, with its highlight and selection markers.
  ChaseLevelNode& AddNode(int id, float x, float y, bool exit = false) {
    engine::World& w = engine_->GetWorld();
    engine::Node& n = w.CreateNode("Node" + std::to_string(id), board_);
    engine::UiRect& r = engine::EnsureRect(n);
    r.SetAnchoredPosition({x, y});
    r.SetSizeDelta({100, 100});
    n.Add<engine::Image>();
    auto& node = n.Add<ChaseLevelNode>();
    node.nodeId = id;
    node.IsExit = exit;
    for (auto* marker : {&node.availableEffect, &node.selectedEffect}) {
      engine::Node& m = w.CreateNode("Marker", &n);
      m.SetActive(false);
      *marker = &m;
    }
    if (exit) {
      engine::Node& sign = w.CreateNode("Exit", &n);
      sign.SetActive(false);
      node.exitObject = &sign;
    }
    nodes_[id] = &node;
    level_->chaseLevelNodes.emplace_back(&node);
    return node;
  }
  // Edges in the order given: each id's list grows in call order.
  void Link(int a, std::initializer_list<int> others) {
    for (int b : others) {
      nodes_.at(a)->ConnectedNodes.emplace_back(nodes_.at(b));
      nodes_.at(b)->ConnectedNodes.emplace_back(nodes_.at(a));
    }
  }
  template <class T>
  T& AddPiece(const std::string& name, int start) {
    engine::Node& n = engine_->GetWorld().CreateNode(name, board_);
    engine::EnsureRect(n).SetSizeDelta({60, 60});
    n.Add<engine::Image>();
    T& piece = n.Add<T>();
    piece.startNode = nodes_.at(start);
    return piece;
  }
  ChaseLevelOpponent& AddOpponent(int start) {
    auto& o = AddPiece<ChaseLevelOpponent>("Opponent" + std::to_string(start), start);
    level_->chaseLevelOpponents.emplace_back(&o);
    return o;
  }
  ChaseLevelPlayer& AddPlayer(int start) { return AddPiece<ChaseLevelPlayer>("Player" + std::to_string(start), start); }

  // Writes the patterns file (unless null), activates the level and runs its start.
  void Start(const std::optional<std::string>& movesets = std::string(R"({"movesets": []})")) {
    if (movesets) WriteFile("movesets.json", *movesets);
    root_->SetActive(true);
    engine_->Step();
  }

  engine::Engine& Engine() { return *engine_; }
  ChaseLevelNode& N(int id) { return *nodes_.at(id); }
  engine::Vec2 ScreenOf(int id) { return N(id).GetTransform().Position().xy(); }
  double Now() { return engine_->GetClock().Time(); }

  enginetest::ScratchDir content_, data_;
  std::unique_ptr<engine::Engine> engine_;
  engine::Node *canvas_ = nullptr, *root_ = nullptr, *board_ = nullptr;
  RecordingChaseLevel* level_ = nullptr;
  std::map<int, ChaseLevelNode*> nodes_;
};

}  // namespace chasetest
