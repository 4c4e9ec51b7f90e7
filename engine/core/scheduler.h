#pragma once
// Scheduler: everything that waits inside the frame loop: delayed calls by name, routines and
// the resumption of tasks. Owned by the Engine; game code reaches it through Component (Invoke,
// StartRoutine, StartTask) and the awaitables of routine.h and task.h.
//
// Waits resume in the routines phase (end-of-frame waits in the end-of-frame phase), in the order
// they began, never in the pass that registered them.

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Component;
class Engine;

namespace detail {

struct CancelState {
  std::atomic<bool> canceled{false};
};

struct RoutineState {
  std::uint64_t id = 0;
  Ref<Component> owner;
  const Component* ownerId = nullptr;  // identity, also after destruction
  std::coroutine_handle<> root;
  bool running = false;
  bool stopped = false;
  bool done = false;
};

// The component a task is bound to (see task.h). Lives in the task's promise.
struct TaskBinding {
  Ref<Component> owner;
  bool bound = false;
  bool Gone() const;  // bound, and the component is destroyed or being destroyed
};

enum class WaitKind { NextFrame, Frames, ScaledSeconds, RealSeconds, Until, While, EndOfFrame, Background };

struct WaitSpec {
  WaitKind kind = WaitKind::NextFrame;
  double amount = 0;                           // frames or seconds
  std::function<bool()> pred;                  // Until / While
  std::shared_ptr<CancelState> cancel;         // optional
  std::shared_ptr<std::atomic<bool>> ready;    // Background: set by the worker
  double timeoutSeconds = -1;                  // Until: real-time limit (< 0: none)
};

inline WaitSpec Spec(WaitKind kind) {
  WaitSpec s;
  s.kind = kind;
  return s;
}

struct WaitEntry {
  WaitSpec spec;
  std::coroutine_handle<> handle;
  std::shared_ptr<RoutineState> routine;  // set for routines
  const TaskBinding* binding = nullptr;   // set for tasks; read when the wait ends
  std::int64_t frame = 0;
  bool inFrame = false;
  double due = 0;
  std::uint64_t seq = 0;
  bool fired = false;
  bool dead = false;       // the waiting frame went away
  bool canceled = false;   // resume by throwing TaskCanceled
  bool timedOut = false;   // Until with a limit: the limit passed first
  std::exception_ptr error;
};

}  // namespace detail

class Scheduler {
 public:
  explicit Scheduler(Engine& engine);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Delayed calls by name (Component::Invoke).
  void InvokeLater(Component& target, std::string method, double delaySeconds);
  bool IsInvoking(const Component& target, std::string_view method) const;
  void CancelInvoke(const Component& target, std::string_view method);

  // Routines (Component::StartRoutine).
  std::shared_ptr<detail::RoutineState> AddRoutine(Component& owner, std::coroutine_handle<> root);
  void RunRoutine(const std::shared_ptr<detail::RoutineState>& state, std::coroutine_handle<> h);
  void StopRoutine(const Component& owner, std::uint64_t id);
  void StopAllRoutines(const Component& owner);
  std::size_t RoutineCount(const Component& owner) const;

  // Used by the awaitables: registers a wait for `h`.
  std::shared_ptr<detail::WaitEntry> Wait(detail::WaitSpec spec, std::coroutine_handle<> h,
                                          std::shared_ptr<detail::RoutineState> routine,
                                          const detail::TaskBinding* binding);
  std::size_t PendingWaits() const;

  // Frame loop.
  void RunDue();
  void RunEndOfFrame();
  // Engine shutdown: stops every routine and resumes every waiting task as cancelled.
  void Shutdown();

  void OnComponentDisabled(Component& c);
  void OnComponentDestroyed(Component& c);

 private:
  struct DelayedCall {
    Ref<Component> target;
    const Component* owner;
    std::string method;
    double due;
    std::uint64_t seq;
  };
  void RunDelayedCalls();
  void RunWaits(bool endOfFrame);
  bool Ready(detail::WaitEntry& e, bool endOfFrame);
  void Fire(const std::shared_ptr<detail::WaitEntry>& e);
  void DestroyRoutine(detail::RoutineState& st);
  void SweepRoutines();

  Engine& engine_;
  std::vector<DelayedCall> calls_;
  std::vector<std::shared_ptr<detail::WaitEntry>> waits_;
  std::vector<std::shared_ptr<detail::RoutineState>> routines_;
  std::uint64_t nextSeq_ = 1;
  std::uint64_t nextRoutineId_ = 1;
  bool shuttingDown_ = false;
};

}  // namespace engine
