/*
 * Runs queued jobs on worker threads or, through RunPending, on the calling thread. Both paths
 * take a job under the mutex, run it unlocked and then update running_, which WaitIdle reads
 * together with the queue.
 */
#include "engine/core/thread_pool.h"

#include <exception>
#include <string>

#include "engine/core/log.h"

namespace engine {

ThreadPool::ThreadPool(int threads) {
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    // Setting the flag under the lock keeps a worker from missing the wake-up between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

void ThreadPool::Run(std::function<void()> job) {
  if (!job) return;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void ThreadPool::Execute(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    LogError(std::string("[ThreadPool] job failed: ") + e.what());
  } catch (...) {
    LogError("[ThreadPool] job failed");
  }
  // Releases the job's captures before the job stops counting as running, so WaitIdle does not
  // return ahead of their destructors.
  job = nullptr;
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything queued has been taken
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Counted under the same lock as the removal, so a job is always seen as either queued or
    // running.
    ++running_;
    lock.unlock();
    Execute(job);
    lock.lock();
    --running_;
    if (running_ == 0 && jobs_.empty()) idle_.notify_all();
  }
}

std::size_t ThreadPool::RunPending() {
  std::size_t n = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    Execute(job);
    ++n;
    std::lock_guard lock(mutex_);
    --running_;
    if (running_ == 0 && jobs_.empty()) idle_.notify_all();
  }
  return n;
}

void ThreadPool::WaitIdle() {
  // With no workers, nobody else would empty the queue.
  if (workers_.empty()) {
    RunPending();
    return;
  }
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

std::size_t ThreadPool::Queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace engine
