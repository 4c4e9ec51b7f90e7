#pragma once
// AppConfig: the game's configuration. Every game setting is read through one of its getters,
// each with a code default that applies when neither the remote values, the cached copy nor the
// packaged defaults hold the key. Nothing is cached here: each call reads the merged value.
//
//   int reward = AppConfig::Instance().GetAdReward();
//   std::optional<std::vector<int>> prices = AppConfig::Instance().GetTipsPrices();   // may be none
//
// A boolean setting whose text is none of "1", "0", a number, "true", "false" (any case) or empty
// raises Ostrel::FormatError to the caller of its getter.
//
// The backend client keys are deployment settings: they are read from the configuration keys
// "quarnClientKeyLive" and "quarnClientKeyDev" (packaged defaults, overridable remotely).

#include <optional>
#include <string>
#include <vector>

#include "foundation/config/config.h"

class AppConfig : public Ostrel::Framework::Config {
 public:
  static constexpr const char* PROJECT_ID = "o0001_tinkrel_2";
  static constexpr const char* CLIENT_KEY_LIVE_SETTING = "quarnClientKeyLive";
  static constexpr const char* CLIENT_KEY_DEV_SETTING = "quarnClientKeyDev";
  // Start-up budget of the remote fetch, in milliseconds.
  static constexpr int kFetchBudgetMs = 15000;

  // Made on first use under a lock with the remote-configuration provider over FirebaseHelper;
  // the analytics hub is then initialised with it.
  static AppConfig& Instance();
  static bool Exists();
  // Forgets the instance (tests; the engine must be gone first).
  static void ResetStatics();

  Ostrel::Framework::QuarnProjectKeys GetQuarnProjectKeys() override;
  // Registers OnConfigInitialized with the configuration (called once at start-up).
  void AddInitializedCallback();
  // Sets the user property "RC " + key to the value's text for every remote value
  // (FirebaseHelper::GetConfig) whose key does not contain "test_", in the order given; the
  // client keys are never reported.
  void OnConfigInitialized(Ostrel::Framework::Config& config);

  bool GetAmplitudeEnabled() const;
  bool GetNotificationSortEnabled() const;
  // True at once when the preference "DailyBonusEnabled" (default 0) is 1; otherwise the key.
  bool GetDailyBonusEnabled() const;
  int GetAlternativeAds() const;
  // The integer "abReturnInterstitial" is above 0.
  bool GetAdOnAppUnpauseEnabled() const;
  int GetNewPush() const;
  // "ad_timeout" seconds (60); a negative value gives 0.
  int GetAdsInterval() const;
  int GetSkipPrice() const;
  int GetAdReward() const;
  int GetLevelUpReward() const;
  std::optional<std::vector<int>> GetTipsPrices() const;
  std::optional<std::vector<int>> GetDailyRewards() const;
  std::optional<std::vector<int>> GetShopTipCounts() const;
  int GetStarTipsCount() const;
  bool GetGamePlayNewUI() const;
  bool GetGamePlayOfferEnabled() const;
  int GetGamePlayOfferTimeout() const;
  int GetGamePlayOfferDuration() const;
  int GetGamePlayOfferReward() const;
  bool GetOneTimeOfferEnabled() const;
  int GetOneTimeOfferFirstLevel() const;
  int GetOneTimeOfferTimeout() const;
  int GetOneTimeOfferReward() const;
  int GetOneTimeOfferNoAdsDuration() const;
  bool GetDailyNewScreenEnabled() const;
  bool GetDailyForAdEnabled() const;
  bool GetGameOverNewBtnEnabled() const;
  bool GetGameOverNoAdsBtnEnabled() const;
  bool GetGameOverLevelUpProgressEnabled() const;
  bool GetGameOverDoubleRewardEnabled() const;
  bool GetNotificationsDebug() const;
  // The thresholds of the character levels; {0, 10, 25, 45, 70} when the key gives no list.
  std::vector<int> GetLevelUpLevelsArray() const;
  std::optional<std::vector<int>> GetAbDisableSkipOnLevels() const;
  int GetCharacterBoostProgress() const;
  bool GetRewardedButtonsDisabled() const;
  bool GetMapEnabled() const;
  int GetMigrationTOx10BallanceEnabled() const;

 private:
  AppConfig();
};
