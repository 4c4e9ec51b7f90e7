/*
 * Checks that scheduled work follows an engine::Clock which the test moves by hand, while real
 * threads carry it out. Immediate and due work is awaited through Soon, and WaitIdle lets the pool
 * settle before a test asserts that something did not run. The stopwatch reads the same clock, so
 * its results are exact numbers.
 */
#include "backend/client/context/quarn_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/clock.h"
#include "engine/core/thread_pool.h"

using namespace Ostrel::Quarn;

namespace {

// The timer thread looks at the clock every few milliseconds; give it a bounded while.
template <class Pred>
bool Soon(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(EngineQuarnScheduler, TimersFollowTheEngineClockAndCanBeCancelled) {
  engine::Clock clock;
  engine::ThreadPool pool(2);
  // The counters live outside the inner block because callbacks capture them by reference and may
  // still run while the scheduler is being destroyed.
  std::atomic<int> ran{0}, cancelledRan{0}, background{0};
  {
    EngineQuarnScheduler scheduler(pool, clock);
    EXPECT_EQ(scheduler.NowMs(), 0u);
    CancellationSource keep, drop;
    scheduler.RunAfter(100, keep.Token(), [&] { ++ran; });
    scheduler.RunAfter(100, drop.Token(), [&] { ++cancelledRan; });
    scheduler.Run([&] { ++background; });
    // Cancelled before the clock moves, so the token is already set when the 100 ms mark is
    // passed.
    drop.Cancel();
    EXPECT_TRUE(Soon([&] { return background == 1; }));
    clock.AdvanceRealTime(0.05);
    pool.WaitIdle();
    EXPECT_EQ(ran, 0);  // the engine clock has not reached it
    // 50 ms plus 60 ms makes 110 ms, which is past the 100 ms timer; the first step alone stopped
    // short of it.
    clock.AdvanceRealTime(0.06);
    EXPECT_TRUE(Soon([&] { return ran == 1; }));
    EXPECT_EQ(scheduler.NowMs(), 110u);
    scheduler.RunAfter(10'000, nullptr, [&] { ++ran; });  // still waiting when it goes away
  }
  pool.WaitIdle();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(cancelledRan, 0);
}

TEST(EngineQuarnScheduler, AStoppedSchedulerTimesNothingMore) {
  engine::Clock clock;
  engine::ThreadPool pool(2);
  std::atomic<int> ran{0};
  EngineQuarnScheduler scheduler(pool, clock);
  scheduler.RunAfter(10, nullptr, [&] { ++ran; });
  scheduler.Stop();
  // Covers both sides of Stop: one timer was pending when it came and this one is added
  // afterwards; neither runs although the clock moves a full second.
  scheduler.RunAfter(10, nullptr, [&] { ++ran; });
  clock.AdvanceRealTime(1.0);
  scheduler.Stop();  // twice, then the destructor: harmless
  pool.WaitIdle();
  EXPECT_EQ(ran, 0);
}

TEST(QuarnStopwatch, MeasuresOnTheSchedulersClock) {
  engine::Clock clock;
  engine::ThreadPool pool(0);
  EngineQuarnScheduler scheduler(pool, clock);
  QuarnStopwatch watch(&scheduler);
  EXPECT_EQ(watch.ElapsedMs(), 0u);
  watch.Restart();
  clock.AdvanceRealTime(0.25);
  EXPECT_EQ(watch.ElapsedMs(), 250u);
  watch.Stop();
  clock.AdvanceRealTime(1.0);
  EXPECT_EQ(watch.ElapsedMs(), 250u);
  EXPECT_FALSE(watch.IsRunning());
}
