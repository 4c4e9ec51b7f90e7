#pragma once
// LoadingProgress: shows a scene loader's progress on a progress bar, every frame.

#include "engine/core/node.h"
#include "engine/ui/scene_loader.h"
#include "engine/ui/widgets.h"

class LoadingProgress : public engine::Component {
 public:
  engine::Ref<engine::SceneLoader> loader;
  engine::Ref<engine::ProgressBar> bar;

 protected:
  void OnUpdate() override;
};
