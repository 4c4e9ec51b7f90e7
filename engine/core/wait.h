#pragma once
// What routines and tasks can wait for (co_await), and cancellation.
//
//   co_await engine::NextFrame{};                  // the next frame
//   co_await engine::WaitFrames{5};                // five frames
//   co_await engine::WaitSeconds{1.5};             // scaled time (stops while the time scale is 0)
//   co_await engine::WaitRealSeconds{1};           // real time (ignores the time scale)
//   co_await engine::WaitUntil{[&] { return ready; }};
//   co_await engine::WaitWhile{[&] { return busy; }};
//   co_await engine::EndOfFrame{};                 // after late updates, before destruction
//   co_await engine::Delay(2000);                  // milliseconds of real time
//   bool ok = co_await engine::WaitUntil{pred, 2.0};   // with a limit: false when 2 s passed first
//
// Waits resume in the routines phase of a later frame (end-of-frame waits at the end of the
// frame), in the order they began. In tasks a condition that already holds, or a zero delay,
// does not wait at all; in routines every wait lasts at least until the next frame.
//
// Cancellation: a CancelSource's token passed to Delay (or checked with ThrowIfCanceled) makes
// the waiting task resume by throwing TaskCanceled. Cancel() may be called from any thread.
//
// Compiler limit (g++ 12): a lambda that captures by value something with a destructor (a
// string, a shared_ptr, a std::function, a future...) must not be written inside the co_await
// expression (WaitUntil{...}, RunInBackground(...)): g++ 12 builds the captures in one place and
// uses and destroys the closure in another, so every such capture is destroyed twice (a double
// free, or a use after free of what it shared). Name the lambda first:
//   auto read = [path] { return ReadFile(path); };
//   auto bytes = co_await engine::RunInBackground(std::move(read));
// Captures by reference, `this` and plain numbers are not affected; clang is not affected.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <stdexcept>
#include <utility>

#include "engine/core/scheduler.h"

namespace engine {

class TaskCanceled : public std::runtime_error {
 public:
  TaskCanceled() : std::runtime_error("the task was cancelled") {}
};

class CancelToken {
 public:
  CancelToken() = default;
  bool IsCanceled() const { return state_ && state_->canceled.load(std::memory_order_acquire); }
  void ThrowIfCanceled() const {
    if (IsCanceled()) throw TaskCanceled();
  }
  bool CanBeCanceled() const { return state_ != nullptr; }

 private:
  friend class CancelSource;
  friend struct Delay;
  explicit CancelToken(std::shared_ptr<detail::CancelState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::CancelState> state_;
};

class CancelSource {
 public:
  CancelSource() : state_(std::make_shared<detail::CancelState>()) {}
  void Cancel() { state_->canceled.store(true, std::memory_order_release); }
  bool IsCanceled() const { return state_->canceled.load(std::memory_order_acquire); }
  CancelToken Token() const { return CancelToken(state_); }

 private:
  std::shared_ptr<detail::CancelState> state_;
};

namespace detail {

// Who is waiting: a routine, or a task (maybe bound to a component).
struct WaitContext {
  std::shared_ptr<RoutineState> routine;
  const TaskBinding* binding = nullptr;
  bool isTask = false;
};

Scheduler& CurrentScheduler();
bool ImmediatelyReady(const WaitSpec& spec, bool isTask);

// The awaiter behind every engine wait. Destroying it while its frame waits (a stopped routine)
// unregisters the wait.
class WaitAwaiter {
 public:
  WaitAwaiter(WaitSpec spec, WaitContext ctx) : spec_(std::move(spec)), ctx_(std::move(ctx)) {}
  WaitAwaiter(WaitAwaiter&& o) noexcept = default;
  WaitAwaiter& operator=(WaitAwaiter&&) = delete;
  ~WaitAwaiter() {
    if (entry_ && !entry_->fired) entry_->dead = true;
  }

  bool await_ready() {
    if (spec_.cancel && spec_.cancel->canceled.load(std::memory_order_acquire)) return readyCanceled_ = true;
    return ImmediatelyReady(spec_, ctx_.isTask);
  }
  void await_suspend(std::coroutine_handle<> h) {
    entry_ = CurrentScheduler().Wait(std::move(spec_), h, ctx_.routine, ctx_.binding);
  }
  // True when the wait ended normally; false when a WaitUntil limit passed first.
  bool await_resume() {
    if (readyCanceled_) throw TaskCanceled();
    if (!entry_) return true;
    if (entry_->error) std::rethrow_exception(entry_->error);
    if (entry_->canceled) throw TaskCanceled();
    return !entry_->timedOut;
  }

