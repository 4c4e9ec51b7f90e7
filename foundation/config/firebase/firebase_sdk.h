#pragma once
// The remote-configuration and analytics SDK seam behind FirebaseHelper: the calls the facade
// makes, with the results it relies on. Completions may arrive on any thread (the real SDK
// answers on its own workers).
//
// Implementations: LocalFirebaseSdk (the desktop game: remote values from a JSON file in the
// data folder when it exists, else not set up; every analytics event appended as one line to the
// shared local events file, foundation/analytics/local_events_file.h), and the tests' own
// scripted double.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/analytics/local_events_file.h"

namespace Ostrel::Framework::Firebase {

// One event parameter: a name with a text, a 64-bit integer or a floating value.
struct Parameter {
  std::string Name;
  std::variant<std::string, std::int64_t, double> Value;
  bool operator==(const Parameter&) const = default;
};

// The SDK's standard event and parameter names.
struct SdkNames {
  static constexpr const char* EventAdImpression = "ad_impression";
  static constexpr const char* EventPurchase = "purchase";
  static constexpr const char* ParameterAdPlatform = "ad_platform";
  static constexpr const char* ParameterAdSource = "ad_source";
  static constexpr const char* ParameterAdUnitName = "ad_unit_name";
  static constexpr const char* ParameterAdFormat = "ad_format";
  static constexpr const char* ParameterCurrency = "currency";
  static constexpr const char* ParameterValue = "value";
  static constexpr const char* ParameterItems = "items";
};

class IFirebaseSdk {
 public:
  // The dependency status of a device on which the remote service is simply not set up (the
  // desktop game without a remote-values file): a normal start, which the SDK explains in its
  // own words; the facade logs no error for it.
  static constexpr const char* kNotSetUp = "NotSetUp";

  virtual ~IFirebaseSdk() = default;
  // The dependency status: "Available" on success, kNotSetUp, or any other text naming the failure.
  virtual void CheckAndFixDependencies(std::function<void(std::string status)> done) = 0;
  // Real-time updates: the updated keys, or an error text (empty when none). Replaces an
  // earlier subscription.
  virtual void SubscribeConfigUpdates(std::function<void(std::vector<std::string> keys, std::string error)> listener) = 0;
  // Fetches with the given cache expiry; `done` receives whether the last fetch status is success.
  virtual void Fetch(int cacheExpirySeconds, std::function<void(bool success)> done) = 0;
  virtual void Activate(std::function<void()> done) = 0;
  // The active values, each through its text.
  virtual std::vector<std::pair<std::string, std::string>> AllValues() = 0;
  virtual void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) = 0;
  virtual void SetUserId(const std::string& userId) = 0;
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
};

class LocalFirebaseSdk final : public IFirebaseSdk {
 public:
  static constexpr const char* kRemoteValuesFile = "remote_config_local.json";
  static constexpr const char* kEventsFile = LocalEventsFile::kFileName;
  // The "service" member of its lines in the events file.
  static constexpr const char* kServiceTag = "remote_config";

  // `dataFolder`: where the remote-values file is looked for and the events file is written.
  explicit LocalFirebaseSdk(std::filesystem::path dataFolder);

  void CheckAndFixDependencies(std::function<void(std::string status)> done) override;
  void SubscribeConfigUpdates(std::function<void(std::vector<std::string>, std::string)> listener) override;
  void Fetch(int cacheExpirySeconds, std::function<void(bool success)> done) override;
  void Activate(std::function<void()> done) override;
  std::vector<std::pair<std::string, std::string>> AllValues() override;
  void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) override;
  void SetUserId(const std::string& userId) override;
  void SetUserProperty(const std::string& name, const std::string& value) override;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<LocalEventsFile> events_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> fetched_;
  std::vector<std::pair<std::string, std::string>> active_;
  std::string user_id_;
};

}  // namespace Ostrel::Framework::Firebase
