// The desktop player's "save the log" key against the Go peer: F8 (a synthesised key event)
// writes the collected lines to the data folder and uploads them to the peer's log endpoint
// through the default context.

#include <SDL.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/log_save.h"
#include "engine/render/player.h"
#include "tests/backend/e2e/e2e_support.h"

using namespace OstrelTest;
using namespace OstrelTest::E2E;

TEST_F(EndToEnd, F8SavesTheLogAndUploadsItThroughTheDefaultContext) {
  if (!PeerAvailable()) GTEST_SKIP() << "no Go test peer in this build";
  StartPeer();
  ASSERT_FALSE(HasFatalFailure());
  engine::Engine engine;
  StartContext();
  // The key action passes SaveLog only the folder and the future, so the peer's address has to be
  // in the context's config before F8 is handled.
  context->Config()->LogReporterUrl = "http://127.0.0.1:" + std::to_string(wsPort) + "/api/v1/log/batch";
  ASSERT_TRUE(Run([&] { return logins == 1; }, 10000));
  // The quotes make the line show its encoding: the file must hold them as they are, the uploaded
  // JSON must hold them with a backslash before each.
  engine::Log("[E2E] a line for support \"quoted\"");

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ostrel-e2e-data-" + std::to_string(udpPort));
  std::filesystem::create_directories(folder);
  engine::PlayerOptions options;
  options.headless = true;
  engine::Player player(engine, options);
  std::future<bool> upload;
  player.SetKeyAction(SDLK_F8, [&] { game_app::SaveLog(folder, &upload); });
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F8;
  // The event is handed straight to the player. The file is read right after, with no frame run
  // between, so SaveLog must have written it before returning; the upload may still be going.
  player.HandleEvent(key);

  std::ifstream file(folder / game_app::kLogFileName);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Log [E2E] a line for support \"quoted\""), std::string::npos);
  ASSERT_TRUE(upload.valid());
  // A wait of zero seconds only polls the future, so the test keeps its own 10 s limit instead of
  // blocking in get().
  ASSERT_TRUE(Run([&] { return upload.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_TRUE(upload.get());
  bool posted = false;
  for (const std::string& line : Journal())
    posted |= line.rfind("LOG 200 auth=ok type=application/json;charset=utf-8 ", 0) == 0 &&
              line.find("[E2E] a line for support \\\"quoted\\\"") != std::string::npos;
  EXPECT_TRUE(posted);
  std::filesystem::remove_all(folder);
}
