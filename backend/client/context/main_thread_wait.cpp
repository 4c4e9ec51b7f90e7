/*
 * Chains a scheduler delay to a post on the main-thread queue, passing the cancellation token to
 * the scheduler and checking it again when the action's turn comes.
 */
#include "backend/client/context/main_thread_wait.h"

#include <utility>

namespace Ostrel::Quarn {

void RunOnMainThreadAfter(IQuarnScheduler& scheduler, std::shared_ptr<IMainThreadRunner> runner,
                          uint32_t delayMs, std::shared_ptr<const std::atomic<bool>> cancelled,
                          std::function<void()> action) {
  if (!runner || !action) return;
  // The token is read when this runs, so a cancel made after the post still drops the action.
  auto guarded = [cancelled, action = std::move(action)] {
    if (!cancelled || !cancelled->load()) action();
  };
  scheduler.RunAfter(delayMs, cancelled,
                     [runner = std::move(runner), guarded = std::move(guarded)]() mutable {
                       runner->Post(std::move(guarded));
                     });
}

void RunOnNextMainLoopTurn(IMainThreadRunner& runner, std::function<void()> action) {
  runner.Post(std::move(action));
}

}  // namespace Ostrel::Quarn
