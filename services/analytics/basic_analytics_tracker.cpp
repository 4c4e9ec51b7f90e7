/*
 * Receives analytics reports and fans them out to the registered modules. Before most reports it
 * refreshes the common properties and hands them to the modules, so that what follows is sent with
 * current values. A module with the matching capability gets the typed call; for many reports an
 * event module without it gets a named event instead. Generic events, errors, the user id and user
 * property sets may come from other threads and are posted to the main one, while the remaining
 * reports run where they are called. Hooks and posted work share an alive flag, which turns late
 * callbacks into no-ops once the hub is destroyed.
 */
#include "services/analytics/basic_analytics_tracker.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "backend/client/context/quarn_services.h"
#include "engine/core/engine.h"
#include "engine/core/type_name.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/config/config.h"
#include "foundation/message/quarn_object.h"
#include "services/analytics/install_date.h"
#include "services/analytics/tests_activation_service.h"

namespace Ostrel::Framework::Analytics {
namespace {

constexpr const char* kTag = "[BasicAnalyticsTracker]";

// Throws when the platform has not started, so the default constructor fails early instead of
// reading preferences or a version that are not ready.
engine::Platform& CurrentPlatform() {
  engine::Platform& platform = engine::Engine::Current().Module<engine::Platform>();
  if (!platform.Started()) throw std::logic_error("BasicAnalyticsTracker: the platform is not started");
  return platform;
}

// Month comes first, and tm counts months from 0 and years from 1900: 90061 seconds gives
// "01/02/1970 01:01:01".
std::string UtcDateText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[96];
  std::snprintf(out, sizeof out, "%02d/%02d/%04d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

}  // namespace

// What the backend client holds as its analytics sink: forwards to the hub while it lives.
class BasicAnalyticsTracker::SinkProxy final : public Quarn::IQuarnCommunicatorAnalyticsTracker {
 public:
  explicit SinkProxy(BasicAnalyticsTracker* hub) : hub_(hub) {}
  // Takes the lock that With holds for calls from other threads, so it waits for such a call to
  // end; calls that come later find null and do nothing.
  void Detach() {
    std::lock_guard lock(mutex_);
    hub_ = nullptr;
  }
  bool IsInitialized() const override {
    std::lock_guard lock(mutex_);
    return hub_ != nullptr && hub_->IsInitialized();
  }
  void SetUserId(const std::string& uid) override {
    With([&](BasicAnalyticsTracker& h) { h.SetUserId(uid); });
  }
  void SetUserProperty(const std::string& name, const std::string& value) override {
    With([&](BasicAnalyticsTracker& h) { h.SetUserProperty(name, value); });
  }
  void TrackEvent(const std::string& name, const DictionaryPtr& properties) override {
    With([&](BasicAnalyticsTracker& h) { h.TrackEvent(name, properties); });
  }
  void TrackError(const std::string& name, std::exception_ptr exception, const DictionaryPtr& properties) override {
    With([&](BasicAnalyticsTracker& h) { h.TrackError(name, exception, properties); });
  }
  // Needs an answer at once, so it is not posted but asked under the lock. With the hub gone the
  // answer is true: the error code is to be tracked.
  bool CheckErrorCodeTracking(const std::string& messageType, const std::string& errorCode) override {
    std::lock_guard lock(mutex_);
    return hub_ == nullptr || hub_->CheckErrorCodeTracking(messageType, errorCode);
  }

