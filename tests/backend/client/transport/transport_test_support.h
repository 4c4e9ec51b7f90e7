/*
 * Holds the jobs and timers of the transport code until a test calls RunPending or Advance, and
 * keeps its log lines for the test to search. Both calls take one entry at a time under the mutex
 * and run it on the calling thread with the mutex released, so a job may queue or arm more work.
 * Loggers from RecordingLogs append to one list behind its own mutex, so lines of different
 * categories stay in the order they were written.
 */
#pragma once

// A scheduler on virtual time whose jobs run when the test says so, and a logger that records
// what it is given.

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/client/context/quarn_scheduler.h"
#include "foundation/logging/logging.h"

namespace OstrelTest {

class ManualScheduler : public Ostrel::Quarn::IQuarnScheduler {
 public:
  explicit ManualScheduler(uint64_t start = 1'000'000) : now_(start) {}

  void Run(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  void RunAfter(uint32_t delayMs, std::shared_ptr<const std::atomic<bool>> cancelled,
                std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    // The second half of the key counts up, so timers due at the same time fire in the order they
    // were armed and neither replaces the other in the map.
    timers_.emplace(std::make_pair(now_.load() + delayMs, order_++),
                    Timer{std::move(cancelled), std::move(job)});
  }
  uint64_t NowMs() const override { return now_.load(); }

  // Runs queued jobs (and those they queue) on the calling thread; returns how many ran.
  size_t RunPending(size_t limit = 100000) {
    // The limit ends the loop if jobs keep queueing new ones; what is left stays queued for the
    // next call.
    size_t ran = 0;
    for (; ran < limit; ++ran) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    return ran;
  }

  // Moves the clock on by `ms`, firing timers in time order and running what they queue.
  void Advance(uint64_t ms) {
    const uint64_t target = now_.load() + ms;
    // Jobs already queued run at the old time, so a timer they arm counts from there and can still
    // fire within this step.
    RunPending();
    // The first timer is looked up afresh on each pass, so one armed during the step fires in it
    // if it is due. In Advance(100), a job that re-arms itself every 30 ms runs at 30, 60 and 90,
    // and the clock then ends at 100.
    for (;;) {
      Timer timer;
      {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first.first > target) break;
        // While a timer's job runs, NowMs gives the time it was due, not the end of the step; max
        // keeps the clock from moving back.
        now_ = std::max(now_.load(), timers_.begin()->first.first);
        timer = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
      }
      // The flag is read only now, so a timer cancelled by an earlier one in the same step is
      // dropped. A null flag means the timer cannot be cancelled.
      if (!timer.cancelled || !timer.cancelled->load()) timer.job();
      RunPending();
    }
    now_ = target;
    RunPending();
  }

  // Timers still to fire (cancelled ones left out).
  size_t PendingTimers() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) {
      return !t.second.cancelled || !t.second.cancelled->load();
    }));
  }

 private:
  struct Timer {
    std::shared_ptr<const std::atomic<bool>> cancelled;
    std::function<void()> job;
  };
  mutable std::mutex mutex_;
  std::atomic<uint64_t> now_;
  std::deque<std::function<void()>> jobs_;
  std::map<std::pair<uint64_t, uint64_t>, Timer> timers_;
  uint64_t order_ = 0;
};

struct LoggedLine {
  std::string category;
  Ostrel::Logging::LogLevel level;
  std::string text;
};

// Loggers by category that write into one shared record.
class RecordingLogs {
 public:
  std::shared_ptr<Ostrel::Logging::ILogger> For(const std::string& category) {
    // The logger keeps a plain pointer to this record, so the record must outlive every logger it
    // gives out.
    return std::make_shared<Logger>(this, category);
  }
  // Returns a copy, so callers can loop over it while logging goes on.
  std::vector<LoggedLine> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  size_t Count(const std::string& text) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(),
                                             [&](const LoggedLine& l) { return l.text == text; }));
  }
  bool Has(Ostrel::Logging::LogLevel level, const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LoggedLine& l) { return l.level == level && l.text == text; });
  }
  bool HasPrefix(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const LoggedLine& l) { return l.text.rfind(prefix, 0) == 0; });
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  struct Logger : Ostrel::Logging::ILogger {
    Logger(RecordingLogs* owner, std::string category) : owner(owner), category(std::move(category)) {}
    void Log(Ostrel::Logging::LogLevel level, const Ostrel::Logging::EventId&,
             const Ostrel::Logging::LogState& state, const std::exception* exception,
             const Ostrel::Logging::Formatter& formatter) override {
      // The text is built before the lock is taken, so the formatter never runs while the record
      // is locked. Without a formatter the raw template is stored.
      const std::string text = formatter ? formatter(state, exception) : state.Template;
      std::lock_guard lock(owner->mutex_);
      owner->lines_.push_back({category, level, text});
    }
    bool IsEnabled(Ostrel::Logging::LogLevel level) const override {
      // Every level but None counts as enabled, so callers that ask first do not leave out their
      // debug lines.
      return level != Ostrel::Logging::LogLevel::None;
    }
    RecordingLogs* owner;
    std::string category;
  };
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

}  // namespace OstrelTest
