/*
 * Brings the server's copy of the player's progress together with the local one when attributes
 * arrive. OnPlayerInfoUpdated drives it: ResyncUserData settles the synced values on every call,
 * then MergeServerProgress runs while the caller's flag is set. The order matters, because the
 * merge reads the character level and progress the resync has just settled.
 */
#include "backend/data/gamelink/login_merge.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/message/invariant.h"
#include "game/meta/prefs.h"
#include "game/meta/start_screen.h"
#include "game/services/analytics_tracker.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"

namespace Ostrel::Quarn::GameLink {

namespace {

std::string Decimal(int value) {
  std::string text;
  Invariant::AppendInt64(text, value);
  return text;
}

}  // namespace

void ResyncUserData(Api::UserAttributes& attributes) {
  UserData& data = UserData::Instance();
  const std::pair<UserData::IntSyncer*, Api::QuarnApiUserAttribute<int32_t>*> pairs[] = {
      {&data.CharLevel(), &attributes.charLevel()},
      {&data.DailyTotalDays(), &attributes.dailyBonusTotal()},
      {&data.DailyDay(), &attributes.dailyBonusDay()},
      {&data.DailyReceivedTS(), &attributes.dailyBonusReceivedTS()},
      {&data.CharProgress(), &attributes.charProgress()}};
  for (const auto& [syncer, attribute] : pairs) {
    const int resolved = syncer->Resolve();
    // With a resolved 5, a cached 3 and an attribute of 5 the write still happens, since the cache
    // differs; when all three agree nothing is written.
    if (resolved != syncer->Value() || resolved != attribute->GetValue()) syncer->SetValue(resolved);
  }
}

void MergeServerProgress(Api::UserAttributes& attributes) {
  UserData& data = UserData::Instance();
  AppConfig& config = AppConfig::Instance();

  // 1. Best level.
  const int best = std::max(Game::MaxLevel, static_cast<int>(attributes.maxLevel().GetValue()));
  Game::MaxLevel = best;
  attributes.maxLevel().SetValue(best);

  // 2. A character for a player who has progress but none yet.
  if (best > 1 && data.CharLevel().Value() <= 1 && data.CharProgress().Value() == 0) {
    const std::vector<int> thresholds = config.GetLevelUpLevelsArray();
    int level = 1;
    int progress = 0;
    // The last threshold below best wins, which relies on ascending thresholds. With {1, 5, 10}
    // and a best of 7, level becomes 2 and progress 7 - 5 = 2; a best of exactly 5 stays at level
    // 1 with progress 4, as the comparison is strict.
    for (size_t i = 0; i < thresholds.size(); ++i) {
      if (thresholds[i] < best) {
        level = static_cast<int>(i) + 1;
        progress = best - thresholds[i];
      }
    }
    data.CharLevel().SetValue(level);
    // The last level has no further threshold to progress to, so it stores 0: with the same
    // thresholds a best of 12 gives level 3 and progress 0, not 2.
    data.CharProgress().SetValue(level == static_cast<int>(thresholds.size()) ? 0 : progress);
    if (StartScreen* screen = StartScreen::Instance) {
      screen->RefreshCharacter();
      screen->RefreshTexts();
    }
  }

  // 3. Tip money.
  engine::PreferenceStore& prefs = engine::Engine::Current().Module<engine::Platform>().Prefs();
  // Without a saved amount the configured count stands in, so a server value below it is raised to
  // it.
  const int localTips = prefs.GetInt(Prefs::TIP_MONEY, config.GetStarTipsCount());
  const int tips = std::max(localTips, static_cast<int>(attributes.tipMoney().GetValue()));
  Game::TipMoney = tips;
  attributes.tipMoney().SetValue(tips);

  // 4. Registration time.
  AnalyticsTracker::Instance().RefreshFields(attributes.regTS().GetValue());

  // 5. Migration flag, both ways.
  if (data.UserSuccessfullyMigrated().Value())
    attributes.UserSuccesfullyMigrated().SetValue(true);
  else if (attributes.UserSuccesfullyMigrated().GetValue())
    data.UserSuccessfullyMigrated().SetValue(true);

  // 6.
  engine::Log("[UserData] CharLevel : " + Decimal(data.CharLevel().Value()) + " , CharProgress " +
              Decimal(data.CharProgress().Value()));
  // 7.
  Game::Save();
}

void OnPlayerInfoUpdated(Api::UserAttributes& attributes, bool& processingLogin) {
  ResyncUserData(attributes);
  if (!processingLogin) return;
  MergeServerProgress(attributes);
  processingLogin = false;
}

}  // namespace Ostrel::Quarn::GameLink
