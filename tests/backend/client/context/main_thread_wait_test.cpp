/*
 * Checks delayed and next-turn posting to the main thread, with the test thread playing the main
 * loop. Time moves only when a test advances the manual scheduler, and a due action then sits in
 * the queue until Drain runs it. A test therefore has to advance first and drain second before it
 * can expect an action's effect.
 */
#include "backend/client/context/main_thread_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "backend/client/context/shared_services.h"
#include "engine/core/main_thread.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

struct WaitFixture : ::testing::Test {
  engine::MainThreadQueue queue;
  std::shared_ptr<MainThreadRunner> runner = std::make_shared<MainThreadRunner>(queue);
  ManualScheduler scheduler;
};

}  // namespace

TEST_F(WaitFixture, TheActionRunsOnTheMainThreadAfterTheClockPassedTheDelay) {
  std::vector<uint64_t> ranAt;
  std::thread::id ranOn;
  RunOnMainThreadAfter(scheduler, runner, 1000, nullptr, [&] {
    ranAt.push_back(scheduler.NowMs());
    ranOn = std::this_thread::get_id();
  });
  const uint64_t start = scheduler.NowMs();
  // One millisecond short of the 1000, so even a drain finds nothing to run.
  scheduler.Advance(999);
  queue.Drain();
  EXPECT_TRUE(ranAt.empty());
  // The timer fires on the scheduler's (pool) side; the action waits for the main loop.
  std::thread pool([&] { scheduler.Advance(1); });
  pool.join();
  EXPECT_TRUE(ranAt.empty());
  EXPECT_EQ(queue.Drain(), 1u);
  EXPECT_EQ(ranAt, (std::vector<uint64_t>{start + 1000}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(WaitFixture, ACancellationStopsTheActionBeforeOrAfterTheTimerFired) {
  // The first pass cancels while the timer is still pending; the second cancels after Advance(20)
  // fired it, when only the queued action is left to stop.
  for (bool cancelAfterFiring : {false, true}) {
    CancellationSource cancellation;
    int ran = 0;
    RunOnMainThreadAfter(scheduler, runner, 20, cancellation.Token(), [&] { ++ran; });
    if (cancelAfterFiring) scheduler.Advance(20);
    cancellation.Cancel();
    scheduler.Advance(100);
    queue.Drain();
    EXPECT_EQ(ran, 0) << cancelAfterFiring;
    EXPECT_EQ(scheduler.PendingTimers(), 0u);
  }
}

TEST_F(WaitFixture, TheNextTurnPostNeverRunsInlineAndKeepsFailuresInside) {
  std::vector<int> order;
  RunOnNextMainLoopTurn(*runner, [&] {
    order.push_back(1);
    throw std::runtime_error("inside");
  });
  RunOnNextMainLoopTurn(*runner, [&] { order.push_back(2); });
  order.push_back(0);
  // The throwing action still counts as drained and does not keep the second from running.
  EXPECT_EQ(queue.Drain(), 2u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}
