/*
 * Keeps the one analytics hub of the run and passes the game's events and user properties on to
 * its modules. The level, tip and window calls build a dictionary and go through TrackEvent, while
 * counters go through AddUserProperty to SetUserProperty, which drops unchanged values.
 * TrackLevelStart has to come before the finish calls, since they report the level name it
 * remembered. Exceptions thrown while handing on are caught and logged, so tracking doesn't
 * interrupt the game.
 */
#include "game/services/analytics_tracker.h"

#include <exception>

#include "engine/core/log.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/localization.h"

namespace {
// The lock guards both the hub pointer and the factory; calls on the hub itself run without it.
struct Statics {
  std::mutex lock;
  std::unique_ptr<AnalyticsTracker> instance;
  AnalyticsTracker::Factory factory;
};
Statics& S() {
  static Statics s;
  return s;
}

// Call this only from inside a catch block: the bare throw raises the current exception again to
// read its text, and with none in flight it would end the program.
void ReportFailure(const std::string& what) {
  try {
    throw;
  } catch (const std::exception& e) {
    engine::LogError("[AnalyticsTracker] " + what + ": " + e.what());
  } catch (...) {
    engine::LogError("[AnalyticsTracker] " + what + ": unknown error");
  }
}
}  // namespace

// The lock is held while the factory runs and isn't recursive, so a factory or hub constructor
// must not call Instance, Exists or SetFactory. The reference stays valid until ResetStatics.
AnalyticsTracker& AnalyticsTracker::Instance() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.instance) s.instance = s.factory ? s.factory() : std::make_unique<AnalyticsTracker>();
  // Covers a factory that returned null, so the dereference below always has a hub.
  if (!s.instance) s.instance = std::make_unique<AnalyticsTracker>();
  return *s.instance;
}

bool AnalyticsTracker::Exists() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.instance != nullptr;
}

// Has no effect on a hub that already exists; the factory is consulted only when one has to be
// made.
void AnalyticsTracker::SetFactory(Factory factory) {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.factory = std::move(factory);
}

void AnalyticsTracker::ResetStatics() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The hub is destroyed under the lock, so its destructor must not call back into these static
  // functions.
  s.instance.reset();
  s.factory = nullptr;
}

// Null is ignored, but duplicates aren't filtered: a module added twice receives everything twice.
void AnalyticsTracker::AddModule(std::shared_ptr<IAnalyticsModule> module) {
  if (module) modules_.push_back(std::move(module));
}

void AnalyticsTracker::SetUserProperty(const std::string& name, const Ostrel::Value& value) {
  try {
    auto it = userProperties_.find(name);
    if (it != userProperties_.end() && it->second.Equals(value)) return;
    // Stored before the modules hear of it, so a module that sets the same value again in response
    // stops at the comparison above instead of looping.
    userProperties_[name] = value;
    // Iterates over a copy, so a module may call AddModule meanwhile; the newcomer joins from the
    // next call.
    const auto modules = modules_;
    for (const auto& m : modules)
      if (m->TakesUserProperties()) m->SetUserProperty(name, value);
  } catch (...) {
    ReportFailure("SetUserProperty " + name);
  }
}

void AnalyticsTracker::AddUserProperty(const std::string& name, int amount) {
  // A property that is missing or isn't a 32-bit integer counts as 0. With 4 stored, adding 1
  // hands on 5; with a text stored, it is replaced by 1.
  int current = 0;
  if (auto it = userProperties_.find(name); it != userProperties_.end())
    if (const auto* v = it->second.GetIf<std::int32_t>()) current = *v;
  SetUserProperty(name, Ostrel::Value(current + amount));
}

void AnalyticsTracker::TrackEvent(const std::string& name, const Ostrel::Dictionary& properties) {
  try {
    const auto modules = modules_;
    for (const auto& m : modules)
      if (m->TakesEvents()) m->TrackEvent(name, properties);
  } catch (...) {
    ReportFailure("TrackEvent " + name);
  }
}

void AnalyticsTracker::TrackLevelStart(int level, int /*attempt*/, const std::string& name) {
  // Kept for FinishLevel, whose callers don't pass a name.
  currentLevelName_ = name;
  ++sessionLevelStarts_;
  Localization& localization = Localization::Instance();
  TrackEvent("Level Start", Ostrel::Dictionary{{"level", level},
                                               {"game_title", name},
                                               {"language", localization.CurrentLanguage()},
                                               {"device_language", localization.DeviceLanguage()}});
  // Sent after the event, so modules receive "Level Start" while the counters still hold their
  // earlier values.
  SetUserProperty("sessionLevelStarts", sessionLevelStarts_);
  AddUserProperty("gamesPlayed", 1);
}

// The reason repeats the result except for "done", which becomes "WIN"; a skip gives "skip" for
// both. The result is wrapped in a string because comparing the raw pointers would compare
// addresses, not text.
void AnalyticsTracker::FinishLevel(const char* result, int level, int time, int tips_bought) {
  TrackEvent("Level Finish", Ostrel::Dictionary{{"level", level},
                                                {"result", result},
                                                {"time", time},
                                                {"hints", tips_bought},
                                                {"game_title", currentLevelName_},
                                                {"reason", std::string(result) == "done" ? "WIN" : result}});
}

void AnalyticsTracker::TrackLevelDone(int level, int time, int tips_bought) {
  FinishLevel("done", level, time, tips_bought);
  // Only a completed level raises this count; skipped and broken-off levels send just the finish
  // event.
  AddUserProperty("gamesWon", 1);
}

void AnalyticsTracker::TrackLevelSkip(int level, int time, int tips_bought) {
  FinishLevel("skip", level, time, tips_bought);
}

void AnalyticsTracker::TrackLevelBreak(int level, int time, int tips_bought) {
  FinishLevel("break", level, time, tips_bought);
}

void AnalyticsTracker::TrackOnLevelTap(const Ostrel::Dictionary& tapInfo) { TrackEvent("On level tap", tapInfo); }
void AnalyticsTracker::TrackPolicyShown() { TrackEvent("Policy shown"); }
void AnalyticsTracker::TrackRateApp(const std::string& result) {
  TrackEvent("Rate app", Ostrel::Dictionary{{"result", result}});
}
void AnalyticsTracker::TrackSupport() { TrackEvent("Support"); }
void AnalyticsTracker::TrackWindowShown(const std::string& type) {
  TrackEvent("Window shown", Ostrel::Dictionary{{"type", type}});
}

void AnalyticsTracker::TrackTipUse(int level, int count, const std::string& result) {
  Ostrel::Dictionary props{{"level", level}, {"count", count}, {"result", result}, {"tips", Game::TipMoney.Value()}};
  // Also keeps count - 1 positive before it is cast to an unsigned index.
  if (count >= 2) {
    const auto prices = AppConfig::Instance().GetTipsPrices();
    // Tip 2 reads element 1. With three prices, tip 4 would need element 3, so the event goes out
    // without "tipsPrice", as it does when no prices are configured.
    if (prices && static_cast<std::size_t>(count - 1) < prices->size())
      props.Set("tipsPrice", (*prices)[static_cast<std::size_t>(count - 1)]);
  }
  TrackEvent("Tip use", props);
}
