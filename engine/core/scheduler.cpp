/*
 * Runs timed method calls and suspended coroutines from the frame loop, on the engine clock.
 * RunDue handles delayed calls, then waits, then finished routines; RunEndOfFrame handles only the
 * waits meant for that phase. Calls and waits draw sequence numbers from one counter, and each
 * pass notes that counter at its start so that work registered during the pass is left for later.
 * Routine frames are destroyed here, and not while their code is running, whereas task frames are
 * only resumed.
 */
#include "engine/core/scheduler.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace engine {

// An unbound task is never gone, whatever its owner reference holds.
bool detail::TaskBinding::Gone() const { return bound && (!owner || owner->Destroying()); }

using detail::RoutineState;
using detail::WaitEntry;
using detail::WaitKind;

Scheduler::Scheduler(Engine& engine) : engine_(engine) {}

// After an explicit Shutdown, this second one finds empty lists and leaves in its first round.
Scheduler::~Scheduler() { Shutdown(); }

// ---- delayed calls ----------------------------------------------------------------------------

void Scheduler::InvokeLater(Component& target, std::string method, double delaySeconds) {
  // Written as a negation so that NaN also becomes 0; a NaN due time would break the ordering used
  // by the sort in RunDelayedCalls.
  if (!(delaySeconds > 0)) delaySeconds = 0;
  calls_.push_back({Ref<Component>(&target), &target, std::move(method), engine_.GetClock().Time() + delaySeconds,
                    nextSeq_++});
}

bool Scheduler::IsInvoking(const Component& target, std::string_view method) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const DelayedCall& c) {
    // The address identifies the entry, and the reference check leaves out entries whose component
    // no longer exists. An empty name matches every method.
    return c.owner == &target && c.target && (method.empty() || c.method == method);
  });
}

void Scheduler::CancelInvoke(const Component& target, std::string_view method) {
  std::erase_if(calls_, [&](const DelayedCall& c) { return c.owner == &target && (method.empty() || c.method == method); });
}

void Scheduler::RunDelayedCalls() {
  if (calls_.empty()) return;
  const double now = engine_.GetClock().Time();
  const std::uint64_t limit = nextSeq_;  // calls made while running wait for a later frame
  std::vector<DelayedCall> due;
  std::erase_if(calls_, [&](DelayedCall& c) {
    if (!c.target || c.target->Destroying()) return true;  // destroyed, or going at the end of the frame
    if (c.seq >= limit || c.due > now) return false;
    // Due calls leave calls_ before any of them runs, so a called method may add or cancel calls
    // without disturbing this iteration.
    due.push_back(std::move(c));
    return true;
  });
  // Earliest due time first, then order of registration: (due 2.0, seq 7), (1.5, 9), (2.0, 5) run
  // as 9, 5, 7.
  std::stable_sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  for (auto& c : due) {
    Component* target = c.target.Get();
    // An earlier call in this loop may have destroyed this target.
    if (!target) continue;
    try {
      target->Call(c.method);
    } catch (...) {
      LogException(std::current_exception(), "Exception in delayed call '" + c.method + "' on '" + target->ObjectName() + "'");
    }
  }
}

// ---- routines ---------------------------------------------------------------------------------

std::shared_ptr<RoutineState> Scheduler::AddRoutine(Component& owner, std::coroutine_handle<> root) {
  auto st = std::make_shared<RoutineState>();
  st->id = nextRoutineId_++;
  st->owner = &owner;
  st->ownerId = &owner;
  st->root = root;
  routines_.push_back(st);
  return st;
}

// Resumes h, but ends the routine through its root. Code that stops its own routine only sets the
// flag, because a running frame must not be destroyed; the destruction follows here once resume
// returns. An inactive owner ends the routine for good instead of pausing it.
void Scheduler::RunRoutine(const std::shared_ptr<RoutineState>& st, std::coroutine_handle<> h) {
  if (st->stopped || st->done || !st->root) return;
  Component* owner = st->owner.Get();
  if (!owner || !owner->ActiveAndEnabled() || owner->Destroying()) {
    st->stopped = true;
  } else {
    st->running = true;
    h.resume();  // exceptions end in the routine's promise
    st->running = false;
  }
  if (st->stopped || st->done) {
    DestroyRoutine(*st);
    std::erase(routines_, st);
  }
}

