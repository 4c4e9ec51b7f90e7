#pragma once
// SceneLoader: loads a scene asynchronously and keeps the running operation, so a loading screen
// can wait for it; its progress bar (when set) shows the load's progress every frame.
//
//   loader.SceneName = "Main";            // scene data
//   loader.LoadSceneAsync();
//   while (loader.CurrentOperation() && !loader.CurrentOperation()->done) co_await NextFrame{};

#include <memory>
#include <string>

#include "engine/content/scenes.h"
#include "engine/core/node.h"
#include "engine/ui/widgets.h"

class SceneLoader : public engine::Component {
 public:
  std::string SceneName;
  engine::Ref<engine::ProgressBar> progressBar;

  // Starts loading SceneName; a load already running is kept. Logs and keeps no operation when
  // the scene cannot be read.
  void LoadSceneAsync();
  // The running (or finished) load, or null when none was started.
  std::shared_ptr<const engine::SceneLoad> CurrentOperation() const { return operation_; }
  // 0 before a load, its progress while it runs, 1 once it is done.
  float Progress() const;

 protected:
  void OnUpdate() override;

 private:
  std::shared_ptr<const engine::SceneLoad> operation_;
};
