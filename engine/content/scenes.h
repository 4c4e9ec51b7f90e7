#pragma once
// Scenes: object trees in "scenes/<Name>.json" under the packaged-files root (see docs/CONTENT.md).
//
//   auto& scenes = engine.Module<engine::Scenes>();
//   scenes.Load("Loading");                        // at once (the first scene)
//   auto load = scenes.LoadAsync("Main");          // done after LoadFrames() frames
//   engine.RunUntil([&] { return load->done; });
//
// Loading a scene makes it the active scene and destroys every scene root that is not kept
// across scenes (objects marked "persistent", or kept from code); their OnDisable and OnDestroy
// run at the end of the frame. The new scene's objects are created at once and start on the
// next frame.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/content/object_tree.h"
#include "engine/core/engine.h"

namespace engine {

struct SceneLoad {
  std::string scene;
  float progress = 0;  // rises while loading; 1 once done
  bool done = false;
  bool failed = false;  // the scene could not be built (logged); done is also set
};

class Scenes final : public EngineModule {
 public:
  static constexpr int kDefaultLoadFrames = 3;

  explicit Scenes(Engine& engine);
  ~Scenes() override;

  // Loads at once. False, with one error line, when the scene is missing or invalid (nothing of
  // the current scene is destroyed then).
  bool Load(std::string_view name);
  // Starts an asynchronous load: the file is read now (null and one error line when it is
  // missing, invalid, or another load is running); the scene is built LoadFrames() frames later.
  std::shared_ptr<const SceneLoad> LoadAsync(std::string_view name);

  const std::string& ActiveScene() const;
  int LoadFrames() const { return loadFrames_; }
  void SetLoadFrames(int frames) { loadFrames_ = frames < 1 ? 1 : frames; }
  // Where scene files are read from; default: <packaged-files root>/scenes.
  void SetSceneFolder(std::filesystem::path folder) { folder_ = std::move(folder); }
  std::filesystem::path SceneFile(std::string_view name) const;

 private:
  std::optional<ObjectTree> Read(std::string_view name) const;
  bool Activate(const std::string& name, const ObjectTree& tree);
  void OnFrame();

  Engine& engine_;
  std::filesystem::path folder_;
  int loadFrames_ = kDefaultLoadFrames;
  std::shared_ptr<SceneLoad> pending_;
  std::optional<ObjectTree> pendingTree_;
  int pendingFrames_ = 0;
  Delegate<> hook_;
};

}  // namespace engine
