/*
 * Supplies wall-clock and elapsed time from the current engine, looked up anew on each call, with
 * a fallback when there is none.
 */
#include "services/analytics/analytics_clock.h"

#include "engine/core/engine.h"

namespace Ostrel::Framework::Analytics {
namespace {
double RealSeconds() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  return e ? e->GetClock().RealtimeSinceStartup() : 0.0;
}
}  // namespace

UtcTime UtcNow() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  return e ? e->GetClock().UtcNow() : std::chrono::system_clock::now();
}

std::int64_t UtcNowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(UtcNow().time_since_epoch()).count();
}

// Elapsed time is a difference of two RealSeconds readings, so only the start is kept.
void Stopwatch::Restart() { start_ = RealSeconds(); }

double Stopwatch::ElapsedSeconds() const { return RealSeconds() - start_; }

}  // namespace Ostrel::Framework::Analytics
