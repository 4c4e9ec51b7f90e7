#pragma once
// Task<T>: an awaitable asynchronous operation ("async method"), resumed on the main thread.
//
//   engine::Task<bool> PolicyWindow::CheckPolicyApproved() {
//     if (Prefs::Has("PolicyApproved")) co_return true;
//     bool resolved = co_await engine::WaitUntil{[] { return ConsentResolved(); }, 2.0};
//     co_return resolved && ConsentGranted();
//   }
//   engine::Task<> GameScreen::PostWinCheck() {
//     bool approved = co_await PolicyWindow::CheckPolicyApproved();
//     ...
//   }
//   PostWinCheck().Detach();                         // fire and forget: failures are logged
//   auto r = co_await engine::WithTimeout(std::move(task), 2000);   // std::optional: empty on timeout
//   int n = co_await engine::RunInBackground([] { return CountOnWorker(); });
//
// Rules:
// - Eager: calling the function runs its body at once, up to its first real wait.
// - Awaiting a task gives its result or rethrows its exception. Every resumption happens on the
//   main thread, in the routines phase of a frame (see wait.h for what a task can wait for).
// - A Task object owns its operation. Destroying it (or Detach) while the operation still runs
//   lets the operation go on by itself; a failure nobody observed is logged when it happens.
// - A task made by a member function of a component is bound to that component (BindTo binds
//   any task): once the component is destroyed (or Destroy was called for it) the task never
//   resumes its code: its pending
//   wait throws TaskCanceled, which unwinds it quietly. Do not catch (...) around awaits without
//   rethrowing TaskCanceled.
// - Tasks are main-thread objects.

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/wait.h"

namespace engine {

template <class T = void>
class Task;

namespace detail {

void ReportTaskFailure(const std::exception_ptr& error, const TaskBinding& binding);

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  bool detached = false;
  bool observed = false;
  std::exception_ptr error;
  TaskBinding binding;

  TaskPromiseBase() = default;
  // A member coroutine of a component binds to it (the compiler passes *this first).
  // (A lambda's closure is still incomplete here, so the test avoids std::derived_from.)
  template <class C, class... Args>
    requires requires(C& c) { static_cast<Component&>(c); }
  explicit TaskPromiseBase(C& self, Args&...) {
    BindTo(self);
  }

  void BindTo(Component& c) {
    binding.owner = &c;
    binding.bound = true;
  }
  bool OwnerGone() const { return binding.Gone(); }
  WaitContext Context() { return {nullptr, &binding, true}; }