 private:
  // Off the main thread the hub only posts, so holding the lock is short; on the main thread the
  // hub cannot go away during the call (it is destroyed there too).
  template <class F>
  void With(F&& f) {
    // On the main thread the call is made after the lock is released, because modules run inside
    // it: one that came back into this proxy would otherwise lock the same non-recursive mutex
    // twice.
    BasicAnalyticsTracker* hub;
    {
      std::lock_guard lock(mutex_);
      hub = hub_;
      if (hub != nullptr && !hub->OnMainThread()) {
        f(*hub);
        return;
      }
    }
    if (hub != nullptr) f(*hub);
  }
  mutable std::mutex mutex_;
  BasicAnalyticsTracker* hub_;
};

BasicAnalyticsTracker::BasicAnalyticsTracker()
    : BasicAnalyticsTracker(CurrentPlatform().Prefs(), CurrentPlatform().App().Version()) {}

BasicAnalyticsTracker::BasicAnalyticsTracker(engine::PreferenceStore& prefs, std::string appVersion)
    : prefs_(prefs), appVersion_(std::move(appVersion)) {
  // The first timer measures the whole session. The second measures the stretch since the last
  // refresh and is restarted each time that stretch is added to the total.
  sessionTimer_.Restart();
  sessionPortionTimer_.Restart();
  testsActivationService_ = std::make_unique<Internal::TestsActivationService>(*this, prefs_);
  // The two bare reads below have effects. The first SessionId read takes this run's number and
  // advances the stored count, so a stored 4 makes this session 4 and leaves 5. The first
  // TotalInAppTime read loads the total; without it SetTotalInAppTime would ignore its value.
  commonEventProperties_ = std::make_unique<CommonAnalyticsEventProperties>(prefs_);
  commonEventProperties_->SetAppVersion(appVersion_);
  (void)commonEventProperties_->SessionId();
  (void)commonEventProperties_->TotalInAppTime();
  // Comes last because the hooks capture `this` and may run as soon as they are added.
  MakeHooks();
}

BasicAnalyticsTracker::~BasicAnalyticsTracker() {
  // The order matters: the log and frame hooks go first, then the flag stops closures still in the
  // queue, then the proxy is cut off, since the backend may hold it longer than the hub lives.
  Dispose();
  alive_->store(false);
  if (sinkProxy_) sinkProxy_->Detach();
  // The hook removes itself once the sink is installed, so it is still there only if the backend
  // services were never seen initialized.
  if (engine_ != nullptr && sinkHookActive_) engine_->Phase(engine::FramePhase::Update).Remove(sinkHook_);
}

// ---- hooks ------------------------------------------------------------------------------------

void BasicAnalyticsTracker::MakeHooks() {
  // Without an engine no hooks are made, and OnMainThread then answers true, so reports run
  // directly on the caller's thread.
  engine_ = engine::Engine::CurrentOrNull();
  if (engine_ == nullptr) return;
  // The closures own a share of the flag, so they can read it after the hub is gone.
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  // Off the main thread the sink touches only the engine's queue (which outlives the hub) and
  // the shared flag: the hub may be going away on the main thread meanwhile.
  engine::MainThreadQueue* queue = &engine_->GetMainThread();
  logHook_ = engine::AddLogSink([alive, queue, this](const engine::LogLine& line) {
    if (line.level != engine::LogLevel::Exception || !alive->load()) return;
    if (!queue->IsMainThread()) {
      // Text and stack are copied because the log line is only borrowed for the call. The flag is
      // tested again when the closure runs, as the hub may have been destroyed since it was
      // posted.
      queue->Post([alive, this, text = line.text, stack = line.stackTrace] {
        if (alive->load()) HandleExceptionLine(text, stack);
      });
      return;
    }
    HandleExceptionLine(line.text, line.stackTrace);
  });
  // The frame time is kept here so that a refresh can work out "fps" whenever a report comes.
  frameHook_ = engine_->Phase(engine::FramePhase::LateUpdate).Add([this] {
    frameDeltaTime_ = engine_->GetClock().UnscaledDeltaTime();
  });
  // Polls each update until the backend services are up, then installs the proxy once. The flag is
  // cleared before the removal, so a further call of the hook returns at once and the destructor
  // does not remove it again.
  sinkHook_ = engine_->Phase(engine::FramePhase::Update).Add([this] {
    if (!sinkHookActive_ || !Quarn::QuarnServices::IsInitialized()) return;
    sinkHookActive_ = false;
    engine_->Phase(engine::FramePhase::Update).Remove(sinkHook_);
    if (!sinkProxy_) sinkProxy_ = std::make_shared<SinkProxy>(this);
    Quarn::QuarnServices::Analytics().SetTracker(sinkProxy_);
  });
  sinkHookActive_ = true;
}

bool BasicAnalyticsTracker::OnMainThread() const {
  return engine_ == nullptr || engine_->GetMainThread().IsMainThread();
}

// Returns true when the action was posted, and the caller must then return without doing the work.
// The action calls the same method again, which on the main thread gets false here and goes
// through. Actions must capture by value, since they run after the caller has returned; a captured
// DictionaryPtr still shares its map, so the caller should not change that map afterwards.
bool BasicAnalyticsTracker::PostIfOffMainThread(std::function<void()> action) {
  if (OnMainThread()) return false;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  engine_->GetMainThread().Post([alive, action = std::move(action)] {
    if (alive->load()) action();
  });
  return true;
}

void BasicAnalyticsTracker::HandleExceptionLine(const std::string& text, const std::string& stackTrace) {
  // A module's failure must not escape into an unrelated logging call.
  try {
    // There is no exception object for a logged line, so the stack travels in the properties,
    // which TrackError uses for the modules that take the error as a generic event.
    auto properties = std::make_shared<Dictionary>();
    properties->Set("stackTrace", stackTrace);
    TrackError(text, nullptr, properties);
  } catch (...) {
    engine::LogError(std::string(kTag) + " a module failed to report a logged exception: " +
                     engine::ExceptionMessage(std::current_exception()) + " (" +
                     engine::ExceptionTypeName(std::current_exception()) + ")");
  }
}

// ---- registration -----------------------------------------------------------------------------

template <class T>
std::vector<T*> BasicAnalyticsTracker::Modules() const {
  // Looks the capability up again on each call, in registration order. The pointers are borrowed
  // from trackers_. The result is a separate list, so looping over it does not depend on trackers_
  // staying unchanged.
  std::vector<T*> out;
  for (const auto& m : trackers_)
    if (auto* t = dynamic_cast<T*>(m.get())) out.push_back(t);
  return out;
}

void BasicAnalyticsTracker::RegisterTracker(std::shared_ptr<IAnalyticsTrackerModule> module,
                                            const std::string& configKey) {
  if (!module) return;
  // Taking itself as a module would make the hub forward its reports to itself without end.
  if (module.get() == static_cast<IAnalyticsTrackerModule*>(this)) return;
  // A module registered twice is kept once, and the config key of the second call is dropped with
  // it.
  for (const auto& m : trackers_)
    if (m == module) return;
  // Several reports loop over trackers_ directly, and growing the vector can invalidate their
  // iterators, so a module must not register another from inside a report.
  trackers_.push_back(module);
  trackerCount_.store(static_cast<int>(trackers_.size()));
  // Sources and trackers of attribution may be registered in either order. With source S first, a
  // later tracker T is handed to S by the second branch; with T first, S picks it up in the first
  // branch.
  if (auto* source = dynamic_cast<IAttributionAnalyticsSource*>(module.get())) {
    for (auto* t : Modules<IAttributionAnalyticsTracker>()) source->RegisterAttributionTracker(*t);
  } else if (auto* tracker = dynamic_cast<IAttributionAnalyticsTracker*>(module.get())) {
    for (auto* s : Modules<IAttributionAnalyticsSource>()) s->RegisterAttributionTracker(*tracker);
  }
  if (!configKey.empty()) {
    // Made on the first key. While no module has one, the map stays null and OnConfigInitialized
    // leaves the switches alone.
    if (!trackerEnabledConfigKeys_) trackerEnabledConfigKeys_ = std::make_unique<std::map<const IAnalyticsTrackerModule*, std::string>>();
    (*trackerEnabledConfigKeys_)[module.get()] = configKey;
  }
}

void BasicAnalyticsTracker::Initialize(Config& config) {
  // Modules that should get "App started" must be registered before this call, because it is sent
  // at the end and not repeated for later ones. The config's callback may come after that, so the
  // event can meet switches still in their earlier state.
  config_ = &config;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  config.AddOnInitializedCallback([alive, this](Config& c) {
    if (alive->load()) OnConfigInitialized(c);
  });
  testsActivationService_->Start(commonEventProperties_->SessionId(), config);
  TrackAppStarted();
}

void BasicAnalyticsTracker::OnConfigInitialized(Config& config) {
  // As soon as one module has a key, the event modules without one are switched on too, which
  // replaces whatever state they had.
  if (trackerEnabledConfigKeys_ && !trackerEnabledConfigKeys_->empty()) {
    for (const auto& m : trackers_) {
      auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get());
      if (events == nullptr) continue;
      const auto& module = *m;
      // Used for the log text. "a::Box<b::C>" becomes "Box<b::C>": the search goes backwards from
      // the "<"; with no "<" it covers the whole name.
      std::string type = engine::DemangledName(typeid(module));
      // The class name, without its namespaces (a template's arguments keep theirs).
      if (const auto colons = type.rfind("::", type.find('<')); colons != std::string::npos) type.erase(0, colons + 2);
      auto it = trackerEnabledConfigKeys_->find(m.get());
      if (it != trackerEnabledConfigKeys_->end()) {
        // A key the configuration does not hold counts as true, so a module is switched off just
        // by an explicit value.
        const bool enabled = config.GetConfigValue<bool>(it->second, true);
        events->SetEnabled(enabled);
        engine::Log(std::string(kTag) + " tracker " + type + " enabled = " + (enabled ? "True" : "False"));
      } else {
        engine::Log(std::string(kTag) + " No config key is specified for the tracker of type " + type +
                    ". Set enabled = true");
        events->SetEnabled(true);
      }
    }
  }
  // Runs after the switches are set, so the test properties and reports meet the modules in their
  // configured state.
  TrackTests(config);
}

// ---- refresh ----------------------------------------------------------------------------------

void BasicAnalyticsTracker::RefreshCommonEventProperties() {
  // Writes into the map that the common properties own, so a key set by an earlier refresh stays
  // until it is overwritten; nothing is removed here.
  CommonAnalyticsEventProperties& common = *commonEventProperties_;
  DictionaryPtr custom = common.CustomProperties();
  for (const auto& [key, value] : context_.Flatten()) custom->Set(key, value);
  common.SetSessionTime(TimeSpan(sessionTimer_.ElapsedSeconds()));
  // Adds just the stretch since the last refresh. From a total of 100 s, refreshes after 5 s and 3
  // s more give 105 and 108; without the restart below, the second would add 8 and give 113.
  common.SetTotalInAppTime(common.TotalInAppTime() + TimeSpan(sessionPortionTimer_.ElapsedSeconds()));
  sessionPortionTimer_.Restart();
  if (frameDeltaTime_ > 0) {
    // A frame of 0.02 s gives 50. One of 2 s gives 0.5, which rounds to 0 and is skipped, leaving
    // the earlier "fps" in place. The upper bound keeps the cast to int within range.
    const double fps = std::nearbyint(1.0 / static_cast<double>(frameDeltaTime_));  // halves to even
    if (fps > 0 && fps < 2147483647.0) custom->Set("fps", static_cast<int>(fps));
  }
  // Placed between filling and handing out, so whatever it changes in the common properties still
  // reaches the modules in this refresh.
  UpdateCommonEventProperties();
  for (auto* t : Modules<ICommonEventPropertiesTracker>()) t->SetCommonEventProperties(common);
}

// ---- generic events and errors ----------------------------------------------------------------

void BasicAnalyticsTracker::TrackEvent(const std::string& type, const DictionaryPtr& properties) {
  if (PostIfOffMainThread([this, type, properties] { TrackEvent(type, properties); })) return;
  RefreshCommonEventProperties();
  for (auto* t : Modules<IEventAnalyticsTracker>()) {
    // Each module gets its own map, so one that adds keys affects neither the next module nor the
    // caller. Null properties become a map with just the event type, and a caller's own
    // "_event_type_" is overwritten.
    auto copy = properties ? std::make_shared<Dictionary>(*properties) : std::make_shared<Dictionary>();
    copy->Set("_event_type_", type);
    t->TrackEvent(type, copy);
  }
}

void BasicAnalyticsTracker::TrackError(const std::string& name, std::exception_ptr exception,
                                       const DictionaryPtr& properties) {
  if (PostIfOffMainThread([this, name, exception, properties] { TrackError(name, exception, properties); })) return;
  RefreshCommonEventProperties();
  // Built when the first generic module needs it and then shared by them. If the caller gave
  // properties, that same map is used, so the keys set below show up in it.
  DictionaryPtr map;
  for (const auto& m : trackers_) {
    // A module with the error capability takes this branch alone, so it does not also get the
    // "Error" event.
    if (auto* errors = dynamic_cast<IErrorAnalyticsTracker*>(m.get())) {
      if (exception) {
        errors->TrackError(exception, name);
      } else {
        errors->TrackError(name, std::nullopt);
      }
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      if (!map) {
        map = properties ? properties : std::make_shared<Dictionary>();
        map->Set("type", "Exception");
        // For the name "Save" and an exception saying "disk full", "logh" is "Save - disk full".
        // The blank "stackTrace" replaces one given in the properties.
        if (exception) {
          const std::string message = engine::ExceptionMessage(exception);
          map->Set("logh", name + " - " + message);
          map->Set("stackTrace", "");
          map->Set("exception", engine::ExceptionTypeName(exception) + ": " + message);
        } else {
          map->Set("logh", name);
        }
      }
      events->TrackEvent("Error", map);
    }
  }
}

// ---- ads --------------------------------------------------------------------------------------

namespace {
// The placement goes out under two keys with the same value; both are part of the event, so change
// them together.
DictionaryPtr AdShownMap(const char* type, const std::string& placement) {
  auto map = std::make_shared<Dictionary>();
  map->Set("type", type);
  map->Set("location", placement);
  map->Set("ad_placement", placement);
  return map;
}
}  // namespace

void BasicAnalyticsTracker::TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties& p) {
  RefreshCommonEventProperties();
  for (const auto& m : trackers_) {
    if (auto* ads = dynamic_cast<IAdAnalyticsTracker*>(m.get())) {
      ads->TrackInterstitialAdShown(p);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      events->TrackEvent("Ad shown", AdShownMap("INTERSTITIAL", p.Placement()));
    }
  }
}

