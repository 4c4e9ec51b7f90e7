#pragma once
// ThreadPool: a few worker threads for background work (cache saves, SDK continuations).
//
//   engine::ThreadPool pool(2);
//   pool.Run([=] { WriteFile(path, snapshot); engineQueue.Post([=] { OnSaved(); }); });
//
// Jobs run in the order they were queued (on whichever worker is free). A job that throws is
// logged and the pool goes on. Workers never touch game objects: they hand results to the main
// thread through MainThreadQueue::Post or RunSynchronously.
//
// ThreadPool(0) is a manual pool for deterministic tests: Run only queues, and RunPending()
// runs the queued jobs on the calling thread.
//
// The destructor lets queued jobs finish, then joins the workers (a manual pool drops them).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class ThreadPool {
 public:
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void Run(std::function<void()> job);

  // Runs the queued jobs on the calling thread (mainly for a manual pool); returns how many.
  std::size_t RunPending();
  // Blocks until no job is queued or running.
  void WaitIdle();
  std::size_t Queued() const;
  int ThreadCount() const { return static_cast<int>(workers_.size()); }

 private:
  void WorkerLoop();
  static void Execute(std::function<void()>& job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace engine
