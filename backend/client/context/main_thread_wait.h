#pragma once

// Waits that resume on the main thread: the time runs on a scheduler's clock (the real time of
// the engine clock in the game, so a paused game time does not hold them back), the action is
// then posted to the main-thread queue. No thread blocks while waiting.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/context/shared_services.h"

namespace Ostrel::Quarn {

// Runs `action` on the main thread once `delayMs` have passed on the scheduler's clock, unless
// the token is cancelled before it runs (a cancellation on the main thread after the time has
// passed still stops it). A null token cannot be cancelled.
void RunOnMainThreadAfter(IQuarnScheduler& scheduler, std::shared_ptr<IMainThreadRunner> runner,
                          uint32_t delayMs, std::shared_ptr<const std::atomic<bool>> cancelled,
                          std::function<void()> action);

// Runs `action` at the next turn of the main loop (never inline).
void RunOnNextMainLoopTurn(IMainThreadRunner& runner, std::function<void()> action);

}  // namespace Ostrel::Quarn
