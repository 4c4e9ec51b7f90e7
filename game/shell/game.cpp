/*
 * Holds the player's progress in static state and mirrors it to the preferences, the backend's
 * user attributes and analytics. Load brings in the stored level and balance, then attaches the
 * balance listener and turns on saving at each change. After it, a balance change flows through
 * OnValueChanged, and a new best level through SetLevel. The daily-bonus functions work on
 * UserData and the engine clock instead.
 */
#include "game/shell/game.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "foundation/config/firebase/firebase_helper.h"
#include "game/meta/prefs.h"
#include "game/services/analytics_tracker.h"
#include "game/services/platform_services.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/platform_access.h"

namespace {
// Firebase Analytics' standard names of the virtual-currency events.
constexpr const char* kEventEarnVirtualCurrency = "earn_virtual_currency";
constexpr const char* kEventSpendVirtualCurrency = "spend_virtual_currency";
constexpr const char* kParameterVirtualCurrencyName = "virtual_currency_name";
}  // namespace

void Game::SetLevel(int value) {
  mLevel = value <= 0 ? 1 : value;
  // SetLevel(3) with a best level of 7 stops here. While the best level is 1 nothing stops, so
  // level 1 too is stored and sent.
  if (mLevel <= MaxLevel && MaxLevel > 1) return;
  MaxLevel = mLevel;
  GamePrefs().SetInt(Prefs::MAX_LEVEL, MaxLevel);
  if (IUserAttributes* attrs = QuarnApi::UserAttr()) attrs->SetValue("maxLevel", MaxLevel);
}

// One less than the size, because index 0 is a placeholder: {"", "a", "b"} gives 2.
int Game::FinalLevel() { return LevelsNames ? static_cast<int>(LevelsNames->size()) - 1 : 200; }

void Game::Save() {
  engine::PreferenceStore& prefs = GamePrefs();
  prefs.SetInt(Prefs::MAX_LEVEL, MaxLevel);
  prefs.SetInt(Prefs::TIP_MONEY, TipMoney.Value());
  prefs.Save();
}

void Game::Load() {
  engine::PreferenceStore& prefs = GamePrefs();
  MaxLevel = prefs.GetInt(Prefs::MAX_LEVEL, 1);
  if (MaxLevel <= 0) MaxLevel = 1;
  SetLevel(MaxLevel);
  const int stored = prefs.GetInt(Prefs::TIP_MONEY, AppConfig::Instance().GetStarTipsCount());
  // GameLoader's migration runs before Load and raises the balance in memory alone. Taking the
  // larger value keeps a migrated 500 over the 50 still stored.
  TipMoney.SetValue(std::max(TipMoney.Value(), stored));
  // Attached after SetValue, so the step from the start value to the loaded balance is not
  // reported as an earning.
  TipMoney.AddListener(&Game::OnValueChanged);
  Save();
  // From here on a new best level or balance is saved the moment it is written: a spend is never
  // refunded by a kill, and a failing disk shows at the change that did not reach it.
  prefs.SaveOnChange(Prefs::MAX_LEVEL);
  prefs.SaveOnChange(Prefs::TIP_MONEY);
}

void Game::OnValueChanged(int value, int oldValue) {
  OnTipsValueChanged.Invoke(value);
  GamePrefs().SetInt(Prefs::TIP_MONEY, value);
  if (IUserAttributes* attrs = QuarnApi::UserAttr()) attrs->SetValue("tipMoney", value);
  AnalyticsTracker::Instance().SetUserProperty("TipMoney", value);
  if (value != oldValue && Ostrel::Framework::FirebaseHelper::Fetched()) {
    using Ostrel::Framework::Firebase::Parameter;
    // Widened before subtracting, so the difference cannot overflow. The sign is kept: going from
    // 10 to 7 logs a spend event with the value -3.
    const std::int64_t change = static_cast<std::int64_t>(value) - oldValue;
    Ostrel::Framework::FirebaseHelper::LogEvent(
        change > 0 ? kEventEarnVirtualCurrency : kEventSpendVirtualCurrency,
        std::vector<Parameter>{{kParameterVirtualCurrencyName, std::string("tipMoney")},
                               {Ostrel::Framework::Firebase::SdkNames::ParameterValue, change}});
  }
}

std::int32_t Game::GetTimestamp(DateTime dateTime) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(dateTime.time_since_epoch()).count();
  return static_cast<std::int32_t>(seconds);
}

Game::DateTime Game::DateTimeFromTimestamp(std::int64_t unixTimeStamp) {
  return DateTime(std::chrono::seconds(unixTimeStamp));
}

bool Game::CheckDailyBonusReady() {
  const std::int64_t now = engine::Engine::Current().GetClock().UtcUnixSeconds();
  // 86399 seconds give just under 24 and are not due; 86400 give exactly 24.0 and are.
  const double hours = static_cast<double>(now - UserData::Instance().DailyReceivedTS().Value()) / 3600.0;
  return hours >= 24.0;
}

void Game::SaveDailyBonusReceivedTime() {
  UserData& data = UserData::Instance();
  // Day 0 becomes 1, 5 becomes 6 and 6 wraps to 0; a negative stored day counts as 0.
  int day = std::max(data.DailyDay().Value(), 0) + 1;
  if (day >= 7) day = 0;
  data.DailyDay().SetValue(day);
  data.DailyReceivedTS().SetValue(GetTimestamp(DateTimeFromTimestamp(engine::Engine::Current().GetClock().UtcUnixSeconds())));
}

void Game::ResetStatics() {
  mLevel = 1;
  MaxLevel = 1;
  TipMoney = ValueDispatcher<int>(1);
  LevelsNames.reset();
  LevelsDependencies.reset();
  Assets.reset();
  DebugMode = false;
  OnTipsValueChanged.Clear();
}
