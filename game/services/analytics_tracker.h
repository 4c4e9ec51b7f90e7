#pragma once
// AnalyticsTracker: the game's analytics hub as the game shell sees it.
//
//   AnalyticsTracker::Instance().TrackLevelStart(level, 0, templateName);
//   AnalyticsTracker::Instance().SetUserProperty("TipMoney", 120);
//   AnalyticsTracker::Instance().TrackEvent("Tip fail event", {{"tip price", 3}, {"count", 0}});
//
// The hub itself (its six service modules, common properties, A/B tests) belongs to the analytics
// services, which sit above the game shell. They install their hub with SetFactory before the
// first Instance() call; until then, and in tests, this class is the hub: it keeps the last value
// of each user property, hands events and changed properties to its modules (a test adds a
// recording module), and turns the game's event calls into the generic events the real hub sends.
// Main thread only (Instance is created under a lock).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/message/value.h"

namespace Ostrel::Framework {
class Config;
}

// One receiver of the hub's events and user properties.
class IAnalyticsModule {
 public:
  virtual ~IAnalyticsModule() = default;
  virtual bool TakesEvents() const { return true; }
  virtual bool TakesUserProperties() const { return true; }
  virtual void TrackEvent(const std::string& /*name*/, const Ostrel::Dictionary& /*properties*/) {}
  virtual void SetUserProperty(const std::string& /*name*/, const Ostrel::Value& /*value*/) {}
};

class AnalyticsTracker {
 public:
  using Factory = std::function<std::unique_ptr<AnalyticsTracker>()>;

  AnalyticsTracker() = default;
  virtual ~AnalyticsTracker() = default;
  AnalyticsTracker(const AnalyticsTracker&) = delete;
  AnalyticsTracker& operator=(const AnalyticsTracker&) = delete;

  // The hub: made on the first request (by the installed factory, else this class) under a lock.
  static AnalyticsTracker& Instance();
  static bool Exists();
  // Installed by the analytics services before the first Instance() call.
  static void SetFactory(Factory factory);
  // Forgets the hub and the factory (tests).
  static void ResetStatics();

  // The configuration has been created (called once by AppConfig::Instance).
  virtual void Init(Ostrel::Framework::Config& /*config*/) {}

  // Modules in the order they were added; each event and changed property goes to every module
  // that takes that kind.
  void AddModule(std::shared_ptr<IAnalyticsModule> module);

  // Remembers the last value per name; hands it on only when it differs. Never throws.
  virtual void SetUserProperty(const std::string& name, const Ostrel::Value& value);
  void SetUserProperty(const std::string& name, int value) { SetUserProperty(name, Ostrel::Value(value)); }
  void SetUserProperty(const std::string& name, const std::string& value) {
    SetUserProperty(name, Ostrel::Value(value));
  }
  void SetUserProperty(const std::string& name, const char* value) { SetUserProperty(name, Ostrel::Value(value)); }
  // Adds `amount` to an integer user property.
  virtual void AddUserProperty(const std::string& name, int amount);
  // Sends an event to every module that takes events. Never throws.
  virtual void TrackEvent(const std::string& name, const Ostrel::Dictionary& properties);
  void TrackEvent(const std::string& name) { TrackEvent(name, Ostrel::Dictionary{}); }

  // The game's events.
  virtual void TrackLevelStart(int level, int attempt, const std::string& name);
  virtual void TrackLevelDone(int level, int time, int tips_bought);
  virtual void TrackLevelSkip(int level, int time, int tips_bought);
  virtual void TrackLevelBreak(int level, int time, int tips_bought);
  virtual void TrackOnLevelTap(const Ostrel::Dictionary& tapInfo);
  virtual void TrackPolicyShown();
  virtual void TrackRateApp(const std::string& result);
  virtual void TrackSupport();
  // "tips" is the balance; "tipsPrice" (count >= 2) the configured price of tip number `count`.
  virtual void TrackTipUse(int level, int count, const std::string& result);
  virtual void TrackWindowShown(const std::string& type);

  // Reported by the shop and the backend connection; only the analytics services' hub sends
  // them (here they do nothing).
  virtual void TrackServerLogin(const std::string& /*result*/, const std::string& /*type*/) {}
  virtual void TrackServerDisconnect() {}
  virtual void TrackChangeUser(int /*toUser*/) {}
  virtual void TrackIapFail(const std::string& /*product*/, const std::string& /*location*/, int /*level*/,
                            int /*stage*/, const std::string& /*reason*/) {}
  virtual void TrackError(const std::string& /*errorType*/) {}
  virtual void SetUserId(const std::string& /*id*/) {}
  // The server's registration time (Unix seconds; 0 when unknown), once per run at the login merge.
  virtual void RefreshFields(std::int64_t /*reg_ts*/) {}

 protected:
  void FinishLevel(const char* result, int level, int time, int tips_bought);

 private:
  std::vector<std::shared_ptr<IAnalyticsModule>> modules_;
  std::map<std::string, Ostrel::Value, std::less<>> userProperties_;
  std::string currentLevelName_;
  int sessionLevelStarts_ = 0;
};
