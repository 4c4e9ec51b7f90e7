/*
 * Starts and stops a component's routines and settles what happens when one ends. StartRoutine
 * registers the coroutine with the Scheduler and runs it at once; at its end, control passes to
 * the awaiting parent, or an outermost routine is marked done.
 */
#include "engine/core/routine.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/core/type_name.h"

namespace engine {

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  promise_type& p = h.promise();
  // A nested routine's error stays in its promise for NestedAwaiter to rethrow in the parent, so
  // only outermost routines log below.
  if (p.parent) return p.parent;
  if (p.state) {
    p.state->done = true;
    if (p.error) {
      try {
        Component* owner = p.state->owner.Get();
        LogException(p.error, "Exception in routine of " + (owner ? DemangledName(typeid(*owner)) : std::string("?")) +
                                  " on '" + (owner ? owner->ObjectName() : std::string()) + "'");
      } catch (...) {
        // Logging must not throw out of a final suspension.
      }
    }
  }
  return std::noop_coroutine();
}

RoutineId Component::StartRoutine(Routine routine) {
  Routine::Handle h = routine.Release();
  if (!h) return {};
  if (!node_ || !ActiveAndEnabled() || Destroying()) {
    // Release gave up ownership, so the frame must be freed here.
    h.destroy();
    LogError("[Routine] '" + ObjectName() + "' (" + DemangledName(typeid(*this)) +
             ") is not active and enabled: the routine does not start");
    return {};
  }
  Scheduler& s = GetEngine().GetScheduler();
  auto state = s.AddRoutine(*this, h);
  // Must precede RunRoutine, because waits take this state from the promise through Context().
  h.promise().state = state;
  s.RunRoutine(state, h);
  return RoutineId{state->id};
}

void Component::StopRoutine(RoutineId id) {
  if (id && node_ && node_->GetWorld().GetEngine()) GetEngine().GetScheduler().StopRoutine(*this, id.value);
}

void Component::StopAllRoutines() {
  if (node_ && node_->GetWorld().GetEngine()) GetEngine().GetScheduler().StopAllRoutines(*this);
}

void Component::StartTask(Task<void> task) {
  // Bound first, so the task already belongs to this component when it is let go.
  task.BindTo(*this);
  task.Detach();
}

}  // namespace engine
