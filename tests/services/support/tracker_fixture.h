#pragma once
// The game's analytics hub over recording SDK doubles, started as the game starts it: the
// services' factory installed, the configuration made by AppConfig::Instance (which calls the
// hub's Init), the remote-configuration SDK available at once.
//
//   GameAnalyticsTracker& tracker = StartGame(R"({"use_amplitude": true})");
//   tracker.TrackWindowShown("Tips");
//   EXPECT_EQ(sdk_.Calls("attribution", "TrackEvent").size(), 1u);

#include "foundation/config/firebase/firebase_helper.h"
#include "game/shell/app_config.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/analytics/game_analytics_tracker.h"
#include "tests/services/support/recording_sdks.h"
#include "tests/services/support/services_test_support.h"

namespace ServicesTest {

using Ostrel::Services::GameAnalyticsTracker;

class TrackerFixture : public ServicesFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `defaults`: the packaged configuration's values; `sdks`: other SDKs than the recording ones.
  GameAnalyticsTracker& StartGame(const std::string& defaults, std::optional<Sdk::AnalyticsSdks> sdks = std::nullopt);
  GameAnalyticsTracker& Tracker();
  // The SDK calls of one service made while `f` runs.
  std::vector<SdkCall> During(const std::string& service, const std::function<void()>& f);

  static Ostrel::Framework::Analytics::ServicesSettings TestSettings() {
    return {"test-app-token", "test-product-key", "test-metrics-key"};
  }

  SdkLog sdk_;
  RecordingSdkSet sdks_;
  std::shared_ptr<RecordingFirebaseSdk> firebase_;
};

// "call name" (the event's name or token, the property's name) of a recorded call.
std::string Signature(const SdkCall& call);

}  // namespace ServicesTest
