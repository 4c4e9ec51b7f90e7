/*
 * Feeds the game's moments (level starts and ends, failed purchases, tips, server logins) to the
 * analytics services through its base, BasicAnalyticsTracker. Construction needs a started
 * platform; Init then registers the service modules and starts the hub. Plain events go through
 * Event, while level starts and ends fill typed property objects and go through the level-progress
 * calls. Exceptions thrown inside Guarded become log lines and do not reach the game. The level
 * name is shared state: TrackLevelStart stores it and the finishing events send it along.
 */
#include "services/analytics/game_analytics_tracker.h"

#include <atomic>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/config/config.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/localization.h"
#include "services/analytics/analytics_clock.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/analytics/facebook_tracker.h"
#include "services/analytics/firebase_tracker.h"
#include "services/analytics/install_date.h"
#include "services/analytics/tracker_factories.h"

namespace Ostrel::Services {

using namespace Framework::Analytics;

namespace {

// Runs while the tracker is being constructed, so building one before the platform has started
// throws and no tracker comes to exist.
engine::PreferenceStore& PlatformPrefs() {
  engine::Platform& platform = engine::Engine::Current().Module<engine::Platform>();
  if (!platform.Started()) throw std::logic_error("GameAnalyticsTracker: the platform is not started");
  return platform.Prefs();
}

// Formats the day in UTC, so the text does not depend on the device's time zone. The tm fields
// count years from 1900 and months from 0: tm_year 70 prints as 1970 and tm_mon 0 as 01.
std::string DateText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return out;
}

void Log(const std::string& text) { engine::Log(text); }

}  // namespace

// This constructor registers no module itself; that waits for Init, which uses the SDKs and
// settings stored here.
GameAnalyticsTracker::GameAnalyticsTracker(Sdk::AnalyticsSdks sdks, ServicesSettings settings)
    : sdks_(std::move(sdks)), settings_(std::move(settings)), prefs_(PlatformPrefs()) {}

// The flag goes down before the listener is removed. The sink holds its own share of the flag, so
// a call that begins after this point reads false and leaves this object alone.
GameAnalyticsTracker::~GameAnalyticsTracker() {
  listenerAlive_->store(false);
  errorListener_.Remove();
}

// Takes the same two steps as the destructor, and takes them before the base shuts down, so that
// an exception line logged during the shutdown no longer reaches TrackError.
void GameAnalyticsTracker::Dispose() {
  listenerAlive_->store(false);
  errorListener_.Remove();
  BasicAnalyticsTracker::Dispose();
}

// Runs f at once, on the caller's thread, which is why the lambdas below may capture their
// arguments by reference. Whatever f throws is logged under the name in what and goes no further.
// Arguments built before the call are outside this protection.
void GameAnalyticsTracker::Guarded(const std::string& what, const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    engine::LogError("[AnalyticsTracker] " + what + ": " + engine::ExceptionMessage(std::current_exception()));
  }
}

// ---- start -------------------------------------------------------------------------------------

void GameAnalyticsTracker::Init(Framework::Config& config) {
  // The attribution tracker doubles as the mark that Init has run: a second pass would register
  // the modules again and add another log listener.
  if (_adjustTracker) {
    engine::LogWarning("[AnalyticsTracker] Init was called again: the modules are already registered");
    return;
  }
  _adjustTracker = App::AdjustTrackerFabric::CreateAdjustTracker(sdks_.attribution, settings_.attributionAppToken);
  RegisterTracker(App::AmplitudeTrackerFabric::CreateAmplitudeTracker(sdks_.productAnalytics,
                                                                      settings_.productAnalyticsApiKey, prefs_),
                  "use_amplitude");
  RegisterTracker(App::AppMetricaTrackerFabric::CreateAppMetricaTracker(sdks_.appMetrics, settings_.appMetricsApiKey,
                                                                        prefs_),
                  "use_appmetrica");
  RegisterTracker(_adjustTracker);
  RegisterTracker(std::make_shared<FacebookTracker>(sdks_.social));
  RegisterTracker(std::make_shared<FirebaseTracker>());
  // The order matters: the helper's wrapper is made with the SDK on first use, so SetSdk comes
  // first, and the helper drops calls made before its Init. With both done before the tracker is
  // registered, early events are queued until the SDK has started.
  Framework::ByteBrewHelper::SetSdk(sdks_.gameAnalytics);
  Framework::ByteBrewHelper::Init();
  RegisterTracker(std::make_shared<ByteBrewTracker>(true, prefs_));
  Initialize(config);
  // The hub's own listener reports exception lines to the services; this one only logs them.
  std::shared_ptr<std::atomic<bool>> alive = listenerAlive_;
  // The sink can outlive the tracker, so it captures the flag by value and tests it before it uses
  // this. What TrackError receives is the line's stack trace, not its message.
  errorListener_ = engine::AddLogSink([this, alive](const engine::LogLine& line) {
    if (line.level == engine::LogLevel::Exception && alive->load()) TrackError(line.stackTrace);
  });
}

