#pragma once
// Building live nodes from content, and copying live subtrees.
//
//   engine::Node* level = engine::Instantiate(world, *templateAsset, container, &content);
//   engine::Node* copy = engine::Instantiate(world, *liveNode, parent);
//
// Both build the copy in a detached tree, fill every serialized field through the type registry,
// remap every reference that points inside the copied tree to the copy (references outside it
// are kept, assets are shared), and only then attach it, which runs the lifecycle as the world
// specifies. A failure (unknown type, field or operation, a value of the wrong kind, a missing
// asset) builds nothing, logs one error line and gives null.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/assets.h"
#include "engine/content/content.h"
#include "engine/content/object_tree.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

namespace engine {

// How placements are applied. The UI layer installs its rectangle transform here; without hooks
// a "rect" places the plain transform (anchored position, rotation, scale) and a copy copies the
// plain local placement.
struct PlacementHooks {
  std::function<void(Node& node, const ContentJson& rect)> applyRect;
  std::function<void(const Node& from, Node& to)> copyTransform;
};
void SetPlacementHooks(PlacementHooks hooks);  // SetPlacementHooks({}) restores the defaults

struct BuildOptions {
  Content* content = nullptr;       // for asset and sprite references
  std::shared_ptr<Bundle> bundle;   // where "$asset" without "bundle" is looked up
  const TypeRegistry* types = nullptr;  // null: TypeRegistry::Global()
};

// Builds an object tree under `parent` (null: roots of the active scene); a scene's objects
// marked persistent are kept across scenes. The top nodes, in order, or nothing with the reason.
std::optional<std::vector<Node*>> BuildObjectTree(World& world, const ObjectTree& tree, Node* parent,
                                                  const BuildOptions& options, std::string* error);

// Builds the tree detached and frees it again: every check of a real build, nothing attached.
bool CheckObjectTree(World& world, const ObjectTree& tree, const BuildOptions& options, std::string* error);

// A copy of a template under `parent` (null: a scene root), keeping the template's local
// placement. Null and one error line on failure.
Node* Instantiate(World& world, const TemplateAsset& asset, Node* parent, Content* content);

// A copy of a live subtree under `parent` (null: a scene root), keeping its local placement.
// Serialized fields (those registered with the type registry) are copied; the copy's other
// members keep their constructor values. Null and one error line on failure.
Node* Instantiate(World& world, const Node& original, Node* parent, const TypeRegistry* types = nullptr);

// The record of a data asset: a new instance of its registered record class with the asset's
// fields filled (asset references resolve in the asset's bundle). Null and the reason in *error
// when the class is not a registered record or a field does not fit.
std::shared_ptr<void> BuildDataRecord(const DataAsset& asset, Content* content, const TypeInfo** type = nullptr,
                                      std::string* error = nullptr, const TypeRegistry* types = nullptr);

// Typed form: null (and an error line) when the asset's class is not T.
template <class T>
std::shared_ptr<T> BuildData(const DataAsset& asset, Content* content) {
  const TypeInfo* type = nullptr;
  std::string error;
  auto record = BuildDataRecord(asset, content, &type, &error);
  if (record && type->CppType() != typeid(T)) error = asset.ClassName() + " is not the requested record type";
  if (!record || type->CppType() != typeid(T)) {
    LogError("[Content] Cannot build the data asset " + asset.Name() + ": " + error);
    return nullptr;
  }
  return std::static_pointer_cast<T>(record);
}

}  // namespace engine
