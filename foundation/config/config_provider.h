#pragma once
// The remote-configuration provider seen by Config, and the controller that runs one fetch
// against the start-up time budget.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/core/task.h"
#include "foundation/message/value.h"

namespace Ostrel::Framework::Configuration::ConfigProvider {

class IConfigProvider {
 public:
  virtual ~IConfigProvider() = default;
  virtual bool Initialized() const = 0;
  virtual bool Available() const = 0;
  // Starts the service; the callback (may be empty) runs once it is initialised.
  virtual void Initialize(std::function<void()> callback) = 0;
  // Fetches and activates the remote values; the callback receives the success (main thread).
  virtual void Fetch(std::function<void(bool success)> callback) = 0;
  // All remote values (texts); nullptr counts as none.
  virtual DictionaryPtr GetConfig() = 0;
  // One remote value as an object (its text), or `defaultValue`.
  virtual Value GetConfigValue(std::string_view key, const Value& defaultValue) = 0;
};

class ConfigProviderController {
 public:
  // Starts the provider's initialisation at once.
  explicit ConfigProviderController(std::shared_ptr<IConfigProvider> provider);

  // The budget counts from this call. `stoppedCallback` runs at most once: with false as soon
  // as the budget is over, the provider turns out unavailable or the fetch fails, else with true
  // after `fetchedCallback`. A late success still calls `fetchedCallback`. Polls every 20 ms.
  engine::Task<> Fetch(std::function<void()> fetchedCallback,
                       std::function<void(bool fetchingFinished)> stoppedCallback,
                       std::chrono::milliseconds timeout);

  // Completes once `condition` holds (checked every 20 ms).
  static engine::Task<> WaitFor(std::function<bool()> condition);

 private:
  std::shared_ptr<IConfigProvider> _configProvider;
};

}  // namespace Ostrel::Framework::Configuration::ConfigProvider
