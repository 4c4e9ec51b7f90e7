/*
 * Tests how a Config gathers its values: packaged defaults first, a cached file of the same
 * version over them, then the answer of a remote provider. The tests hold both ends, since they
 * write the files into a scratch folder and decide when FakeProvider is ready and answers, while
 * stepping the engine moves time. In most tests, Start creates the configuration, StepUntil waits
 * for a stage, Answer completes the fetch and Settle lets the following work finish. Log lines
 * serve as evidence of order, refusals and saves.
 */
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
  // Counts the requests, so a test can show that none was made.
  int fetches = 0;
  // The callback of the fetch under way. The tests wait until it is non-null before they answer.
  std::function<void(bool)> pending;
  DictionaryPtr remote = std::make_shared<Dictionary>();

  bool Initialized() const override { return initialized; }
  bool Available() const override { return available; }
  // Drops its callback: the tests flip `initialized` themselves, and the configuration has to
  // notice that by asking.
  void Initialize(std::function<void()>) override {}
  void Fetch(std::function<void(bool)> callback) override {
    ++fetches;
    pending = std::move(callback);
  }
  // Hands out the shared dictionary and no copy, so values set after Start still count if they are
  // set before Answer.
  DictionaryPtr GetConfig() override { return remote; }
  Value GetConfigValue(std::string_view key, const Value& defaultValue) override {
    const Value* v = remote->Find(key);
    return v ? *v : defaultValue;
  }
  // Needs a fetch under way: calling an empty std::function throws.
  void Answer(bool success) {
    // The callback is taken out and the slot cleared before the call, so a new fetch started from
    // inside it would not be wiped afterwards.
    auto cb = std::move(pending);
    pending = nullptr;
    cb(success);
  }
};

// Opens the inherited constructor and UpdateConfig to the tests, and supplies fixed project keys.
class TestConfig : public Config {
 public:
  using Config::Config;
  using Config::UpdateConfig;
  QuarnProjectKeys GetQuarnProjectKeys() override { return {"p", "live", "dev"}; }
};

// Each test has its own folder: "data" holds the caches, "packaged" the defaults. SetUp writes
// four defaults of mixed kinds, which is where the counts of 4 and 5 values in the tests come
// from.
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
    // The order matters: the configuration goes first so that it starts no new work, then the pool
    // finishes what it has, and only then is the folder removed, so no late write meets a missing
    // folder.
    config_.reset();
    engine_.GetThreadPool().WaitIdle();
    fs::remove_all(base_);
  }
  // The stream is a temporary, closed at the end of the statement, so the text is on file before
  // the next line runs.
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
  // The 15000 milliseconds are the budget for the remote values. The assignment builds the new
  // configuration before it destroys an old one, so tests that start again reset config_ first.
  void Start(std::string_view version = "1.1") {
    config_ = std::make_unique<TestConfig>(provider_, std::chrono::milliseconds(15000), File(version));
  }
  // The frames come first so that work they hand to the pool, such as writing the cache, is
  // already there when the wait begins.
  void Settle() {
    engine_.StepFrames(3);
    engine_.GetThreadPool().WaitIdle();
  }
  double Now() { return engine_.GetClock().RealtimeSinceStartup(); }
  // Gives the position of the first log text containing the part, or npos. Comparing two positions
  // shows which line was logged first.
  std::size_t IndexOf(std::string_view part) {
    auto texts = log_.Texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].find(part) != std::string::npos) return i;
    }
    return std::string::npos;
  }

  // Declared first, so it is built before the other members and destroyed after them.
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
  // Loading the files does not finish inside the constructor, so callbacks added right after Start
  // are in place in time.
  EXPECT_FALSE(config_->LocalLoaded());
  config_->AddOnInitializedCallback([&](Config&) { order.push_back("first"); });
  config_->AddOnInitializedCallback([&](Config& c) { order.push_back(c.Fetched() ? "second:fetched" : "second"); });
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  EXPECT_TRUE(config_->LocalLoaded());
  // The packaged default is already readable while the fetch is still waiting for its answer.
  EXPECT_EQ(config_->GetConfigValue<std::string>("ad_timeout", ""), "60");
  // One second is well inside the 15 second budget, so the answer counts as being in time and
  // Fetched becomes true.
  engine_.RunFor(1.0);
  provider_->Answer(true);
  Settle();

  EXPECT_TRUE(config_->Initialized());
  EXPECT_TRUE(config_->Fetched());
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second:fetched"}));
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 45);
  EXPECT_EQ(config_->GetConfigValue<std::string>("shop", ""), "on");
  const std::size_t finished = IndexOf("[Config] OnConfigProviderInitialized - Fetching task finished = True");
  // Four defaults and the new key "shop" make five; "ad_timeout" replaces its default and adds
  // nothing to the count.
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
  // The cache stores the merged set, defaults included, and not just what the provider sent.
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
  // Only the log is masked: the key stays visible with *** for its value, while GetConfigValue
  // still returns the real text.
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
  // An unavailable service must end the wait within a few frames and not use up the 15 seconds.
  EXPECT_LT(Now() - loaded, 0.05);
  EXPECT_FALSE(config_->Fetched());
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 30);
  EXPECT_EQ(config_->GetConfigValue<std::string>("levelupLevels", ""), "1,2,3");  // the defaults beneath
  EXPECT_EQ(provider_->fetches, 0);
  // Gives a save the time to happen, so that its absence from the log means something.
  Settle();
  EXPECT_FALSE(log_.Contains("[Config] SaveConfig"));
  EXPECT_TRUE(log_.Contains("Fetching task finished = False"));
}

