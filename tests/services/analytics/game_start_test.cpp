// The packaged game from a cold start with the analytics services installed: starting level 1
// from the start screen reaches the services' local stand-ins.

#include <fstream>
#include <sstream>

#include "engine/content/scenes.h"
#include "engine/ui/test_aids.h"
#include "foundation/analytics/local_events_file.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/analytics/sdk/local_analytics_sdks.h"
#include "services/analytics/services_settings.h"
#include "services/services.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

namespace A = Ostrel::Framework::Analytics;
using Json = nlohmann::ordered_json;

class GameStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These statics outlive a test, so they are reset here as well as in TearDown. State left by
    // an earlier test in the same process would otherwise decide what this start does.
    gametest::ResetGameStatics();
    Ostrel::Framework::ByteBrewHelper::ResetStatics();
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    engine::ApplicationOptions options;
    options.packagedRoot = OSTREL_CONTENT_DIR;
    options.persistentDataPath = data_.path();
    // The new preference store holds no progress. That is what makes this player a new one, and
    // the test relies on it to get into level 1 without a tap.
    engine_->Module<engine::Platform>().Start(std::move(options), std::make_unique<engine::MemoryPreferenceStore>());
    gametest::InstallFakeFirebase();
    // The game's own install, with the game-analytics stand-in starting at once.
    Ostrel::Services::InstallAnalytics(A::LocalAnalyticsSdks(data_.path(), std::chrono::milliseconds(0)),
                                       A::ServicesSettings::Load(OSTREL_CONTENT_DIR));
  }
  void TearDown() override {
    gametest::ResetGameStatics();
    Ostrel::Framework::ByteBrewHelper::ResetStatics();
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    // The engine goes last, after the statics have been reset, so the resets still run with a live
    // engine.
    engine_.reset();
  }
  // Reads the events file from the start on each call and parses every line as its own JSON
  // object. A missing file gives an empty list, and a line that is not JSON throws and fails the
  // test.
  std::vector<Json> Lines(const std::string& service, const std::string& call) {
    std::vector<Json> out;
    std::ifstream in(data_.path() / Ostrel::Framework::LocalEventsFile::kFileName);
    for (std::string line; std::getline(in, line);) {
      Json json = Json::parse(line);
      if (json["service"] == service && json["call"] == call) out.push_back(json);
    }
    return out;
  }

  gametest::ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
};

TEST_F(GameStartTest, StartingLevelOneReachesTheServices) {
  auto& scenes = engine_->Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(engine_->RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  // A new player is sent straight into level 1 by the start screen: no tap needed.
  engine_->StepFrames(60);

  std::vector<std::string> tokens;
  // Stays null unless the token turns up, which is what the assertion after the loop checks before
  // any member is read.
  Json levelStart;
  for (const Json& line : Lines("attribution", "TrackEvent")) {
    tokens.push_back(line["token"]);
    if (line["token"] == "m3c8ve") levelStart = line;
  }
  ASSERT_FALSE(levelStart.is_null());
  EXPECT_EQ(levelStart["callbackParameters"]["level_id"], "1");
  EXPECT_NE(std::find(tokens.begin(), tokens.end(), "t2h6ky"), tokens.end());  // the milestone of level 1
  // One line has to match all three members at once. Matches spread over several lines do not
  // count.
  bool progression = false;
  for (const Json& line : Lines("game_analytics", "NewProgressionEvent"))
    progression |= line["kind"] == "Started" && line["environment"] == "Levels" && line["stage"] == "Level 1";
  EXPECT_TRUE(progression);
  // The names sent to both services go into one set, so a property passes whichever of the two
  // received it.
  std::set<std::string> properties;
  for (const Json& line : Lines("game_analytics", "SetCustomUserDataAttribute")) properties.insert(line["name"]);
  for (const Json& line : Lines("app_metrics", "ReportUserProfile")) properties.insert(line["name"]);
  EXPECT_TRUE(properties.count("sessionLevelStarts"));
  EXPECT_TRUE(properties.count("gamesPlayed"));
}

}  // namespace
