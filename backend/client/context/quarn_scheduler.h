#pragma once

// Where the backend client runs its background work and its timed loops (the UDP network loop,
// the response monitor), and the clock they share. The game uses the engine's thread pool and
// clock; tests use a manual scheduler on virtual time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {
class Clock;
class ThreadPool;
}  // namespace engine

namespace Ostrel::Quarn {

// A cancellation flag shared by a loop and whoever stops it.
class CancellationSource {
 public:
  CancellationSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void Cancel() { flag_->store(true); }
  bool IsCancellationRequested() const { return flag_->load(); }
  std::shared_ptr<const std::atomic<bool>> Token() const { return flag_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

class IQuarnScheduler {
 public:
  virtual ~IQuarnScheduler() = default;
  // Runs the job on a background thread.
  virtual void Run(std::function<void()> job) = 0;
  // Runs the job on a background thread once `delayMs` have passed on this scheduler's clock,
  // unless the token is cancelled by then.
  virtual void RunAfter(uint32_t delayMs, std::shared_ptr<const std::atomic<bool>> cancelled,
                        std::function<void()> job) = 0;
  // Monotonic milliseconds.
  virtual uint64_t NowMs() const = 0;
};

// A stopwatch on a scheduler's clock.
class QuarnStopwatch {
 public:
  explicit QuarnStopwatch(const IQuarnScheduler* clock = nullptr) : clock_(clock) {}
  void Restart();
  void Stop();
  bool IsRunning() const { return running_; }
  uint64_t ElapsedMs() const;

 private:
  const IQuarnScheduler* clock_;
  bool running_ = false;
  uint64_t start_ = 0;
  uint64_t elapsed_ = 0;
};

// The game's scheduler: jobs on the engine's thread pool, time from the engine clock's real
// time. A timer thread hands due jobs to the pool.
class EngineQuarnScheduler : public IQuarnScheduler {
 public:
  EngineQuarnScheduler(engine::ThreadPool& pool, const engine::Clock& clock);
  ~EngineQuarnScheduler() override;
  EngineQuarnScheduler(const EngineQuarnScheduler&) = delete;
  EngineQuarnScheduler& operator=(const EngineQuarnScheduler&) = delete;

  void Run(std::function<void()> job) override;
  void RunAfter(uint32_t delayMs, std::shared_ptr<const std::atomic<bool>> cancelled,
                std::function<void()> job) override;
  uint64_t NowMs() const override;
  // Ends the timer thread (timers not yet due never run); for an engine about to go away.
  void Stop();

 private:
  struct Timer {
    std::shared_ptr<const std::atomic<bool>> cancelled;
    std::function<void()> job;
  };
  void TimerLoop();

  engine::ThreadPool& pool_;
  const engine::Clock& clock_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<uint64_t, Timer> timers_;
  bool stopping_ = false;
  std::thread thread_;
  std::once_flag joined_;
};

}  // namespace Ostrel::Quarn
