#pragma once
// SafeEventRaiser: calls each listener of an event in isolation. A failing listener is reported
// to the handler with the listener and the error, and the other listeners still run; the caller
// never sees a failure.
//
//   SafeEventRaiser raiser([](const SafeEventRaiser::FailedListener& l, std::exception_ptr e) { ... });
//   raiser.RaiseEvent(ConnectionSucceeded);              // an engine::Event<>
//   raiser.RaiseEvent(MessageReceived, type, code, data, id);

#include <any>
#include <exception>
#include <functional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/log.h"

namespace Ostrel::Utils {

class SafeEventRaiser {
 public:
  // The listener that failed: its target object (nullptr for a free callable) and the delegate
  // itself (an engine::Delegate<Args...>).
  struct FailedListener {
    const void* target = nullptr;
    std::any delegate;
  };
  using ExceptionHandler = std::function<void(const FailedListener& listener, std::exception_ptr error)>;

  explicit SafeEventRaiser(ExceptionHandler onException = {})
      : _invocationExceptionHandler(std::move(onException)) {}

  // An event without listeners does nothing. A handler that fails itself is logged; the
  // remaining listeners still run.
  template <class... A, class... Args>
  void RaiseEvent(const engine::Event<A...>& eventDelegate, Args&&... args) const {
    if (eventDelegate.Empty()) return;
    eventDelegate.InvokeGuarded(
        [this](const engine::Delegate<A...>& listener, std::exception_ptr error) {
          Report(FailedListener{listener.Target(), std::any(listener)}, error);
        },
        std::forward<Args>(args)...);
  }

 private:
  void Report(const FailedListener& listener, std::exception_ptr error) const {
    if (!_invocationExceptionHandler) return;
    try {
      _invocationExceptionHandler(listener, error);
    } catch (const std::exception& e) {
      engine::LogError(std::string("[SafeEventRaiser] Exception in the exception handler: ") + e.what());
    } catch (...) {
      engine::LogError("[SafeEventRaiser] Exception in the exception handler");
    }
  }

  ExceptionHandler _invocationExceptionHandler;
};

}  // namespace Ostrel::Utils