  std::suspend_never initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  template <EngineWait W>
  auto await_transform(W&& wait) {
    return std::forward<W>(wait).MakeAwaiter(Context());
  }
  template <class A>
    requires(!EngineWait<A>)
  A&& await_transform(A&& other) {
    return std::forward<A>(other);
  }
};

template <class P>
struct TaskFinalAwaiter {
  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    P& p = h.promise();
    if (p.continuation) return p.continuation;
    if (p.detached) {
      if (p.error) ReportTaskFailure(p.error, p.binding);
      h.destroy();
    }
    return std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

template <class T>
struct TaskPromise : TaskPromiseBase {
  using TaskPromiseBase::TaskPromiseBase;
  std::optional<T> value;
  Task<T> get_return_object();
  TaskFinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  using TaskPromiseBase::TaskPromiseBase;
  Task<void> get_return_object();
  TaskFinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
  void return_void() {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Release();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { Release(); }

  bool Valid() const { return static_cast<bool>(handle_); }
  bool Done() const { return !handle_ || handle_.done(); }
  bool Failed() const { return handle_ && handle_.done() && handle_.promise().error; }
  bool Canceled() const {
    if (!Failed()) return false;
    try {
      std::rethrow_exception(handle_.promise().error);
    } catch (const TaskCanceled&) {
      return true;
    } catch (...) {
      return false;
    }
  }

  // The result of a finished task (rethrows its exception).
  T Result() {
    if (!handle_ || !handle_.done()) throw std::logic_error("Task::Result: the task has not finished");
    auto& p = handle_.promise();
    p.observed = true;
    if (p.error) std::rethrow_exception(p.error);
    if constexpr (!std::is_void_v<T>) return std::move(*p.value);
  }

  // Not resumed once `owner` is destroyed (see the header comment).
  Task& BindTo(Component& owner) & {
    if (handle_) handle_.promise().BindTo(owner);
    return *this;
  }
  Task&& BindTo(Component& owner) && {
    if (handle_) handle_.promise().BindTo(owner);
    return std::move(*this);
  }

  // Lets the operation run on by itself.
  void Detach() { Release(); }

  class Awaiter {
   public:
    explicit Awaiter(Handle h) : h_(h) {}
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> awaiting) noexcept {
      if constexpr (std::is_base_of_v<detail::TaskPromiseBase, P>) awaitingTask_ = &awaiting.promise();
      h_.promise().continuation = awaiting;
    }
    T await_resume() {
      if (awaitingTask_ && awaitingTask_->OwnerGone()) throw TaskCanceled();
      if (!h_) throw std::logic_error("awaiting an empty Task");
      auto& p = h_.promise();
      p.observed = true;
      if (p.error) std::rethrow_exception(p.error);
      if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }

   private:
    Handle h_;
    detail::TaskPromiseBase* awaitingTask_ = nullptr;
  };
  Awaiter operator co_await() & noexcept { return Awaiter(handle_); }
  Awaiter operator co_await() && noexcept { return Awaiter(handle_); }

 private:
  friend struct detail::TaskPromise<T>;
  explicit Task(Handle h) : handle_(h) {}
  void Release() {
    if (!handle_) return;
    auto& p = handle_.promise();
    if (handle_.done()) {
      if (p.error && !p.observed) detail::ReportTaskFailure(p.error, p.binding);
      handle_.destroy();
    } else {
      p.detached = true;
      p.continuation = {};  // whoever awaited it is gone
    }
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// A routine waiting for a task: resumes in the routines phase once the task finished.
template <class T, class Owned>
class RoutineTaskAwaiter {
 public:
  RoutineTaskAwaiter(Owned task, WaitContext ctx)
      : task_(std::forward<Owned>(task)), inner_(MakeSpec(), std::move(ctx)) {}
  bool await_ready() { return Ref().Done(); }
  void await_suspend(std::coroutine_handle<> h) { inner_.await_suspend(h); }
  T await_resume() {
    inner_.await_resume();
    return Ref().Result();
  }

 private:
  Task<T>& Ref() { return task_; }
  WaitSpec MakeSpec() {
    WaitSpec s = Spec(WaitKind::Until);
    Task<T>* t = &Ref();
    s.pred = [t] { return t->Done(); };
    return s;
  }
  Owned task_;  // Task<T> (owned) or Task<T>& (borrowed)
  WaitAwaiter inner_;
};
}  // namespace detail

template <class T>
auto Routine::promise_type::await_transform(Task<T>&& task) {
  return detail::RoutineTaskAwaiter<T, Task<T>>(std::move(task), Context());
}
template <class T>
auto Routine::promise_type::await_transform(Task<T>& task) {
  return detail::RoutineTaskAwaiter<T, Task<T>&>(task, Context());
}

// Waits for `task` at most `milliseconds` of real time: its result, or nothing on timeout (the
// task then runs on by itself).
template <class T>
Task<std::optional<T>> WithTimeout(Task<T> task, int milliseconds) {
  bool finished = co_await WaitUntil{[&task] { return task.Done(); }, milliseconds / 1000.0};
  if (!finished) {
    task.Detach();
    co_return std::nullopt;
  }
  co_return co_await std::move(task);
}
// For Task<void>: true when it finished in time.
Task<bool> WithTimeout(Task<void> task, int milliseconds);

// A task that has already finished with `value`.
template <class T>
Task<T> FromResult(T value) {
  co_return value;
}

}  // namespace engine
