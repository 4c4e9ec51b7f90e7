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

}  // namespace engine
