/*
 * Runs background jobs on the engine's pool and delays others by the engine's clock. `RunAfter`
 * files a job under its due time, and the timer thread moves due jobs to the pool, so it runs no
 * job itself. The mutex guards the timers and the stop flag.
 */
#include "backend/client/context/quarn_scheduler.h"

#include <chrono>

#include "engine/core/clock.h"
#include "engine/core/thread_pool.h"

namespace Ostrel::Quarn {

void QuarnStopwatch::Restart() {
  running_ = true;
  elapsed_ = 0;
  start_ = clock_ ? clock_->NowMs() : 0;
}

// Freezes the reading: started at 100 and stopped at 250, it stays at 150. A second call changes
// nothing.
void QuarnStopwatch::Stop() {
  if (!running_) return;
  elapsed_ = (clock_ ? clock_->NowMs() : 0) - start_;
  running_ = false;
}

uint64_t QuarnStopwatch::ElapsedMs() const {
  if (!running_) return elapsed_;
  return (clock_ ? clock_->NowMs() : 0) - start_;
}

EngineQuarnScheduler::EngineQuarnScheduler(engine::ThreadPool& pool, const engine::Clock& clock)
    : pool_(pool), clock_(clock), thread_([this] { TimerLoop(); }) {}

EngineQuarnScheduler::~EngineQuarnScheduler() { Stop(); }

void EngineQuarnScheduler::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    timers_.clear();
  }
  wake_.notify_all();
  // The destructor calls `Stop` again after an explicit one, and joining a thread twice would
  // throw.
  std::call_once(joined_, [this] { thread_.join(); });
}

void EngineQuarnScheduler::Run(std::function<void()> job) { pool_.Run(std::move(job)); }

void EngineQuarnScheduler::RunAfter(uint32_t delayMs,
                                    std::shared_ptr<const std::atomic<bool>> cancelled,
                                    std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;  // stopped: nothing is timed any more
    timers_.emplace(NowMs() + delayMs, Timer{std::move(cancelled), std::move(job)});
  }
  wake_.notify_all();
}

uint64_t EngineQuarnScheduler::NowMs() const {
  // Fractions are cut off: 1.2345 seconds gives 1234.
  return static_cast<uint64_t>(clock_.RealtimeSinceStartup() * 1000.0);
}

void EngineQuarnScheduler::TimerLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // The engine clock moves with the frames; look at it a few times per frame.
    const uint64_t now = NowMs();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      Timer timer = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      if (timer.cancelled && timer.cancelled->load()) continue;
      // The token is tested again on the pool, since it may be cancelled while the job is queued.
      pool_.Run([timer = std::move(timer)] {
        if (!timer.cancelled || !timer.cancelled->load()) timer.job();
      });
    }
    // Releases the mutex while waiting, so `RunAfter` and `Stop` can get in.
    wake_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

}  // namespace Ostrel::Quarn
