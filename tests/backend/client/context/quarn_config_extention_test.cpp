/*
 * Checks how the game's remote config values select the mode, client key and endpoints of a
 * QuarnConfig. Each test writes a defaults file through Load, which also creates the GameConfig,
 * and then passes that to InitializeQuarnConfig with a fresh QuarnConfig. Load has to come first,
 * since config_ is null until then.
 */
#include "backend/client/context/quarn_config_extention.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/client/context/quarn_config.h"
#include "engine/core/engine.h"
#include "foundation/config/config.h"
#include "tests/backend/client/context/context_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
namespace fs = std::filesystem;

namespace {

// A remote service that never answers: the values are the packaged defaults.
class SilentProvider : public Framework::Configuration::ConfigProvider::IConfigProvider {
 public:
  bool Initialized() const override { return false; }
  bool Available() const override { return false; }
  // Neither this callback nor the one given to Fetch is ever called, so no remote load is reported
  // as finished.
  void Initialize(std::function<void()>) override {}
  void Fetch(std::function<void(bool)>) override {}
  DictionaryPtr GetConfig() override { return nullptr; }
  Value GetConfigValue(std::string_view, const Value& defaultValue) override { return defaultValue; }
};

class GameConfig : public Framework::Config {
 public:
  using Framework::Config::Config;
  // Project name, live key and dev key, in this order: the live test reads back the second entry
  // and the dev test the third.
  Framework::QuarnProjectKeys GetQuarnProjectKeys() override {
    return {"o0001_tinkrel_2", "client-live00000000", "client-dev000000000"};
  }
};

class QuarnConfigExtentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the folders of tests running in parallel apart.
    base_ = fs::path(::testing::TempDir()) /
            ("quarn_ext_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "data");
    fs::create_directories(base_ / "packaged");
  }
  // The order matters: the config goes first, then the pool finishes its jobs, and only then is
  // the folder they may still use removed. The table URLs are static and would otherwise reach the
  // next test.
  void TearDown() override {
    config_.reset();
    engine_.GetThreadPool().WaitIdle();
    fs::remove_all(base_);
    TablesConfig::ResetStatics();
  }
  void Load(const std::string& defaults) {
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the config is created.
    std::ofstream(base_ / "packaged" / "remote_config_defaults.json", std::ios::binary) << defaults;
    config_ = std::make_unique<GameConfig>(
        std::make_shared<SilentProvider>(), std::chrono::milliseconds(15000),
        Framework::Configuration::ConfigFile(base_ / "data", "1.0", (base_ / "packaged").string()));
    // Loading completes while the engine runs, so the values are ready for a test only after this
    // wait.
    ASSERT_TRUE(engine_.RunUntil([&] { return config_->LocalLoaded(); }, 600));
  }

  engine::Engine engine_;
  fs::path base_;
  std::unique_ptr<GameConfig> config_;
  OstrelTest::ContextServices services_;
};

}  // namespace

TEST_F(QuarnConfigExtentionTest, DevModeTakesTheDevKeyAndTheSection) {
  // Flag and port are given as text, and both are converted: "true" selects dev and "7777" becomes
  // the number 7777.
  Load(R"({"quarnDev":"true","quarnUdpHost":"10.9.8.7","quarnUdpPort":"7777","other":"x"})");
  QuarnConfig quarn("", services_.For(""));
  QuarnConfigExtention::InitializeQuarnConfig(*config_, quarn);
  EXPECT_EQ(quarn.Project().Mode, QuarnProjectMode::Dev);
  EXPECT_EQ(quarn.ClientKey(), "client-dev000000000");
  EXPECT_EQ(quarn.ProjectName(), "o0001_tinkrel_2_dev");
  EXPECT_EQ(quarn.ServerUdpUrls, (std::vector<UdpAddress>{{"10.9.8.7", 7777}}));
  // A usable UDP address in the section keeps the built-in WebSocket URLs out.
  EXPECT_TRUE(quarn.ServerWebSocketUrls.empty());
}

TEST_F(QuarnConfigExtentionTest, WithoutTheFlagItIsLiveAndBuiltIn) {
  // No key here concerns the connection, so both the mode and the endpoints fall back to their
  // defaults.
  Load(R"({"ad_timeout":"60"})");
  QuarnConfig quarn("", services_.For(""));
  QuarnConfigExtention::InitializeQuarnConfig(*config_, quarn);
  EXPECT_EQ(quarn.Project().Mode, QuarnProjectMode::Live);
  EXPECT_EQ(quarn.ClientKey(), "client-live00000000");
  EXPECT_EQ(quarn.ServerUdpUrls.front().Port, 16666);
}

TEST_F(QuarnConfigExtentionTest, AFlagThatIsNoBooleanMeansLive) {
  Load(R"({"quarnDev":"sometimes"})");
  QuarnConfig quarn("", services_.For(""));
  QuarnConfigExtention::InitializeQuarnConfig(*config_, quarn);
  EXPECT_EQ(quarn.Project().Mode, QuarnProjectMode::Live);
}