// Publishes the best level twice: as a user property, and among the custom common properties,
// which the default formatter adds to the keys it writes. A player with no stored value counts as
// level 1.
void GameAnalyticsTracker::UpdateCommonEventProperties() {
  const int best = prefs_.GetInt(PREFS_MAX_LEVEL, 1);
  SetUserProperty("levelBest", best);
  CommonEventProperties().CustomProperties()->Set("levelBest", best);
  // "internet_status" needs the game's connectivity verifier, which this platform does not have.
}

void GameAnalyticsTracker::RefreshFields(std::int64_t reg_ts) {
  Guarded("RefreshFields", [&] {
    // A registration time from the caller wins over a stored one; without it the stored one stays,
    // and the current time is written only when there is none. So a first call with 0 stores now,
    // a second call with 0 changes nothing, and a later call with 1690000000 replaces the value.
    if (reg_ts != 0) {
      prefs_.SetString(PREFS_INSTALL_DATE_TS, std::to_string(reg_ts));
    } else if (!prefs_.HasKey(PREFS_INSTALL_DATE_TS)) {
      prefs_.SetString(PREFS_INSTALL_DATE_TS, std::to_string(UtcNowSeconds()));
    }
    // Read back from the store, so that the property shows what was kept and not the argument. A
    // result of 0 means there is no usable date and is sent as "n/a".
    const std::int64_t installed = ReadInstallDateTimestamp(prefs_);
    BasicAnalyticsTracker::SetUserProperty("installDate", installed == 0 ? std::string("n/a") : DateText(installed));
  });
}

// ---- what the game shell reaches ---------------------------------------------------------------

void GameAnalyticsTracker::SetUserProperty(const std::string& name, const Value& value) {
  Guarded("SetUserProperty " + name, [&] {
    // Picks the base overload by the type held, so that flags and whole numbers keep their type at
    // the services. Null goes to SetUserPropertyText as an absent value and not as empty text.
    // Other types, a double for instance, are sent as culture-independent text.
    if (const auto* flag = value.GetIf<bool>()) {
      BasicAnalyticsTracker::SetUserProperty(name, *flag);
    } else if (const auto* number = value.GetIf<std::int32_t>()) {
      BasicAnalyticsTracker::SetUserProperty(name, static_cast<int>(*number));
    } else if (const auto* text = value.GetIf<std::string>()) {
      BasicAnalyticsTracker::SetUserProperty(name, *text);
    } else if (value.IsNull()) {
      SetUserPropertyText(name, std::nullopt);
    } else {
      BasicAnalyticsTracker::SetUserProperty(name, ToInvariantString(value));
    }
  });
}

void GameAnalyticsTracker::AddUserProperty(const std::string& name, int value) {
  BasicAnalyticsTracker::AddUserProperty(name, value);
}

// Copies the caller's dictionary into a new shared one, so the caller may change or destroy its
// own as soon as this returns. The copy is made inside the guard.
void GameAnalyticsTracker::TrackEvent(const std::string& name, const Dictionary& properties) {
  Guarded("TrackEvent " + name,
          [&] { BasicAnalyticsTracker::TrackEvent(name, std::make_shared<Dictionary>(properties)); });
}

void GameAnalyticsTracker::SetUserId(const std::string& id) { BasicAnalyticsTracker::SetUserId(id); }

// The shared path of the plain events below; those without properties pass nullptr. Unlike
// TrackEvent it takes a finished dictionary and makes no copy, so the caller builds it before the
// guard begins.
void GameAnalyticsTracker::Event(const std::string& name, DictionaryPtr properties) {
  Guarded("TrackEvent " + name, [&] { BasicAnalyticsTracker::TrackEvent(name, properties); });
}

// ---- the game's events -------------------------------------------------------------------------

