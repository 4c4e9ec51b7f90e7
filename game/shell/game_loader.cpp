/*
 * Takes the game from the loading scene to the main scene along two paths that do not wait for
 * each other. OnCreate prepares the services, and OnEnable starts StartLoad, which migrates and
 * loads the progress before it builds the main scene. OnStart sets off LoadAssets, which fills the
 * level names, the dependencies and the character templates. The paths meet in the static state of
 * Game, which the level screen reads later.
 */
#include "game/shell/game_loader.h"

#include <stdexcept>
#include <string>

#include "engine/content/instantiate.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/render/frame_rate_overlay.h"
#include "engine/ui/ui.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "foundation/packaged/text_decoding.h"
#include "game/services/platform_services.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/level_lists.h"
#include "game/shell/platform_access.h"

ENGINE_REGISTER_TYPE(GameLoader, engine::Component) {
  type.Field("DebugMode", &GameLoader::DebugMode)
      .Field("sceneLoader", &GameLoader::sceneLoader)
      .Field("CharacterAssets", &GameLoader::CharacterAssets)
      .Field("CharacterBundle", &GameLoader::CharacterBundle)
      .Field("CharacterAssetName", &GameLoader::CharacterAssetName);
}

namespace {
constexpr int kLoadingStateInterLevel = 5;  // the tuner's loading state
constexpr int kSceneMain = 2;               // the game's scenes: 0 invalid, 1 loading, 2 main

// The reading itself, bound to no component: the loading scene may be gone before it ends.
engine::Task<> ReadLevelLists(std::shared_ptr<CharactersDatabase> characters) {
  Ostrel::Platform::PackagedAssetsReader::Initialize();
  auto assets = std::make_shared<AssetsDatabase>();
  assets->Characters = std::move(characters);
  Game::Assets = assets;
  // The empty name takes index 0, so that level n sits at index n. Until the list is read,
  // Game::FinalLevel() is therefore 0 and no longer 200.
  Game::LevelsNames = std::vector<std::string>{""};
  auto list = co_await Ostrel::Platform::PackagedAssetsReader::ReadBytesAsync("levels/list.txt");
  // The exception leaves the names with their placeholder alone, which GameScreen treats as an
  // empty list, and the dependencies absent.
  if (!list) throw std::runtime_error("the level list levels/list.txt could not be read");
  const std::string listText = Ostrel::Utils::DecodeText(*list);
  engine::Log("levels list file opened");
  for (auto& name : ParseLevelList(listText)) Game::LevelsNames->push_back(std::move(name));
  Game::LevelsDependencies = BundleDependencies{};
  auto deps = co_await Ostrel::Platform::PackagedAssetsReader::ReadBytesAsync("levels/dependencies.txt");
  if (!deps) throw std::runtime_error("the dependency list levels/dependencies.txt could not be read");
  ParseDependencies(Ostrel::Utils::DecodeText(*deps), *Game::LevelsDependencies);
  engine::Log("dependencies file opened");
}
}  // namespace

void GameLoader::OnCreate() {
  AppConfig::Instance().AddInitializedCallback();
  LocalNotificationsController::Instance();
  GetEngine().Module<engine::Ui>().RefreshPopupDatabase();
  Game::DebugMode = DebugMode;
  if (auto* overlay = GetWorld().FindOne<engine::FrameRateOverlay>(true)) overlay->SetEnabled(DebugMode);
  // The start-up routine begins right after creation, once the loader is enabled (a routine
  // runs only on an active and enabled component).
  startPending_ = true;
}

void GameLoader::OnEnable() {
  // The flag is spent by the first enable after creation: disabling and enabling the loader again
  // does not run the start-up twice.
  if (!startPending_) return;
  startPending_ = false;
  StartRoutine(StartLoad());
}

void GameLoader::OnStart() { LoadAssets().Detach(); }

// Returning from a pause sets the scale to 1, whatever it was before.
void GameLoader::OnAppPause(bool paused) { GetClock().SetTimeScale(paused ? 0.f : 1.f); }

