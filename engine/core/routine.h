#pragma once
// Routines: frame-scheduled coroutines owned by a component.
//
//   engine::Routine GameScreen::SignRoutine(engine::Ref<engine::Node> sign) {
//     sign->SetActive(true);
//     float left = 1;
//     while (left > 0 && sign && sign->ActiveSelf()) {
//       co_await engine::NextFrame{};
//       left -= GetClock().DeltaTime();
//     }
//     if (sign) sign->SetActive(false);
//   }
//   ...
//   engine::RoutineId id = StartRoutine(SignRoutine(CorrectSign));
//   StopRoutine(id);  StopAllRoutines();
//
// StartRoutine runs the routine at once up to its first wait (see wait.h for what it can wait
// for; it can also co_await another Routine, which runs inside it, or a Task). A routine stops
// when its component is disabled, deactivated or destroyed (from the Destroy call on), or by StopRoutine/StopAllRoutines;
// a stopped routine never runs again (its locals are destroyed). An exception escaping a routine
// is logged with the component's type and name and ends that routine only.
//
// Write routines as member functions or free functions taking their arguments by value; a
// capturing lambda must outlive the routine, so do not make routines from temporary lambdas.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include "engine/core/wait.h"

namespace engine {

template <class T>
class Task;

// Names a started routine; a default one names none.
struct RoutineId {
  std::uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  bool operator==(const RoutineId&) const = default;
};

class [[nodiscard]] Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  // Runs a child routine inside the waiting one; owns the child's frame.
  class NestedAwaiter {
   public:
    explicit NestedAwaiter(Handle child) : child_(child) {}
    NestedAwaiter(NestedAwaiter&& o) noexcept : child_(std::exchange(o.child_, {})) {}
    NestedAwaiter& operator=(NestedAwaiter&&) = delete;
    ~NestedAwaiter() {
      if (child_) child_.destroy();
    }
    bool await_ready() const noexcept { return !child_ || child_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
      auto& cp = child_.promise();
      cp.parent = parent;
      cp.state = parent.promise().state;
      return child_;
    }
    void await_resume() {
      if (child_ && child_.promise().error) std::rethrow_exception(child_.promise().error);
    }

   private:
    Handle child_;
  };

  struct promise_type {
    std::shared_ptr<detail::RoutineState> state;
    std::coroutine_handle<> parent;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    detail::WaitContext Context() const { return {state, nullptr, false}; }
    template <detail::EngineWait W>
    auto await_transform(W&& wait) {
      return std::forward<W>(wait).MakeAwaiter(Context());
    }
    NestedAwaiter await_transform(Routine&& child);
    // Waiting for a task resumes in the routines phase after it finished (defined in task.h).
    template <class T>
    auto await_transform(Task<T>&& task);
    template <class T>
    auto await_transform(Task<T>& task);
  };

  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  // Hands the coroutine over (used by Component::StartRoutine).
  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

inline Routine::NestedAwaiter Routine::promise_type::await_transform(Routine&& child) {
  return NestedAwaiter(child.Release());
}

}  // namespace engine