void BasicAnalyticsTracker::TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& p) {
  RefreshCommonEventProperties();
  // Goes out before the report, so the count is already up to date when the event arrives. It
  // bypasses the cache of SetUserPropertyValue and reaches just the modules with both
  // user-property capabilities.
  for (auto* t : Modules<IUserPropertiesAnalyticsTracker>()) t->SetUserProperty("rewardAdCount", p.TotalRewardedAdsCount());
  for (const auto& m : trackers_) {
    if (auto* ads = dynamic_cast<IAdAnalyticsTracker*>(m.get())) {
      ads->TrackRewardedAdShown(p);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      events->TrackEvent("Ad shown", AdShownMap("REWARDED", p.Placement()));
    }
  }
}

void BasicAnalyticsTracker::TrackAdSdkInitialized() {
  // Start point for "time_from_sdk_init" in TrackAdLoaded. Modules without the ad capability are
  // told nothing here.
  adSdkInitializedTime_ = UtcNow();
  RefreshCommonEventProperties();
  for (auto* t : Modules<IAdAnalyticsTracker>()) t->TrackAdSdkInitialized();
}

void BasicAnalyticsTracker::TrackAdLoaded(bool& flag, const char* prefsKey, const char* type,
                                          void (IAdAnalyticsTracker::*typed)()) {
  // `flag` belongs to one ad format and is not reset here, so the first load is reported and later
  // ones are ignored. It is set even when no module is registered, so one added afterwards does
  // not get the report.
  if (flag) return;
  flag = true;
  RefreshCommonEventProperties();
  DictionaryPtr map;
  for (const auto& m : trackers_) {
    if (auto* ads = dynamic_cast<IAdAnalyticsTracker*>(m.get())) {
      (ads->*typed)();
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      if (!map) {
        map = std::make_shared<Dictionary>();
        map->Set("type", type);
        // Stays 0 when an ad loads without TrackAdSdkInitialized having been called.
        double sinceInit = 0;
        if (adSdkInitializedTime_) sinceInit = std::chrono::duration<double>(UtcNow() - *adSdkInitializedTime_).count();
        map->Set("time_from_sdk_init", sinceInit);
        // Counts across runs, as it lives in the preferences: a stored 2 is sent as 3 and saved as
        // 3. It advances once per report however many modules there are, and only if a generic
        // module takes the event.
        const int count = prefs_.GetInt(prefsKey, 0) + 1;
        prefs_.SetInt(prefsKey, count);
        map->Set("eventCount", count);
      }
      events->TrackEvent("Ad available", map);
    }
  }
}

