#pragma once
// Clock: the only source of time in the system.
//
// The frame loop advances it once per frame (Engine::Step); tests choose the frame time, so every
// time value is virtual and deterministic. Nothing in the system reads the real clock directly.
//
//   clock.DeltaTime()            scaled seconds of this frame (0 while the time scale is 0)
//   clock.UnscaledDeltaTime()    seconds of this frame, ignoring the time scale
//   clock.Time()                 scaled seconds since start, at the start of this frame
//   clock.UnscaledTime()         unscaled seconds since start, at the start of this frame
//   clock.RealtimeSinceStartup() real seconds since start (frames plus AdvanceRealTime)
//   clock.FrameCount()           frames begun so far (0 before the first Step, 1 during it)
//   clock.SetTimeScale(0)        stops scaled time; negative values are taken as 0
//   clock.UtcNow()               the wall clock (UTC): by default a fixed date that advances
//                                with real time; SetUtcNow(t) moves it; SetUtcSource(fn) replaces
//                                it (the desktop player passes the system clock)
//
// Reads are safe from any thread (workers read real time and the wall clock); the setters and
// BeginFrame belong to the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace engine {

class Clock {
 public:
  using UtcTime = std::chrono::system_clock::time_point;
  using UtcSource = std::function<UtcTime()>;

  // 2024-01-01 00:00:00 UTC: the wall clock of a fresh clock.
  static UtcTime DefaultUtcStart();

  Clock();

  float DeltaTime() const { return delta_.load(std::memory_order_relaxed); }
  float UnscaledDeltaTime() const { return unscaledDelta_.load(std::memory_order_relaxed); }
  double Time() const { return time_.load(std::memory_order_relaxed); }
  double UnscaledTime() const { return unscaledTime_.load(std::memory_order_relaxed); }
  double RealtimeSinceStartup() const { return realtime_.load(std::memory_order_relaxed); }
  std::int64_t FrameCount() const { return frames_.load(std::memory_order_relaxed); }

  float TimeScale() const { return scale_.load(std::memory_order_relaxed); }
  void SetTimeScale(float scale);

  // The frame rate the game asks for (-1: platform default). Recorded; the headless loop
  // uses the frame time the caller gives it.
  int TargetFrameRate() const { return targetFrameRate_.load(std::memory_order_relaxed); }
  void SetTargetFrameRate(int fps) { targetFrameRate_.store(fps, std::memory_order_relaxed); }

  UtcTime UtcNow() const;
  std::int64_t UtcUnixSeconds() const;
  void SetUtcNow(UtcTime now);
  void SetUtcSource(UtcSource source);  // empty source: back to the virtual wall clock

  // Frame loop: begins a frame lasting `unscaledSeconds` (negative taken as 0).
  void BeginFrame(float unscaledSeconds);
  // Real time passing outside frames (an application pause, a blocking wait).
  void AdvanceRealTime(double seconds);

 private:
  std::atomic<float> delta_{0};
  std::atomic<float> unscaledDelta_{0};
  std::atomic<double> time_{0};
  std::atomic<double> unscaledTime_{0};
  std::atomic<double> realtime_{0};
  std::atomic<std::int64_t> frames_{0};
  std::atomic<float> scale_{1};
  std::atomic<int> targetFrameRate_{-1};

  mutable std::mutex utcMutex_;
  UtcTime utcBase_;        // wall clock at realtime utcBaseReal_
  double utcBaseReal_ = 0;
  UtcSource utcSource_;
};

}  // namespace engine
