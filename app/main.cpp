// The game's desktop executable: the desktop player over the game's packaged content.
//
//   game                                  the game in a window
//   game --headless --seconds 5           five seconds of game time without a window
//   game --screenshot shot.png            a window, a PNG of it after one second, then exit
//   game --help                           every flag and the player's keys
//   game --version                        the version of this build
//   game --content app/fixture --scene PlayerFixture    the player's own test screen
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/content/scenes.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"
#include "engine/platform/data_folder_lock.h"
#include "engine/platform/platform.h"
#include "engine/render/player.h"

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

  engine::ApplicationOptions app;
  app.packagedRoot = content;
  app.persistentDataPath = options.dataDir.empty()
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
  if (!engine.Module<engine::Scenes>().Load(scene)) return Fail("the scene '" + scene + "' could not be built", 1);
  const int code = player.Run();
  if (!engine.QuitError().empty()) return Fail(engine.QuitError(), 1);
  return code;
}