void GameAnalyticsTracker::TrackServerLogin(const std::string& result, const std::string& type) {
  Event("Server login", std::make_shared<Dictionary>(Dictionary{{"result", result}, {"type", type}}));
  Log("АНАЛИТИКА - (событие) ЛОГИН НА СЕРВЕР");
}

void GameAnalyticsTracker::TrackServerDisconnect() {
  Log("АНАЛИТИКА - (событие) ДИСКОННЕКТ");
  Event("Server disconnect", nullptr);
}

void GameAnalyticsTracker::TrackPolicyShown() {
  Log("АНАЛИТИКА - (событие) ПОЛИТИКА ПОКАЗ");
  Event("Policy shown", nullptr);
}

void GameAnalyticsTracker::TrackLevelStart(int level, int /*attempt*/, const std::string& name) {
  Guarded("TrackLevelStart", [&] {
    // Stored first because FillStats and TrackLevelFinish receive no name of their own: a level
    // end is reported under the name of the last level started.
    _currentLevelName = name;
    ++_sessionLevelStarts;
    Log("Стартов уровней за сессию - " + std::to_string(_sessionLevelStarts));
    Log("АНАЛИТИКА - (событие) УРОВЕНЬ НАЧАТ");
    LevelStartedAnalyticsProperties properties;
    properties.SetLevelNumber(level);
    Localization& localization = Localization::Instance();
    DictionaryPtr custom = properties.CustomProperties();
    custom->Set("game_title", name);
    custom->Set("language", localization.CurrentLanguage());
    custom->Set("device_language", localization.DeviceLanguage());
    TrackLevelStarted(properties);
    // The session counter is sent as its full value and replaces the previous one, while
    // "gamesPlayed" is sent as an increase of 1. The third start in a session therefore sends 3
    // and +1.
    BasicAnalyticsTracker::SetUserProperty("sessionLevelStarts", _sessionLevelStarts);
    BasicAnalyticsTracker::AddUserProperty("gamesPlayed", 1);
  });
}

// Fills what the three level endings share, for either property type. SetReason is compiled only
// for types derived from LevelFailedAnalyticsProperties, so the completed type need not have it.
// For a "break" after 42 with 2 hints, the reason and the custom "result" are both "break", "time"
// is 42 and "hints" is 2.
template <class P>
void GameAnalyticsTracker::FillStats(P& properties, int level, const char* result, int time, int tips_bought) {
  Log(std::string("АНАЛИТИКА - (событие) LevelFinish - ") + result);
  properties.SetLevelNumber(level);
  properties.SetLevelTime(TimeSpan(time));
  if constexpr (std::is_base_of_v<LevelFailedAnalyticsProperties, P>) properties.SetReason(result);
  DictionaryPtr custom = properties.CustomProperties();
  custom->Set("result", result);
  custom->Set("time", time);
  custom->Set("hints", tips_bought);
  custom->Set("game_title", _currentLevelName);
}

// The only one of the three endings that raises "gamesWon".
void GameAnalyticsTracker::TrackLevelDone(int level, int time, int tips_bought) {
  Guarded("TrackLevelDone", [&] {
    LevelCompletedAnalyticsProperties properties;
    FillStats(properties, level, "done", time, tips_bought);
    TrackLevelCompleted(properties);
    BasicAnalyticsTracker::AddUserProperty("gamesWon", 1);
  });
}

// A skipped level goes out as a completed one; the custom "result" of "skip" is what tells it from
// a win, and "gamesWon" stays as it is.
void GameAnalyticsTracker::TrackLevelSkip(int level, int time, int tips_bought) {
  Guarded("TrackLevelSkip", [&] {
    LevelCompletedAnalyticsProperties properties;
    FillStats(properties, level, "skip", time, tips_bought);
    TrackLevelCompleted(properties);
  });
}

// Leaving a level is reported as a failure, with "break" as its reason.
void GameAnalyticsTracker::TrackLevelBreak(int level, int time, int tips_bought) {
  Guarded("TrackLevelBreak", [&] {
    LevelFailedAnalyticsProperties properties;
    FillStats(properties, level, "break", time, tips_bought);
    TrackLevelFailed(properties);
  });
}

void GameAnalyticsTracker::TrackWindowShown(const std::string& type) {
  Log("АНАЛИТИКА - (событие) ОКНО ПОКАЗАНО");
  Event("Window shown", std::make_shared<Dictionary>(Dictionary{{"type", type}}));
}

