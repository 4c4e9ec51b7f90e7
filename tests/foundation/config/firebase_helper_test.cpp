/*
 * Drives FirebaseHelper through its static interface against a hand-answered SDK, then against the
 * file-backed local one. ScriptedSdk stores the callbacks it is given, and a test fires them from
 * a worker thread while the main thread steps engine frames, so the hand-over between threads is
 * exercised for real. The order is reset, SetSdk, Init, dependency answer, a few frames, and then
 * fetches or events. Helper state is static, so the fixture resets it around each test and lets
 * the thread pool go idle first.
 */
#include "foundation/config/firebase/firebase_helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "tests/foundation/step_until.h"

namespace Ostrel::Framework {
namespace {

using Firebase::FirebaseWrapper;
using Firebase::Parameter;

// An SDK the test answers by hand, from a thread of its own (as the real SDK's workers do).
class ScriptedSdk : public Firebase::IFirebaseSdk {
 public:
  // Guards the two value lists, because Activate can run on the worker while the main thread reads
  // through AllValues.
  std::mutex mutex;
  // Each stored callback stays empty until the helper makes the matching call. Firing one earlier
  // throws std::bad_function_call, so a test must call Init or FetchConfig first.
  std::function<void(std::string)> dependencies;
  std::function<void(bool)> fetch;
  std::function<void(std::vector<std::string>, std::string)> updates;
  std::vector<std::pair<std::string, std::string>> fetched_values, active_values;
  std::vector<std::pair<std::string, std::vector<Parameter>>> events;
  std::vector<std::pair<std::string, std::string>> properties;
  std::string user_id;
  int fetches = 0;
  // Starts at -1 so that the expected expiry of 0 cannot be mistaken for a fetch that never
  // happened.
  int fetch_expiry = -1;

  void CheckAndFixDependencies(std::function<void(std::string)> done) override { dependencies = std::move(done); }
  void SubscribeConfigUpdates(std::function<void(std::vector<std::string>, std::string)> l) override { updates = std::move(l); }
  void Fetch(int expiry, std::function<void(bool)> done) override {
    ++fetches;
    fetch_expiry = expiry;
    fetch = std::move(done);
  }
  void Activate(std::function<void()> done) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      active_values = fetched_values;
    }
    // Called after the lock is released: a callback that reads AllValues on this thread would
    // otherwise lock the non-recursive mutex a second time and hang.
    done();
  }
  std::vector<std::pair<std::string, std::string>> AllValues() override {
    std::lock_guard<std::mutex> lock(mutex);
    return active_values;
  }
  void LogEvent(const std::string& name, const std::vector<Parameter>& p) override { events.emplace_back(name, p); }
  void SetUserId(const std::string& id) override { user_id = id; }
  void SetUserProperty(const std::string& n, const std::string& v) override { properties.emplace_back(n, v); }
};

class FirebaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper is static, so state left by an earlier test is dropped before the new SDK goes
    // in.
    FirebaseHelper::ResetForTesting();
    sdk_ = std::make_shared<ScriptedSdk>();
    FirebaseHelper::SetSdk(sdk_);
  }
  void TearDown() override {
    // Still joinable only if AnswerFromWorker was left early, for instance by an exception from a
    // frame. Destroying a joinable std::thread would terminate the process.
    if (worker_.joinable()) worker_.join();
    engine_.GetThreadPool().WaitIdle();  // no SDK answer may arrive after the wrapper is gone
    FirebaseHelper::ResetForTesting();
  }
  // Runs `answer` on a worker thread and steps frames until it has returned.
  void AnswerFromWorker(std::function<void()> answer) {
    std::atomic<bool> done{false};
    // Capturing the locals by reference works because the join below comes before this function
    // returns. That join also leaves worker_ free for the next call, since assigning over a
    // joinable thread terminates.
    worker_ = std::thread([&] {
      answer();
      done = true;
    });
    // Frames run until the worker is through (its hand-over needs the main thread to drain);
    // no frame limit, so a slow worker on a busy machine cannot make this join deadlock.
    while (!done.load()) engine_.Step();
    worker_.join();
  }
  // Brings the helper to the available state that event and fetch tests start from. The two extra
  // frames let it act on the answer before the test looks.
  void MakeAvailable() {
    FirebaseHelper::Init();
    AnswerFromWorker([this] { sdk_->dependencies("Available"); });
    engine_.StepFrames(2);
  }

  engine::Engine engine_;
  engine::LogCapture log_;
  std::shared_ptr<ScriptedSdk> sdk_;
  std::thread worker_;
};