void BasicAnalyticsTracker::TrackBannerAdLoaded() {
  TrackAdLoaded(bannerLoadedTracked_, PREFS_AD_LOADED_COUNT_BANNER, "BANNER", &IAdAnalyticsTracker::TrackBannerAdLoaded);
}
void BasicAnalyticsTracker::TrackInterstitialAdLoaded() {
  TrackAdLoaded(interstitialLoadedTracked_, PREFS_AD_LOADED_COUNT_INTERSTITIAL, "INTERSTITIAL",
                &IAdAnalyticsTracker::TrackInterstitialAdLoaded);
}
void BasicAnalyticsTracker::TrackRewardedAdLoaded() {
  TrackAdLoaded(rewardedLoadedTracked_, PREFS_AD_LOADED_COUNT_REWARDED, "REWARDED",
                &IAdAnalyticsTracker::TrackRewardedAdLoaded);
}

// There is no generic event in its place: modules without the ad-revenue capability hear nothing.
// The same holds for ad start and finish below.
void BasicAnalyticsTracker::TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) {
  RefreshCommonEventProperties();
  for (auto* t : Modules<IAdRevenueAnalyticsTracker>()) t->TrackAdRevenue(p);
}
void BasicAnalyticsTracker::TrackAdStart(const IAdStartAnalyticsEventProperties& p) {
  RefreshCommonEventProperties();
  for (auto* t : Modules<IAdStartFinishAnalyticsTracker>()) t->TrackAdStart(p);
}
void BasicAnalyticsTracker::TrackAdFinish(const IAdFinishAnalyticsEventProperties& p) {
  RefreshCommonEventProperties();
  for (auto* t : Modules<IAdStartFinishAnalyticsTracker>()) t->TrackAdFinish(p);
}
void BasicAnalyticsTracker::TrackConsentStatus(ConsentStatus status) {
  for (auto* t : Modules<IConsentTracker>()) t->TrackConsentStatus(status);
}

