#include "foundation/config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "tests/foundation/step_until.h"

namespace Ostrel::Framework {
namespace {

namespace fs = std::filesystem;
using Configuration::ConfigFile;
using Configuration::ConfigProvider::IConfigProvider;

// A remote service the test scripts: when it initialises, whether it is available, and when
// and how a fetch answers.
class FakeProvider : public IConfigProvider {
 public:
  bool initialized = false;
  bool available = true;
  int fetches = 0;
  std::function<void(bool)> pending;
  DictionaryPtr remote = std::make_shared<Dictionary>();

  bool Initialized() const override { return initialized; }
  bool Available() const override { return available; }
  void Initialize(std::function<void()>) override {}
  void Fetch(std::function<void(bool)> callback) override {
    ++fetches;
    pending = std::move(callback);
  }
  DictionaryPtr GetConfig() override { return remote; }
  Value GetConfigValue(std::string_view key, const Value& defaultValue) override {
    const Value* v = remote->Find(key);
    return v ? *v : defaultValue;
  }
  void Answer(bool success) {
    auto cb = std::move(pending);
    pending = nullptr;
    cb(success);
  }
};

class TestConfig : public Config {
 public:
  using Config::Config;
  QuarnProjectKeys GetQuarnProjectKeys() override { return {"p", "live", "dev"}; }
};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(::testing::TempDir()) /
            ("config_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "data");
    fs::create_directories(base_ / "packaged");
    Write(base_ / "packaged" / "remote_config_defaults.json",
          R"({"ad_timeout":"60","levelupLevels":"1,2,3","tip":4.5,"flag":true})");
    provider_ = std::make_shared<FakeProvider>();
  }
  void TearDown() override {
    config_.reset();
    engine_.GetThreadPool().WaitIdle();
    fs::remove_all(base_);
  }
  static void Write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ConfigFile File(std::string_view version = "1.1") {
    return ConfigFile(base_ / "data", version, (base_ / "packaged").string());
  }
  void Start(std::string_view version = "1.1") {
    config_ = std::make_unique<TestConfig>(provider_, std::chrono::milliseconds(15000), File(version));
  }
  void Settle() {
    engine_.StepFrames(3);
    engine_.GetThreadPool().WaitIdle();
  }
  double Now() { return engine_.GetClock().RealtimeSinceStartup(); }
  std::size_t IndexOf(std::string_view part) {
    auto texts = log_.Texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].find(part) != std::string::npos) return i;
    }
    return std::string::npos;
  }

  engine::Engine engine_;
  engine::LogCapture log_;
  fs::path base_;
  std::shared_ptr<FakeProvider> provider_;
  std::unique_ptr<TestConfig> config_;
};

TEST_F(ConfigTest, FirstStartLoadsDefaultsThenRemoteValuesAndWritesTheCache) {
  provider_->initialized = true;
  provider_->remote->Set("ad_timeout", Value("45"));
  provider_->remote->Set("shop", Value("on"));
  std::vector<std::string> order;
  Start();
  EXPECT_FALSE(config_->LocalLoaded());
  config_->AddOnInitializedCallback([&](Config&) { order.push_back("first"); });
  config_->AddOnInitializedCallback([&](Config& c) { order.push_back(c.Fetched() ? "second:fetched" : "second"); });
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  EXPECT_TRUE(config_->LocalLoaded());
  EXPECT_EQ(config_->GetConfigValue<std::string>("ad_timeout", ""), "60");
  engine_.RunFor(1.0);
  provider_->Answer(true);
  Settle();

  EXPECT_TRUE(config_->Initialized());
  EXPECT_TRUE(config_->Fetched());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second:fetched"}));
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 45);
  EXPECT_EQ(config_->GetConfigValue<std::string>("shop", ""), "on");
  const std::size_t finished = IndexOf("[Config] OnConfigProviderInitialized - Fetching task finished = True");
  const std::size_t values = IndexOf("---- RC values ---- 5\n");
  ASSERT_NE(finished, std::string::npos);
  ASSERT_NE(values, std::string::npos);
  EXPECT_LT(finished, values);
  EXPECT_NE(log_.Texts()[values].find("\n  ad_timeout = 45"), std::string::npos);
  EXPECT_TRUE(log_.Contains("[Config] SaveConfig"));

  QuarnObjectPtr saved;
  ASSERT_TRUE(ConfigFile::TryParse(Read(base_ / "data" / "appconfig1.1.json"), saved));
  EXPECT_EQ(saved->SafeGetString("ad_timeout", ""), "45");
  EXPECT_EQ(saved->SafeGetString("levelupLevels", ""), "1,2,3");
  EXPECT_EQ(saved->Count(), 5u);
}