void Scheduler::DestroyRoutine(RoutineState& st) {
  st.stopped = true;
  // The handle is cleared before destroy, so destructors that come back here find it empty and the
  // frame is not destroyed twice.
  if (std::coroutine_handle<> root = std::exchange(st.root, {})) root.destroy();
}

void Scheduler::StopRoutine(const Component& owner, std::uint64_t id) {
  for (auto& st : routines_) {
    if (st->ownerId != &owner || st->id != id) continue;
    st->stopped = true;
    if (!st->running) {
      // st refers to a vector element that erase overwrites, so a copy keeps the state alive until
      // its frame is destroyed.
      auto keep = st;
      std::erase(routines_, keep);
      DestroyRoutine(*keep);
    }
    return;
  }
}

void Scheduler::StopAllRoutines(const Component& owner) {
  std::vector<std::shared_ptr<RoutineState>> doomed;
  for (auto& st : routines_) {
    if (st->ownerId != &owner) continue;
    st->stopped = true;
    // A running routine keeps its place in the list; RunRoutine removes it when control returns.
    if (!st->running) doomed.push_back(st);
  }
  if (doomed.empty()) return;
  std::erase_if(routines_, [&](const auto& st) { return std::find(doomed.begin(), doomed.end(), st) != doomed.end(); });
  for (auto& st : doomed) DestroyRoutine(*st);  // may run destructors that reach back in here
}

std::size_t Scheduler::RoutineCount(const Component& owner) const {
  return static_cast<std::size_t>(std::count_if(routines_.begin(), routines_.end(), [&](const auto& st) {
    return st->ownerId == &owner && !st->stopped && !st->done;
  }));
}

// Collects routines that were flagged but not yet removed. They leave the list before any frame is
// destroyed, since destructors may change routines_.
void Scheduler::SweepRoutines() {
  std::vector<std::shared_ptr<RoutineState>> doomed;
  for (auto& st : routines_)
    if (!st->running && (st->stopped || st->done)) doomed.push_back(st);
  if (doomed.empty()) return;
  std::erase_if(routines_, [&](const auto& st) { return std::find(doomed.begin(), doomed.end(), st) != doomed.end(); });
  for (auto& st : doomed) DestroyRoutine(*st);
}

// ---- waits ------------------------------------------------------------------------------------

std::shared_ptr<WaitEntry> Scheduler::Wait(detail::WaitSpec spec, std::coroutine_handle<> h,
                                           std::shared_ptr<RoutineState> routine,
                                           const detail::TaskBinding* binding) {
  auto e = std::make_shared<WaitEntry>();
  e->spec = std::move(spec);
  e->handle = h;
  e->routine = std::move(routine);
  e->binding = binding;
  const Clock& clock = engine_.GetClock();
  e->frame = clock.FrameCount();
  e->inFrame = engine_.InFrame();
  e->seq = nextSeq_++;
  switch (e->spec.kind) {
    case WaitKind::ScaledSeconds: e->due = clock.Time() + e->spec.amount; break;
    case WaitKind::RealSeconds: e->due = clock.RealtimeSinceStartup() + e->spec.amount; break;
    // Without a limit (-1) this lies one second in the past, which does no harm because Ready
    // reads it only when timeoutSeconds is at least 0.
    case WaitKind::Until: e->due = clock.RealtimeSinceStartup() + e->spec.timeoutSeconds; break;
    default: break;
  }
  if (e->routine && e->routine->stopped) {
    e->dead = true;  // the routine goes at the next sweep
    return e;
  }
  // A task that waits again during shutdown is queued as already cancelled, so it cannot hold out
  // for its condition.
  if (shuttingDown_ && !e->routine) e->canceled = true;
  waits_.push_back(e);
  return e;
}

std::size_t Scheduler::PendingWaits() const {
  return static_cast<std::size_t>(std::count_if(waits_.begin(), waits_.end(), [](const auto& e) { return !e->fired && !e->dead; }));
}