TEST_F(ConfigTest, ProviderThatNeverInitialisesStopsAtTheBudget) {
  Start();
  double stopped_at = -1;
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->LocalLoaded(); }));
  // The budget runs from the end of the local load and not from Start, so this is the moment to
  // measure from.
  const double fetch_started = Now();
  config_->AddOnInitializedCallback([&](Config&) { stopped_at = Now(); });
  engine_.RunFor(16.0);
  // The variable keeps its -1 if the callback was not called within the 16 seconds.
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
  // Lets the budget run out while the fetch is open. The configuration is then initialised with
  // its local values, and whatever arrives later is a late answer.
  engine_.RunFor(16.0);
  ASSERT_TRUE(config_->Initialized());
  EXPECT_FALSE(config_->Fetched());
  provider_->remote->Set("ad_timeout", Value("30"));
  provider_->remote->Set("shop", Value("1"));
  provider_->remote->Set("levelupLevels", Value("9"));
  // The answer itself names the keys that may still change. "levelupLevels" is not among them, so
  // its 9 is ignored.
  provider_->remote->Set("updatable_values", Value("ad_timeout, shop"));
  // Clears the log so that the lines found below come from the late answer.
  log_.Clear();
  provider_->Answer(true);
  Settle();
  EXPECT_TRUE(log_.Contains("[Config] Updated: ad_timeout = 30"));
  EXPECT_TRUE(log_.Contains("[Config] Updated: shop = 1"));
  EXPECT_EQ(config_->GetConfigValue<std::string>("levelupLevels", ""), "1,2,3");
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 30);
  // A late success does not turn Fetched to true, even though values were taken from it.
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
  // The start that ran out of time wrote no cache either, so the file does not exist at all.
  EXPECT_FALSE(fs::exists(base_ / "data" / "appconfig1.1.json"));
}

// There is nothing to compare here: the test passes if the steps after each reset run without
// touching the destroyed object. It covers the two waits, for the local load and for the fetch.
TEST_F(ConfigTest, AConfigurationDestroyedWhileItWaitsIsNotTouchedAgain) {
  Start();  // the local load is under way
  config_.reset();
  engine_.RunFor(0.5);
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  config_.reset();  // the fetch is under way
  // The provider still holds the callback of the destroyed configuration, so calling it must do
  // nothing harmful.
  provider_->Answer(true);
  // Longer than the budget, so a timer left over from the destroyed configuration would also fire
  // in this time.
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
  // The same object with the same method counts as one registration, so the counter ends at 1 and
  // not 2.
  config_->AddOnInitializedCallback(&listener, &Listener::On);
  config_->AddOnInitializedCallback([&](Config& c) {
    c.AddOnInitializedCallback([&](Config&) { ++nested; });  // re-entrant: runs at once
  });
  // An exception ends the round: the callback registered after this one does not run, yet the
  // configuration still becomes initialised.
  config_->AddOnInitializedCallback([&](Config&) { throw std::runtime_error("callback failed"); });
  config_->AddOnInitializedCallback([&](Config&) { ++after_throw; });
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(after_throw, 0);
  // Once initialised, a new callback runs inside the call that adds it, so no step is needed
  // before the check.
  config_->AddOnInitializedCallback([&](Config&) { ++later; });
  EXPECT_EQ(later, 1);
}

