/*
 * Serves remote configuration from a JSON file in one folder and records analytics events through
 * a LocalEventsFile. Values move in two stages: Fetch parses the file into fetched_, Activate
 * copies that to active_, and AllValues reads only active_, so fetched values stay hidden until
 * activated. One mutex guards both lists and the user id. Callbacks are handed to Complete only
 * after it is released.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "foundation/config/config_file.h"
#include "foundation/config/firebase/firebase_sdk.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Framework::Firebase {

namespace {
// Completions run on a worker, as the real SDK's do (inline when no engine runs).
void Complete(std::function<void()> job) {
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
    e->GetThreadPool().Run(std::move(job));
  } else {
    // Without an engine the callback runs before the calling method returns, so a caller must not
    // hold mutex_ here.
    job();
  }
}
}  // namespace

LocalFirebaseSdk::LocalFirebaseSdk(std::filesystem::path dataFolder)
    : folder_(std::move(dataFolder)), events_(LocalEventsFile::For(folder_)) {}

void LocalFirebaseSdk::CheckAndFixDependencies(std::function<void(std::string)> done) {
  const std::filesystem::path file = folder_ / kRemoteValuesFile;
  std::error_code ec;
  // The error_code overload returns false on a failed check instead of throwing, so a path that
  // cannot be examined counts as absent.
  const bool present = std::filesystem::is_regular_file(file, ec);
  if (!present) {
    engine::Log("[Config] No remote configuration file (" + file.string() + "): the packaged settings apply");
  }
  Complete([done = std::move(done), present] { done(present ? "Available" : kNotSetUp); });
}

void LocalFirebaseSdk::SubscribeConfigUpdates(std::function<void(std::vector<std::string>, std::string)>) {
  // A local file has no real-time channel.
}

void LocalFirebaseSdk::Fetch(int, std::function<void(bool)> done) {
  const std::filesystem::path file = folder_ / kRemoteValuesFile;
  std::vector<std::pair<std::string, std::string>> values;
  std::string why;
  try {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
      why = std::string("cannot be read (") + std::strerror(errno) + ")";
    } else if (QuarnObjectPtr parsed = Configuration::ConfigFile::ParseObject(text.str(), why)) {
      for (const auto& [key, value] : *parsed) {
        // A JSON string is taken without its quotes; other values are converted, since AllValues
        // hands out text only.
        values.emplace_back(key, value.IsString() ? *value.GetIf<std::string>() : ToInvariantString(value));
      }
    }
  } catch (const std::exception& e) {
    why = e.what();
  }
  const bool ok = why.empty();
  if (!ok) engine::LogWarning("[Config] Remote configuration file " + file.string() + " not used: " + why);
  {
    // This block ends the lock before Complete: an inline callback that calls Activate would
    // otherwise lock the same non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failure the last good values stay, so a later Activate publishes those again.
    if (ok) fetched_ = std::move(values);
  }
  Complete([done = std::move(done), ok] { done(ok); });
}

void LocalFirebaseSdk::Activate(std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = fetched_;
  }
  Complete(std::move(done));
}

std::vector<std::pair<std::string, std::string>> LocalFirebaseSdk::AllValues() {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

void LocalFirebaseSdk::LogEvent(const std::string& name, const std::vector<Parameter>& parameters) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (const Parameter& p : parameters) {
    // A repeated parameter name overwrites the earlier value, because params is keyed by name.
    std::visit([&](const auto& v) { params[p.Name] = v; }, p.Value);
  }
  nlohmann::ordered_json line = {{"event", name}, {"params", params}};
  std::string user;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that Append runs outside the lock.
    user = user_id_;
  }
  if (!user.empty()) line["user_id"] = user;
  events_->Append(kServiceTag, "LogEvent", line);
}

void LocalFirebaseSdk::SetUserId(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_id_ = userId;
}

void LocalFirebaseSdk::SetUserProperty(const std::string& name, const std::string& value) {
  nlohmann::ordered_json line = {{"user_property", name}, {"value", value}};
  events_->Append(kServiceTag, "SetUserProperty", line);
}

}  // namespace Ostrel::Framework::Firebase