TEST_F(ConfigTest, CredentialsAreLoggedAsSetButNeverWithTheirValues) {
  provider_->initialized = true;
  provider_->remote->Set("quarnClientKeyLive", Value("live-secret"));
  provider_->remote->Set("shop", Value("on"));
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  provider_->Answer(true);
  Settle();
  const std::size_t values = IndexOf("---- RC values ---- ");
  ASSERT_NE(values, std::string::npos);
  const std::string entry = log_.Texts()[values];
  EXPECT_NE(entry.find("\n  quarnClientKeyLive = ***"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\n  shop = on"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("live-secret"), std::string::npos) << entry;
  EXPECT_EQ(config_->GetConfigValue<std::string>("quarnClientKeyLive", ""), "live-secret");
}

TEST_F(ConfigTest, ValidCacheAndUnavailableServiceStopsAtOnceWithoutSaving) {
  Write(base_ / "data" / "appconfig1.1.json", R"({"ad_timeout":"30"})");
  provider_->initialized = true;
  provider_->available = false;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->LocalLoaded(); }));
  const double loaded = Now();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_LT(Now() - loaded, 0.05);
  EXPECT_FALSE(config_->Fetched());
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 30);
  EXPECT_FALSE(config_->Values().ContainsKey("levelupLevels"));  // defaults not read
  EXPECT_EQ(provider_->fetches, 0);
  Settle();
  EXPECT_FALSE(log_.Contains("[Config] SaveConfig"));
  EXPECT_TRUE(log_.Contains("Fetching task finished = False"));
}

TEST_F(ConfigTest, ProviderThatNeverInitialisesStopsAtTheBudget) {
  Start();
  double stopped_at = -1;
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->LocalLoaded(); }));
  const double fetch_started = Now();
  config_->AddOnInitializedCallback([&](Config&) { stopped_at = Now(); });
  engine_.RunFor(16.0);
  ASSERT_GE(stopped_at, 0);
  EXPECT_NEAR(stopped_at - fetch_started, 15.0, 0.05);
  EXPECT_FALSE(config_->Fetched());
  // It initialises later: the routine goes on and fetches, a success is a late one.
  provider_->initialized = true;
  engine_.RunFor(0.1);
  EXPECT_EQ(provider_->fetches, 1);
}

TEST_F(ConfigTest, LateSuccessChangesOnlyUpdatableKeys) {
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  engine_.RunFor(16.0);
  ASSERT_TRUE(config_->Initialized());
  EXPECT_FALSE(config_->Fetched());
  provider_->remote->Set("ad_timeout", Value("30"));
  provider_->remote->Set("shop", Value("1"));
  provider_->remote->Set("levelupLevels", Value("9"));
  provider_->remote->Set("updatable_values", Value("ad_timeout, shop"));
  log_.Clear();
  provider_->Answer(true);
  Settle();
  EXPECT_TRUE(log_.Contains("[Config] Updated: ad_timeout = 30"));
  EXPECT_TRUE(log_.Contains("[Config] Updated: shop = 1"));
  EXPECT_EQ(config_->GetConfigValue<std::string>("levelupLevels", ""), "1,2,3");
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 30);
  EXPECT_FALSE(config_->Fetched());
  EXPECT_TRUE(log_.Contains("[Config] SaveConfig"));
}

TEST_F(ConfigTest, LateSuccessWithoutUpdatableValuesChangesAndSavesNothing) {
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  engine_.RunFor(16.0);
  provider_->remote->Set("ad_timeout", Value("30"));
  log_.Clear();
  provider_->Answer(true);
  Settle();
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 60);
  EXPECT_FALSE(log_.Contains("[Config] SaveConfig"));
  EXPECT_FALSE(fs::exists(base_ / "data" / "appconfig1.1.json"));
}

TEST_F(ConfigTest, AConfigurationDestroyedWhileItWaitsIsNotTouchedAgain) {
  Start();  // the local load is under way
  config_.reset();
  engine_.RunFor(0.5);
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  config_.reset();  // the fetch is under way
  provider_->Answer(true);
  engine_.RunFor(16.0);
  engine_.GetThreadPool().WaitIdle();
}

TEST_F(ConfigTest, InitialisedCallbacks) {
  provider_->initialized = true;
  provider_->available = false;
  Start();
  int once = 0, later = 0, nested = 0, after_throw = 0;
  struct Listener {
    int* count;
    void On(Config&) { ++*count; }
  } listener{&once};
  config_->AddOnInitializedCallback(&listener, &Listener::On);
  config_->AddOnInitializedCallback(&listener, &Listener::On);
  config_->AddOnInitializedCallback([&](Config& c) {
    c.AddOnInitializedCallback([&](Config&) { ++nested; });  // re-entrant: runs at once
  });
  config_->AddOnInitializedCallback([&](Config&) { throw std::runtime_error("callback failed"); });
  config_->AddOnInitializedCallback([&](Config&) { ++after_throw; });
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(after_throw, 0);
  config_->AddOnInitializedCallback([&](Config&) { ++later; });
  EXPECT_EQ(later, 1);
}

