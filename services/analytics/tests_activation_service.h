#pragma once
// Sends the one-time test-activation event "TutorialDecide" with every "test_" value of the
// configuration: only in the installation's first session, once the tracking-consent step is
// ready and the remote values were fetched. Owned by the analytics hub.
//
// The wait runs as a free task on the main thread that checks its token after every wait, so
// a stopped service (or a disposed hub) is never touched again.

#include <memory>

#include "engine/core/wait.h"

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Framework {
class Config;
}

namespace Ostrel::Framework::Analytics {
class BasicAnalyticsTracker;
}

namespace Ostrel::Framework::Analytics::Internal {

class TestsActivationService {
 public:
  static constexpr const char* PREFS_ACTIVATION_EVENT_SENT = "ActivationEventSent";
  static constexpr const char* TESTS_ACTIVATION_EVENT_NAME = "TutorialDecide";

  TestsActivationService(BasicAnalyticsTracker& tracker, engine::PreferenceStore& prefs);
  ~TestsActivationService();
  TestsActivationService(const TestsActivationService&) = delete;
  TestsActivationService& operator=(const TestsActivationService&) = delete;

  void Start(int sessionId, Config& config);
  // Cancels a running wait.
  void Stop();
  void Dispose() { Stop(); }

  // Restarts the wait (the configuration's initialised callback).
  void OnConfigInitialized(Config& config);
  void DoSendTestsActivationEvent(Config& config);

 private:
  BasicAnalyticsTracker& tracker_;
  engine::PreferenceStore& prefs_;
  std::unique_ptr<engine::CancelSource> cancellation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Ostrel::Framework::Analytics::Internal