// ---- levels -----------------------------------------------------------------------------------

template <class P>
void BasicAnalyticsTracker::TrackLevel(const P& p, const char* eventName,
                                       void (ILevelProgressAnalyticsTracker::*typed)(const P&),
                                       const std::optional<std::string>& reason) {
  // The two loops are independent, so a module with both capabilities gets the typed call and the
  // event as well, unlike in the either-or reports.
  RefreshCommonEventProperties();
  for (auto* t : Modules<ILevelProgressAnalyticsTracker>()) (t->*typed)(p);
  DictionaryPtr map;
  for (auto* t : Modules<IEventAnalyticsTracker>()) {
    if (!map) {
      // This is the report's own map, not a copy, so the keys below are added to the properties
      // object itself. It is filled after the typed calls and shared by the event modules.
      map = p.CustomProperties();
      map->Set("level", p.LevelNumber());
      const std::string name = p.LevelName();
      // Level 12 without a name is sent as "Level12"; a missing line, in contrast, is left out of
      // the map.
      map->Set("levelName", name.empty() ? "Level" + std::to_string(p.LevelNumber()) : name);
      const std::string line = p.LevelLine();
      if (!line.empty()) map->Set("levelLine", line);
      // The cast succeeds for completed and failed levels and gives null for a started one, which
      // therefore has no "time". A level time of 40.9 s is sent as 40.
      if (const auto* finished = dynamic_cast<const ILevelFinishedAnalyticsProperties*>(&p))
        map->Set("time", WholeSeconds(finished->LevelTime()));
      if (reason) map->Set("reason", *reason);
    }
    t->TrackEvent(eventName, map);
  }
}

