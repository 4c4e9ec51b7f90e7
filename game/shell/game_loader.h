#pragma once
// GameLoader: the start-up of the game, a component of the loading scene.
//
// When created it brings up the configuration (and with it the analytics hub), the notifications
// controller and the popup database, sets the debug switch and starts the start-up routine; when
// started it reads the packaged level list and dependency list. The routine waits for the
// tracking-consent step and the local configuration, starts the backend connection, runs the
// one-time tenfold tip-money migration, loads the game state and loads the main scene. A main
// scene that cannot be built ends the run with an error (Engine::QuitWithError).

#include <memory>
#include <string>

#include "engine/content/asset.h"
#include "engine/content/assets.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/task.h"
#include "engine/ui/scene_loader.h"


class GameLoader : public engine::Component {
 public:
  bool DebugMode = false;
  engine::Ref<engine::SceneLoader> sceneLoader;
  engine::AssetRef<engine::DataAsset> CharacterAssets;
  // Or the bundle holding the character database, loaded at the start, and the asset's name.
  std::string CharacterBundle;
  std::string CharacterAssetName = "assets/characters.asset";

  engine::Routine StartLoad();
  bool CheckBalanceMigrationNeeded();
  void MigrateToX10Ballance();
  // Reads the two packaged lists into the game state. It runs beside StartLoad and outlives the
  // loading scene: nothing orders it before the first level load.
  engine::Task<> LoadAssets();

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnStart() override;
  void OnAppPause(bool paused) override;

 private:
  bool startPending_ = false;
};
