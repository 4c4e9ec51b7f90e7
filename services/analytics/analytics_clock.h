#pragma once
// The time the analytics read: the running engine's clock (virtual in tests), or the system
// clock when no engine runs.

#include <chrono>
#include <cstdint>

namespace Ostrel::Framework::Analytics {

using UtcTime = std::chrono::system_clock::time_point;

UtcTime UtcNow();
std::int64_t UtcNowSeconds();

// A stopwatch over the engine clock's real time (0 without an engine).
class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart();
  double ElapsedSeconds() const;

 private:
  double start_ = 0;
};

}  // namespace Ostrel::Framework::Analytics