TEST_F(FirebaseTest, QuickDependencyCheckThenFetchDeliversOnTheMainThread) {
  std::vector<std::string> order;
  FirebaseHelper::Init(engine::Delegate<>::FromCallable([&] { order.push_back("initialized"); }));
  EXPECT_FALSE(FirebaseHelper::Initialized());
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] CheckAndFixDependenciesAsync - start"));
  // One second stays well under the three-second limit that the slow-check test measures, so here
  // the SDK's answer, not the timeout, completes initialisation.
  engine_.RunFor(1.0);
  AnswerFromWorker([this] { sdk_->dependencies("Available"); });
  engine_.StepFrames(2);
  EXPECT_TRUE(FirebaseHelper::Initialized());
  EXPECT_TRUE(FirebaseHelper::Available());
  EXPECT_EQ(order, std::vector<std::string>{"initialized"});
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] CheckAndFixDependenciesAsync - done"));

  const auto main_id = std::this_thread::get_id();
  std::thread::id callback_thread;
  // Atomic because the main thread sets it while the worker reads it. The plain bool below is
  // written by the worker and read after the join, which already orders the two.
  std::atomic<bool> callback_ran{false};
  bool ran_before_worker_returned = false;
  FirebaseHelper::FetchConfig(engine::Delegate<bool>::FromCallable([&](bool ok) {
    callback_thread = std::this_thread::get_id();
    order.push_back(ok ? "fetched" : "failed");
    callback_ran = true;
  }));
  EXPECT_EQ(sdk_->fetches, 1);
  // An expiry of 0 asks the SDK for fresh values instead of cached ones.
  EXPECT_EQ(sdk_->fetch_expiry, 0);
  EXPECT_EQ(FirebaseHelper::Instance().CurrentState(), FirebaseWrapper::State::FetchingStarted);
  // Filled before the worker starts, so thread creation orders this write ahead of the copy made
  // in Activate.
  sdk_->fetched_values = {{"ad_timeout", "45"}, {"flag", "0"}, {"on", "true"}, {"empty", ""}};
  AnswerFromWorker([&] {
    sdk_->fetch(true);
    ran_before_worker_returned = callback_ran.load();  // the worker waited for the main thread
  });
  EXPECT_TRUE(ran_before_worker_returned);
  EXPECT_EQ(callback_thread, main_id);
  EXPECT_EQ(order, (std::vector<std::string>{"initialized", "fetched"}));
  EXPECT_TRUE(FirebaseHelper::Fetched());
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] Config fetching finished: FETCHED"));
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] InvokeOnFetchedCallback True"));
  EXPECT_EQ(FirebaseHelper::GetConfigValue<int>("ad_timeout", 0), 45);
  // The default is the opposite of the stored value, so the result must come from parsing "0" and
  // not from falling back.
  EXPECT_FALSE(FirebaseHelper::GetConfigValue<bool>("flag", true));
  EXPECT_TRUE(FirebaseHelper::GetConfigValue<bool>("on", false));
  EXPECT_TRUE(FirebaseHelper::GetConfigValue<bool>("empty", true));
  EXPECT_EQ(FirebaseHelper::GetConfigValue<int>("missing", 7), 7);
  EXPECT_EQ(*FirebaseHelper::GetConfigValue<Value>("ad_timeout", Value()).GetIf<std::string>(), "45");
  EXPECT_EQ(FirebaseHelper::GetConfig()->Count(), 4u);
  // A key that exists but does not parse throws, even though a default was passed. The default
  // covers the missing key above, not bad text.
  EXPECT_THROW(FirebaseHelper::GetConfigValue<int>("on", 0), FormatError);

  // A real-time update later activates the values and sets Fetched, but calls nobody.
  sdk_->fetched_values = {{"ad_timeout", "50"}};
  AnswerFromWorker([this] { sdk_->updates({"ad_timeout", "shop"}, ""); });
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] OnRemoteConfigUpdate. Updated keys: ad_timeout, shop"));
  // Checked without further frames: the new value is already active when the update callback
  // returns to the worker.
  EXPECT_EQ(FirebaseHelper::GetConfigValue<int>("ad_timeout", 0), 50);
  EXPECT_EQ(order.size(), 2u);
  // A non-empty second argument marks the update as failed, and the helper logs it as an error.
  AnswerFromWorker([this] { sdk_->updates({}, "network down"); });
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[FirebaseHelper] OnRemoteConfigUpdate. Error: network down"));
}

