/*
 * Exercises coroutine tasks against an engine that is stepped by hand: how far a task runs before
 * its first wait, which thread it resumes on, and how a result, exception or cancellation reaches
 * the awaiter. The coroutines write to an Events list or a frame variable, and the tests compare
 * that trace after a known number of frames. Time is virtual, 60 steps to the second, so frame
 * counts are exact. The waits take no engine argument, so each test builds its Engine before it
 * starts a coroutine.
 */
#include "engine/core/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace {

using Events = std::vector<std::string>;

engine::Task<int> Answer(Events& out) {
  out.push_back("answer start");
  co_await engine::Delay(100);
  out.push_back("answer end");
  co_return 42;
}

// The coroutine frame holds only a reference to endFrame, so the caller's variable must outlive
// the task.
engine::Task<> DelayTwoSeconds(std::int64_t& endFrame) {
  co_await engine::Delay(2000);
  endFrame = engine::Engine::Current().GetClock().FrameCount();
}

engine::Task<int> Never() {
  // The predicate never turns true, so this task can only be abandoned by a timeout or ended from
  // outside.
  co_await engine::WaitUntil{[] { return false; }};
  co_return 0;
}

engine::Task<int> Fails() {
  // Waiting a frame first makes the throw happen in a resumed step, not inside the call that
  // started the task.
  co_await engine::NextFrame{};
  throw std::runtime_error("task broke");
}

engine::Task<> Caller(Events& out) {
  int v = co_await Answer(out);
  out.push_back("got " + std::to_string(v));
  // The failure of the awaited task is rethrown at co_await, so an ordinary catch sees it and
  // Caller itself finishes normally.
  try {
    co_await Fails();
  } catch (const std::runtime_error& e) {
    out.push_back(std::string("caught ") + e.what());
  }
}

struct Screen : engine::Component {
  // Must be set before AfterWin is called: a task runs at once up to its first wait, and the first
  // push comes before that.
  Events* out = nullptr;
  engine::Task<> AfterWin() {  // a member coroutine: bound to this component
    out->push_back("check start");
    co_await engine::Delay(1000);
    out->push_back("check touched the screen");
  }
};

TEST(Task, EagerUpToTheFirstWaitThenResumesOnTheMainThread) {
  engine::Engine e;
  Events out;
  engine::Task<> t = Caller(out);
  // No Step has run yet; calling Caller was enough to reach the Delay inside Answer.
  EXPECT_EQ(out, (Events{"answer start"}));
  EXPECT_FALSE(t.Done());
  e.RunUntil([&] { return t.Done(); }, 100);
  EXPECT_EQ(out, (Events{"answer start", "answer end", "got 42", "caught task broke"}));
  EXPECT_FALSE(t.Failed());
}

TEST(Task, DelayAndTimeoutFollowTheVirtualClock) {
  engine::Engine e;
  std::int64_t endFrame = -1;
  engine::Task<> d = DelayTwoSeconds(endFrame);
  auto timed = engine::WithTimeout(Never(), 2000);
  // 2000 ms is 120 frames, so after 119 both the delay and the timeout are one frame short.
  e.StepFrames(119);
  EXPECT_FALSE(timed.Done());
  EXPECT_EQ(endFrame, -1);
  e.Step();
  EXPECT_EQ(endFrame, 120);
  ASSERT_TRUE(timed.Done());
  EXPECT_EQ(timed.Result(), std::nullopt);

  Events out;
  auto quick = engine::WithTimeout(Answer(out), 2000);
  e.RunUntil([&] { return quick.Done(); }, 200);
  EXPECT_EQ(quick.Result(), std::optional<int>(42));
  EXPECT_EQ(e.GetClock().FrameCount(), 126);  // 100 ms = 6 frames; the timeout sees it in the same pass
}

TEST(Task, UnobservedFailureIsLoggedAndNeverEscapesStep) {
  engine::LogCapture log;
  engine::Engine e;
  // Detach gives up the only handle, so nobody can read the exception and it has to end up in the
  // log.
  Fails().Detach();
  EXPECT_NO_THROW(e.StepFrames(2));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[Task] unobserved failure in a task: task broke"));
}

TEST(Task, BoundTaskDoesNotResumeAfterItsComponentIsDestroyed) {
  engine::LogCapture log;
  engine::Engine e;
  Events out;
  auto& s = e.GetWorld().CreateNode("Screen").Add<Screen>();
  s.out = &out;
  s.AfterWin().Detach();
  auto& other = e.GetWorld().CreateNode("Other").Add<Screen>();
  other.out = &out;
  // A lambda task bound explicitly through StartTask.
  other.StartTask([](Events& o) -> engine::Task<> {
    co_await engine::NextFrame{};
    o.push_back("lambda task touched");
  }(out));
  e.GetWorld().Destroy(s);
  e.GetWorld().Destroy(other);
  // Twice the 60 frames that AfterWin waits, so an unchanged list means the task was cancelled,
  // not that the test stopped too early.
  e.StepFrames(120);
  EXPECT_EQ(out, (Events{"check start"}));
  EXPECT_FALSE(log.Contains(engine::LogLevel::Error, "[Task]"));  // cancellation is quiet
}

TEST(Task, CancelSourceEndsADelayWithTaskCanceled) {
  engine::Engine e;
  engine::CancelSource cancel;
  Events out;
  // The token and the list are parameters, not captures. The lambda object is a temporary that is
  // gone after this statement, while parameters live in the coroutine frame until the task ends.
  auto t = [](engine::CancelToken token, Events& o) -> engine::Task<> {
    try {
      // 10000 ms is 600 frames and the test steps only 6, so nothing but the cancel can end this
      // wait.
      co_await engine::Delay(10000, token);
      o.push_back("not cancelled");
    } catch (const engine::TaskCanceled&) {
      o.push_back("cancelled");
      // Rethrowing is what leaves the task cancelled; swallowing the exception here would let it
      // complete normally.
      throw;
    }
  }(cancel.Token(), out);
  e.StepFrames(5);
  std::thread([&] { cancel.Cancel(); }).join();  // from another thread
  e.Step();
  EXPECT_EQ(out, (Events{"cancelled"}));
  EXPECT_TRUE(t.Canceled());
}

