#pragma once
// Test support of the services suite: recording analytics modules, a fixture with an engine and
// its platform over an in-memory preference store, configurations from given local values, and
// a scripted backend service locator.
//
//   auto events = Make<EventsMix>("A");                     // takes generic events only
//   auto both = Make<EventsMix, AdsMix>("B");               // typed ad calls and generic events
//   hub->RegisterTracker(events);
//   EXPECT_EQ(log_.Names("A"), (std::vector<std::string>{"TrackEvent App started"}));

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/client/context/quarn_services.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/config/config.h"
#include "foundation/message/quarn_object.h"
#include "services/analytics/basic_analytics_tracker.h"

namespace ServicesTest {

using namespace Ostrel;
using namespace Ostrel::Framework::Analytics;

// One recorded call: module name, operation ("TrackEvent Ad shown"), the map's JSON text at the
// time of the call (empty without a map), the map itself and the thread it ran on.
struct Call {
  std::string module;
  std::string op;
  std::string json;
  DictionaryPtr map;
  std::thread::id thread;
};

// The ordered log shared by the modules of a test (thread-safe).
class CallLog {
 public:
  void Add(Call call);
  std::vector<Call> Calls() const;
  std::vector<Call> Of(const std::string& module) const;
  std::vector<std::string> Ops(const std::string& module) const;   // the operations of one module
  std::vector<std::string> All() const;                              // "module: op", in order
  std::size_t Count(const std::string& module, const std::string& op) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

std::string Json(const Dictionary* map);

class RecordingBase : public virtual IAnalyticsTrackerModule {
 public:
  RecordingBase() = default;  // never used: the module constructs its base
  RecordingBase(std::string name, CallLog& log) : name_(std::move(name)), log_(&log) {}
  ~RecordingBase() override = default;
  const std::string& Name() const { return name_; }
  void Record(const std::string& op, const DictionaryPtr& map = nullptr) const;
  // Throws from the next call of this operation.
  void FailOn(std::string op) { failOn_ = std::move(op); }

 private:
  std::string name_;
  CallLog* log_ = nullptr;
  std::string failOn_;
};

// ---- one mix-in per capability ----

struct EventsMix : virtual RecordingBase, IEventAnalyticsTracker {
  bool enabled = true;
  bool Enabled() const override { return enabled; }
  void SetEnabled(bool on) override {
    enabled = on;
    Record(std::string("SetEnabled ") + (on ? "true" : "false"));
  }
  void TrackEvent(const std::string& type, const DictionaryPtr& properties) override { Record("TrackEvent " + type, properties); }
};
struct CommonMix : virtual RecordingBase, ICommonEventPropertiesTracker {
  const ICommonAnalyticsEventProperties* common = nullptr;
  void SetCommonEventProperties(const ICommonAnalyticsEventProperties& p) override {
    common = &p;
    Record("SetCommonEventProperties");
  }
};
struct LevelsMix : virtual RecordingBase, ILevelProgressAnalyticsTracker {
  void TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) override { Record("TrackLevelStarted " + std::to_string(p.LevelNumber())); }
  void TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) override { Record("TrackLevelCompleted " + std::to_string(p.LevelNumber())); }
  void TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) override { Record("TrackLevelFailed " + std::to_string(p.LevelNumber())); }
};
struct ErrorsMix : virtual RecordingBase, IErrorAnalyticsTracker {
  void TrackError(const std::string& condition, const std::optional<std::string>& stack) override {
    Record("TrackError " + condition + (stack ? " stack=" + *stack : ""));
  }
  void TrackError(std::exception_ptr e, const std::string& condition) override {
    Record("TrackError exception " + engine::ExceptionMessage(e) + " " + condition);
  }
};
struct UserIdMix : virtual RecordingBase, IUserIdAnalyticsTracker {
  void SetUserId(const std::string& id) override { Record("SetUserId " + id); }
};
struct SetUserPropertyMix : virtual RecordingBase, virtual ISetUserPropertyAnalyticsTracker {
  void SetUserProperty(const std::string& n, const std::string& v) override { Record("SetUserProperty " + n + " text " + v); }
  void SetUserProperty(const std::string& n, int v) override { Record("SetUserProperty " + n + " int " + std::to_string(v)); }
  void SetUserProperty(const std::string& n, bool v) override { Record("SetUserProperty " + n + " bool " + (v ? "true" : "false")); }
};
struct UserPropertiesMix : SetUserPropertyMix, IUserPropertiesAnalyticsTracker {
  void AddUserProperty(const std::string& n, int v) override { Record("AddUserProperty " + n + " " + std::to_string(v)); }
};
struct AdsMix : virtual RecordingBase, IAdAnalyticsTracker {
  void TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties& p) override { Record("TrackInterstitialAdShown " + p.Placement()); }
  void TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& p) override { Record("TrackRewardedAdShown " + p.Placement()); }
  void TrackAdSdkInitialized() override { Record("TrackAdSdkInitialized"); }
  void TrackInterstitialAdLoaded() override { Record("TrackInterstitialAdLoaded"); }
  void TrackRewardedAdLoaded() override { Record("TrackRewardedAdLoaded"); }
  void TrackBannerAdLoaded() override { Record("TrackBannerAdLoaded"); }
};
struct AdRevenueMix : virtual RecordingBase, IAdRevenueAnalyticsTracker {
  void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) override { Record("TrackAdRevenue " + p.AdPlatform()); }
};
struct AdStartFinishMix : virtual RecordingBase, IAdStartFinishAnalyticsTracker {
  void TrackAdStart(const IAdStartAnalyticsEventProperties& p) override { Record("TrackAdStart " + p.Placement()); }
  void TrackAdFinish(const IAdFinishAnalyticsEventProperties& p) override { Record("TrackAdFinish " + p.Placement()); }
};
struct ConsentMix : virtual RecordingBase, IConsentTracker {
  void TrackConsentStatus(ConsentStatus s) override { Record("TrackConsentStatus " + std::to_string(static_cast<int>(s))); }
};
struct PurchasesMix : virtual RecordingBase, IPurchasingAnalyticsTracker {
  void TrackPurchase(const IPurchaseAnalyticsProperties& p) override {
    Record("TrackPurchase " + (p.Product() ? p.Product()->definition.id : std::string()));
  }
  void TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) override { Record("TrackPurchaseFailed " + p.ProductID()); }
  void TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) override {
    Record("TrackStartSubscriptionTrial " + p.ProductID());
  }
  void AddPurchasesCount(int count) override { Record("AddPurchasesCount " + std::to_string(count)); }
};
struct NotificationsMix : virtual RecordingBase, INotificationsAnalyticsTracker {
  void SetPushToken(const std::string& token) override { Record("SetPushToken " + token); }
  void TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& p) override {
    Record("TrackNotificationReceived " + p.NotificationType());
  }
};
struct PauseMix : virtual RecordingBase, Framework::IOnApplicationPauseListener {
  void OnApplicationPause(bool pause) override { Record(std::string("OnApplicationPause ") + (pause ? "true" : "false")); }
};
struct ABTestsMix : virtual RecordingBase, IABTestsAnalyticsTracker {
  void TrackABTests(const std::map<std::string, std::string>& tests) override {
    auto map = std::make_shared<Dictionary>();
    for (const auto& [k, v] : tests) map->Set(k, v);
    Record("TrackABTests", map);
  }
};
struct ActivationMix : virtual RecordingBase, ITestsActivationAnalyticsTracker {
  void TrackTestsActivationEvent(const DictionaryPtr& p) override { Record("TrackTestsActivationEvent", p); }
};
struct AttributionSourceMix : virtual RecordingBase, IAttributionAnalyticsSource {
  void RegisterAttributionTracker(IAttributionAnalyticsTracker& t) override {
    Record("RegisterAttributionTracker " + dynamic_cast<RecordingBase&>(t).Name());
  }
};
struct AttributionTrackerMix : virtual RecordingBase, IAttributionAnalyticsTracker {
  void SetAttributionPropertyPrefix(const std::string& prefix) override { Record("SetAttributionPropertyPrefix " + prefix); }
  void SetAttribution(const DictionaryPtr& a) override { Record("SetAttribution", a); }
  void SetDeeplink(const std::string& link) override { Record("SetDeeplink " + link); }
};

