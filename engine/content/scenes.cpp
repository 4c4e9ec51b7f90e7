/*
 * Reads scene files and swaps the scene in the world, at once or some frames later. Both ways go
 * through Read, which only parses, and Activate, which checks the tree, destroys the old scenes
 * and builds the new one. A delayed load keeps its parsed tree here while a hook in the SceneLoad
 * phase counts frames; one such load can be pending at a time, and an immediate Load leaves it
 * pending.
 */
#include "engine/content/scenes.h"

#include <fstream>
#include <iterator>
#include <set>

#include "engine/content/content.h"
#include "engine/content/instantiate.h"
#include "engine/core/log.h"

namespace engine {

Scenes::Scenes(Engine& engine) : engine_(engine) {
  // The callback captures this, so the destructor has to remove the hook before the object goes
  // away.
  hook_ = engine_.Phase(FramePhase::SceneLoad).Add([this] { OnFrame(); });
}

Scenes::~Scenes() { engine_.Phase(FramePhase::SceneLoad).Remove(hook_); }

const std::string& Scenes::ActiveScene() const { return engine_.GetWorld().ActiveScene(); }

std::filesystem::path Scenes::SceneFile(std::string_view name) const {
  const std::filesystem::path folder = folder_.empty() ? engine_.Module<Content>().PackagedRoot() / "scenes" : folder_;
  return folder / (std::string(name) + ".json");
}

std::optional<ObjectTree> Scenes::Read(std::string_view name) const {
  const auto file = SceneFile(name);
  auto fail = [&](const std::string& why) -> std::optional<ObjectTree> {
    LogError("[Scenes] Cannot load the scene " + std::string(name) + " (" + file.string() + "): " + why);
    return std::nullopt;
  };
  // A name is a plain file stem: an empty one, or one containing a slash or two dots in a row, is
  // refused before the file is opened.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return fail("not a scene name");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("no such scene");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ContentJson json = ContentJson::parse(text, nullptr, false);
  if (json.is_discarded()) return fail("not valid JSON");
  std::string error;
  auto tree = ParseObjectTree(json, false, &error);
  if (!tree) return fail(error);
  return tree;
}

bool Scenes::Activate(const std::string& name, const ObjectTree& tree) {
  World& world = engine_.GetWorld();
  // Check the whole scene before anything of the current one goes.
  BuildOptions options;
  options.content = &engine_.Module<Content>();
  std::string error;
  if (!CheckObjectTree(world, tree, options, &error)) {
    LogError("[Scenes] Cannot load the scene " + name + ": " + error);
    return false;
  }
  // Gathering names first keeps the walk over the roots apart from the destruction, and the set
  // makes a scene with many roots go only once. Reloading the active scene needs this before the
  // build, as old and new roots then share a name.
  std::set<std::string> old;
  for (Node* root : world.Roots())
    if (!root->KeptAcrossScenes() && !root->Destroying()) old.insert(root->Scene());
  for (const auto& scene : old) world.DestroyScene(scene);
  world.SetActiveScene(name);
  if (!BuildObjectTree(world, tree, nullptr, options, &error)) {
    LogError("[Scenes] Cannot load the scene " + name + ": " + error);
    return false;
  }
  Log("[Scenes] Scene " + name + " loaded");
  return true;
}

bool Scenes::Load(std::string_view name) {
  auto tree = Read(name);
  return tree && Activate(std::string(name), *tree);
}

std::shared_ptr<const SceneLoad> Scenes::LoadAsync(std::string_view name) {
  // A second request is refused, not queued, and the running load goes on unchanged.
  if (pending_) {
    LogError("[Scenes] Cannot load the scene " + std::string(name) + ": the scene " + pending_->scene +
             " is still loading");
    return nullptr;
  }
  auto tree = Read(name);
  if (!tree) return nullptr;
  pending_ = std::make_shared<SceneLoad>();
  pending_->scene = std::string(name);
  pendingTree_ = std::move(tree);
  pendingFrames_ = 0;
  return pending_;
}

void Scenes::OnFrame() {
  if (!pending_) return;
  ++pendingFrames_;
  // With 3 load frames the progress reads 0.3, then 0.6, and the third frame activates the scene.
  // The limit is read each frame, so SetLoadFrames also affects a load already under way.
  if (pendingFrames_ < loadFrames_) {
    pending_->progress = 0.9f * static_cast<float>(pendingFrames_) / static_cast<float>(loadFrames_);
    return;
  }
  // The pending state is emptied before Activate, so code that runs during activation can already
  // start the next LoadAsync.
  auto load = std::move(pending_);
  auto tree = std::move(pendingTree_);
  pending_.reset();
  pendingTree_.reset();
  load->failed = !Activate(load->scene, *tree);
  load->progress = 1;
  load->done = true;
}

}  // namespace engine
