/*
 * Runs coroutines on components and checks when they resume and how they end. StartRoutine runs
 * the body at once up to its first wait; after that, each engine step resumes the routines whose
 * wait is over. Disabling, deactivating or destroying the component stops its routines, as does an
 * explicit stop, and a stopped routine is destroyed along with its locals. The runners push words
 * and frame numbers into one shared list, which the tests compare as a whole.
 */
#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/task.h"

namespace {

using Events = std::vector<std::string>;

// Records when its destructor runs: a stopped routine must destroy its locals.
struct Probe {
  Events* out;
  std::string name;
  ~Probe() { out->push_back(name + " gone"); }
};

struct Runner : engine::Component {
  Events* out = nullptr;

  engine::Routine WaitOneSecond() {
    out->push_back("begin " + std::to_string(GetClock().FrameCount()));
    co_await engine::WaitSeconds{1};
    out->push_back("resumed " + std::to_string(GetClock().FrameCount()));
  }
  // The name is taken by value so that it is stored in the coroutine; a reference to the caller's
  // temporary would dangle after the first wait.
  engine::Routine Forever(std::string name) {
    Probe p{out, name};
    // Has no way out of its own, so "gone" can only come from the coroutine being destroyed while
    // it waits.
    for (;;) {
      co_await engine::NextFrame{};
      out->push_back(name + " tick");
    }
  }
  engine::Routine Child(int n) {
    for (int i = 0; i < n; ++i) co_await engine::NextFrame{};
    out->push_back("child done");
  }
  engine::Routine Parent() {
    out->push_back("parent start");
    // Waits until the child has run to its end, then goes on in that same frame.
    co_await Child(2);
    out->push_back("parent after child");
  }
  engine::Routine Throws() {
    co_await engine::NextFrame{};
    throw std::runtime_error("routine broke");
  }
  engine::Routine StopsItself() {
    co_await engine::NextFrame{};
    StopAllRoutines();
    out->push_back("after stop");  // runs: the routine ends at its next wait
    co_await engine::NextFrame{};
    out->push_back("never");
  }
  // The function object is held by the coroutine, but anything it captured by reference must
  // outlive the wait.
  engine::Routine Waits(std::function<bool()> until) {
    co_await engine::WaitUntil{until};
    out->push_back("until " + std::to_string(GetClock().FrameCount()));
    co_await engine::WaitFrames{3};
    out->push_back("frames " + std::to_string(GetClock().FrameCount()));
    co_await engine::WaitRealSeconds{0.5};
    out->push_back("real " + std::to_string(GetClock().FrameCount()));
  }
  engine::Routine AtEndOfFrame() {
    co_await engine::EndOfFrame{};
    out->push_back("end of frame");
  }
  void OnLateUpdate() override {
    if (out && lateLog) out->push_back("late");
  }
  bool lateLog = false;
};

struct RoutineTest : ::testing::Test {
  // Declared before the engine and so destroyed after it: routines still running at shutdown write
  // their last entry here.
  Events out;
  engine::Engine engine;
  Runner& runner = Make("R");
  Runner& Make(const char* name) {
    auto& r = engine.GetWorld().CreateNode(name).Add<Runner>();
    r.out = &out;
    return r;
  }
};

TEST_F(RoutineTest, OneSecondWaitResumesInTheFirstFrameReachingItAndNeverAtTimeScaleZero) {
  runner.StartRoutine(runner.WaitOneSecond());
  EXPECT_EQ(out, (Events{"begin 0"}));  // ran at once up to its wait
  // A step is 1/60 s, so 59 frames fall just short of the one second.
  engine.StepFrames(59);
  EXPECT_EQ(out.size(), 1u);
  engine.Step();
  EXPECT_EQ(out.back(), "resumed 60");

  out.clear();
  runner.StartRoutine(runner.WaitOneSecond());
  engine.GetClock().SetTimeScale(0);
  engine.StepFrames(500);
  // Only the "begin 60" entry: a scaled wait makes no progress while the time scale is zero.
  EXPECT_EQ(out.size(), 1u);
  engine.GetClock().SetTimeScale(1);
  engine.StepFrames(60);
  // 60 frames of the first wait, 500 frozen ones and 60 more make 620.
  EXPECT_EQ(out.back(), "resumed 620");
}

TEST_F(RoutineTest, RoutinesStopOnDisableDeactivationDestructionAndByHandle) {
  struct Case {
    const char* name;
    std::function<void(RoutineTest&, Runner&, engine::RoutineId)> stop;
  };
  const std::vector<Case> cases = {
      {"disable", [](RoutineTest&, Runner& r, engine::RoutineId) { r.SetEnabled(false); }},
      {"deactivate", [](RoutineTest&, Runner& r, engine::RoutineId) { r.GetNode().SetActive(false); }},
      {"destroy", [](RoutineTest& t, Runner& r, engine::RoutineId) { t.engine.GetWorld().Destroy(r); }},
      {"StopRoutine", [](RoutineTest&, Runner& r, engine::RoutineId id) { r.StopRoutine(id); }},
      {"StopAllRoutines", [](RoutineTest&, Runner& r, engine::RoutineId) { r.StopAllRoutines(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out.clear();
    Runner& r = Make(c.name);
    // Becomes false once the component is destroyed, unlike the plain reference r.
    engine::Ref<Runner> ref = r;
    engine::RoutineId id = r.StartRoutine(r.Forever("f"));
    EXPECT_TRUE(id);
    engine.StepFrames(2);
    c.stop(*this, r, id);
    engine.StepFrames(3);
    // Two frames of ticks, then the locals are destroyed exactly once. The three frames after the
    // stop add no tick.
    EXPECT_EQ(out, (Events{"f tick", "f tick", "f gone"}));
    // In the "destroy" case r dangles by now, so it must not be touched.
    if (ref) {
      // Re-enabling does not bring a stopped routine back.
      r.SetEnabled(true);
      r.GetNode().SetActive(true);
      engine.StepFrames(2);
      EXPECT_EQ(out.size(), 3u);
    }
  }
}

TEST_F(RoutineTest, StoppingOneLeavesTheOthers) {
  engine::RoutineId a = runner.StartRoutine(runner.Forever("a"));
  runner.StartRoutine(runner.Forever("b"));
  engine.Step();
  runner.StopRoutine(a);
  runner.StopRoutine(a);  // twice: nothing more happens
  engine.Step();
  // Stopping destroys the first routine at once, which puts "a gone" ahead of the second frame's
  // "b tick".
  EXPECT_EQ(out, (Events{"a tick", "b tick", "a gone", "b tick"}));
}

TEST_F(RoutineTest, NestedRoutineRunsInsideItsParent) {
  runner.StartRoutine(runner.Parent());
  engine.StepFrames(2);
  // The child waits for two frames, and the parent finishes in the second of them.
  EXPECT_EQ(out, (Events{"parent start", "child done", "parent after child"}));
}

TEST_F(RoutineTest, ExceptionIsLoggedWithTheComponentAndEndsOnlyThatRoutine) {
  engine::LogCapture log;
  runner.StartRoutine(runner.Throws());
  runner.StartRoutine(runner.Forever("other"));
  engine.StepFrames(2);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Exception in routine of"));
  EXPECT_TRUE(log.Contains("on 'R': routine broke"));
  // The failing routine throws in frame 1, yet its neighbour on the same component ticks in both
  // frames.
  EXPECT_EQ(out, (Events{"other tick", "other tick"}));
}

TEST_F(RoutineTest, StopAllRoutinesFromInsideEndsAtTheNextWait) {
  runner.StartRoutine(runner.StopsItself());
  engine.StepFrames(3);
  EXPECT_EQ(out, (Events{"after stop"}));
}

TEST_F(RoutineTest, ConditionFrameAndRealTimeWaits) {
  bool open = false;
  runner.StartRoutine(runner.Waits([&] { return open; }));
  engine.StepFrames(5);
  open = true;
  engine.GetClock().SetTimeScale(0);  // real time goes on
  engine.StepFrames(40);
  // The condition turns true after frame 5 and is seen in frame 6. Three frames later is 9, and
  // 0.5 s of real time is 30 frames, giving 39, although scaled time is frozen.
  EXPECT_EQ(out, (Events{"until 6", "frames 9", "real 39"}));
}

TEST_F(RoutineTest, EndOfFrameRunsAfterLateUpdates) {
  runner.lateLog = true;
  engine.Step();
  out.clear();
  engine.Phase(engine::FramePhase::Update).Add([&] {
    // Starts the routine in the update phase of frame 2, so its end-of-frame wait has to pass the
    // late updates of that same frame.
    if (engine.GetClock().FrameCount() == 2) runner.StartRoutine(runner.AtEndOfFrame());
  });
  engine.Step();
  EXPECT_EQ(out, (Events{"late", "end of frame"}));
}

TEST_F(RoutineTest, StartOnAnInactiveComponentIsRefusedAndLogged) {
  engine::LogCapture log;
  runner.GetNode().SetActive(false);
  // Calling Forever only creates the coroutine. Its body would begin inside StartRoutine, which
  // refuses it and returns an empty id.
  EXPECT_FALSE(runner.StartRoutine(runner.Forever("x")));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "is not active and enabled: the routine does not start"));
  EXPECT_TRUE(out.empty());  // the routine's body never ran
}

TEST_F(RoutineTest, ShutdownWithRunningRoutinesDestroysThem) {
  auto e = std::make_unique<engine::Engine>();
  auto& r = e->GetWorld().CreateNode("N").Add<Runner>();
  r.out = &out;
  r.StartRoutine(r.Forever("s"));
  e->Step();
  // The routine is in the middle of a wait here; destroying the engine must still run the
  // destructor of its local.
  e.reset();
  EXPECT_EQ(out, (Events{"s tick", "s gone"}));
}

}  // namespace
