/*
 * Copies the load's progress to the bar on each update, leaving the bar untouched until the loader
 * has a current load.
 */
#include "game/ui/loading_progress.h"

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(LoadingProgress, engine::Component) {
  type.Field("loader", &LoadingProgress::loader).Field("bar", &LoadingProgress::bar);
}

void LoadingProgress::OnUpdate() {
  engine::SceneLoader* l = loader.Get();
  engine::ProgressBar* b = bar.Get();
  if (l && b && l->Current()) b->SetValue(l->Done() ? 1.f : l->Progress(), true);
}