TEST_F(ConfigTest, SaveKeepsOnlyTheCurrentVersionAndAFailedWriteKeepsTheOldFile) {
  Write(base_ / "data" / "appconfig1.0.json", R"({"old":"1"})");
  Write(base_ / "data" / "appconfig1.1.json", R"({"ad_timeout":"30"})");
  Write(base_ / "data" / "other.json", "{}");
  ConfigFile file = File("1.1");
  ConfigFile::SaveConfig(R"({"ad_timeout":"31"})", file.SavedFilePath());
  EXPECT_FALSE(fs::exists(base_ / "data" / "appconfig1.0.json"));
  EXPECT_TRUE(fs::exists(base_ / "data" / "other.json"));
  EXPECT_EQ(Read(file.SavedFilePath()), R"({"ad_timeout":"31"})");

  // The temporary file cannot be written: the cache keeps its previous content whole.
  fs::create_directories(file.SavedFilePath().string() + ".tmp");
  Write(base_ / "data" / "appconfig0.9.json", "{}");
  ConfigFile::SaveConfig(R"({"ad_timeout":"32"})", file.SavedFilePath());
  EXPECT_EQ(Read(file.SavedFilePath()), R"({"ad_timeout":"31"})");
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to save: "));
  EXPECT_FALSE(fs::exists(base_ / "data" / "appconfig0.9.json"));  // still cleaned
}

TEST_F(ConfigTest, BrokenCacheFallsBackToDefaultsAndBrokenDefaultsAreLogged) {
  Write(base_ / "data" / "appconfig1.1.json", "{broken");
  provider_->available = false;
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to parse: "));
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 60);
  config_.reset();

  Write(base_ / "data" / "appconfig1.1.json", "{}");
  Write(base_ / "packaged" / "remote_config_defaults.json", "[1]");
  log_.Clear();
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to load config from PackagedAssets"));
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 7), 7);
}

TEST_F(ConfigTest, TypedReadsIntArraysAndTheBackendSection) {
  Write(base_ / "data" / "appconfig1.1.json",
        R"({"a":"45","b":"4.5","n":4.5,"yes":"yes","list":[1,2],"csv":"1,2,3","mixed":"[5,-3;7]",)"
        R"("big":"99999999999","abc":"abc","quarnWssUrl":"wss://x","quarnUdpHost":"h","quarnDev":null,)"
        R"("compression":{"on":true},"test_a":"1","test_b":"2"})");
  provider_->available = false;
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_EQ(config_->GetConfigValue<int>("a", 60), 45);
  EXPECT_EQ(config_->GetConfigValue<int>("b", 60), 60);
  EXPECT_EQ(config_->GetConfigValue<int>("n", 60), 4);  // a JSON number rounds half to even
  EXPECT_THROW(config_->GetConfigValue<bool>("yes", false), FormatError);
  EXPECT_EQ(config_->ParseIntArray("csv"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(config_->ParseIntArray("mixed"), (std::vector<int>{5, 3, 7}));
  EXPECT_EQ(config_->ParseIntArray("abc"), std::nullopt);
  EXPECT_EQ(config_->ParseIntArray("big"), std::nullopt);
  EXPECT_EQ(config_->ParseIntArray("list"), std::nullopt);
  EXPECT_EQ(config_->ParseIntArray("missing"), std::nullopt);
  EXPECT_EQ(config_->GetKeysByPrefix("test_"), (std::vector<std::string>{"test_a", "test_b"}));
  DictionaryPtr section = config_->GetQuarnConfig();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *section) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"quarnUdpHost", "quarnWssUrl", "compression"}));
  EXPECT_EQ(config_->GetQuarnProjectKeys().ClientKeyDev, "dev");

  Config::SetQuarnApiVarLookup([](std::string_view key, const std::type_info& type, Value& out) {
    if (key != "a" || type != typeid(int)) return false;
    out = Value(99);
    return true;
  });
  EXPECT_EQ(config_->GetConfigValue<int>("a", 0), 99);
  EXPECT_EQ(config_->GetConfigValue<std::string>("a", ""), "45");  // not of that exact type
  Config::SetQuarnApiVarLookup(nullptr);
}

}  // namespace
}  // namespace Ostrel::Framework
