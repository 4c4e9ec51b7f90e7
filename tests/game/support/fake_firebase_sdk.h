#pragma once
// A remote-configuration and analytics SDK that answers at once: its dependencies are available,
// a fetch succeeds (unless told otherwise) and activates the scripted values, and every event is
// recorded. Installed before the first use of FirebaseHelper.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/config/firebase/firebase_helper.h"
#include "foundation/config/firebase/firebase_sdk.h"

namespace gametest {

class FakeFirebaseSdk : public Ostrel::Framework::Firebase::IFirebaseSdk {
 public:
  using Parameter = Ostrel::Framework::Firebase::Parameter;
  struct Event {
    std::string name;
    std::vector<Parameter> parameters;
  };

  void CheckAndFixDependencies(std::function<void(std::string)> done) override { done(available ? "Available" : "Missing"); }
  void SubscribeConfigUpdates(std::function<void(std::vector<std::string>, std::string)>) override {}
  void Fetch(int, std::function<void(bool)> done) override { done(fetchSucceeds); }
  void Activate(std::function<void()> done) override {
    active = remote;
    done();
  }
  std::vector<std::pair<std::string, std::string>> AllValues() override { return active; }
  void LogEvent(const std::string& name, const std::vector<Parameter>& p) override { events.push_back({name, p}); }
  void SetUserId(const std::string&) override {}
  void SetUserProperty(const std::string&, const std::string&) override {}

  bool available = true;
  bool fetchSucceeds = true;
  std::vector<std::pair<std::string, std::string>> remote, active;
  std::vector<Event> events;
};

// Installs a fresh fake SDK (FirebaseHelper forgets its earlier wrapper).
inline std::shared_ptr<FakeFirebaseSdk> InstallFakeFirebase(std::vector<std::pair<std::string, std::string>> remote = {}) {
  Ostrel::Framework::FirebaseHelper::ResetForTesting();
  auto sdk = std::make_shared<FakeFirebaseSdk>();
  sdk->remote = std::move(remote);
  Ostrel::Framework::FirebaseHelper::SetSdk(sdk);
  return sdk;
}

}  // namespace gametest