void BasicAnalyticsTracker::TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) {
  TrackLevel(p, "Level Start", &ILevelProgressAnalyticsTracker::TrackLevelStarted, std::nullopt);
}
void BasicAnalyticsTracker::TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) {
  // Raised before TrackLevel refreshes the common properties, so the report of winning level 12
  // already carries 12 as the maximum. Winning level 5 again later changes nothing.
  commonEventProperties_->SetMaxLevel(p.LevelNumber());
  TrackLevel(p, "Level Finish", &ILevelProgressAnalyticsTracker::TrackLevelCompleted, std::string("WIN"));
}
void BasicAnalyticsTracker::TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) {
  const std::string reason = p.Reason();
  // Wins and losses share the event name and are told apart by "reason", so an empty one must be
  // replaced by "LOSE".
  TrackLevel(p, "Level Finish", &ILevelProgressAnalyticsTracker::TrackLevelFailed,
             reason.empty() ? std::string("LOSE") : reason);
}

// ---- notifications, purchases, review, pause ---------------------------------------------------

void BasicAnalyticsTracker::SetPushToken(const std::string& token) {
  for (auto* t : Modules<INotificationsAnalyticsTracker>()) t->SetPushToken(token);
}
void BasicAnalyticsTracker::TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& p) {
  RefreshCommonEventProperties();
  for (auto* t : Modules<INotificationsAnalyticsTracker>()) t->TrackNotificationReceived(p);
}

void BasicAnalyticsTracker::TrackPurchase(const IPurchaseAnalyticsProperties& p) {
  RefreshCommonEventProperties();
  for (const auto& m : trackers_) {
    if (auto* purchases = dynamic_cast<IPurchasingAnalyticsTracker*>(m.get())) {
      purchases->TrackPurchase(p);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      auto map = std::make_shared<Dictionary>();
      const auto product = p.Product();
      const Purchasing::Product empty;
      // A report without a product still sends all the keys, filled from an empty record. `record`
      // only refers to `product` or `empty`, so both must stay in scope while it is used.
      const Purchasing::Product& record = product ? *product : empty;
      map->Set("id", record.definition.id);
      map->Set("storeSpecificId", record.definition.storeSpecificId);
      map->Set("isoCurrencyCode", record.metadata.isoCurrencyCode);
      map->Set("localizedPrice", record.metadata.localizedPrice.value);
      map->Set("localizedPriceString", record.metadata.localizedPriceString);
      events->TrackEvent("Purchase", map);
    }
  }
}

void BasicAnalyticsTracker::TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) {
  RefreshCommonEventProperties();
  for (const auto& m : trackers_) {
    if (auto* purchases = dynamic_cast<IPurchasingAnalyticsTracker*>(m.get())) {
      purchases->TrackPurchaseFailed(p);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      // Made anew for each module, so a module may keep or alter its map without affecting the
      // next.
      auto map = std::make_shared<Dictionary>();
      map->Set("id", p.ProductID());
      map->Set("location", p.Location());
      map->Set("reason", p.Reason());
      events->TrackEvent("Purchase Failed", map);
    }
  }
}

void BasicAnalyticsTracker::TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) {
  RefreshCommonEventProperties();
  for (const auto& m : trackers_) {
    if (auto* purchases = dynamic_cast<IPurchasingAnalyticsTracker*>(m.get())) {
      purchases->TrackStartSubscriptionTrial(p);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      auto map = std::make_shared<Dictionary>();
      map->Set("id", p.ProductID());
      map->Set("priceUsd", p.PriceUsd());
      events->TrackEvent("Start Subscription Trial", map);
    }
  }
}