void GameAnalyticsTracker::TrackIapFail(const std::string& product, const std::string& location, int level, int stage,
                                        const std::string& reason) {
  Log("АНАЛИТИКА - (событие) ОШИБКА ПОКУПКИ");
  Event("IAP failed", std::make_shared<Dictionary>(Dictionary{
                          {"product", product}, {"location", location}, {"level", level}, {"stage", stage}, {"reason", reason}}));
}

void GameAnalyticsTracker::TrackTipUse(int level, int count, const std::string& result) {
  Guarded("TrackTipUse", [&] {
    Log("АНАЛИТИКА - (событие) TIP USE");
    auto properties = std::make_shared<Dictionary>(
        Dictionary{{"level", level}, {"count", count}, {"result", result}, {"tips", Game::TipMoney.Value()}});
    // The count starts at 1 and the price list at 0, so the price for count 3 is at index 2. A
    // first tip carries no price, and neither does a count beyond the list: with three prices,
    // count 4 omits "tipsPrice". Testing for 2 or more also keeps count - 1 from turning negative
    // before the unsigned cast.
    if (count >= 2) {
      const auto prices = AppConfig::Instance().GetTipsPrices();
      if (prices && static_cast<std::size_t>(count - 1) < prices->size())
        properties->Set("tipsPrice", (*prices)[static_cast<std::size_t>(count - 1)]);
    }
    BasicAnalyticsTracker::TrackEvent("Tip use", properties);
  });
}

void GameAnalyticsTracker::TrackRateApp(const std::string& result) {
  Log("АНАЛИТИКА - (событие) ОЦЕНКА ПРИЛОЖЕНИЯ");
  Event("Rate app", std::make_shared<Dictionary>(Dictionary{{"result", result}}));
}

void GameAnalyticsTracker::TrackSupport() { Event("Support", nullptr); }

void GameAnalyticsTracker::TrackChangeUser(int toUser) {
  Log("АНАЛИТИКА - (событие) СМЕНА ПОЛЬЗОВАТЕЛЯ");
  Event("Change profile", std::make_shared<Dictionary>(Dictionary{{"toUser", toUser}}));
}

void GameAnalyticsTracker::TrackOnLevelTap(const Dictionary& tapInfo) {
  Event("On level tap", std::make_shared<Dictionary>(tapInfo));
}

// Writes to the log only and sends no event. The listener added in Init calls it with a stack
// trace as the text.
void GameAnalyticsTracker::TrackError(const std::string& errorType) { Log("АНАЛИТИКА - (ошибка) " + errorType); }

// ---- offered, not called by the game -----------------------------------------------------------

void GameAnalyticsTracker::TrackServerConnected() {
  // Shares its event name with the failed case, so reports must separate the two by "result". Only
  // a success carries "websocket".
  Event("Server connect", std::make_shared<Dictionary>(Dictionary{{"result", "success"}, {"websocket", true}}));
}

void GameAnalyticsTracker::TrackServerConnectionFailed() {
  Event("Server connect", std::make_shared<Dictionary>(Dictionary{{"result", "fail"}}));
}

void GameAnalyticsTracker::TrackAppStarted() {
  Log("АНАЛИТИКА - (событие) ПРИЛОЖЕНИЕ ЗАПУЩЕНО");
  Event("App started", nullptr);
}

void GameAnalyticsTracker::TrackTutorial(const std::string& type) {
  Log("АНАЛИТИКА - (событие) ТУТОРИАЛ 1");
  Event("Tutorial", std::make_shared<Dictionary>(Dictionary{{"type", type}}));
}

void GameAnalyticsTracker::TrackPolicyInteract(const std::string& type) {
  Log("АНАЛИТИКА - (событие) ПОЛИТИКА ВЗАИМОДЕЙСТВИЕ " + type);
  Event("Policy interact", std::make_shared<Dictionary>(Dictionary{{"type", type}}));
}

// Sends the figures of FillStats as one plain event, without the level-progress calls and without
// touching "gamesWon". The title is empty or stale unless TrackLevelStart ran for this level.
void GameAnalyticsTracker::TrackLevelFinish(int level, const std::string& result, int time, int tips_bought) {
  Log("АНАЛИТИКА - (событие) LevelFinish - " + result);
  Event("Level finish", std::make_shared<Dictionary>(Dictionary{{"level", level},
                                                                {"result", result},
                                                                {"time", time},
                                                                {"hints", tips_bought},
                                                                {"game_title", _currentLevelName}}));
}

