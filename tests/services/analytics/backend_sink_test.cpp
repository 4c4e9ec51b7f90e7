/*
 * Checks the hub as the receiver of reports from the backend services and from the engine's
 * exception log. The hub looks for the backend while frames are stepped and installs a sink there
 * once. Reports made on a worker thread reach the modules on the main thread, so the tests step
 * the engine before they read calls_. After the hub is disposed or destroyed, both sources must
 * have no further effect on the modules.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/foundation/step_until.h"
#include "tests/services/support/services_test_support.h"

namespace ServicesTest {
namespace {

class BackendSinkTest : public ServicesFixture {};

TEST_F(BackendSinkTest, TheHubInstallsItselfOnceTheBackendServicesExist) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("E"));
  // These frames pass with no backend present; the hub must go on looking.
  engine_.StepFrames(3);
  InstallQuarnServices();
  // Installing the services does not call the hub by itself; the next frame does.
  EXPECT_EQ(quarnAnalytics_->setTrackerCalls.load(), 0);
  engine_.Step();
  EXPECT_EQ(quarnAnalytics_->setTrackerCalls.load(), 1);
  engine_.StepFrames(5);
  // Further frames must not install the sink again.
  EXPECT_EQ(quarnAnalytics_->setTrackerCalls.load(), 1);
  ASSERT_TRUE(quarnAnalytics_->lastSink);
  EXPECT_TRUE(quarnAnalytics_->lastSink->IsInitialized());
  // For clan.join the code userNotInClan is filtered out, while notReady is tracked.
  EXPECT_FALSE(quarnAnalytics_->lastSink->CheckErrorCodeTracking("clan.join", "userNotInClan"));
  EXPECT_TRUE(quarnAnalytics_->lastSink->CheckErrorCodeTracking("clan.join", "notReady"));

  // This copy keeps the sink object alive after the hub has gone.
  auto sink = quarnAnalytics_->lastSink;
  hub_.reset();  // the backend may keep its pointer: it just stops answering
  EXPECT_FALSE(sink->IsInitialized());
  sink->TrackEvent("late", nullptr);
  EXPECT_EQ(calls_.Count("E", "TrackEvent late"), 0u);
}

TEST_F(BackendSinkTest, WorkerThreadReportsRunOnTheMainThreadInOrder) {
  BasicAnalyticsTracker& hub = NewHub();
  // One module takes all three kinds of call, so its list shows their order across kinds.
  hub.RegisterTracker(Make<EventsMix, UserIdMix, SetUserPropertyMix>("M"));
  InstallQuarnServices();
  // The sink is installed in this frame, before the worker reports anything.
  engine_.Step();
  auto tracker = quarnAnalytics_->GetTracker("");
  const std::thread::id mainThread = std::this_thread::get_id();

  std::atomic<bool> done{false};
  std::thread worker([&] {
    tracker->TrackEvent("connect");                  // through the backend's main-thread runner
    hub.SetUserId("u-42");                           // straight from the worker: posted
    hub.SetUserProperty("debugID", std::string("d1"));
    done = true;
  });
  // The worker finishes after an unknown number of frames on a busy machine: a wall-time limit.
  ASSERT_TRUE(Ostrel::Testing::StepUntil(engine_, [&] { return done.load(); }));
  worker.join();
  // Runs whatever the worker posted after the last frame of the loop above.
  engine_.Step();
  // The backend's event arrives under the fixed name "Quarn Event"; its own name, connect, is in
  // the map's event_type.
  const std::vector<std::string> expected{"TrackEvent Quarn Event", "SetUserId u-42", "SetUserProperty debugID text d1"};
  EXPECT_EQ(calls_.Ops("M"), expected);
  for (const auto& c : calls_.Of("M")) EXPECT_EQ(c.thread, mainThread) << c.op;
  EXPECT_EQ(QuarnObject::SafeGetString(calls_.Of("M")[0].map.get(), "event_type", ""), "connect");
}

TEST_F(BackendSinkTest, LoggedExceptionsBecomeErrorReports) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("events"));
  // Takes both kinds of call, so it must get the typed error and not the generic event as well.
  hub.RegisterTracker(Make<ErrorsMix, EventsMix>("errors"));
  engine::LogException(std::make_exception_ptr(std::runtime_error("bad tile")), "[Level] load", "frame 1\nframe 2");
  // Logged without a stack trace, and from another thread.
  std::thread worker([] { engine::LogException(std::make_exception_ptr(std::logic_error("worker")), "[Pool] job"); });
  // Joining before the step fixes the order: the main thread's exception first, the worker's
  // second.
  worker.join();
  engine::LogError("a plain error line");  // not of the exception kind
  engine_.Step();

  const std::vector<Call> events = calls_.Of("events");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].op, "TrackEvent Error");
  EXPECT_EQ(QuarnObject::SafeGetString(events[0].map.get(), "stackTrace", ""), "frame 1\nframe 2");
  EXPECT_EQ(QuarnObject::SafeGetString(events[0].map.get(), "type", ""), "Exception");
  // The text is built as context, message and exception type: "[Level] load", "bad tile" and
  // "std::runtime_error".
  EXPECT_EQ(QuarnObject::SafeGetString(events[0].map.get(), "logh", ""), "[Level] load: bad tile (std::runtime_error)");
  EXPECT_EQ(QuarnObject::SafeGetString(events[1].map.get(), "logh", ""), "[Pool] job: worker (std::logic_error)");
  // No trace was passed for this one, so one has to be filled in.
  EXPECT_FALSE(QuarnObject::SafeGetString(events[1].map.get(), "stackTrace", "").empty());
  EXPECT_EQ(calls_.Ops("errors"), (std::vector<std::string>{"TrackError [Level] load: bad tile (std::runtime_error)",
                                                            "TrackError [Pool] job: worker (std::logic_error)"}));

  // From here on the hub must ignore logged exceptions, so the count stays at 2.
  hub.Dispose();
  engine::LogException(std::runtime_error("after"), "[X]");
  engine_.Step();
  EXPECT_EQ(calls_.Of("events").size(), 2u);
}

TEST_F(BackendSinkTest, AModuleFailingOnALoggedExceptionYieldsOneErrorLine) {
  BasicAnalyticsTracker& hub = NewHub();
  auto failing = Make<EventsMix>("failing");
  failing->FailOn("TrackEvent Error");
  hub.RegisterTracker(failing);
  engine::LogCapture log;
  // The module's exception must not escape into the code that merely wanted to log something.
  EXPECT_NO_THROW(engine::LogException(std::runtime_error("boom"), "[Game]"));
  // Logging the module's failure as another exception would lead back into the failing module. A
  // single plain error line shows that this does not happen.
  EXPECT_EQ(log.Count("[BasicAnalyticsTracker]"), 1u);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[BasicAnalyticsTracker] a module failed to report a logged exception"));
  for (const auto& line : log.Lines())
    if (line.text.find("[BasicAnalyticsTracker]") != std::string::npos) {
      EXPECT_EQ(line.level, engine::LogLevel::Error);
    }
}

}  // namespace
}  // namespace ServicesTest