// Passes the number on without a refresh, since it is not an event that carries the common
// properties.
void BasicAnalyticsTracker::AddPurchasesCount(int count) {
  for (auto* t : Modules<IPurchasingAnalyticsTracker>()) t->AddPurchasesCount(count);
}

void BasicAnalyticsTracker::TrackStoreReview() { TrackEvent("Native store review dialog called", nullptr); }

void BasicAnalyticsTracker::OnApplicationPause(bool pause) {
  if (pause == actualPauseStatus_) return;
  actualPauseStatus_ = pause;
  // Must come before the refresh. Pausing 20 s after the last refresh adds those 20 s to the
  // total; coming back 300 s later restarts the timer first, so about 0 s are added and not 300.
  // The session timer is not restarted here.
  if (!pause) sessionPortionTimer_.Restart();  // the time in the background does not count
  RefreshCommonEventProperties();
  for (const auto& m : trackers_) {
    if (auto* listener = dynamic_cast<IOnApplicationPauseListener*>(m.get())) {
      listener->OnApplicationPause(pause);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      events->TrackEvent(pause ? "Application Paused" : "Application Unpaused", std::make_shared<Dictionary>());
    }
  }
}

// ---- user -------------------------------------------------------------------------------------

void BasicAnalyticsTracker::SetUserId(const std::string& id) {
  if (PostIfOffMainThread([this, id] { SetUserId(id); })) return;
  for (auto* t : Modules<IUserIdAnalyticsTracker>()) t->SetUserId(id);
}

// The typed forms all end in SetUserPropertyValue, so the cache and the thread check are kept in
// one place.
void BasicAnalyticsTracker::SetUserProperty(const std::string& name, const std::string& value) {
  SetUserPropertyValue(name, UserValue(value));
}
void BasicAnalyticsTracker::SetUserProperty(const std::string& name, int value) {
  SetUserPropertyValue(name, UserValue(value));
}
void BasicAnalyticsTracker::SetUserProperty(const std::string& name, bool value) {
  SetUserPropertyValue(name, UserValue(value));
}
void BasicAnalyticsTracker::SetUserPropertyText(const std::string& name, const std::optional<std::string>& value) {
  SetUserPropertyValue(name, value ? UserValue(*value) : UserValue());
}

void BasicAnalyticsTracker::SetUserPropertyValue(const std::string& name, UserValue value) {
  // Posting comes first, so userProperties_ is touched on the main thread only.
  if (PostIfOffMainThread([this, name, value] { SetUserPropertyValue(name, value); })) return;
  auto it = userProperties_.find(name);
  // Only a change is passed on: setting "vip" to true twice reaches the modules once. The type is
  // part of the comparison, so the number 1 and true differ. Values are not replayed to a module
  // registered later.
  if (it != userProperties_.end() && it->second == value) return;
  userProperties_[name] = value;
  for (auto* t : Modules<ISetUserPropertyAnalyticsTracker>()) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      t->SetUserProperty(name, *text);
    } else if (const auto* number = std::get_if<int>(&value)) {
      t->SetUserProperty(name, *number);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
      t->SetUserProperty(name, *flag);
    } else {
      // A value that is none of the three types, as for an absent text, reaches the modules as an
      // empty string.
      t->SetUserProperty(name, std::string());
    }
  }
}

// Not compared with earlier calls, because each one is an increment: adding 5 twice must reach the
// modules twice. It is not posted either, so call it on the main thread.
void BasicAnalyticsTracker::AddUserProperty(const std::string& name, int value) {
  for (auto* t : Modules<IAddUserPropertyAnalyticsTracker>()) t->AddUserProperty(name, value);
}

// ---- install date -----------------------------------------------------------------------------

void BasicAnalyticsTracker::TrackAppStarted() {
  std::int64_t installTs = ReadInstallDateTimestamp(prefs_);
  // 0 means no date is stored, as on the first start; the current time then becomes the install
  // date.
  if (installTs == 0) {
    installTs = UtcNowSeconds();
    SetRegistrationTimestamp(installTs);
  }
  // Needed on later starts, when the stored date has not yet been put into the common properties.
  // It comes before the event so that "App started" carries the day and the date.
  RefreshInstallDate(installTs);
  auto map = std::make_shared<Dictionary>();
  map->Set("count", commonEventProperties_->SessionId());
  TrackEvent("App started", map);
}

void BasicAnalyticsTracker::SetRegistrationTimestamp(std::int64_t regTS) {
  if (regTS <= 0) return;
  const std::int64_t stored = ReadInstallDateTimestamp(prefs_);
  // The date can only move back. With 1700000000 stored, 1700000500 is ignored and 1699999000
  // replaces it. Values of 0 or less are refused above, as 0 stands for "none stored".
  if (stored != 0 && regTS >= stored) return;
  prefs_.SetInt(PREFS_INSTALL_DATE_TS, static_cast<int>(regTS));
  RefreshInstallDate(regTS);
}

