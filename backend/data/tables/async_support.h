#pragma once

// Small awaitables of the table loader: a counting semaphore whose wait can be cancelled, and a
// result that several callers await together. Main-thread objects, like the tasks they serve.

#include <exception>
#include <memory>
#include <optional>

#include "engine/core/task.h"
#include "engine/core/wait.h"

namespace Ostrel::Quarn::Tables {

class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(int permits) : free_(permits) {}
  // Takes one permit; a cancelled token ends the wait with TaskCanceled and takes none.
  engine::Task<> WaitAsync(engine::CancelToken token) {
    while (true) {
      token.ThrowIfCanceled();
      if (free_ > 0) {
        --free_;
        co_return;
      }
      co_await engine::WaitUntil{[this, &token] { return free_ > 0 || token.IsCanceled(); }};
    }
  }
  void Release() { ++free_; }
  int Available() const { return free_; }

 private:
  int free_;
};

// The outcome of one task, awaited by any number of callers.
template <class T>
class SharedResult {
 public:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
  };

  static SharedResult Start(engine::Task<T> task) {
    SharedResult r;
    r.state_ = std::make_shared<State>();
    Run(std::move(task), r.state_).Detach();
    return r;
  }
  bool Valid() const { return state_ != nullptr; }
  bool Done() const { return state_ && state_->done; }
  bool operator==(const SharedResult& o) const { return state_ == o.state_; }

  engine::Task<T> Wait() const {
    auto state = state_;
    if (!state->done) co_await engine::WaitUntil{[&state] { return state->done; }};
    if (state->error) std::rethrow_exception(state->error);
    co_return *state->value;
  }

 private:
  static engine::Task<> Run(engine::Task<T> task, std::shared_ptr<State> state) {
    try {
      state->value = co_await std::move(task);
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done = true;
  }
  std::shared_ptr<State> state_;
};

}  // namespace Ostrel::Quarn::Tables
