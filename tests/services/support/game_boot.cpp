/*
 * Boots the whole game for a test and clears the statics that such a run leaves behind. The boot
 * goes from the platform to the fake Firebase, the services and the analytics, and only then loads
 * the first scene, so the scenes find everything installed.
 */
#include "tests/services/support/game_boot.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/content/scenes.h"
#include "engine/platform/platform.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/analytics/sdk/local_analytics_sdks.h"
#include "services/analytics/services_settings.h"
#include "services/services.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace ServicesTest {

void ResetGameRunStatics() {
  gametest::ResetGameStatics();
  Ostrel::Framework::ByteBrewHelper::ResetStatics();
  Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
}

void BootGame(std::unique_ptr<engine::Engine>& engine, const std::filesystem::path& dataPath,
              std::unique_ptr<engine::PreferenceStore> prefs,
              std::vector<std::pair<std::string, std::string>> remoteConfig) {
  namespace A = Ostrel::Framework::Analytics;
  // No worker threads are started for this engine.
  engine = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
  engine::ApplicationOptions options;
  options.packagedRoot = OSTREL_CONTENT_DIR;
  options.persistentDataPath = dataPath;
  engine->Module<engine::Platform>().Start(std::move(options), std::move(prefs));
  // Put in place before the services are installed, so that they meet the fake and not a real SDK.
  gametest::InstallFakeFirebase(std::move(remoteConfig));
  Ostrel::Services::Install(*engine);
  Ostrel::Services::InstallAnalytics(A::LocalAnalyticsSdks(dataPath, std::chrono::milliseconds(0)),
                                     A::ServicesSettings::Load(OSTREL_CONTENT_DIR));
  auto& scenes = engine->Module<engine::Scenes>();
  // Fatal assertions need a void function, which is why the engine is handed back through the
  // reference. When one fails the rest of the boot is skipped, but the engine stays with the
  // caller.
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(engine->RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  engine->StepFrames(30);
}

}  // namespace ServicesTest
