#include "tests/services/support/services_test_support.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "backend/client/context/shared_services.h"
#include "game/services/platform_services.h"
#include "services/services.h"

namespace ServicesTest {

void CallLog::Add(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}
// Copies under the lock; the filters below work on such copies and take no lock themselves.
std::vector<Call> CallLog::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::vector<Call> CallLog::Of(const std::string& module) const {
  std::vector<Call> out;
  for (auto& c : Calls())
    if (c.module == module) out.push_back(c);
  return out;
}
std::vector<std::string> CallLog::Ops(const std::string& module) const {
  std::vector<std::string> out;
  for (auto& c : Of(module)) out.push_back(c.op);
  return out;
}
std::vector<std::string> CallLog::All() const {
  std::vector<std::string> out;
  for (auto& c : Calls()) out.push_back(c.module + ": " + c.op);
  return out;
}
std::size_t CallLog::Count(const std::string& module, const std::string& op) const {
  std::size_t n = 0;
  for (auto& c : Of(module)) n += c.op == op;
  return n;
}
void CallLog::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// A null map gives an empty string, so callers need not check first.
std::string Json(const Dictionary* map) {
  if (map == nullptr) return {};
  return QuarnObject(*map).ToJSONString();
}

void RecordingBase::Record(const std::string& op, const DictionaryPtr& map) const {
  log_->Add({name_, op, Json(map.get()), map, std::this_thread::get_id()});
  // The call is logged before the throw, so a failing call can still be found in the log. failOn_
  // is compared as a prefix: "Track" would fail both "TrackA" and "TrackB". The empty check is
  // needed because an empty prefix fits every operation.
  if (!failOn_.empty() && op.rfind(failOn_, 0) == 0) throw std::runtime_error(name_ + " failed in " + op);
}

namespace {

// Either answers at once or not at all. With answers off the callbacks are dropped, and the
// configuration has to become ready without its provider.
class AnsweringProvider : public Framework::Configuration::ConfigProvider::IConfigProvider {
 public:
  explicit AnsweringProvider(bool answers) : answers_(answers) {}
  bool Initialized() const override { return answers_; }
  bool Available() const override { return answers_; }
  void Initialize(std::function<void()> callback) override {
    if (answers_ && callback) callback();
  }
  void Fetch(std::function<void(bool)> callback) override {
    if (answers_ && callback) callback(true);
  }
  DictionaryPtr GetConfig() override { return nullptr; }
  // Returning the caller's default means that this provider adds no values of its own.
  Value GetConfigValue(std::string_view, const Value& defaultValue) override { return defaultValue; }

 private:
  bool answers_;
};

// Replaces the analytics service alone and leaves the rest to the platform's factory. Each call
// returns the same object, the one the fixture keeps.
class ScriptedFactory : public Quarn::Platform::PlatformQuarnServicesFactory {
 public:
  ScriptedFactory(engine::Engine& engine, std::shared_ptr<ScriptedAnalyticsService> analytics)
      : PlatformQuarnServicesFactory(engine), analytics_(std::move(analytics)) {}
  std::shared_ptr<Quarn::IQuarnAnalyticsService> CreateAnalyticsService() override { return analytics_; }

 private:
  std::shared_ptr<ScriptedAnalyticsService> analytics_;
};

}  // namespace

void ServicesFixture::SetUp() {
  // The process id and the test name keep tests that run side by side out of each other's folder;
  // leftovers of an earlier run are removed next.
  dir_ = std::filesystem::path(::testing::TempDir()) /
         ("services_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ / "packaged");
  engine::ApplicationOptions app;
  app.version = "2.5.0";
  app.persistentDataPath = dir_ / "data";
  app.packagedRoot = dir_ / "packaged";
  engine_.Module<engine::Platform>().Start(app, std::make_unique<engine::MemoryPreferenceStore>());
  // The packaged services settings (the keys the services are opened with).
  std::filesystem::create_directories(dir_ / "packaged" / "services");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // services are installed.
  std::ofstream(dir_ / "packaged" / "services" / "settings.json")
      << R"({"attributionAppToken": "app-token", "productAnalyticsApiKey": "product-key", "appMetricsApiKey": "metrics-key"})";
  Services::Install(engine_);
  // A static, put back by ResetStatics in TearDown.
  ATTInitializer::Ready = true;
}

void ServicesFixture::TearDown() {
  hub_.reset();
  config_.reset();
  Quarn::QuarnServices::ResetStatics();
  ATTInitializer::ResetStatics();
  // Background work may still be writing into the folder, so the pool must be idle before the
  // folder is removed.
  engine_.GetThreadPool().WaitIdle();
  std::filesystem::remove_all(dir_);
}

BasicAnalyticsTracker& ServicesFixture::NewHub() {
  // The old tracker is destroyed before the new one is made, so two never exist together.
  // References from an earlier NewHub end here.
  hub_.reset();
  hub_ = std::make_unique<BasicAnalyticsTracker>();
  return *hub_;
}

TestConfig& ServicesFixture::NewConfig(const std::string& localJson, bool fetched) {
  config_.reset();
  engine_.GetThreadPool().WaitIdle();  // a cache save of the previous configuration
  // With an error code a missing data folder gives an empty loop instead of an exception.
  std::error_code ec;
  // Cached files whose names start with "appconfig" are removed, so the new configuration starts
  // from localJson and not from what the last one saved.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "data", ec))
    if (entry.path().filename().string().rfind("appconfig", 0) == 0) std::filesystem::remove(entry.path(), ec);
  std::ofstream(dir_ / "packaged" / "remote_config_defaults.json", std::ios::binary | std::ios::trunc) << localJson;
  config_ = std::make_unique<TestConfig>(
      std::make_shared<AnsweringProvider>(fetched), std::chrono::milliseconds(500),
      Framework::Configuration::ConfigFile(dir_ / "data", "2.5.0", (dir_ / "packaged").string()));
  // A fatal assertion cannot be used in a function that returns a value, so a failure is noted and
  // the configuration is still returned.
  EXPECT_TRUE(engine_.RunUntil([&] { return config_->Initialized(); }, 600));
  return *config_;
}

void ServicesFixture::InstallQuarnServices() {
  // Wraps a real analytics service and is kept by the fixture, so a test scripts the same object
  // that the factory hands out.
  quarnAnalytics_ = std::make_shared<ScriptedAnalyticsService>(
      Quarn::QuarnAnalyticsService::Create(std::make_shared<Quarn::MainThreadRunner>(engine_.GetMainThread())));
  Quarn::QuarnServices::Initialize(std::make_shared<ScriptedFactory>(engine_, quarnAnalytics_));
}

}  // namespace ServicesTest
