/*
 * Brings the game's analytics hub up on recording SDK doubles and reads back what reached them.
 * Setup resets static state and waits for the Firebase double; StartGame then writes the defaults
 * and installs the factory before first asking for AppConfig. During and Signature reduce the
 * shared log to comparable entries.
 */
#include "tests/services/support/tracker_fixture.h"

#include <fstream>

#include "game/services/platform_services.h"
#include "services/services.h"
#include "tests/game/support/game_test_support.h"

namespace ServicesTest {

void TrackerFixture::SetUp() {
  ServicesFixture::SetUp();
  gametest::ResetGameStatics();
  ATTInitializer::Ready = true;
  Ostrel::Framework::ByteBrewHelper::ResetStatics();
  sdks_ = RecordingSdks(sdk_);
  firebase_ = std::make_shared<RecordingFirebaseSdk>(sdk_);
  Ostrel::Framework::FirebaseHelper::SetSdk(firebase_);
  Ostrel::Framework::FirebaseHelper::Init();
  ASSERT_TRUE(engine_.RunUntil([] { return Ostrel::Framework::FirebaseHelper::Available(); }, 60));
}

void TrackerFixture::TearDown() {
  gametest::ResetGameStatics();
  Ostrel::Framework::ByteBrewHelper::ResetStatics();
  ServicesFixture::TearDown();
}

GameAnalyticsTracker& TrackerFixture::StartGame(const std::string& defaults, std::optional<Sdk::AnalyticsSdks> sdks) {
  // The temporary stream closes at the end of this statement, so the defaults are on disk before
  // the configuration starts.
  std::ofstream(dir_ / "packaged" / "remote_config_defaults.json", std::ios::binary | std::ios::trunc) << defaults;
  Ostrel::Services::InstallAnalytics(sdks ? *sdks : sdks_.Sdks(), TestSettings());
  AppConfig& config = AppConfig::Instance();
  // EXPECT, since ASSERT needs a void function; after a timeout the start carries on.
  EXPECT_TRUE(engine_.RunUntil([&] { return config.Initialized(); }, 600));
  engine_.RunFor(1);  // the first session's test-activation event has gone out
  return Tracker();
}

GameAnalyticsTracker& TrackerFixture::Tracker() { return dynamic_cast<GameAnalyticsTracker&>(AnalyticsTracker::Instance()); }

std::vector<SdkCall> TrackerFixture::During(const std::string& service, const std::function<void()>& f) {
  // With 3 entries before and 5 after, the last 2 are returned; `f` must not clear the log, or the
  // offset would pass its end.
  const std::size_t before = sdk_.Of(service).size();
  f();
  auto after = sdk_.Of(service);
  return std::vector<SdkCall>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end());
}

std::string Signature(const SdkCall& call) {
  // A non-string name falls through to the token, then to the bare call.
  if (call.args.contains("name") && call.args["name"].is_string()) return call.call + " " + call.args["name"].get<std::string>();
  if (call.args.contains("token")) return call.call + " " + call.args["token"].get<std::string>();
  return call.call;
}

}  // namespace ServicesTest
