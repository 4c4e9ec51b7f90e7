/*
 * Moves virtual time forward in atomics, frame by frame or through AdvanceRealTime, and derives
 * the wall clock from its real-time total. UtcNow asks the installed source or, without one, adds
 * the real time passed since the base pair was stored. One mutex keeps source and base pair
 * consistent.
 */
#include "engine/core/clock.h"

#include <cmath>

namespace engine {

Clock::UtcTime Clock::DefaultUtcStart() {
  return UtcTime(std::chrono::seconds(1704067200));  // 2024-01-01T00:00:00Z
}

Clock::Clock() : utcBase_(DefaultUtcStart()) {}

void Clock::SetTimeScale(float scale) {
  if (!(scale > 0)) scale = 0;  // negative and NaN stop time
  scale_.store(scale, std::memory_order_relaxed);
}

Clock::UtcTime Clock::UtcNow() const {
  std::lock_guard lock(utcMutex_);
  // The source runs with the mutex held, so it must not call the wall-clock methods of this clock.
  if (utcSource_) return utcSource_();
  // A base stored at real time 5 and read at 7.5 gives the base plus 2.5 s.
  double elapsed = RealtimeSinceStartup() - utcBaseReal_;
  auto offset = std::chrono::duration_cast<UtcTime::duration>(std::chrono::duration<double>(elapsed));
  return utcBase_ + offset;
}

std::int64_t Clock::UtcUnixSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(UtcNow().time_since_epoch()).count();
}

void Clock::SetUtcNow(UtcTime now) {
  std::lock_guard lock(utcMutex_);
  utcSource_ = nullptr;
  utcBase_ = now;
  utcBaseReal_ = RealtimeSinceStartup();
}

void Clock::SetUtcSource(UtcSource source) {
  std::lock_guard lock(utcMutex_);
  if (!source) {
    // Continue the virtual wall clock from where the replaced source stood.
    UtcTime now = utcSource_ ? utcSource_() : utcBase_;
    // Without an old source the base pair is still running; storing it with a new real time would
    // turn the clock back.
    if (utcSource_) {
      utcBase_ = now;
      utcBaseReal_ = RealtimeSinceStartup();
    }
  }
  utcSource_ = std::move(source);
}

void Clock::BeginFrame(float unscaledSeconds) {
  // NaN fails the comparison too and becomes 0; such a frame is still counted.
  if (!(unscaledSeconds > 0)) unscaledSeconds = 0;
  float scaled = unscaledSeconds * TimeScale();
  frames_.fetch_add(1, std::memory_order_relaxed);
  unscaledDelta_.store(unscaledSeconds, std::memory_order_relaxed);
  delta_.store(scaled, std::memory_order_relaxed);
  time_.store(Time() + scaled, std::memory_order_relaxed);
  unscaledTime_.store(UnscaledTime() + unscaledSeconds, std::memory_order_relaxed);
  realtime_.store(RealtimeSinceStartup() + unscaledSeconds, std::memory_order_relaxed);
}

void Clock::AdvanceRealTime(double seconds) {
  if (!(seconds > 0)) return;
  realtime_.store(RealtimeSinceStartup() + seconds, std::memory_order_relaxed);
}

}  // namespace engine
