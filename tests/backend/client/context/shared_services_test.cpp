/*
 * Tests the main-thread runner and the process-wide service locator that hands it out. The locator
 * tests first count calls on a factory to see when services are made, then use the platform
 * factory on a real engine and check each service from the engine's side. Work sent from another
 * thread completes only when the main thread drains its queue, so those tests wait for the job to
 * be queued, drain, and only then join.
 */
#include "backend/client/context/quarn_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"

using namespace Ostrel::Quarn;

TEST(MainThreadRunner, RunsInlineOnTheMainThreadAndBlocksAWorkerUntilPumped) {
  engine::MainThreadQueue queue;
  MainThreadRunner runner(queue);
  int ran = 0;
  runner.RunInMainThread([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  // An exception thrown by the job does not reach the caller, even when the job runs inline.
  EXPECT_NO_THROW(runner.RunInMainThread([] { throw std::runtime_error("inside"); }));

  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    runner.RunInMainThread([&] {
      ranOn = std::this_thread::get_id();
      // If this exception were rethrown in the worker it would leave the thread function and end
      // the process through std::terminate, so reaching the next statement shows that it was not.
      throw std::runtime_error("stays on the main thread");
    });
    returned = true;
  });
  // Waits until the worker's job is in the queue; draining earlier could find nothing to run. The
  // loop count bounds the wait.
  for (int i = 0; i < 1'000'000 && queue.Pending() == 0; ++i) std::this_thread::yield();
  EXPECT_FALSE(returned);
  queue.Drain();
  // Joining before the drain would deadlock, since the worker is blocked until this thread runs
  // its job.
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

namespace {

// Counts the calls for each service, which separates services made during Initialize from those
// made on first use, and shows whether a refused factory was called. Its preferences and
// application info are null, so a test using it must not ask the locator for them.
struct CountingFactory : IQuarnServiceLocatorFactory {
  std::shared_ptr<ISharedPrefs> CreateSharedPrefs() override {
    ++prefs;
    return nullptr;
  }
  std::shared_ptr<ILogService> CreateLogService() override {
    ++logs;
    return std::make_shared<Logging::Platform::PlatformLogService>();
  }
  std::shared_ptr<IQuarnAnalyticsService> CreateAnalyticsService() override {
    ++analytics;
    return QuarnAnalyticsService::Create(nullptr);
  }
  std::shared_ptr<IMainThreadRunner> CreateMainThreadRunner() override {
    ++runners;
    return std::make_shared<MainThreadRunner>(queue);
  }
  std::shared_ptr<IApplicationInfo> CreateApplicationInfo() override {
    ++apps;
    return nullptr;
  }
  engine::MainThreadQueue queue;
  int prefs = 0, logs = 0, analytics = 0, runners = 0, apps = 0;
};

class QuarnServicesTest : public ::testing::Test {
 protected:
  // The locator's state is static and outlasts a test, so it is cleared on both sides: each test
  // starts uninitialised and leaves nothing to the next.
  void SetUp() override { QuarnServices::ResetStatics(); }
  void TearDown() override { QuarnServices::ResetStatics(); }
};

}  // namespace

TEST_F(QuarnServicesTest, TheFirstInitializeWinsAndServicesAreMadeOnFirstUse) {
  EXPECT_FALSE(QuarnServices::IsInitialized());
  EXPECT_THROW(QuarnServices::MainThreadRunner(), std::logic_error);
  auto first = std::make_shared<CountingFactory>();
  QuarnServices::Initialize(first);
  EXPECT_TRUE(QuarnServices::IsInitialized());
  EXPECT_EQ(first->runners, 1);  // at once
  EXPECT_EQ(first->apps, 1);
  EXPECT_EQ(first->analytics, 0);  // on first use
  QuarnServices::Analytics();
  QuarnServices::Analytics();
  EXPECT_EQ(first->analytics, 1);

  // The capture has to exist before the second Initialize, because that call writes the error
  // being looked for.
  engine::LogCapture log;
  auto second = std::make_shared<CountingFactory>();
  QuarnServices::Initialize(second);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error,
                           "Locator is already initialized. Call `Dispose` first if you need to "
                           "reinitialize it with another factory."));
  EXPECT_TRUE(log.Contains("[QuarnServices] "));
  EXPECT_EQ(second->runners, 0);
  // The refusal is logged through the log service of the first factory, which was made once for
  // it.
  EXPECT_EQ(first->logs, 1);
  // A tracker made without a runner of its own takes the installed one.
  auto tracker = QuarnServices::Analytics().GetTracker("");
  EXPECT_NE(tracker, nullptr);
}

TEST_F(QuarnServicesTest, ThePlatformFactoryServesTheEnginesStoreQueueAndApplication) {
  engine::Engine eng;
  engine::ApplicationOptions options;
  options.identifier = "com.ostrel.test";
  options.version = "2.3.4";
  options.persistentDataPath = ::testing::TempDir() + "quarn_services_test";
  eng.Module<engine::Platform>().Start(options, std::make_unique<engine::MemoryPreferenceStore>());
  QuarnServices::Initialize(std::make_shared<Platform::PlatformQuarnServicesFactory>(eng));

  ISharedPrefs& prefs = QuarnServices::SharedPrefs();
  prefs.SetInt("k", 5);
  prefs.SetString("s", "text");
  // Reads the value through the engine's own store, which shows that the service writes there and
  // not to a copy.
  EXPECT_EQ(eng.Module<engine::Platform>().Prefs().GetInt("k"), 5);
  EXPECT_EQ(prefs.GetString("s", ""), "text");
  EXPECT_EQ(prefs.GetInt("missing", -3), -3);
  prefs.DeleteKey("k");
  EXPECT_EQ(prefs.GetInt("k", 0), 0);
  prefs.Save();
  // The count is one after two writes, a deletion and one Save, so only the explicit Save reached
  // the store as a save.
  EXPECT_EQ(eng.Module<engine::Platform>().Prefs().SaveCount(), 1);

  engine::LogCapture log;
  auto logger = QuarnServices::LogService().GetLogger("KcpTransport");
  ASSERT_NE(logger, nullptr);
  LogText(*logger, Ostrel::Logging::LogLevel::Trace, "a {literal} text");
  // A Trace line arrives at the engine's Info level, and the braces stay as typed because the text
  // is not treated as a format string.
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "UTC</i> [KcpTransport] a {literal} text"));

  IApplicationInfo& app = QuarnServices::ApplicationInfo();
  EXPECT_EQ(app.ApplicationIdentifier(), "com.ostrel.test");
  EXPECT_EQ(app.ApplicationVersion(), "2.3.4");
  EXPECT_EQ(app.DeviceIdentifier(), eng.Module<engine::Platform>().App().DeviceId());

  std::atomic<bool> ran{false};
  std::thread worker([&] { QuarnServices::MainThreadRunner().RunInMainThread([&] { ran = true; }); });
  for (int i = 0; i < 1'000'000 && eng.GetMainThread().Pending() == 0; ++i)
    std::this_thread::yield();
  // The worker stays blocked until this step, so the join has to come after it.
  eng.Step();  // the frame drains the main-thread queue
  worker.join();
  EXPECT_TRUE(ran);
  // The logger factory listens to this engine's quit notification: let go of the services
  // before the engine goes.
  QuarnServices::ResetStatics();
}