// Decides whether a wait ends in this pass. Cancellation comes before the kind and frame checks,
// so it ends any wait in either phase, even in the frame where it began.
bool Scheduler::Ready(WaitEntry& e, bool endOfFrame) {
  if (e.canceled) return true;
  if (e.spec.cancel && e.spec.cancel->canceled.load(std::memory_order_acquire)) return e.canceled = true;
  if (e.binding && e.binding->Gone()) return e.canceled = true;  // its component is gone
  const Clock& clock = engine_.GetClock();
  const std::int64_t frame = clock.FrameCount();
  // A wait begun inside frame 12 ends with frame 12; one begun outside a frame while the count is
  // 12 ends with frame 13.
  if (e.spec.kind == WaitKind::EndOfFrame) return endOfFrame && (e.inFrame ? frame >= e.frame : frame > e.frame);
  if (endOfFrame || frame <= e.frame) return false;
  try {
    switch (e.spec.kind) {
      case WaitKind::NextFrame: return true;
      // With amount 3, a wait begun in frame 10 is ready in frame 13; 2.5 also gives 13, as two
      // elapsed frames are too few.
      case WaitKind::Frames: return static_cast<double>(frame - e.frame) >= e.spec.amount;
      case WaitKind::ScaledSeconds: return clock.Time() >= e.due;
      case WaitKind::RealSeconds: return clock.RealtimeSinceStartup() >= e.due;
      case WaitKind::Until:
        // The condition is tested before the limit, so if both are met in the same pass the wait
        // counts as successful.
        if (e.spec.pred && e.spec.pred()) return true;
        if (e.spec.timeoutSeconds >= 0 && clock.RealtimeSinceStartup() >= e.due) return e.timedOut = true;
        return false;
      case WaitKind::While: return !(e.spec.pred && e.spec.pred());
      case WaitKind::Background: return e.spec.ready && e.spec.ready->load(std::memory_order_acquire);
      case WaitKind::EndOfFrame: return false;
    }
  } catch (...) {
    e.error = std::current_exception();  // the waiting code gets it
    return true;
  }
  return false;
}

void Scheduler::Fire(const std::shared_ptr<WaitEntry>& e) {
  // Set before resuming, so the entry no longer counts as pending while the resumed code runs.
  e->fired = true;
  if (e->routine) {
    RunRoutine(e->routine, e->handle);
  } else {
    e->handle.resume();  // a task: its exceptions end in its promise
  }
}

void Scheduler::RunWaits(bool endOfFrame) {
  const std::uint64_t limit = nextSeq_;
  const std::size_t n = waits_.size();
  // Resumed code may append to waits_ and reallocate it, hence the index, the fixed count and the
  // shared_ptr copy. Entries are erased only after the loop.
  for (std::size_t i = 0; i < n; ++i) {
    std::shared_ptr<WaitEntry> e = waits_[i];
    if (e->fired || e->dead || e->seq >= limit) continue;
    // The routine's frame is destroyed or about to be, so its handle must not be resumed.
    if (e->routine && (e->routine->stopped || !e->routine->root)) {
      e->dead = true;
      continue;
    }
    if (!Ready(*e, endOfFrame)) continue;
    Fire(e);
  }
  std::erase_if(waits_, [](const auto& e) { return e->fired || e->dead; });
}

void Scheduler::RunDue() {
  RunDelayedCalls();
  RunWaits(false);
  SweepRoutines();
}

void Scheduler::RunEndOfFrame() {
  RunWaits(true);
  SweepRoutines();
}

void Scheduler::Shutdown() {
  shuttingDown_ = true;
  calls_.clear();
  // Destructors and cancelled tasks may start new routines or waits, so rounds repeat until
  // nothing is left. The cap ends the loop if a task keeps waiting after each cancellation.
  for (int round = 0; round < 100; ++round) {
    std::vector<std::shared_ptr<RoutineState>> routines;
    routines.swap(routines_);
    for (auto& st : routines) DestroyRoutine(*st);
    std::vector<std::shared_ptr<WaitEntry>> waits;
    waits.swap(waits_);
    bool any = false;
    for (auto& e : waits) {
      // Waits of routines are dropped without resuming, as their frames are destroyed rather than
      // unwound by an exception.
      if (e->fired || e->dead || e->routine) continue;
      e->canceled = true;
      any = true;
      Fire(e);
    }
    if (!any && routines_.empty() && waits_.empty()) break;
  }
}

void Scheduler::OnComponentDisabled(Component& c) { StopAllRoutines(c); }

// Unlike disabling, which leaves delayed calls in place, this also drops those, the empty name
// matching all of them.
void Scheduler::OnComponentDestroyed(Component& c) {
  StopAllRoutines(c);
  CancelInvoke(c, {});
}

}  // namespace engine