TEST(Task, RunInBackgroundResumesOnTheMainThreadWithTheResult) {
  engine::Engine e;
  const auto mainId = std::this_thread::get_id();
  std::thread::id workerId, resumedId;
  auto t = [](std::thread::id& worker, std::thread::id& resumed) -> engine::Task<int> {
    int v = co_await engine::RunInBackground([&worker] {
      worker = std::this_thread::get_id();
      return 7 * 6;
    });
    resumed = std::this_thread::get_id();
    co_return v;
  }(workerId, resumedId);
  // Frames are virtual and pass much faster than a worker gets real time, hence the large limit.
  // ASSERT stops the test before Result() is read from an unfinished task.
  ASSERT_TRUE(e.RunUntil([&] { return t.Done(); }, 100000));
  EXPECT_EQ(t.Result(), 42);
  EXPECT_NE(workerId, mainId);
  EXPECT_EQ(resumedId, mainId);
}

TEST(Task, ExceptionFromBackgroundWorkReachesTheAwaiter) {
  engine::Engine e;
  auto t = []() -> engine::Task<int> {
    // The explicit int return type is needed: a lambda that only throws would deduce void, which
    // could not be returned as the int of the task.
    co_return co_await engine::RunInBackground([]() -> int { throw std::runtime_error("worker failed"); });
  }();
  ASSERT_TRUE(e.RunUntil([&] { return t.Done(); }, 100000));
  EXPECT_THROW(t.Result(), std::runtime_error);
}

TEST(Task, RoutineCanAwaitATask) {
  engine::Engine e;
  Events out;
  struct R : engine::Component {
    Events* out;
    engine::Routine Run() {
      int v = co_await Answer(*out);
      out->push_back("routine got " + std::to_string(v));
    }
  };
  auto& r = e.GetWorld().CreateNode("R").Add<R>();
  r.out = &out;
  r.StartRoutine(r.Run());
  // The delay in Answer takes 6 frames; 10 leave room for the routine to go on with the result.
  e.StepFrames(10);
  EXPECT_EQ(out, (Events{"answer start", "answer end", "routine got 42"}));
}

TEST(Task, ShutdownEndsWaitingTasksWithoutLeaks) {
  Events out;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  {
    engine::Engine e;
    Answer(out).Detach();
    Never().Detach();
    [](Events& o, std::shared_future<void> g) -> engine::Task<> {
      auto work = [g] {  // named first (see wait.h)
        g.wait();        // still working while the engine steps
        return 1;
      };
      co_await engine::RunInBackground(std::move(work));
      o.push_back("resumed after shutdown");
    }(out, opened).Detach();
    e.Step();
    // Opening the gate must come before the scope ends. The job would otherwise wait forever, and
    // a pool that finishes its jobs on destruction could not shut down.
    gate.set_value();  // finishes while the engine shuts down
  }
  EXPECT_EQ(out, (Events{"answer start"}));
}

// Counts its live copies; a copy made from (or destroyed as) something that is not a live copy
// counts as a fault.
struct Tracked {
  // Atomic because copies inside background work can be made or destroyed on a worker thread.
  static inline std::atomic<int> live{0};
  static inline std::atomic<int> faults{0};
  // This initialiser runs for the default, copy and move constructors alike, so a live object
  // points at itself. An object whose bytes were moved without a constructor keeps the old address
  // and is counted as a fault.
  const Tracked* self = this;
  Tracked() { ++live; }
  Tracked(const Tracked& o) { Copied(o); }
  // A move counts like a copy, since the source stays live until its own destructor runs.
  Tracked(Tracked&& o) noexcept { Copied(o); }
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() {
    if (self != this) ++faults;
    self = nullptr;
    --live;
  }
  void Copied(const Tracked& o) {
    if (o.self != &o) ++faults;
    ++live;
  }
};

TEST(Task, BackgroundWorkAndItsCapturesAreReleasedOnceOnEveryPath) {
  enum class End { FinishesInAFrame, FinishesDuringShutdown, NeverRuns };
  for (End end : {End::FinishesInAFrame, End::FinishesDuringShutdown, End::NeverRuns}) {
    SCOPED_TRACE(static_cast<int>(end));
    Tracked::live = 0;
    Tracked::faults = 0;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool resumed = false;
    {
      engine::EngineConfig config;
      config.workerThreads = end == End::NeverRuns ? 0 : 2;  // a manual pool drops its jobs
      engine::Engine e(config);
      [](Tracked held, std::shared_future<void> g, bool& r) -> engine::Task<> {
        // Capturing held by copy puts one Tracked in the closure and leaves another in the
        // coroutine frame, so both owners have to release theirs.
        auto work = [held, g] {
          g.wait();
          return 1;
        };
        r = co_await engine::RunInBackground(std::move(work)) == 1;
      }(Tracked{}, opened, resumed).Detach();
      e.Step();
      gate.set_value();
      if (end == End::FinishesInAFrame) {
        // The job has to finish first; the Step after it then resumes the coroutine on the main
        // thread. The other two cases go straight to engine shutdown, so resumed stays false.
        e.GetThreadPool().WaitIdle();
        e.Step();
      }
    }
    EXPECT_EQ(resumed, end == End::FinishesInAFrame);
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::faults, 0);
  }
}

}  // namespace
