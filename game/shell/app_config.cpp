/*
 * Owns the single AppConfig and offers typed getters over the configuration values, each naming
 * its key and most passing a fallback. The instance is created under a lock on first use and then
 * handed to the analytics tracker. Once the configuration is initialized, a registered callback
 * copies the remote values to analytics as user properties, leaving out test keys and client keys.
 * A few getters do more than read: they consult a local preference, clamp the number, compare it
 * with zero or supply a default list.
 */
#include "game/shell/app_config.h"

#include <mutex>

#include "engine/core/log.h"
#include "foundation/config/firebase/firebase_helper.h"
#include "foundation/message/quarn_object.h"
#include "game/meta/prefs.h"
#include "game/services/analytics_tracker.h"
#include "game/shell/platform_access.h"

namespace {
struct Statics {
  std::mutex lock;
  std::unique_ptr<AppConfig> instance;
};
Statics& S() {
  static Statics s;
  return s;
}
}  // namespace

AppConfig::AppConfig()
    : Config(std::make_shared<Ostrel::Framework::Configuration::ConfigProvider::FirebaseConfigProvider>(),
             std::chrono::milliseconds(kFetchBudgetMs)) {}

AppConfig& AppConfig::Instance() {
  Statics& s = S();
  AppConfig* created = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.instance) return *s.instance;
    s.instance.reset(new AppConfig());
    created = s.instance.get();
  }
  // Runs after the lock is released, so Init can call Instance or Exists without deadlocking on
  // the non-recursive mutex. The early return above means that it runs once for each instance
  // created.
  AnalyticsTracker::Instance().Init(*created);
  return *created;
}

// Unlike Instance, this does not create the configuration, so checking has no side effects.
bool AppConfig::Exists() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.instance != nullptr;
}

void AppConfig::ResetStatics() {
  Statics& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // The destructor runs with the lock held, so nothing it calls may use Instance or Exists.
  s.instance.reset();
}

Ostrel::Framework::QuarnProjectKeys AppConfig::GetQuarnProjectKeys() {
  return {PROJECT_ID, GetConfigValue<std::string>(CLIENT_KEY_LIVE_SETTING, ""),
          GetConfigValue<std::string>(CLIENT_KEY_DEV_SETTING, "")};
}

// The constructor does not register this callback, so remote values are not copied to analytics
// unless this is called.
void AppConfig::AddInitializedCallback() { AddOnInitializedCallback(this, &AppConfig::OnConfigInitialized); }

void AppConfig::OnConfigInitialized(Ostrel::Framework::Config& /*config*/) {
  Ostrel::DictionaryPtr remote = Ostrel::Framework::FirebaseHelper::GetConfig();
  // Without a remote dictionary there is nothing to report, and the user properties stay as they
  // are.
  if (!remote) return;
  AnalyticsTracker& analytics = AnalyticsTracker::Instance();
  for (const auto& [key, value] : *remote) {
    // Matches anywhere in the key, not just at the start: "test_a" and "my_test_b" are both
    // skipped.
    if (key.find("test_") != std::string::npos) continue;
    // The backend client keys are credentials, not settings to report.
    if (key == CLIENT_KEY_LIVE_SETTING || key == CLIENT_KEY_DEV_SETTING) continue;
    // The prefix marks the property as a remote value: "ad_timeout" is reported as "RC
    // ad_timeout". The value is looked up again by key to get it as text.
    analytics.SetUserProperty("RC " + key, Ostrel::QuarnObject::SafeGetString(remote.get(), key, ""));
  }
}

