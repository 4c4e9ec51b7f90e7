/*
 * Turns the exception of a cancelled delay into a quiet end, and tests the token again before
 * running the action.
 */
#include "services/delayed_invoke.h"

#include <utility>

namespace Ostrel::Services {

engine::Task<> DelayedInvokeTask(int milliseconds, engine::CancelToken token, std::function<void()> action) {
  engine::Delay delay(milliseconds, token);
  try {
    co_await std::move(delay);
  } catch (const engine::TaskCanceled&) {
    co_return;
  }
  if (token.IsCanceled()) co_return;
  action();
}

}  // namespace Ostrel::Services
