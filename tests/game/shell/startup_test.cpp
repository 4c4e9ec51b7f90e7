/*
 * Drives the game's start from the loading scene to the main scene and checks what it leaves
 * behind: level names, dependencies, stored preferences and the tip balance. The tests boot an
 * engine on a packaged folder, script the remote values through a fake Firebase SDK, load a scene
 * and step frames until a condition holds. Some call the loader directly on a probe node to check
 * a single step. Boot clears the static game state and replaces the store, so whatever a test
 * scripts or stores has to come after it.
 */
#include <gtest/gtest.h>

#include "engine/content/scenes.h"
#include "engine/render/frame_rate_overlay.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/services/platform_services.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_loader.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

const char* kRoot = OSTREL_TEST_DATA_DIR "/startup";

class StartupTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    // The base SetUp is not called, since all it does is boot on another root. The packaged assets
    // reader keeps static state that Boot does not clear, so it is reset separately.
    Boot(kRoot);
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  }
  void TearDown() override {
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    GameFixture::TearDown();
  }
  engine::Scenes& Scenes() { return Engine().Module<engine::Scenes>(); }
  // Gives false when Main is not active within the given number of frames; the consent test relies
  // on that to show that loading does not get through.
  bool RunUntilMain(int frames = 600) {
    return Engine().RunUntil([&] { return Scenes().ActiveScene() == "Main"; }, frames);
  }
};

TEST_F(StartupTest, ColdStartReachesTheMainScene) {
  gametest::InstallFakeFirebase({{"startTips", "5"}});
  engine::LogCapture log;
  ASSERT_TRUE(Scenes().Load("Loading"));
  ASSERT_TRUE(RunUntilMain());
  Engine().StepFrames(2);

  ASSERT_TRUE(Game::LevelsNames);
  // An empty name takes index 0, so real levels count from 1 and the last index, 3, equals
  // FinalLevel.
  EXPECT_EQ(*Game::LevelsNames, (std::vector<std::string>{"", "level_a", "level_b", "level_c"}));
  EXPECT_EQ(Game::FinalLevel(), 3);
  ASSERT_TRUE(Game::LevelsDependencies);
  EXPECT_EQ(Game::LevelsDependencies->at("level_a"), (BundleNameSet{"common_sprites", "birds", "trees"}));
  EXPECT_EQ(Game::LevelsDependencies->at("level_b"), (BundleNameSet{"common_sprites"}));
  EXPECT_EQ(Game::LevelsDependencies->size(), 2u);
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 1);
  // The first start: the larger of the initial balance 1 and the configured starting amount.
  EXPECT_EQ(Game::TipMoney.Value(), 5);
  EXPECT_EQ(Store().GetInt("TipMoney", -1), 5);
  EXPECT_GE(Store().SaveCount(), 1);
  EXPECT_TRUE(log.Contains("levels list file opened"));
  EXPECT_TRUE(log.Contains("dependencies file opened"));
  EXPECT_TRUE(log.Contains("CheckBalanceMigrationNeeded: config = 0 user = False result = False"));
  // The loader's scene is gone; the resolver stays.
  EXPECT_EQ(Engine().GetWorld().FindByName("Loader"), nullptr);
  EXPECT_NE(Engine().GetWorld().FindByName("Atlases"), nullptr);
  EXPECT_NE(Engine().GetWorld().FindByName("MainRoot"), nullptr);
}

TEST_F(StartupTest, WithoutTheConsentStepTheMainSceneNeverLoads) {
  gametest::InstallFakeFirebase();
  ASSERT_TRUE(Scenes().Load("LoadingWithoutConsent"));
  EXPECT_FALSE(RunUntilMain(600));
  EXPECT_EQ(Store().SaveCount(), 0);  // the game state was never loaded
}

TEST_F(StartupTest, AMainSceneThatCannotBeBuiltEndsTheRunWithAnError) {
  for (const char* scene : {"NoSuchScene", "BrokenMain"}) {
    SCOPED_TRACE(scene);
    // Each pass starts on a fresh engine, because the one before ended with a quit request. The
    // fake SDK is installed after the boot, which would otherwise discard it.
    Boot(kRoot);
    gametest::InstallFakeFirebase();
    engine::LogCapture log;
    ASSERT_TRUE(Scenes().Load("Loading"));
    // The target is changed after the scene is loaded but before a frame is stepped, so the loader
    // picks up the bad name when it opens the next scene.
    Engine().GetWorld().FindOne<engine::SceneLoader>()->sceneName = scene;
    ASSERT_TRUE(Engine().RunUntil([&] { return Engine().QuitRequested(); }, 600));
    EXPECT_EQ(Engine().QuitError(), "the scene '" + std::string(scene) + "' could not be built");
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[Scenes] Cannot load the scene " + std::string(scene)));
    EXPECT_EQ(Scenes().ActiveScene(), "Loading");
  }
}