bool AppConfig::GetAmplitudeEnabled() const { return GetConfigValue<bool>("use_amplitude", false); }
bool AppConfig::GetNotificationSortEnabled() const { return GetConfigValue<bool>("notification_sort", false); }
bool AppConfig::GetDailyBonusEnabled() const {
  // A local preference of 1 turns the bonus on whatever the remote setting says. It cannot turn
  // the bonus off, because other values, or a missing preference store, fall through to the remote
  // flag.
  if (engine::PreferenceStore* prefs = GamePrefsOrNull(); prefs && prefs->GetInt(Prefs::DAILY_BONUS_ENABLED, 0) == 1)
    return true;
  return GetConfigValue<bool>("daily_bonus_enabled", false);
}
int AppConfig::GetAlternativeAds() const { return GetConfigValue<int>("alternative_ads", 0); }
// The setting is a number used as a switch: 0 and below mean off, 1 and above mean on.
bool AppConfig::GetAdOnAppUnpauseEnabled() const { return GetConfigValue<int>("abReturnInterstitial", 0) > 0; }
int AppConfig::GetNewPush() const { return GetConfigValue<int>("abNewPush", 0); }
int AppConfig::GetAdsInterval() const {
  const int v = GetConfigValue<int>("ad_timeout", 60);
  // Negative settings are clamped, so -5 gives 0 while 60 stays 60, and callers need not handle a
  // negative interval.
  return v < 0 ? 0 : v;
}
// With 0 as the fallback, here and in the similar getters below, a caller cannot tell a missing
// setting from one configured as 0.
int AppConfig::GetSkipPrice() const { return GetConfigValue<int>("skipPrice", 0); }
int AppConfig::GetAdReward() const { return GetConfigValue<int>("adReward", 0); }
int AppConfig::GetLevelUpReward() const { return GetConfigValue<int>("levelupReward", 0); }
// The optional list getters pass on the result of ParseIntArray, so callers must check that a list
// is present before using it.
std::optional<std::vector<int>> AppConfig::GetTipsPrices() const { return ParseIntArray("tipsPrice"); }
std::optional<std::vector<int>> AppConfig::GetDailyRewards() const { return ParseIntArray("dailyRewards"); }
std::optional<std::vector<int>> AppConfig::GetShopTipCounts() const { return ParseIntArray("shop"); }
// The key strings have to match the remote configuration and can differ from the method names, as
// "startTips" does here and the "starter" keys do for the one-time offer. Renaming a method must
// leave its key alone.
int AppConfig::GetStarTipsCount() const { return GetConfigValue<int>("startTips", 0); }
bool AppConfig::GetGamePlayNewUI() const { return GetConfigValue<bool>("gameplayNewUI", false); }
bool AppConfig::GetGamePlayOfferEnabled() const { return GetConfigValue<bool>("offerEnabled", false); }
int AppConfig::GetGamePlayOfferTimeout() const { return GetConfigValue<int>("offerTimeout", 0); }
int AppConfig::GetGamePlayOfferDuration() const { return GetConfigValue<int>("offerDuration", 0); }
int AppConfig::GetGamePlayOfferReward() const { return GetConfigValue<int>("offerReward", 0); }
bool AppConfig::GetOneTimeOfferEnabled() const { return GetConfigValue<bool>("starterEnabled", false); }
int AppConfig::GetOneTimeOfferFirstLevel() const { return GetConfigValue<int>("starterFirstLevel", 0); }
int AppConfig::GetOneTimeOfferTimeout() const { return GetConfigValue<int>("starterTimeout", 0); }
int AppConfig::GetOneTimeOfferReward() const { return GetConfigValue<int>("starterReward", 0); }
int AppConfig::GetOneTimeOfferNoAdsDuration() const { return GetConfigValue<int>("starterNoAdsDuration", 0); }
bool AppConfig::GetDailyNewScreenEnabled() const { return GetConfigValue<bool>("dailyNewScreen", false); }
bool AppConfig::GetDailyForAdEnabled() const { return GetConfigValue<bool>("dailyGetForAd", false); }
bool AppConfig::GetGameOverNewBtnEnabled() const { return GetConfigValue<bool>("gameoverNewButtons", false); }
bool AppConfig::GetGameOverNoAdsBtnEnabled() const { return GetConfigValue<bool>("gameoverDisableAds", false); }
bool AppConfig::GetGameOverLevelUpProgressEnabled() const {
  return GetConfigValue<bool>("gameoverLevelupProgress", false);
}
bool AppConfig::GetGameOverDoubleRewardEnabled() const { return GetConfigValue<bool>("levelupDoubleReward", false); }
bool AppConfig::GetNotificationsDebug() const { return GetConfigValue<bool>("notifications_debug", false); }
std::vector<int> AppConfig::GetLevelUpLevelsArray() const {
  // A parsed list is returned as it is, even if empty. Only an absent one is replaced by the five
  // default entries, so callers get a plain vector instead of an optional.
  if (auto levels = ParseIntArray("levelupLevels")) return *levels;
  return {0, 10, 25, 45, 70};
}
std::optional<std::vector<int>> AppConfig::GetAbDisableSkipOnLevels() const {
  return ParseIntArray("abDisableSkipOnLevels");
}
int AppConfig::GetCharacterBoostProgress() const { return GetConfigValue<int>("charBoostProgress", 0); }
bool AppConfig::GetRewardedButtonsDisabled() const { return GetConfigValue<bool>("rewardedButtonsDisabled", false); }
bool AppConfig::GetMapEnabled() const { return GetConfigValue<bool>("mapEnabled", false); }
// Returns the raw integer rather than a flag, so the caller decides which values count as enabled.
int AppConfig::GetMigrationTOx10BallanceEnabled() const { return GetConfigValue<int>("migrationBalanceX10", 0); }
