#include "engine/ui/scene_loader.h"

namespace engine {

bool SceneLoader::LoadAsync() {
  load_ = GetEngine().Module<Scenes>().LoadAsync(sceneName);
  reported_ = false;
  return load_ != nullptr;
}

void SceneLoader::OnUpdate() {
  if (!load_ || !load_->done || reported_) return;
  reported_ = true;
  if (!load_->failed) onLoaded.Invoke();
}

namespace {
const detail::Registrar kRegister([] {
  TypeRegistry::Global().Register<SceneLoader, Component>("SceneLoader", [](TypeBuilder<SceneLoader>& t) {
    t.Field("sceneName", &SceneLoader::sceneName).Field("onLoaded", &SceneLoader::onLoaded);
    t.Method("LoadAsync", &SceneLoader::LoadAsync);
  });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_scene_loader() {}
}  // namespace detail

}  // namespace engine