TEST_F(StartupTest, TenfoldMigrationOfTheStoredBalance) {
  gametest::InstallFakeFirebase({{"migrationBalanceX10", "1"}});
  // Stored before the loading scene runs, so the loader finds 12 and migrates it: 12 times 10
  // gives 120, which must reach both the live balance and the store.
  Store().SetInt("TipMoney", 12);
  // The switch must be in when the loader checks it: the configuration is started first.
  engine::LogCapture log;
  AppConfig::Instance();
  ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  ASSERT_EQ(AppConfig::Instance().GetMigrationTOx10BallanceEnabled(), 1);
  ASSERT_TRUE(Scenes().Load("Loading"));
  ASSERT_TRUE(RunUntilMain());
  EXPECT_EQ(Game::TipMoney.Value(), 120);
  EXPECT_EQ(Store().GetInt("TipMoney", -1), 120);
  EXPECT_TRUE(UserData::Instance().UserSuccessfullyMigrated().Value());
  EXPECT_TRUE(log.Contains("currentBalance = 12, Game.TipMoney.Value = 120"));
  EXPECT_TRUE(log.Contains("MigrateToX10Ballance completed"));

  // Already migrated: nothing happens on the next check.
  engine::Node& n = Engine().GetWorld().CreateNode("Probe");
  // Switched off before the loader is added, so that it does not begin a loading run of its own
  // and the test can call one method alone.
  n.SetActive(false);
  GameLoader& loader = n.Add<GameLoader>();
  // The switch is still 1 in the configuration; the flag set by the first migration is what makes
  // the answer false.
  EXPECT_FALSE(loader.CheckBalanceMigrationNeeded());
}

TEST_F(StartupTest, MigrationWithNothingStoredOnlySetsTheFlag) {
  gametest::InstallFakeFirebase();
  engine::Node& n = Engine().GetWorld().CreateNode("Probe");
  n.SetActive(false);
  GameLoader& loader = n.Add<GameLoader>();
  loader.MigrateToX10Ballance();
  EXPECT_TRUE(UserData::Instance().UserSuccessfullyMigrated().Value());
  // With no TipMoney in the store there is nothing to multiply, so the balance stays at its
  // initial 1 and does not become 10.
  EXPECT_EQ(Game::TipMoney.Value(), 1);
}

TEST_F(StartupTest, PauseStopsScaledTime) {
  gametest::InstallFakeFirebase();
  ASSERT_TRUE(Scenes().Load("LoadingWithoutConsent"));
  Engine().Step();
  Engine().Pause(true);
  EXPECT_EQ(Engine().GetClock().TimeScale(), 0.f);
  Engine().Pause(false);
  EXPECT_EQ(Engine().GetClock().TimeScale(), 1.f);
}

TEST_F(StartupTest, AnUnreadableLevelListLeavesOnlyTheEmptyEntry) {
  gametest::ScratchDir empty;
  // Replaces the engine from SetUp with one whose packaged root is an empty scratch folder, so the
  // level list cannot be found.
  Boot(empty.path());
  Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  engine::LogCapture log;
  engine::Node& n = Engine().GetWorld().CreateNode("Probe");
  n.SetActive(false);
  GameLoader& loader = n.Add<GameLoader>();
  // Nobody waits for this task: Detach lets it run on by itself, and the ten frames below give it
  // time to finish.
  loader.LoadAssets().Detach();
  Engine().StepFrames(10);
  ASSERT_TRUE(Game::LevelsNames);
  EXPECT_EQ(*Game::LevelsNames, std::vector<std::string>{""});
  // Unlike the names, which still get their empty entry at index 0, the dependencies stay null, so
  // code that reads them after a failed load must check first.
  EXPECT_FALSE(Game::LevelsDependencies);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "levels/list.txt"));
}

// The packaged content itself: the loading scene shows its progress and opens the main scene.
TEST_F(StartupTest, ThePackagedLoadingSceneOpensTheMainScene) {
  Boot(OSTREL_CONTENT_DIR);
  Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
  gametest::InstallFakeFirebase();
  ASSERT_TRUE(Scenes().Load("Loading"));
  // Looked up before a frame is stepped, while the loading scene is still the active one.
  engine::Node* fill = Engine().GetWorld().FindByPath("LoadingCanvas/ProgressFrame/Fill");
  ASSERT_NE(fill, nullptr);
  ASSERT_TRUE(RunUntilMain());
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 1);
  EXPECT_NE(Engine().GetWorld().FindByName("SpriteAtlasResolver"), nullptr);
  // The frame-rate overlay stays, switched on in debug mode only.
  ASSERT_NE(Engine().GetWorld().FindByName("FrameRateOverlay"), nullptr);
  EXPECT_FALSE(engine::FrameRateOverlay::AnyShown(Engine()));
}

}  // namespace
