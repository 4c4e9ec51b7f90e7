/*
 * Builds the application information and the preference store once, ties saving to pause and quit,
 * and puts a node in the world that forwards the engine's callbacks. A pause then travels from the
 * relay component through NotifyPause to the store's Save. App and Prefs throw until Start has
 * made their objects.
 */
#include "engine/platform/platform.h"

#include <stdexcept>

#include "engine/content/content.h"
#include "engine/core/log.h"
#include "engine/platform/sqlite_preference_store.h"

namespace engine {
namespace {

// Hands the engine's pause and quit callbacks to the application information's listeners.
class PlatformRelay final : public Component {
 public:
  explicit PlatformRelay(ApplicationInfo& app) : app_(app) {}

 protected:
  void OnAppPause(bool paused) override { app_.NotifyPause(paused); }
  void OnAppQuit() override { app_.NotifyQuit(); }

 private:
  ApplicationInfo& app_;
};

}  // namespace

Platform::~Platform() {
  // The relay refers to the application information; it must not outlive it.
  if (Node* n = relay_.Get()) {
    for (Component* c : n->Components()) c->SetEnabled(false);
  }
}

void Platform::Start(ApplicationOptions options, std::unique_ptr<PreferenceStore> prefs) {
  if (app_) {
    LogError("[Platform] Start was called twice; the first setup stays");
    return;
  }
  app_ = std::make_unique<ApplicationInfo>(std::move(options));
  // The default store's path comes from the folder app_ has just settled, so app_ must be made
  // first.
  prefs_ = prefs ? std::move(prefs)
                 : std::make_unique<SqlitePreferenceStore>(app_->PersistentDataPath() /
                                                           SqlitePreferenceStore::kDefaultFileName);
  // These are the first listeners added, so they run first; a value set by a later listener needs
  // its own Save.
  SaveOnPauseAndQuit(*app_, *prefs_);
  engine_.Module<Content>().SetPackagedRoot(app_->PackagedRoot());
  Node& relay = engine_.GetWorld().CreateNode("[Platform]");
  engine_.GetWorld().KeepAcrossScenes(relay);
  relay.Add<PlatformRelay>(*app_);
  relay_ = relay;
}

ApplicationInfo& Platform::App() const {
  if (!app_) throw std::logic_error("Platform::App before Platform::Start");
  return *app_;
}

PreferenceStore& Platform::Prefs() const {
  if (!prefs_) throw std::logic_error("Platform::Prefs before Platform::Start");
  return *prefs_;
}

}  // namespace engine