TEST_F(ConfigTest, SaveKeepsOnlyTheCurrentVersionAndAFailedWriteKeepsTheOldFile) {
  Write(base_ / "data" / "appconfig1.0.json", R"({"old":"1"})");
  Write(base_ / "data" / "appconfig1.1.json", R"({"ad_timeout":"30"})");
  Write(base_ / "data" / "other.json", "{}");
  ConfigFile file = File("1.1");
  // Saving also removes caches of other versions. "appconfig1.0.json" matches that naming and
  // goes, "other.json" does not and stays.
  ConfigFile::SaveConfig(R"({"ad_timeout":"31"})", file.SavedFilePath());
  EXPECT_FALSE(fs::exists(base_ / "data" / "appconfig1.0.json"));
  EXPECT_TRUE(fs::exists(base_ / "data" / "other.json"));
  EXPECT_EQ(Read(file.SavedFilePath()), R"({"ad_timeout":"31"})");

  // The temporary file cannot be written: the cache keeps its previous content whole.
  fs::create_directories(file.SavedFilePath().string() + ".tmp");
  Write(base_ / "data" / "appconfig0.9.json", "{}");
  // The text goes to a ".tmp" file first. A folder of that name blocks it, so the finished cache
  // is not touched and keeps 31.
  ConfigFile::SaveConfig(R"({"ad_timeout":"32"})", file.SavedFilePath());
  EXPECT_EQ(Read(file.SavedFilePath()), R"({"ad_timeout":"31"})");
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to save: "));
  EXPECT_FALSE(fs::exists(base_ / "data" / "appconfig0.9.json"));  // still cleaned
}

TEST_F(ConfigTest, BrokenCacheFallsBackToDefaultsAndBrokenDefaultsAreLogged) {
  std::string deep;
  // Each level adds the five characters {"a": to the one line. 512 levels fill 2560 columns, so
  // the brace that goes too deep stands at column 2561, as the expected message says.
  for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
  deep += "1" + std::string(100000, '}');
  const std::pair<std::string, std::string> caches[] = {
      {"{broken", ": not valid JSON at line 1, column 2: "},
      {"{\n\"a\": 1,\n}", ": not valid JSON at line 3, column 1: "},
      {"[1,2]", ": not an object (the top level is a list)"},
      {"null", ": not an object (the top level is null)"},
      {"\"60\"", ": not an object (the top level is a text)"},
      {deep, ": Nesting deeper than 512 levels at line 1, column 2561"},
  };
  provider_->available = false;
  provider_->initialized = true;
  const std::string file = (base_ / "data" / "appconfig1.1.json").string();
  for (const auto& [cache, why] : caches) {
    Write(base_ / "data" / "appconfig1.1.json", cache);
    // Cleared for every case, so a message from the previous one cannot satisfy the check.
    log_.Clear();
    Start();
    ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
    EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to parse: " + file + why)) << why;
    EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 0), 60);
    EXPECT_EQ(config_->Values().Count(), 4u);  // the defaults, and nothing of the cache
    config_.reset();
  }

  // An empty object is a valid cache, so the errors checked below come from the defaults alone.
  Write(base_ / "data" / "appconfig1.1.json", "{}");
  Write(base_ / "packaged" / "remote_config_defaults.json", "[1]");
  log_.Clear();
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to parse: " +
                                                         (base_ / "packaged" / "remote_config_defaults.json").string() +
                                                         ": not an object (the top level is a list)"));
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[Config] Failed to load config from PackagedAssets"));
  // With neither defaults nor cached values, the caller's own default is returned.
  EXPECT_EQ(config_->GetConfigValue<int>("ad_timeout", 7), 7);
}

// Defaults with limits: prices at least 0, rewards at most 100, a list of pack sizes at most
// 1000 each. One limit is malformed and left out.
constexpr const char* kCheckedDefaults = R"({
  "value_limits": {"price": {"min": 0}, "reward": {"min": 0, "max": 100}, "packs": {"max": 1000},
                   "broken": [1]},
  "price": 3, "reward": 2, "packs": "10,20", "flag": false, "name": "x", "rate": 1.5, "start": 5,
  "count": 0, "on": false, "wide": 10000000000
})";

