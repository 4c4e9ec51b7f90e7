/*
 * Links task code to the current engine's scheduler and thread pool, and holds the task helpers
 * that need no template. Without a current engine, waiting or submitting work throws
 * std::logic_error.
 */
#include "engine/core/task.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {
namespace detail {

Scheduler& CurrentScheduler() {
  Engine* e = Engine::CurrentOrNull();
  if (!e) throw std::logic_error("waiting needs a running engine");
  return e->GetScheduler();
}

void SubmitToPool(std::function<void()> job) {
  Engine* e = Engine::CurrentOrNull();
  if (!e) throw std::logic_error("background work needs a running engine");
  e->GetThreadPool().Run(std::move(job));
}

// Lets a task skip suspension when its wait is already over, such as a delay of 0. An empty
// predicate does not count as over.
bool ImmediatelyReady(const WaitSpec& spec, bool isTask) {
  if (!isTask) return false;  // routines always wait for a later frame
  switch (spec.kind) {
    case WaitKind::Until: return spec.pred && spec.pred();
    case WaitKind::While: return spec.pred && !spec.pred();
    case WaitKind::RealSeconds:
    case WaitKind::ScaledSeconds: return spec.amount <= 0;
    case WaitKind::Frames: return spec.amount <= 0;
    default: return false;
  }
}

void ReportTaskFailure(const std::exception_ptr& error, const TaskBinding& binding) {
  try {
    std::rethrow_exception(error);
  } catch (const TaskCanceled&) {
    return;  // cancellation is an expected end
  } catch (...) {
  }
  std::string where = !binding.bound ? std::string()
                      : binding.owner ? " of '" + binding.owner->ObjectName() + "'"
                                      : std::string(" of a destroyed component");
  LogException(error, "[Task] unobserved failure in a task" + where);
}

}  // namespace detail

Task<bool> WithTimeout(Task<void> task, int milliseconds) {
  // The predicate refers to the parameter, which lives in this coroutine's frame across the wait.
  // Dividing by 1000.0 keeps fractions: 250 gives 0.25 seconds.
  bool finished = co_await WaitUntil{[&task] { return task.Done(); }, milliseconds / 1000.0};
  if (!finished) {
    task.Detach();
    co_return false;
  }
  // Already finished, so this does not suspend; it only rethrows a failure.
  co_await std::move(task);
  co_return true;
}

}  // namespace engine
