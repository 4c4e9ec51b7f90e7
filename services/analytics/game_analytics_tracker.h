#pragma once
// GameAnalyticsTracker: the game's analytics hub. It is both the game shell's AnalyticsTracker
// (game/services/analytics_tracker.h: what the windows, the level screen, the shop and the
// backend connection call) and the BasicAnalyticsTracker that fans every report out to the six
// service modules it builds in Init.
//
//   AnalyticsTracker::SetFactory([sdks, settings] { return std::make_unique<GameAnalyticsTracker>(sdks, settings); });
//   AppConfig::Instance();                         // creates the configuration, then calls Init
//   AnalyticsTracker::Instance().TrackLevelStart(5, 0, "level_05");
//
// The game's events are generic hub events, the level operations the hub's typed level reports.
// The operations the game shell reaches (SetUserProperty, TrackEvent and the game's events)
// never throw: a failure is one error line "[AnalyticsTracker] ...". The hub's own operations
// propagate a module's failure, as the hub does.
//
// Main thread, as the hub (calls from other threads are posted by the hub where it says so).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "game/services/analytics_tracker.h"
#include "services/analytics/adjust_tracker.h"
#include "services/analytics/basic_analytics_tracker.h"
#include "services/analytics/sdk/analytics_sdks.h"
#include "services/analytics/services_settings.h"

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Services {

class GameAnalyticsTracker : public ::AnalyticsTracker, public Framework::Analytics::BasicAnalyticsTracker {
 public:
  static constexpr const char* PREFS_MAX_LEVEL = "MaxLevel";

  // Over the running engine's started platform.
  GameAnalyticsTracker(Framework::Analytics::Sdk::AnalyticsSdks sdks, Framework::Analytics::ServicesSettings settings);
  ~GameAnalyticsTracker() override;

  // Builds and registers the six modules, then initialises the hub with the configuration.
  void Init(Framework::Config& config) override;
  void RefreshFields(std::int64_t reg_ts) override;

  // ---- what the game shell reaches ----
  using BasicAnalyticsTracker::SetUserProperty;
  using BasicAnalyticsTracker::TrackEvent;
  using BasicAnalyticsTracker::TrackError;
  // Dispatches by the value's kind to the hub's text, int and bool properties; never throws.
  void SetUserProperty(const std::string& name, const Value& value) override;
  void AddUserProperty(const std::string& name, int value) override;
  // A generic hub event; never throws.
  void TrackEvent(const std::string& name, const Dictionary& properties) override;
  void SetUserId(const std::string& id) override;

  void TrackServerLogin(const std::string& result, const std::string& type) override;
  void TrackServerDisconnect() override;
  void TrackPolicyShown() override;
  void TrackLevelStart(int level, int attempt, const std::string& name) override;
  void TrackLevelDone(int level, int time, int tips_bought) override;
  void TrackLevelSkip(int level, int time, int tips_bought) override;
  void TrackLevelBreak(int level, int time, int tips_bought) override;
  void TrackWindowShown(const std::string& type) override;
  void TrackIapFail(const std::string& product, const std::string& location, int level, int stage,
                    const std::string& reason) override;
  void TrackTipUse(int level, int count, const std::string& result) override;
  void TrackRateApp(const std::string& result) override;
  void TrackSupport() override;
  void TrackChangeUser(int toUser) override;
  void TrackOnLevelTap(const Dictionary& tapInfo) override;
  // Only writes the log line "АНАЛИТИКА - (ошибка) " + the error's text.
  void TrackError(const std::string& errorType) override;

  // ---- offered, not called by the game ----
  void TrackServerConnected();
  void TrackServerConnectionFailed();
  void TrackAppStarted();
  void TrackTutorial(const std::string& type);
  void TrackPolicyInteract(const std::string& type);
  void TrackLevelFinish(int level, const std::string& result, int time, int tips_bought);
  void TrackAdShown(const std::string& type, const std::string& result, int level, const std::string& location);
  void TrackSocialNetworklogin(const std::string& name, const std::string& result);
  void NotifyReceived(const std::string& type, const std::string& payload);
  void TrackAttribution(const std::string& campaignId, const std::string& campaign, const std::string& creativeId,
                        const std::string& creative, const std::string& group, const std::string& raw);
  void SetAttributonProperties(const std::string& campaignId, const std::string& campaign,
                               const std::string& creativeId, const std::string& creative, const std::string& group,
                               const std::string& raw);
  void TrackLocalNotificationOpened();
  void TrackPolicyTap(const Dictionary& tapInfo);
  void TrackPathDraw(int value, int levelTime);
  void TrackPathStart(int value, bool isCorrect, int levelTime);
  void TrackPathFail(int value, int levelTime);

  const std::shared_ptr<Framework::Analytics::AdjustTracker>& Attribution() const { return _adjustTracker; }
  int SessionLevelStarts() const { return _sessionLevelStarts; }
  void Dispose() override;

 protected:
  void UpdateCommonEventProperties() override;

 private:
  // Runs `f`; a failure becomes one error line naming `what`.
  void Guarded(const std::string& what, const std::function<void()>& f);
  void Event(const std::string& name, DictionaryPtr properties);
  template <class P>
  void FillStats(P& properties, int level, const char* result, int time, int tips_bought);

  Framework::Analytics::Sdk::AnalyticsSdks sdks_;
  Framework::Analytics::ServicesSettings settings_;
  engine::PreferenceStore& prefs_;
  int _sessionLevelStarts = 0;
  std::string _currentLevelName;
  std::shared_ptr<Framework::Analytics::AdjustTracker> _adjustTracker;
  engine::LogSinkHandle errorListener_;
  std::shared_ptr<std::atomic<bool>> listenerAlive_ = std::make_shared<std::atomic<bool>>(true);
};

// A further receiver of attribution data; nothing creates or registers it.
class AdjustAttributionTracker : public Framework::Analytics::IAttributionAnalyticsTracker {
 public:
  void SetAttributionPropertyPrefix(const std::string& prefix) override { AttributionPropertyPrefix = prefix; }
  void SetAttribution(const DictionaryPtr&) override {}
  void SetDeeplink(const std::string&) override {}
  std::string AttributionPropertyPrefix;
};

}  // namespace Ostrel::Services