// A cached value must have the kind of its default and lie within that key's limits; otherwise the
// default stays and one warning gives the reason. A list is refused as a whole: in "10,5000" the
// 10 is fine, but 5000 exceeds 1000, so "10,20" remains.
TEST_F(ConfigTest, CachedValuesAreCheckedAgainstTheDefaults) {
  Write(base_ / "packaged" / "remote_config_defaults.json", kCheckedDefaults);
  struct Case {
    const char* key;
    // Copied into the file as it is, so a text brings its own quotes: R"("4.5")" is a JSON text,
    // -1 a JSON number.
    const char* cached;  // JSON
    const char* value;   // what the configuration then holds
    const char* warning;  // the one warning's reason, or nullptr when the value is taken
  };
  const Case cases[] = {
      {"price", "-1", "3", "below the lowest allowed value 0; keeping 3"},
      {"reward", "500", "2", "above the highest allowed value 100; keeping 2"},
      {"packs", R"("10,5000")", "10,20", "above the highest allowed value 1000; keeping \"10,20\""},
      {"flag", R"("yes")", "False", "not a boolean"},
      {"name", "[1]", "x", "not a text"},
      {"rate", R"("fast")", "1.5", "not a number"},
      {"start", R"("4.5")", "5", "not a whole number"},
      {"count", "true", "0", "not a whole number"},
      {"on", R"("")", "False", "not a boolean"},
      {"wide", "null", "10000000000", "not a whole number"},
      {"value_limits", "{}", "", "the limits come with the packaged defaults only"},
      {"extra", R"("kept")", "kept", nullptr},  // a key without a default takes anything
  };
  std::string cache = "{";
  // Joins the cases into one object. The size is 1 while only the opening brace is there, so the
  // first entry gets no comma before it.
  for (const Case& c : cases) cache += std::string(cache.size() > 1 ? "," : "") + "\"" + c.key + "\":" + c.cached;
  Write(base_ / "data" / "appconfig1.1.json", cache + "}");
  provider_->available = false;
  provider_->initialized = true;
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return config_->Initialized(); }));
  for (const Case& c : cases) {
    // For "value_limits" the expected text is empty because the key is not among the values.
    EXPECT_EQ(ToInvariantString(config_->Values()[c.key]), c.value) << c.key;
    // The " = " at the end keeps a key from matching a longer key that begins with the same
    // letters.
    const std::string prefix = std::string("[Config] Ignored ") + c.key + " = ";
    EXPECT_EQ(log_.Count(prefix), c.warning ? 1u : 0u) << c.key;
    if (c.warning) {
      EXPECT_TRUE(log_.Contains(engine::LogLevel::Warning, prefix)) << c.key;
      EXPECT_TRUE(log_.Contains(std::string(" from appconfig1.1.json: ") + c.warning)) << c.key;
    }
  }
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Warning, "[Config] Ignored price = -1 from appconfig1.1.json: "
                                                       "below the lowest allowed value 0; keeping 3"));
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Warning, "Limit of broken in the packaged defaults"));
  EXPECT_FALSE(config_->Values().ContainsKey("value_limits"));
  EXPECT_EQ(config_->Values().Count(), 11u);  // the ten defaults and the one new key
}