TEST_F(FirebaseTest, SlowDependencyCheckInitialisesAtThreeSecondsUnavailable) {
  // Set before Init, while nothing can be sent yet. The id has to be kept until the SDK becomes
  // available, which the checks at the end confirm.
  FirebaseHelper::SetUserId("42");
  FirebaseHelper::Init();
  engine_.RunFor(2.9);
  EXPECT_FALSE(FirebaseHelper::Initialized());
  // 2.9 + 0.2 = 3.1 seconds, just past the limit. Initialisation completes without an answer, so
  // Initialized and Available must be treated as separate states.
  engine_.RunFor(0.2);
  EXPECT_TRUE(FirebaseHelper::Initialized());
  EXPECT_FALSE(FirebaseHelper::Available());
  FirebaseHelper::LogEvent("ignored");  // unavailable: nothing is sent or queued
  engine_.RunFor(2.0);
  // The answer comes about 5.1 seconds after Init and still turns the helper available, so the
  // timeout does not cancel the pending check.
  AnswerFromWorker([this] { sdk_->dependencies("Available"); });
  engine_.StepFrames(2);
  EXPECT_TRUE(FirebaseHelper::Available());
  EXPECT_EQ(sdk_->user_id, "42");
  // The id goes out twice, once as the SDK's user id and once as a user property.
  EXPECT_EQ(sdk_->properties, (std::vector<std::pair<std::string, std::string>>{{"quarn_user_id", "42"}}));
  EXPECT_EQ(sdk_->fetches, 0);  // no fetch was asked for
  EXPECT_TRUE(sdk_->events.empty());
}

TEST_F(FirebaseTest, FailedDependenciesAndALateCallbackAfterInitialisation) {
  FirebaseHelper::Init();
  AnswerFromWorker([this] { sdk_->dependencies("UnavailableMissing"); });
  engine_.StepFrames(2);
  EXPECT_TRUE(FirebaseHelper::Initialized());
  EXPECT_FALSE(FirebaseHelper::Available());
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error,
                            "[FirebaseHelper] Could not resolve all Firebase dependencies: UnavailableMissing"));
  // Without a usable SDK, reads give the caller's default, and GetConfig below still returns an
  // object, with no entries.
  EXPECT_EQ(FirebaseHelper::GetConfigValue<int>("x", 3), 3);
  EXPECT_EQ(FirebaseHelper::GetConfig()->Count(), 0u);
  int called = 0;
  // A second Init does not repeat the check. It just invokes the new callback, one frame later, so
  // callers can rely on it not running inside Init itself.
  FirebaseHelper::Init(engine::Delegate<>::FromCallable([&] { ++called; }));
  EXPECT_EQ(called, 0);  // after a yield
  engine_.Step();
  EXPECT_EQ(called, 1);
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] Init - Already initialized. Invoke callback"));
}

