/*
 * Keeps the engine's load record and reads it back: LoadSceneAsync stores it, Progress interprets
 * it and OnUpdate passes the value to the bar.
 */
#include "game/ui/scene_loader.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(SceneLoader, engine::Component) {
  type.Field("SceneName", &SceneLoader::SceneName)
      .Field("progressBar", &SceneLoader::progressBar)
      .Method("LoadSceneAsync", &SceneLoader::LoadSceneAsync);
}

void SceneLoader::LoadSceneAsync() {
  // Only an unfinished load blocks a new one; after a finished load the scene can be requested
  // again.
  if (operation_ && !operation_->done) return;
  engine::Log("[SceneLoader] LoadSceneAsync " + SceneName);
  operation_ = GetEngine().Module<engine::Scenes>().LoadAsync(SceneName);
}

float SceneLoader::Progress() const {
  if (!operation_) return 0;
  return operation_->done ? 1.f : operation_->progress;
}

void SceneLoader::OnUpdate() {
  // Before the first load the bar keeps its own value.
  if (engine::ProgressBar* bar = progressBar.Get(); bar && operation_) bar->SetValue(Progress(), true);
}
