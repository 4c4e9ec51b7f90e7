/*
 * Tests how work crosses threads: a queue that workers post to or block on, a pool that runs jobs
 * off the main thread, and both together inside an Engine. The thread that builds the queue acts
 * as its main thread, and posted work runs only when that thread drains or steps. A worker in
 * RunSynchronously stays blocked until then, so tests spin on Pending() to know its call is queued
 * before they drain. They join the worker or call WaitIdle before reading what it wrote.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/main_thread.h"
#include "engine/core/thread_pool.h"

namespace {

TEST(MainThreadQueue, PostedActionsRunInOrderAtDrain) {
  engine::MainThreadQueue q;
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) q.Post([&order, i] { order.push_back(i); });
  });
  // Joining first fixes the order: 0, 1 and 2 are queued before the main thread posts 3.
  worker.join();
  EXPECT_TRUE(order.empty());
  q.Post([&] {
    order.push_back(3);
    q.Post([&] { order.push_back(4); });  // posted while draining: next drain
  });
  // Counts the three actions from the worker and the one from the main thread; the action posted
  // during the drain is left for the next one.
  EXPECT_EQ(q.Drain(), 4u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  q.Drain();
  EXPECT_EQ(order.back(), 4);
}

TEST(MainThreadQueue, FailingPostedActionIsLoggedAndOthersRun) {
  engine::LogCapture log;
  engine::MainThreadQueue q;
  int ran = 0;
  q.Post([] { throw std::runtime_error("bad"); });
  q.Post([&] { ++ran; });
  q.Drain();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "bad"));
}

TEST(MainThreadQueue, RunSynchronouslyOnMainRunsInline) {
  engine::MainThreadQueue q;
  bool ran = false;
  // Waiting for a later drain would block the very thread that has to do it, so the call runs at
  // once and queues nothing.
  EXPECT_TRUE(q.RunSynchronously([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(q.Pending(), 0u);
}

TEST(MainThreadQueue, RunSynchronouslyFromWorkerBlocksUntilTheMainThreadPumps) {
  engine::MainThreadQueue q;
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  int value = 0;  // written on the main thread, read by the worker after the call returns
  std::thread worker([&] {
    EXPECT_FALSE(q.IsMainThread());
    bool ok = q.RunSynchronously([&] {
      ranOn = std::this_thread::get_id();
      value = 42;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, 42);
    returned = true;
  });
  while (q.Pending() == 0) std::this_thread::yield();
  EXPECT_FALSE(returned.load());  // still blocked: nothing has pumped yet
  q.Drain();
  worker.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThreadQueue, RunSynchronouslyRethrowsInTheWorker) {
  engine::MainThreadQueue q;
  std::atomic<bool> threw{false};
  std::thread worker([&] {
    try {
      // The action throws while the main thread drains, but the exception comes out of this call;
      // Drain returns normally.
      q.RunSynchronously([] { throw std::runtime_error("x"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
  });
  while (q.Pending() == 0) std::this_thread::yield();
  q.Drain();
  worker.join();
  EXPECT_TRUE(threw.load());
}

TEST(MainThreadQueue, CloseReleasesBlockedWorkersWithoutRunning) {
  engine::LogCapture log;
  // Starts at -1 so that a call that returned false (0) differs from one that never returned.
  std::atomic<int> result{-1};
  bool ran = false;
  // Declared outside the block so that the thread outlives the queue and can still be joined.
  std::thread worker;
  {
    engine::MainThreadQueue q;
    worker = std::thread([&] { result = q.RunSynchronously([&] { ran = true; }) ? 1 : 0; });
    while (q.Pending() == 0) std::this_thread::yield();
  }  // destroyed while the worker waits
  worker.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran);
}

TEST(MainThreadQueue, PostAfterCloseIsLogged) {
  engine::LogCapture log;
  engine::MainThreadQueue q;
  q.Close();
  q.Post([] {});
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[MainThreadQueue] Post after close"));
}

TEST(ThreadPool, RunsEveryJobAndSurvivesAFailingOne) {
  engine::LogCapture log;
  std::atomic<int> sum{0};
  {
    engine::ThreadPool pool(3);
    EXPECT_EQ(pool.ThreadCount(), 3);
    // An exception that leaves a thread function ends the process through std::terminate, so the
    // pool has to catch it and log it.
    pool.Run([] { throw std::runtime_error("job broke"); });
    for (int i = 1; i <= 100; ++i) pool.Run([&sum, i] { sum += i; });
    pool.WaitIdle();
    // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050.
    EXPECT_EQ(sum.load(), 5050);
    // No WaitIdle follows, so these ten jobs depend on the destructor to reach 5060.
    for (int i = 0; i < 10; ++i) pool.Run([&sum] { sum += 1; });
  }  // destructor finishes queued jobs
  EXPECT_EQ(sum.load(), 5060);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "job broke"));
}

TEST(ThreadPool, ManualPoolRunsOnlyWhenAsked) {
  engine::ThreadPool pool(0);
  // A plain int is enough: without workers the jobs run on this thread, inside RunPending.
  int n = 0;
  pool.Run([&] { ++n; });
  pool.Run([&] { ++n; });
  EXPECT_EQ(n, 0);
  EXPECT_EQ(pool.Queued(), 2u);
  EXPECT_EQ(pool.RunPending(), 2u);
  EXPECT_EQ(n, 2);
}

TEST(ThreadPool, WorkerHandsResultToMainThread) {
  engine::MainThreadQueue q;
  engine::ThreadPool pool(2);
  std::vector<int> results;  // main thread only
  for (int i = 0; i < 20; ++i)
    pool.Run([&q, &results, i] { q.Post([&results, i] { results.push_back(i * i); }); });
  // Must come before Drain, or some of the 20 posts might not be queued yet. Workers post in any
  // order, so only the size is checked.
  pool.WaitIdle();
  q.Drain();
  EXPECT_EQ(results.size(), 20u);
}

}  // namespace

#include "engine/core/engine.h"

namespace {

TEST(EngineThreads, WorkerRunSynchronouslyRunsInTheNextFrameOnTheMainThread) {
  engine::Engine e;
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  std::int64_t frame = -1;
  e.GetThreadPool().Run([&] {
    e.GetMainThread().RunSynchronously([&] {
      ranOn = std::this_thread::get_id();
      frame = e.GetClock().FrameCount();
    });
    done = true;
  });
  while (e.GetMainThread().Pending() == 0) std::this_thread::yield();
  EXPECT_FALSE(done.load());
  e.Step();
  // Lets the worker leave RunSynchronously and set done. Calling this before Step would deadlock,
  // because the job is waiting for this thread.
  e.GetThreadPool().WaitIdle();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(frame, 1);
}

}  // namespace
