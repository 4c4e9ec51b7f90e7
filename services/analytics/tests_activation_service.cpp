/*
 * Start registers a callback with the configuration; that callback starts a detached wait, and the
 * wait sends the event once both of its gates are open. The stored preference is what makes the
 * event one-time, while the shared alive flag and the cancel token keep late callbacks and resumed
 * waits off a destroyed service.
 */
#include "services/analytics/tests_activation_service.h"

#include <string>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/platform/preference_store.h"
#include "foundation/config/config.h"
#include "foundation/config/firebase/firebase_helper.h"
#include "game/services/platform_services.h"
#include "services/analytics/basic_analytics_tracker.h"

namespace Ostrel::Framework::Analytics::Internal {
namespace {

// Waits `ms` with the token; false when the token was cancelled by then.
// (The awaitable is named before co_await: see engine/core/wait.h.)
engine::Task<> WaitForActivation(std::shared_ptr<bool> alive, TestsActivationService* service,
                                 engine::PreferenceStore* prefs, Config* config, engine::CancelToken token) {
  while (!ATTInitializer::Ready) {
    engine::Delay step(200, token);
    co_await std::move(step);
  }
  engine::Delay settle(100, token);
  co_await std::move(settle);
  // The task holds its own reference to the flag, so reading it is valid even when the service is
  // gone; the raw pointers below are used only after this test.
  if (token.IsCanceled() || !*alive) co_return;
  while (!config->Fetched()) {
    engine::Delay step(200, token);
    co_await std::move(step);
    if (token.IsCanceled() || !*alive) co_return;
  }
  if (token.IsCanceled() || !*alive) co_return;
  // Start looked at this key before the waits, so it is read again in case the event went out
  // meanwhile.
  if (!prefs->HasKey(TestsActivationService::PREFS_ACTIVATION_EVENT_SENT)) service->DoSendTestsActivationEvent(*config);
}

}  // namespace

TestsActivationService::TestsActivationService(BasicAnalyticsTracker& tracker, engine::PreferenceStore& prefs)
    : tracker_(tracker), prefs_(prefs) {}

TestsActivationService::~TestsActivationService() {
  *alive_ = false;
  Stop();
}

void TestsActivationService::Start(int sessionId, Config& config) {
  // A later session sets the mark without sending, so an installation that missed its first
  // session never sends the event.
  if (sessionId > 0) {
    prefs_.SetInt(PREFS_ACTIVATION_EVENT_SENT, 1);
    return;
  }
  if (prefs_.HasKey(PREFS_ACTIVATION_EVENT_SENT)) return;
  std::shared_ptr<bool> alive = alive_;
  config.AddOnInitializedCallback([alive, this](Config& c) {
    if (*alive) OnConfigInitialized(c);
  });
}

void TestsActivationService::Stop() {
  if (cancellation_) cancellation_->Cancel();
  cancellation_.reset();
}

void TestsActivationService::OnConfigInitialized(Config& config) {
  // Cancels the wait of an earlier callback, so two initialisations do not leave two waits
  // running.
  Stop();
  cancellation_ = std::make_unique<engine::CancelSource>();
  WaitForActivation(alive_, this, &prefs_, &config, cancellation_->Token()).Detach();
}

void TestsActivationService::DoSendTestsActivationEvent(Config& config) {
  engine::Log("[TestsActivationService] DoSendTestsActivationEvent");
  FirebaseHelper::LogEvent(TESTS_ACTIVATION_EVENT_NAME);
  engine::Log("TutorialDecide sent");
  tracker_.SetUserProperty(TESTS_ACTIVATION_EVENT_NAME, true);
  auto properties = std::make_shared<Dictionary>();
  properties->Set("appVersion", tracker_.CommonEventProperties().AppVersion());
  for (const std::string& key : config.GetKeysByPrefix("test_"))
    properties->Set(key, config.GetConfigValue<std::string>(key, ""));
  tracker_.SendTestsActivationEvent(TESTS_ACTIVATION_EVENT_NAME, properties);
  // Written last, so the mark appears only after the send calls have returned.
  prefs_.SetInt(PREFS_ACTIVATION_EVENT_SENT, 1);
}

}  // namespace Ostrel::Framework::Analytics::Internal