void GameAnalyticsTracker::TrackAdShown(const std::string& type, const std::string& result, int level,
                                        const std::string& location) {
  Log("АНАЛИТИКА - (событие) РЕКЛАМА ПОКАЗАНА");
  Event("Ad shown", std::make_shared<Dictionary>(
                        Dictionary{{"type", type}, {"level", level}, {"result", result}, {"location", location}}));
}

void GameAnalyticsTracker::TrackSocialNetworklogin(const std::string& name, const std::string& result) {
  Log("АНАЛИТИКА - (событие) ЛОГИН В СОЦИАЛЬНУЮ СЕТЬ");
  Event("Social network login", std::make_shared<Dictionary>(Dictionary{{"name", name}, {"result", result}}));
}

void GameAnalyticsTracker::NotifyReceived(const std::string& type, const std::string& payload) {
  Log("АНАЛИТИКА - (событие) ОТКРЫТИЕ ИГРЫ ЧЕРЕЗ УВЕДОМЛЕНИЕ");
  Event("Notify received", std::make_shared<Dictionary>(Dictionary{{"type", type}, {"payload", payload}}));
}

void GameAnalyticsTracker::TrackAttribution(const std::string& campaignId, const std::string& campaign,
                                            const std::string& creativeId, const std::string& creative,
                                            const std::string& group, const std::string& raw) {
  Event("Attribution", std::make_shared<Dictionary>(Dictionary{{"campaignId", campaignId},
                                                               {"campaign", campaign},
                                                               {"creativeId", creativeId},
                                                               {"creative", creative},
                                                               {"group", group},
                                                               {"raw", raw}}));
}

void GameAnalyticsTracker::SetAttributonProperties(const std::string& campaignId, const std::string& campaign,
                                                   const std::string& creativeId, const std::string& creative,
                                                   const std::string& group, const std::string& raw) {
  // One guard covers all six properties: if setting one throws, those after it are not set, while
  // those before it stay.
  Guarded("SetAttributonProperties", [&] {
    BasicAnalyticsTracker::SetUserProperty("attributionCampaignId", campaignId);
    BasicAnalyticsTracker::SetUserProperty("attributionCampaign", campaign);
    BasicAnalyticsTracker::SetUserProperty("attributionCreativeId", creativeId);
    BasicAnalyticsTracker::SetUserProperty("attributionCreative", creative);
    BasicAnalyticsTracker::SetUserProperty("attributionGroup", group);
    BasicAnalyticsTracker::SetUserProperty("attributionRaw", raw);
  });
}

void GameAnalyticsTracker::TrackLocalNotificationOpened() {
  // Uses Guarded directly and not Event, so that reading the configuration is protected as well.
  Guarded("TrackLocalNotificationOpened", [&] {
    BasicAnalyticsTracker::TrackEvent(
        "Local Notification Opened",
        std::make_shared<Dictionary>(Dictionary{{"test_newpush", AppConfig::Instance().GetNewPush()}}));
  });
}

void GameAnalyticsTracker::TrackPolicyTap(const Dictionary& tapInfo) {
  Event("Policy Tap", std::make_shared<Dictionary>(tapInfo));
}

void GameAnalyticsTracker::TrackPathDraw(int value, int levelTime) {
  // Path events are limited to level 1, judged by the game's current level at the time of the
  // call. On level 2 the method returns without sending anything.
  if (Game::Level() != 1) return;
  Event("PathDraw", std::make_shared<Dictionary>(Dictionary{{"count", value}, {"levelTime", levelTime}}));
}

void GameAnalyticsTracker::TrackPathStart(int value, bool isCorrect, int levelTime) {
  if (Game::Level() != 1) return;
  Event("PathStart", std::make_shared<Dictionary>(
                         Dictionary{{"count", value}, {"isCorrect", isCorrect}, {"levelTime", levelTime}}));
}

// Carries the same two keys as "PathDraw", so only the event name tells a failed path from a drawn
// one.
void GameAnalyticsTracker::TrackPathFail(int value, int levelTime) {
  if (Game::Level() != 1) return;
  Event("PathFail", std::make_shared<Dictionary>(Dictionary{{"count", value}, {"levelTime", levelTime}}));
}

}  // namespace Ostrel::Services