engine::Routine GameLoader::StartLoad() {
  while (!ATTInitializer::Ready) co_await engine::NextFrame{};
  while (!AppConfig::Instance().LocalLoaded()) co_await engine::NextFrame{};
  Network::Instance().StartWork();
  // Must come before Game::Load, which keeps the larger of the balance in memory and the stored
  // one and then writes it.
  if (CheckBalanceMigrationNeeded()) MigrateToX10Ballance();
  Game::Load();
  long long record = 0;
  IPerformanceTuner* tuner = PerformanceTunerInitializer::Tuner;
  if (tuner) record = tuner->StartRecordingLoadingTime(kLoadingStateInterLevel, kSceneMain);
  if (engine::SceneLoader* loader = sceneLoader.Get()) {
    const std::string scene = loader->sceneName;
    // The shared pointer keeps the load's state readable while it is polled each frame. A refused
    // LoadAsync gives null and is handled as a failed load.
    std::shared_ptr<const engine::SceneLoad> load = loader->LoadAsync() ? loader->Current() : nullptr;
    while (load && !load->done) co_await engine::NextFrame{};
    // Without its main scene the game cannot go on: the run ends with the error (the scene
    // module has logged why), rather than on the loading screen for ever.
    if (!load || load->failed) {
      engine::LogError("[GameLoader] The main scene " + scene + " could not be built: the game stops");
      GetEngine().QuitWithError("the scene '" + scene + "' could not be built");
      co_return;
    }
  }
  if (tuner && record) tuner->StopRecordingLoadingTime(record);
}

bool GameLoader::CheckBalanceMigrationNeeded() {
  const int flag = AppConfig::Instance().GetMigrationTOx10BallanceEnabled();
  const bool user = UserData::Instance().UserSuccessfullyMigrated().Value();
  // The flag must be exactly 1; other values leave the balance alone.
  const bool result = flag == 1 && !user;
  engine::Log("CheckBalanceMigrationNeeded: config = " + std::to_string(flag) + " user = " + (user ? "True" : "False") +
              " result = " + (result ? "True" : "False"));
  return result;
}

void GameLoader::MigrateToX10Ballance() {
  // Marked before the balance is looked at, so a player with nothing stored is marked too and is
  // not multiplied at a later start.
  UserData::Instance().UserSuccessfullyMigrated().SetValue(true);
  const int stored = GamePrefs().GetInt("TipMoney", 0);
  if (stored == 0) return;
  // Changes the value in memory; the preferences follow in Game::Load. A stored 12 becomes 120
  // here, and Load then picks 120 over 12.
  Game::TipMoney = stored * 10;
  engine::Log("currentBalance = " + std::to_string(stored) + ", Game.TipMoney.Value = " + std::to_string(Game::TipMoney.Value()));
  engine::Log("MigrateToX10Ballance completed");
}

// Not a coroutine itself: the character database is built within this call, and the returned task
// receives it by value, so that task holds no pointer to the loader.
engine::Task<> GameLoader::LoadAssets() {
  std::shared_ptr<CharactersDatabase> characters;
  engine::Content& content = GetEngine().Module<engine::Content>();
  // Owns the asset that `data` points to when it comes from the bundle, until BuildData has read
  // it.
  std::shared_ptr<engine::DataAsset> fromBundle;
  engine::DataAsset* data = CharacterAssets.Get();
  // The direct reference wins over the bundle. With neither, `characters` stays null and the level
  // lists are still read.
  if (!data && !CharacterBundle.empty()) {
    if (std::shared_ptr<engine::Bundle> bundle = content.LoadBundle(CharacterBundle))
      fromBundle = bundle->Load<engine::DataAsset>(CharacterAssetName);
    if (!fromBundle) engine::LogError("[GameLoader] No character database " + CharacterAssetName + " in " + CharacterBundle);
    data = fromBundle.get();
  }
  if (data) characters = engine::BuildData<CharactersDatabase>(*data, &content);
  return ReadLevelLists(std::move(characters));
}
