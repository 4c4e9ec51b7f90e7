#pragma once
// SceneLoader: the UI's scene loader component (a loading screen's progress comes from it).
//
//   loader.sceneName = "Main";
//   loader.LoadAsync();             // Progress() rises to 1; onLoaded runs when done

#include <memory>
#include <string>

#include "engine/content/scenes.h"
#include "engine/core/type_registry.h"

namespace engine {

class SceneLoader : public Component {
 public:
  std::string sceneName;
  BoundEvent<> onLoaded;

  // False (logged by the scene module) when the load cannot start.
  bool LoadAsync();
  float Progress() const { return load_ ? load_->progress : 0; }
  bool Done() const { return load_ && load_->done; }
  bool Loading() const { return load_ && !load_->done; }
  const std::shared_ptr<const SceneLoad>& Current() const { return load_; }

 protected:
  void OnUpdate() override;

 private:
  std::shared_ptr<const SceneLoad> load_;
  bool reported_ = false;
};

}  // namespace engine