// Keeps the day count and the "installDate" text in step. The text sits in the context and reaches
// the modules with the next refresh.
void BasicAnalyticsTracker::RefreshInstallDate(std::int64_t installTimestamp) {
  commonEventProperties_->SetInstallDate(installTimestamp);
  context_.Set("installDate", UtcDateText(installTimestamp));
}

// ---- A/B tests --------------------------------------------------------------------------------

void BasicAnalyticsTracker::TrackTests(Config& config) {
  // Stays unset when the key is absent, which keeps a missing name apart from an empty one until
  // the property is sent.
  std::optional<std::string> testName;
  if (config.Values().ContainsKey("test_name")) testName = config.GetConfigValue<std::string>("test_name", "");
  if (testName && !testName->empty()) engine::Log("TestName = " + *testName);
  SetUserPropertyText("testName", testName);

  // The values of the last report, used to find what changed. Text that cannot be parsed is
  // treated like none, so the tests are reported again instead of the start failing.
  QuarnObjectPtr storedTests;
  const std::string storedText = prefs_.GetString(PREFS_ABTESTS, "");
  if (!storedText.empty()) {
    try {
      storedTests = QuarnObject::FromJSONString(storedText);
    } catch (const std::exception& e) {
      engine::LogWarning(std::string(kTag) + " the stored A/B tests could not be read, all are reported again: " +
                         e.what());
      storedTests = nullptr;
    }
  }

  // `tests` collects what is new or changed, `currentTests` all that is present. With test_a=1 and
  // test_b=0 stored, and test_a=1 and test_b=2 configured, only test_b=2 is reported.
  std::map<std::string, std::string> tests;
  QuarnObject currentTests;
  std::string log = "---- AB TESTS ----\n";
  for (const std::string& key : config.GetKeysByPrefix("test_")) {
    const std::string value = config.GetConfigValue<std::string>(key, "");
    currentTests.Set(key, value);
    std::string stored;
    const bool same = storedTests && storedTests->TryGetValue<std::string>(key, stored) && stored == value;
    if (!same) {
      tests[key] = value;
      SetUserProperty(key, value);
    }
    log += "  " + key + " = " + value + "\n";
  }
  RefreshCommonEventProperties();
  // Called even when nothing changed, so modules must accept an empty map.
  for (auto* t : Modules<IABTestsAnalyticsTracker>()) t->TrackABTests(tests);
  // Saved after the modules were told: if one throws, the old record stays and the changes count
  // as new next time. The record is replaced as a whole, so a test that left the configuration is
  // reported again if it returns.
  prefs_.SetString(PREFS_ABTESTS, currentTests.ToJSONString());
  engine::Log(log);
}

void BasicAnalyticsTracker::SendTestsActivationEvent(const std::string& eventName, const DictionaryPtr& properties) {
  engine::Log(std::string(kTag) + " SendTestsActivationEvent");
  RefreshCommonEventProperties();
  for (const auto& m : trackers_) {
    if (auto* activation = dynamic_cast<ITestsActivationAnalyticsTracker*>(m.get())) {
      activation->TrackTestsActivationEvent(properties);
    } else if (auto* events = dynamic_cast<IEventAnalyticsTracker*>(m.get())) {
      // Calls the modules directly, so the map is shared, not copied, may be null if the caller
      // passed null, and gets no "_event_type_" as it would through the hub's TrackEvent.
      events->TrackEvent(eventName, properties);
    }
  }
}

// ---- switches and disposal --------------------------------------------------------------------

bool BasicAnalyticsTracker::CheckErrorCodeTracking(const std::string& /*messageType*/, const std::string& errorCode) {
  // This one error code is left out, whatever the message type. The check reads no state of the
  // hub, so the proxy can ask from any thread while holding its lock.
  return errorCode != "userNotInClan";
}

// Sets the modules' own switches and keeps no state of its own, so a configuration that arrives
// later can set them again.
void BasicAnalyticsTracker::SetEnabled(bool enabled) {
  for (auto* t : Modules<IEventAnalyticsTracker>()) t->SetEnabled(enabled);
}

// May be called ahead of the destructor, which calls it again; clearing frameHook_ keeps the
// second pass from removing that hook twice. The backend sink stays connected until destruction.
void BasicAnalyticsTracker::Dispose() {
  logHook_.Remove();
  if (engine_ != nullptr && frameHook_) {
    engine_->Phase(engine::FramePhase::LateUpdate).Remove(frameHook_);
    frameHook_ = {};
  }
  if (testsActivationService_) testsActivationService_->Stop();
}

}  // namespace Ostrel::Framework::Analytics