TEST_F(FirebaseTest, EventParametersAndTheTwoImpressionEvents) {
  MakeAvailable();
  // One value for each conversion: 1 << 40 does not fit in 32 bits and must stay an integer, 0.5f
  // widens exactly to a double, and the bool and the 16-bit 300 arrive as the strings "True" and
  // "300".
  QuarnObject params{{"level", 5}, {"big", std::int64_t{1} << 40}, {"ratio", 2.5}, {"f", 0.5f},
                     {"paid", true}, {"name", Value("x")}, {"u", std::uint16_t{300}}};
  FirebaseHelper::LogEvent("level_done", params);
  ASSERT_EQ(sdk_->events.size(), 1u);
  const std::vector<Parameter> expected = {
      {"level", std::int64_t{5}}, {"big", std::int64_t{1} << 40}, {"ratio", 2.5}, {"f", 0.5},
      {"paid", std::string("True")}, {"name", std::string("x")}, {"u", std::string("300")}};
  EXPECT_EQ(sdk_->events[0].second, expected);

  FirebaseHelper::LogEventAdImpression("ironSource", "net", "unit", "banner", "USD", 0.25);
  // One impression call sends two events: 1 + 2 = 3 so far, which puts the purchase below at index
  // 3.
  ASSERT_EQ(sdk_->events.size(), 3u);
  EXPECT_EQ(sdk_->events[1].first, "ad_impression");
  EXPECT_EQ(sdk_->events[1].second.size(), 6u);
  EXPECT_EQ(sdk_->events[2].first, "purchase");
  // The purchase form has one parameter more than the impression. "items" is at index 0 and the
  // value comes last, at index 6.
  ASSERT_EQ(sdk_->events[2].second.size(), 7u);
  EXPECT_EQ(sdk_->events[2].second[0], (Parameter{"items", std::string("Ads")}));
  EXPECT_EQ(sdk_->events[2].second[6], (Parameter{"value", 0.25}));
  FirebaseHelper::LogEventPurchase("tk2_tips1", "EUR", 1.99);
  EXPECT_EQ(sdk_->events[3].second, (std::vector<Parameter>{{"items", std::string("tk2_tips1")},
                                                            {"currency", std::string("EUR")},
                                                            {"value", 1.99}}));
}

TEST_F(FirebaseTest, FetchedCallbacksAreOneGuardedStep) {
  MakeAvailable();
  int second = 0;
  // Both callbacks wait for the same answer and run in registration order inside one guard. The
  // throw from the first is logged and skips the second, so second stays 0.
  FirebaseHelper::FetchConfig(engine::Delegate<bool>::FromCallable([](bool) { throw std::runtime_error("first fails"); }));
  FirebaseHelper::FetchConfig(engine::Delegate<bool>::FromCallable([&](bool) { ++second; }));
  AnswerFromWorker([this] { sdk_->fetch(false); });
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Error, "[ActionUtility] Exception in callback: first fails"));
  EXPECT_TRUE(log_.Contains("[FirebaseHelper] Config fetching finished: FAILED"));
  EXPECT_FALSE(FirebaseHelper::Fetched());
}

