#pragma once
// The platform services of one engine: application information and the preference store, with
// the application's pause and quit delivered to the application information's listeners (and so
// the preferences saved, as the phone's platform does).
//
//   auto& platform = engine.Module<engine::Platform>();
//   platform.Start(options);               // preferences: <data folder>/preferences.sqlite
//   platform.Prefs().SetInt("MaxLevel", 3);
//   engine.Quit();                         // quit listeners run; the preferences are saved
#include <memory>

#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "engine/platform/preference_store.h"

namespace engine {

class Platform final : public EngineModule {
 public:
  explicit Platform(Engine& engine) : engine_(engine) {}
  ~Platform() override;

  // Sets up the services; without a store, an SQLite store in the persistent data folder.
  // A second Start logs an error and changes nothing.
  void Start(ApplicationOptions options, std::unique_ptr<PreferenceStore> prefs = nullptr);
  bool Started() const { return app_ != nullptr; }

  // Both throw std::logic_error before Start.
  ApplicationInfo& App() const;
  PreferenceStore& Prefs() const;

 private:
  Engine& engine_;
  std::unique_ptr<ApplicationInfo> app_;
  std::unique_ptr<PreferenceStore> prefs_;
  Ref<Node> relay_;
};

}  // namespace engine