 private:
  WaitSpec spec_;
  WaitContext ctx_;
  std::shared_ptr<WaitEntry> entry_;
  bool readyCanceled_ = false;
};

}  // namespace detail

struct NextFrame {
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && { return {detail::Spec(detail::WaitKind::NextFrame), std::move(ctx)}; }
};
struct WaitFrames {
  int frames = 1;
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && {
    detail::WaitSpec s = detail::Spec(detail::WaitKind::Frames);
    s.amount = frames;
    return {std::move(s), std::move(ctx)};
  }
};
struct WaitSeconds {
  double seconds = 0;
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && {
    detail::WaitSpec s = detail::Spec(detail::WaitKind::ScaledSeconds);
    s.amount = seconds;
    return {std::move(s), std::move(ctx)};
  }
};
struct WaitRealSeconds {
  double seconds = 0;
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && {
    detail::WaitSpec s = detail::Spec(detail::WaitKind::RealSeconds);
    s.amount = seconds;
    return {std::move(s), std::move(ctx)};
  }
};
struct WaitUntil {
  std::function<bool()> condition;
  double timeoutSeconds = -1;  // real time; < 0: no limit
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && {
    detail::WaitSpec s = detail::Spec(detail::WaitKind::Until);
    s.pred = std::move(condition);
    s.timeoutSeconds = timeoutSeconds;
    return {std::move(s), std::move(ctx)};
  }
};
struct WaitWhile {
  std::function<bool()> condition;
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && {
    detail::WaitSpec s = detail::Spec(detail::WaitKind::While);
    s.pred = std::move(condition);
    return {std::move(s), std::move(ctx)};
  }
};
struct EndOfFrame {
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && { return {detail::Spec(detail::WaitKind::EndOfFrame), std::move(ctx)}; }
};
// Milliseconds of real time; a cancelled token ends it by throwing TaskCanceled.
struct Delay {
  int milliseconds = 0;
  CancelToken token;
  explicit Delay(int ms, CancelToken t = {}) : milliseconds(ms), token(std::move(t)) {}
  detail::WaitAwaiter MakeAwaiter(detail::WaitContext ctx) && {
    detail::WaitSpec s = detail::Spec(detail::WaitKind::RealSeconds);
    s.amount = milliseconds / 1000.0;
    s.cancel = token.state_;
    return {std::move(s), std::move(ctx)};
  }
};

// Runs `work` on the engine's thread pool and resumes on the main thread with its result (or
// its exception). The work must not touch game objects.
template <class R>
struct BackgroundWork;
template <class F>
BackgroundWork<std::invoke_result_t<F>> RunInBackground(F work) {
  return {std::function<std::invoke_result_t<F>()>(std::move(work))};
}

namespace detail {

void SubmitToPool(std::function<void()> job);

template <class R>
struct BackgroundState {
  std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  std::exception_ptr error;
};

template <class R>
class BackgroundAwaiter {
 public:
  BackgroundAwaiter(std::function<R()> work, WaitContext ctx)
      : work_(std::move(work)), state_(std::make_shared<BackgroundState<R>>()), inner_(MakeSpec(state_), std::move(ctx)) {}
  bool await_ready() { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    inner_.await_suspend(h);
    SubmitToPool([work = std::move(work_), state = state_] {
      try {
        if constexpr (std::is_void_v<R>) {
          work();
        } else {
          state->result.emplace(work());
        }
      } catch (...) {
        state->error = std::current_exception();
      }
      state->ready->store(true, std::memory_order_release);
    });
  }
  R await_resume() {
    inner_.await_resume();
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<R>) return std::move(*state_->result);
  }

 private:
  static WaitSpec MakeSpec(const std::shared_ptr<BackgroundState<R>>& st) {
    WaitSpec s = Spec(WaitKind::Background);
    s.ready = st->ready;
    return s;
  }
  std::function<R()> work_;
  std::shared_ptr<BackgroundState<R>> state_;
  WaitAwaiter inner_;
};

}  // namespace detail

template <class R>
struct BackgroundWork {
  std::function<R()> work;
  detail::BackgroundAwaiter<R> MakeAwaiter(detail::WaitContext ctx) && { return {std::move(work), std::move(ctx)}; }
};

namespace detail {

template <class A>
concept EngineWait = requires(A&& a, WaitContext ctx) { std::forward<A>(a).MakeAwaiter(ctx); };

}  // namespace detail

}  // namespace engine
