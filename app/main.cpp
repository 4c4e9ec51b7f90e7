// The game's desktop executable: the desktop player over the game's packaged content.
//
//   game                                  the game in a window
//   game --headless --seconds 5           five seconds of game time without a window
//   game --screenshot shot.png            a window, a PNG of it after one second, then exit
//   game --help                           every flag and the player's keys
//   game --version                        the version of this build
//   game --content app/fixture --scene PlayerFixture    the player's own test screen
//   game --autoplay fixture_wrong_button  the level played by its autoplay script, then the game
//   game --headless --autoplay fixture_wrong_button --autoplay-script fail    exit status: the result
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include <SDL_keycode.h>

#include "app/log_save.h"
#include "backend/data/gamelink/game_link.h"
#include "engine/content/scenes.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"
#include "engine/platform/data_folder_lock.h"
#include "engine/platform/platform.h"
#include "engine/render/player.h"
#include "game/autoplay/autoplay_script.h"
#include "game/autoplay/level_autoplay.h"
#include "services/services.h"

namespace {

constexpr const char* kFirstScene = "Loading";  // the game's loading scene

int Fail(const std::string& message, int code = 2) {
  std::fprintf(stderr, "game: %s\n", message.c_str());
  return code;
}

bool HasScene(const std::filesystem::path& content, const std::string& scene) {
  std::error_code ec;
  return std::filesystem::is_regular_file(content / "scenes" / (scene + ".json"), ec);
}

// A data folder of its own for an autoplay run, so that a player's progress is never touched;
// removed when the run's process ends.
class ScratchDataFolder {
 public:
  bool Make(std::string* error) {
    std::random_device rd;
    std::error_code ec;
    path_ = std::filesystem::temp_directory_path(ec) / ("ostrel-autoplay-" + std::to_string(rd()) + std::to_string(rd()));
    if (!ec) std::filesystem::create_directories(path_, ec);
    if (ec) {
      *error = "cannot make a scratch data folder: " + ec.message();
      path_.clear();
      return false;
    }
    return true;
  }
  ~ScratchDataFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The script of an --autoplay run, or a one-line reason.
std::optional<autoplay::Script> AutoplayScript(const engine::PlayerOptions& options, const std::filesystem::path& content,
                                               std::string* error) {
  const auto levels = autoplay::ReadLevelList(content);
  if (std::find(levels.begin(), levels.end(), options.autoplay) == levels.end()) {
    *error = "unknown level '" + options.autoplay + "': not in " + (content / "levels" / "list.txt").string();
    return std::nullopt;
  }
  const std::filesystem::path dir = options.autoplayDir.empty() ? autoplay::DefaultScriptDir() : options.autoplayDir;
  auto script = autoplay::LoadScript(dir, options.autoplay, error);
  if (script && options.autoplayScript == "fail" && script->noFail) {
    *error = script->file + ": the level has no fail script (" + *script->noFail + ")";
    return std::nullopt;
  }
  return script;
}

}  // namespace

int main(int argc, char** argv) {
  engine::PlayerOptions options;
  std::string error;
  if (!engine::ParsePlayerArgs(argc, argv, options, &error)) return Fail(error);
  if (options.help) {
    std::fputs(engine::PlayerUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("game %s\n", engine::ApplicationOptions{}.version.c_str());
    return 0;
  }

  std::filesystem::path content = options.contentDir.empty() ? std::filesystem::path(OSTREL_CONTENT_DIR)
                                                             : options.contentDir;
  std::error_code ec;
  if (!std::filesystem::is_directory(content, ec)) return Fail("no content folder at " + content.string());
  const std::string scene = options.scene.empty() ? kFirstScene : options.scene;
  if (!HasScene(content, scene)) return Fail("no scene '" + scene + "' in " + (content / "scenes").string());

  std::optional<autoplay::Script> script;
  ScratchDataFolder scratch;  // outlives the engine: removed after the preferences are saved
  if (!options.autoplay.empty()) {
    script = AutoplayScript(options, content, &error);
    if (!script) return Fail(error);
    if (options.dataDir.empty() && !scratch.Make(&error)) return Fail(error, 1);
  }

  engine::ApplicationOptions app;
  app.packagedRoot = content;
  app.persistentDataPath = !scratch.Path().empty() ? scratch.Path()
                           : options.dataDir.empty()
                               ? engine::ApplicationInfo::ResolvePersistentDataPath(0, nullptr, app.identifier)
                               : options.dataDir;
  std::filesystem::create_directories(app.persistentDataPath, ec);
  if (ec || !std::filesystem::is_directory(app.persistentDataPath))
    return Fail("cannot use the data folder " + app.persistentDataPath.string() + (ec ? ": " + ec.message() : ""));
  // Held until the process ends: the preferences are saved at quit, after the engine's last frame.
  engine::DataFolderLock folderLock(app.persistentDataPath);
  if (folderLock.State() == engine::DataFolderLock::Status::InUse)
    return Fail("the data folder " + app.persistentDataPath.string() +
                " is in use by another game; to play a second game at the same time, give it "
                "its own folder with --data DIR");

  auto logToStdout = engine::LogToStandardOutput();
  if (folderLock.State() == engine::DataFolderLock::Status::Unavailable)
    engine::LogWarning("[Player] The data folder cannot be locked (" + folderLock.Error() +
                       "); a second game on it would not be stopped");
  engine::Engine engine;
  engine::Player player(engine, options);
  if (!player.Open(&error)) return Fail(error, 1);
  engine.Module<engine::Platform>().Start(app);
  Ostrel::Quarn::GameLink::Install();
  Ostrel::Quarn::GameLink::InstallNetwork();
  Ostrel::Services::Install(engine);
  std::unique_ptr<autoplay::LevelAutoplay> run;
  if (script) {
    const auto kind = options.autoplayScript == "fail" ? autoplay::RunKind::Fail : autoplay::RunKind::Solve;
    run = std::make_unique<autoplay::LevelAutoplay>(engine, *script, kind);
    if (options.headless) engine.GetClock().SetTargetFrameRate(60);  // a run plays at 60 fps
    const bool headless = options.headless;
    run->onDone = [&engine, headless](const autoplay::Result& result) {
      if (result.passed) {
        std::fprintf(stdout, "autoplay: %s\n", result.message.c_str());
      } else {
        std::fprintf(stderr, "game: autoplay: %s\n", result.message.c_str());
        if (!result.diagnostics.empty()) std::fputs(result.diagnostics.c_str(), stderr);
      }
      if (headless) engine.Quit();  // windowed, the game runs on
    };
    run->Start();
  }
  const std::filesystem::path dataFolder = app.persistentDataPath;
  player.SetKeyAction(SDLK_F8, [dataFolder] { game_app::SaveLog(dataFolder); });
  if (!engine.Module<engine::Scenes>().Load(scene)) return Fail("the scene '" + scene + "' could not be built", 1);
  const int code = player.Run();
  if (!engine.QuitError().empty()) return Fail(engine.QuitError(), 1);
  if (run && options.headless) {
    if (!run->Done()) return Fail("autoplay: the run ended before the script did", 1);
    return run->GetResult().exitCode;
  }
  return code;
}
