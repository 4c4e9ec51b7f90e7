#pragma once
// Component and record types of the content fixtures (tests/engine/data), registered in
// fixture_types.cpp. The content check's fixture run links them too.
#include <string>
#include <vector>

#include "engine/content/assets.h"
#include "engine/content/content.h"
#include "engine/core/node.h"
#include "engine/core/type_registry.h"

enum class FixtureMood { Calm, Angry };

struct FixtureRecord {
  int level = 0;
  engine::Ref<engine::Node> where;
};

struct FixtureDatabase {
  std::vector<engine::AssetRef<engine::TemplateAsset>> Characters;
};

class FixturePart : public engine::Component {
 public:
  engine::Ref<engine::Component> owner;
  std::vector<std::string> heard;
  void Hear(std::string word) { heard.push_back(std::move(word)); }
  void Count(int n) { heard.push_back(std::to_string(n)); }
  // Sends a UI event (its argument is checked against the known UI events).
  void Send(std::string event) { heard.push_back("send " + event); }
};

class FixtureHolder : public engine::Component {
 public:
  engine::Ref<engine::Node> child;
  engine::Ref<FixturePart> childPart;
  engine::AssetRef<engine::TextAsset> outside;
  engine::AssetRef<engine::AnimatorControllerAsset> controller;
  engine::SpriteRef icon;
  int count = 0;
  float speed = 1;
  FixtureMood mood = FixtureMood::Calm;
  engine::Color tint;
  std::vector<engine::Ref<engine::Node>> list;
  std::vector<FixtureRecord> records;
  engine::BoundEvent<> onClick;
  engine::Ref<engine::Node> external;
  std::string popup;    // a popup name
  std::string uiEvent;  // a UI event name
  // Not serialized: a copy starts from the constructor's value.
  int runtimeOnly = 0;
  // Whether the fields were already filled when the lifecycle began.
  bool filledAtCreate = false;

 protected:
  void OnCreate() override { filledAtCreate = child && childPart && count != 0; }
};
