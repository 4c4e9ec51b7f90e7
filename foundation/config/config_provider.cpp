/*
 * Runs one remote fetch in steps: wait for initialisation, check availability, start the fetch,
 * wait for its result. One budget covers all the steps, and running out of it only releases the
 * caller through stoppedCallback; the coroutine itself goes on waiting, which is how a late
 * success still gets delivered.
 */
#include "foundation/config/config_provider.h"

#include <optional>

#include "engine/core/engine.h"
#include "engine/core/wait.h"

namespace Ostrel::Framework::Configuration::ConfigProvider {

namespace {
double Now() { return engine::Engine::Current().GetClock().RealtimeSinceStartup(); }
}  // namespace

ConfigProviderController::ConfigProviderController(std::shared_ptr<IConfigProvider> provider)
    : _configProvider(std::move(provider)) {
  // No callback is needed because Fetch polls Initialized() instead.
  _configProvider->Initialize(nullptr);
}

engine::Task<> ConfigProviderController::WaitFor(std::function<bool()> condition) {
  while (!condition()) co_await engine::Delay(20);
}

engine::Task<> ConfigProviderController::Fetch(std::function<void()> fetchedCallback,
                                               std::function<void(bool)> stoppedCallback,
                                               std::chrono::milliseconds timeout) {
  // The coroutine holds its own share of the provider, so the provider survives every suspension
  // even if the controller goes away.
  std::shared_ptr<IConfigProvider> provider = _configProvider;
  const double start = Now();
  const double budget = static_cast<double>(timeout.count()) / 1000.0;
  auto elapsed = [start] { return Now() - start; };
  // The callback is moved out and cleared before it is called, so the check at the end finds it
  // empty and cannot call it again.
  auto stop_early = [&stoppedCallback] {
    if (stoppedCallback) {
      auto stopped = std::move(stoppedCallback);
      stoppedCallback = nullptr;
      stopped(false);
    }
  };

  while (!provider->Initialized() && elapsed() < budget) co_await engine::Delay(20);
  if (!provider->Initialized()) {
    stop_early();
    while (!provider->Initialized()) co_await engine::Delay(20);
  }
  if (!provider->Available()) {
    stop_early();
    co_return;
  }

  // Empty means no answer yet, which is different from an answer of false. It is shared because
  // the provider's callback and the wait conditions both use it.
  auto result = std::make_shared<std::optional<bool>>();
  provider->Fetch([result](bool success) { *result = success; });
  // With a timeout of 3000 ms and 1.2 s spent on initialisation, the result has 1.8 s left.
  const double remaining = budget - elapsed();
  if (remaining <= 0) {
    stop_early();
  } else if (!result->has_value()) {
    engine::WaitUntil within{[result] { return result->has_value(); }, remaining};
    bool arrived = co_await std::move(within);
    if (!arrived) stop_early();
  }
  if (!result->has_value()) {
    engine::WaitUntil forever{[result] { return result->has_value(); }};
    co_await std::move(forever);
  }
  const bool success = **result;
  if (success && fetchedCallback) fetchedCallback();
  if (stoppedCallback) {
    auto stopped = std::move(stoppedCallback);
    stoppedCallback = nullptr;
    stopped(success);
  }
}

}  // namespace Ostrel::Framework::Configuration::ConfigProvider