TEST_F(FirebaseTest, LocalSdkServesAFileAndWritesEventLines) {
  namespace fs = std::filesystem;
  // The process id keeps parallel test runs apart, and remove_all clears what an interrupted run
  // with the same id may have left.
  fs::path dir = fs::path(::testing::TempDir()) / ("firebase_local_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto local = std::make_shared<Firebase::LocalFirebaseSdk>(dir);
  // Drops the ScriptedSdk that SetUp installed, so Init below talks to the local one.
  FirebaseHelper::ResetForTesting();
  FirebaseHelper::SetSdk(local);
  FirebaseHelper::Init();
  // The local SDK answers in its own time, so frames are stepped until the state changes instead
  // of for a fixed count.
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [] { return FirebaseHelper::Initialized(); }));
  engine_.GetThreadPool().WaitIdle();  // the SDK's answer has been handled
  engine_.StepFrames(2);
  EXPECT_FALSE(FirebaseHelper::Available());  // no remote-values file
  // A normal desktop start: one information line naming the file, no error and no warning.
  const std::string file = (dir / Firebase::LocalFirebaseSdk::kRemoteValuesFile).string();
  EXPECT_TRUE(log_.Contains(engine::LogLevel::Info, "[Config] No remote configuration file (" + file +
                                                        "): the packaged settings apply"));
  for (const engine::LogLine& line : log_.Lines()) EXPECT_EQ(line.level, engine::LogLevel::Info) << line.text;
  FirebaseHelper::ResetForTesting();

  // A file that cannot be used fails the fetch and says why.
  const std::pair<std::string, std::string> broken[] = {
      {"{\"a\": 1,\n \"b\": }", "not valid JSON at line 2, column 7: "},
      {"[1, 2]", "not an object (the top level is a list)"},
      {std::string(100000, '['), "Nesting deeper than 512 levels at line 1, column 513"},
  };
  for (const auto& [text, why] : broken) {
    // The temporary stream is destroyed at the semicolon, which closes and flushes the file before
    // the SDK reads it.
    std::ofstream(dir / Firebase::LocalFirebaseSdk::kRemoteValuesFile, std::ios::trunc) << text;
    FirebaseHelper::SetSdk(std::make_shared<Firebase::LocalFirebaseSdk>(dir));
    // Optional, so that no answer yet can be told apart from an answer of false.
    std::optional<bool> result;
    FirebaseHelper::Init();
    // A broken file still makes the helper available. Its content is judged at the fetch, which
    // then reports false.
    ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [] { return FirebaseHelper::Available(); }));
    FirebaseHelper::FetchConfig(engine::Delegate<bool>::FromCallable([&](bool ok) { result = ok; }));
    ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(log_.Contains(engine::LogLevel::Warning, "[Config] Remote configuration file " + file + " not used: " + why))
        << why;
    // As in TearDown, pending pool work must finish before the reset takes away the state it uses.
    engine_.GetThreadPool().WaitIdle();
    FirebaseHelper::ResetForTesting();
  }

  std::ofstream(dir / Firebase::LocalFirebaseSdk::kRemoteValuesFile) << "\xEF\xBB\xBF"  // a byte-order mark
                                                                     R"({"ad_timeout":"45","n":3})";
  FirebaseHelper::SetSdk(std::make_shared<Firebase::LocalFirebaseSdk>(dir));
  bool fetched = false;
  FirebaseHelper::Init();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [] { return FirebaseHelper::Available(); }));
  FirebaseHelper::FetchConfig(engine::Delegate<bool>::FromCallable([&](bool ok) { fetched = ok; }));
  // Waits for true specifically, so a failed fetch would not end the wait successfully.
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return fetched; }));
  EXPECT_EQ(FirebaseHelper::GetConfigValue<int>("ad_timeout", 0), 45);
  // The JSON number 3 is readable as text, like the quoted values.
  EXPECT_EQ(FirebaseHelper::GetConfigValue<std::string>("n", ""), "3");
  FirebaseHelper::LogEvent("level_start", QuarnObject{{"level", 3}, {"name", Value("a")}});
  // Read straight after LogEvent with no frame in between, so the line must already be on disk
  // when the call returns.
  std::ifstream events(dir / Firebase::LocalFirebaseSdk::kEventsFile);
  std::string line;
  std::getline(events, line);
  // Unlike the quoted text, the level stays a JSON number, and the parameters keep their insertion
  // order.
  EXPECT_EQ(line, R"({"service":"remote_config","call":"LogEvent","event":"level_start","params":{"level":3,"name":"a"}})");
  engine_.GetThreadPool().WaitIdle();
  FirebaseHelper::ResetForTesting();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace Ostrel::Framework