template <class... Mixins>
class Module final : public Mixins... {
 public:
  Module(std::string name, CallLog& log) : RecordingBase(std::move(name), log) {}
};

// A game configuration over given local values ("packaged defaults").
class TestConfig : public Framework::Config {
 public:
  using Framework::Config::Config;
  Framework::QuarnProjectKeys GetQuarnProjectKeys() override { return {"p", "client-live", "client-dev"}; }
};

// Records the sink installs; everything else is the platform's own.
class ScriptedAnalyticsService : public Quarn::IQuarnAnalyticsService {
 public:
  explicit ScriptedAnalyticsService(std::shared_ptr<Quarn::QuarnAnalyticsService> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Quarn::QuarnAnalyticsTracker> GetTracker(const std::string& contextId) override {
    return inner_->GetTracker(contextId);
  }
  void SetTracker(std::shared_ptr<Quarn::IQuarnCommunicatorAnalyticsTracker> sink) override {
    ++setTrackerCalls;
    lastSink = sink;
    inner_->SetTracker(std::move(sink));
  }
  std::atomic<int> setTrackerCalls{0};
  std::shared_ptr<Quarn::IQuarnCommunicatorAnalyticsTracker> lastSink;

 private:
  std::shared_ptr<Quarn::QuarnAnalyticsService> inner_;
};

class ServicesFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  template <class... Mixins>
  std::shared_ptr<Module<Mixins...>> Make(const std::string& name) {
    return std::make_shared<Module<Mixins...>>(name, calls_);
  }
  engine::PreferenceStore& Prefs() { return engine_.Module<engine::Platform>().Prefs(); }
  // A hub over the platform (one "run"); the previous one is destroyed first.
  BasicAnalyticsTracker& NewHub();
  // A configuration over `localJson` (no cached copy of an earlier one), initialised: fetched (the remote service answers) or not
  // (it stays silent and the start-up budget runs out).
  TestConfig& NewConfig(const std::string& localJson, bool fetched = true);
  // Installs the backend's services over the scripted analytics service.
  void InstallQuarnServices();

  engine::Engine engine_;
  std::filesystem::path dir_;
  CallLog calls_;
  std::unique_ptr<BasicAnalyticsTracker> hub_;
  std::unique_ptr<TestConfig> config_;
  std::shared_ptr<ScriptedAnalyticsService> quarnAnalytics_;
};

}  // namespace ServicesTest