TEST_F(ConfigTest, RemoteValuesAreCheckedBeforeAndAfterTheWait) {
  Write(base_ / "packaged" / "remote_config_defaults.json", kCheckedDefaults);
  // The cached 4 replaces the default 3, which lets the test see which of the two survives when
  // the remote price is refused.
  Write(base_ / "data" / "appconfig1.1.json", R"({"price": 4})");
  provider_->initialized = true;
  provider_->remote->Set("price", Value("-5"));
  // Remote values arrive as texts and are judged by the kind of the default: "50" passes as a
  // number from 0 to 100, "true" as a boolean.
  provider_->remote->Set("reward", Value("50"));
  provider_->remote->Set("flag", Value("true"));
  provider_->remote->Set("packs", Value("100,200,300"));
  Start();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return provider_->pending != nullptr; }));
  provider_->Answer(true);
  Settle();
  ASSERT_TRUE(config_->Fetched());
  EXPECT_EQ(config_->GetConfigValue<int>("price", 0), 4);  // the cached value stands
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Warning, "[Config] Ignored price = \"-5\" from the remote "
                                                       "configuration: below the lowest allowed value 0; keeping 4"));
  EXPECT_EQ(config_->GetConfigValue<int>("reward", 0), 50);
  EXPECT_TRUE(config_->GetConfigValue<bool>("flag", false));
  EXPECT_EQ(config_->ParseIntArray("packs"), (std::vector<int>{100, 200, 300}));
  QuarnObjectPtr saved;
  ASSERT_TRUE(ConfigFile::TryParse(Read(base_ / "data" / "appconfig1.1.json"), saved));
  // The refused -5 does not reach the cache; the value that stood is saved instead.
  EXPECT_EQ(saved->SafeGetString("price", ""), "4");

  // A late update of an updatable key is checked the same way.
  Dictionary late{{"updatable_values", Value("reward,price")}, {"reward", Value("101")}, {"price", Value("0")}};
  log_.Clear();
  // Called directly, which spares the test the wait for the budget to run out. 101 is above the
  // highest reward of 100, so 50 stays, while a price of 0 equals its lower limit and is allowed.
  config_->UpdateConfig(late);
  EXPECT_EQ(config_->GetConfigValue<int>("reward", 0), 50);
  // The fallback is 9, so a result of 0 can only be the stored value.
  EXPECT_EQ(config_->GetConfigValue<int>("price", 9), 0);
  EXPECT_EQ(log_.Count("[Config] Ignored reward = \"101\""), 1u);
  EXPECT_FALSE(log_.Contains("[Config] Updated: reward"));
  EXPECT_TRUE(log_.Contains("[Config] Updated: price = 0"));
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
  // A text with a fraction is no int, so the fallback 60 is returned, while the same 4.5 as a JSON
  // number is rounded.
  EXPECT_EQ(config_->GetConfigValue<int>("b", 60), 60);
  EXPECT_EQ(config_->GetConfigValue<int>("n", 60), 4);  // a JSON number rounds half to even
  // A boolean that cannot be read throws, unlike an int, which falls back to the default.
  EXPECT_THROW(config_->GetConfigValue<bool>("yes", false), FormatError);
  EXPECT_EQ(config_->ParseIntArray("csv"), (std::vector<int>{1, 2, 3}));
  // The numbers are the runs of digits, and everything between them separates, the minus sign
  // included: "[5,-3;7]" gives 5, 3 and 7.
  EXPECT_EQ(config_->ParseIntArray("mixed"), (std::vector<int>{5, 3, 7}));
  EXPECT_EQ(config_->ParseIntArray("abc"), std::nullopt);
  // Too large for an int, so there is no result at all rather than a cut number.
  EXPECT_EQ(config_->ParseIntArray("big"), std::nullopt);
  // Only a text is taken apart; a real JSON list gives nothing.
  EXPECT_EQ(config_->ParseIntArray("list"), std::nullopt);
  EXPECT_EQ(config_->ParseIntArray("missing"), std::nullopt);
  EXPECT_EQ(config_->GetKeysByPrefix("test_"), (std::vector<std::string>{"test_a", "test_b"}));
  DictionaryPtr section = config_->GetQuarnConfig();
  std::vector<std::string> keys;
  for (const auto& [k, v] : *section) keys.push_back(k);
  // The section has its own order, not that of the cache file, where "quarnWssUrl" comes first.
  // "quarnDev" is null and therefore left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"quarnUdpHost", "quarnWssUrl", "compression"}));
  EXPECT_EQ(config_->GetQuarnProjectKeys().ClientKeyDev, "dev");

  // The lookup is asked before the stored values and answers for one key and one exact type, so
  // reading "a" as a text still gives "45".
  Config::SetQuarnApiVarLookup([](std::string_view key, const std::type_info& type, Value& out) {
    if (key != "a" || type != typeid(int)) return false;
    out = Value(99);
    return true;
  });
  EXPECT_EQ(config_->GetConfigValue<int>("a", 0), 99);
  EXPECT_EQ(config_->GetConfigValue<std::string>("a", ""), "45");  // not of that exact type
  // The lookup belongs to the class and not to one configuration, so it must be removed here or
  // later tests in the same process would see it.
  Config::SetQuarnApiVarLookup(nullptr);
}

}  // namespace
}  // namespace Ostrel::Framework
