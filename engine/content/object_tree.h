#pragma once
// The object format shared by templates and scenes: a flat list of objects, each with an id, a
// parent id, a placement (UI rectangle or plain transform) and components with their serialized
// fields. Field values stay JSON until a template is instantiated; references inside the same
// file are {"$ref": id} and name an object or a component. See docs/CONTENT.md.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace engine {

using ContentJson = nlohmann::ordered_json;

struct ComponentDesc {
  int id = 0;  // 0: not referenced
  std::string type;
  bool enabled = true;
  ContentJson fields = ContentJson::object();
};

struct ObjectDesc {
  int id = 0;
  std::string name;
  bool active = true;
  int layer = 0;
  std::string layerName;  // "layer" given as a name: resolved to a number when the tree is built
  int parent = 0;  // 0: no parent (the root, or a top-level object of a scene)
  bool persistent = false;  // scenes only: kept across scene changes
  std::optional<ContentJson> rect;       // UI rectangle placement
  std::optional<ContentJson> transform;  // plain transform placement
  std::vector<ComponentDesc> components;
};

struct ObjectTree {
  int root = 0;  // templates: the one top object; scenes: 0
  std::vector<ObjectDesc> objects;  // parents come before their children; sibling order as listed

  const ObjectDesc* FindObject(int id) const;
  // The component and its object, for a component id.
  const ComponentDesc* FindComponent(int id, const ObjectDesc** owner = nullptr) const;
};

// Parses and checks the structure: unique ids (objects and components share one id space), known
// parents listed before their children, one root for a template, every {"$ref"} naming an id of
// the same file. Nothing (and the reason in *error) when the structure does not hold.
std::optional<ObjectTree> ParseObjectTree(const ContentJson& json, bool isTemplate, std::string* error);

// Calls fn for every JSON value inside the fields of a component, depth first, with the path of
// the value ("fields.Tips[0]"), so checks can walk references, events and assets.
void ForEachFieldValue(const ContentJson& fields,
                       const std::function<void(const std::string& path, const ContentJson& value)>& fn);

}  // namespace engine
