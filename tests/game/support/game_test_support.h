#pragma once
// Shared helpers of the game tests: an engine with a started platform over an in-memory
// preference store, a recording analytics module, and a scripted ad service.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/iap_manager.h"
#include "game/services/platform_services.h"
#include "game/text/localization.h"
#include "tests/engine/test_support.h"

namespace gametest {

// A preference store that counts what was written, to tell "written" from "flushed".
class CountingPrefs : public engine::MemoryPreferenceStore {
 public:
  void SetInt(std::string_view key, int value) override {
    ++writes;
    MemoryPreferenceStore::SetInt(key, value);
  }
  int writes = 0;
};

// Every recorded analytics call, in order.
struct RecordedEvent {
  std::string name;
  Ostrel::Dictionary properties;
};
class RecordingAnalytics : public IAnalyticsModule {
 public:
  void TrackEvent(const std::string& name, const Ostrel::Dictionary& properties) override {
    events.push_back({name, properties});
  }
  void SetUserProperty(const std::string& name, const Ostrel::Value& value) override {
    properties.push_back({name, value});
  }
  std::vector<const RecordedEvent*> Named(const std::string& name) const {
    std::vector<const RecordedEvent*> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(&e);
    return out;
  }
  std::vector<RecordedEvent> events;
  std::vector<std::pair<std::string, Ostrel::Value>> properties;
};

// A scripted ad service: readiness, consent and the outcome of a rewarded show are set by the
// test. A rewarded show ends as the real unit does: with a RewardedAdResultEvent.
class ScriptedAds : public IAdService,
                    public IInterstitialAd,
                    public IRewardedAd,
                    public IBannerAd,
                    public IConsentStatusHolder {
 public:
  IInterstitialAd& Interstitial() override { return *this; }
  IRewardedAd& Rewarded() override { return *this; }
  IBannerAd& Banner() override { return *this; }
  IConsentStatusHolder* Consent() override { return hasConsent ? this : nullptr; }
  void Initialize() override {}
  void SetUserId(const std::string&) override {}
  void ShowDebugView() override {}

  // Fullscreen units.
  bool IsReady() const override { return rewardedReady; }
  bool IsBeingShown() const override { return false; }
  std::string Placement() const override { return {}; }
  void Init() override {}
  void Load() override { ++loads; }

  // Interstitial.
  bool Allowed() const override { return interstitialAllowed; }
  void SetAllowed(bool allowed) override { interstitialAllowed = allowed; }
  int ShowIntervalSeconds() const override { return interval; }
  void SetShowIntervalSeconds(int seconds) override { interval = seconds; }
  bool ShowOnAppUnpause() const override { return true; }
  void SetShowOnAppUnpause(bool) override {}
  bool ResetTimerOnAppUnpaused() const override { return resetTimerOnAppUnpaused; }
  void SetResetTimerOnAppUnpaused(bool on) override { resetTimerOnAppUnpaused = on; }
  bool TriggerOnAppUnpaused() const override { return trigger; }
  void SetTriggerOnAppUnpaused(bool on) override { trigger = on; }
  bool Show(const std::string& placement, Ostrel::Framework::InterstitialCallback callback) override {
    return Show(false, placement, std::move(callback));
  }
  bool Show(bool, const std::string& placement, Ostrel::Framework::InterstitialCallback callback) override {
    interstitials.push_back(placement);
    if (callback) callback(interstitialShows);
    return interstitialShows;
  }
  void ResetTimer() override {}

  // Rewarded.
  bool ResetIntersitialTimerOnShow() const override { return false; }
  void SetResetIntersitialTimerOnShow(bool) override {}
  bool Show(const std::string& reward, const std::string& placement, Ostrel::Framework::RewardedCallback) override {
    rewardedShows.push_back(placement);
    pendingReward = reward;
    showing = true;
    if (closeAtOnce) Close(rewardOutcome);
    return true;
  }
  // Ends the rewarded show in progress (a second report changes nothing).
  void Close(bool rewarded) {
    if (!showing) return;
    showing = false;
    Ostrel::Framework::EventDispatcher::Dispatch(Ostrel::Framework::RewardedAdResultEvent(rewarded, pendingReward));
  }

  // Banner.
  bool CanChangeState() const override { return true; }
  void SetCanChangeState(bool) override {}
  bool VisibleByContext() const override { return false; }
  void SetVisibleByContext(bool) override {}
  bool IsShowing() const override { return bannerShowing; }
  void Refresh() override {}
  void Show() override { bannerShowing = true; }
  void Hide() override { bannerShowing = false; }

  // Consent.
  ::ConsentStatus ConsentStatus() const override { return consentGranted ? ::ConsentStatus::Obtained : ::ConsentStatus::Required; }
  bool ConsentStatusReady() const override { return consentResolved; }
  bool ConsentResolved() const override { return consentResolved; }
  bool ConsentGranted() const override { return consentGranted; }

  bool rewardedReady = true;
  bool rewardOutcome = true;
  bool closeAtOnce = true;
  bool interstitialShows = true;
  bool interstitialAllowed = true;
  bool trigger = true;
  bool resetTimerOnAppUnpaused = false;
  bool bannerShowing = false;
  int interval = 45;
  bool hasConsent = true;
  bool consentResolved = true;
  bool consentGranted = true;
  int loads = 0;
  bool showing = false;
  std::string pendingReward;
  std::vector<std::string> interstitials;
  std::vector<std::string> rewardedShows;
};

// A scratch folder under the system's temp folder, removed at the end.
using ScratchDir = enginetest::ScratchDir;

// Clears every piece of static game state the tests touch.
void ResetGameStatics();

// An engine with a started platform (in-memory preferences, packaged root = `packagedRoot` or the
// repository's content folder) and a recording analytics module on a fresh hub.
class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override { Boot(OSTREL_CONTENT_DIR); }
  void TearDown() override {
    engine_.reset();
    ResetGameStatics();
  }

  void Boot(const std::filesystem::path& packagedRoot) {
    engine_.reset();
    ResetGameStatics();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    auto store = std::make_unique<CountingPrefs>();
    prefs_ = store.get();
    engine::ApplicationOptions options;
    options.packagedRoot = packagedRoot;
    options.persistentDataPath = data_.path();
    engine_->Module<engine::Platform>().Start(std::move(options), std::move(store));
    analytics_ = std::make_shared<RecordingAnalytics>();
    AnalyticsTracker::Instance().AddModule(analytics_);
  }

  engine::Engine& Engine() { return *engine_; }
  CountingPrefs& Store() { return *prefs_; }
  RecordingAnalytics& Analytics() { return *analytics_; }

  ScratchDir data_;
  std::unique_ptr<engine::Engine> engine_;
  CountingPrefs* prefs_ = nullptr;
  std::shared_ptr<RecordingAnalytics> analytics_;
};

}  // namespace gametest
