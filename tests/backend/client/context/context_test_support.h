/*
 * Gives context tests a complete set of services that needs neither a real preference store nor a
 * real analytics backend. ContextServices wires the parts together: the runner works over `queue`,
 * the preferences over `store`, and the analytics service over the same runner. For bundles them
 * for one context, with the tracker of that context's id. Tests drain `queue` themselves, which
 * makes the draining thread the main thread.
 */
#pragma once

// Shared services for context tests: an in-memory preference store, fixed application
// information, a runner over a main-thread queue owned by the test thread, and a sink that
// records what the analytics trackers hand it.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/shared_services.h"
#include "engine/core/main_thread.h"
#include "engine/platform/preference_store.h"

namespace OstrelTest {

// Other tests compare with these literals, such as the "1.0.0" and "LinuxPlayer" in uploaded log
// portions, so a change here has to be made there as well.
class FixedApplicationInfo : public Ostrel::Quarn::IApplicationInfo {
 public:
  FixedApplicationInfo(std::string id = "com.ostrel.trickpuzzles", std::string device = "device-123")
      : id_(std::move(id)), device_(std::move(device)) {}
  std::string ApplicationIdentifier() const override { return id_; }
  std::string ApplicationVersion() const override { return "1.0.0"; }
  std::string ApplicationPlatform() const override { return "LinuxPlayer"; }
  std::string DeviceIdentifier() const override { return device_; }
  std::string PersistentDataPath() const override { return "/tmp/ostrel-test"; }

 private:
  std::string id_, device_;
};

struct RecordingSink : Ostrel::Quarn::IQuarnCommunicatorAnalyticsTracker {
  // The thread is the one that made the call, which lets a test check where tracking ran.
  struct Call {
    std::string what, name;
    Ostrel::DictionaryPtr properties;
    std::thread::id thread;
  };

  bool IsInitialized() const override { return initialized; }
  void SetUserId(const std::string& uid) override { Add("SetUserId", uid, nullptr); }
  void SetUserProperty(const std::string& name, const std::string& value) override {
    // Name and value share one field: "level" and "7" are recorded as "level=7".
    Add("SetUserProperty", name + "=" + value, nullptr);
  }
  void TrackEvent(const std::string& name, const Ostrel::DictionaryPtr& properties) override {
    Add("TrackEvent", name, properties);
  }
  void TrackError(const std::string& name, std::exception_ptr,
                  const Ostrel::DictionaryPtr& properties) override {
    Add("TrackError", name, properties);
  }
  // Every code but "ignored" is to be tracked, which gives tests one code for the untracked path.
  bool CheckErrorCodeTracking(const std::string&, const std::string& code) override {
    return code != "ignored";
  }

  // Returns a copy made under the lock, so a test can walk through it while other threads still
  // add calls.
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  void Add(std::string what, std::string name, Ostrel::DictionaryPtr properties) {
    std::lock_guard lock(mutex);
    calls.push_back({std::move(what), std::move(name), std::move(properties),
                     std::this_thread::get_id()});
  }

  std::atomic<bool> initialized{true};
  std::mutex mutex;
  std::vector<Call> calls;
};

// The shared services of one test, with the test thread as the main thread.
struct ContextServices {
  ContextServices()
      : runner(std::make_shared<Ostrel::Quarn::MainThreadRunner>(queue)),
        prefs(std::make_shared<Ostrel::Quarn::SharedPrefs::Platform::PlatformSharedPrefs>(store)),
        app(std::make_shared<FixedApplicationInfo>()),
        analytics(Ostrel::Quarn::QuarnAnalyticsService::Create(runner)) {}

  Ostrel::Quarn::QuarnConfig::Services For(const std::string& contextId) {
    return {runner, app, prefs, analytics->GetTracker(contextId)};
  }

  // The queue and store come first because the constructor passes them to the runner and the
  // preferences, and members are built in the order of declaration. For the same reason the runner
  // precedes the analytics service.
  engine::MainThreadQueue queue;
  engine::MemoryPreferenceStore store;
  std::shared_ptr<Ostrel::Quarn::MainThreadRunner> runner;
  std::shared_ptr<Ostrel::Quarn::ISharedPrefs> prefs;
  std::shared_ptr<FixedApplicationInfo> app;
  std::shared_ptr<Ostrel::Quarn::QuarnAnalyticsService> analytics;
};

}  // namespace OstrelTest
