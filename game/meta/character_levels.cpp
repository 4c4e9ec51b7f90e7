/*
 * Derives character levels, spans and percentages from the configured thresholds and the level and
 * progress stored in UserData. The private span helper builds on GetMinMaxLevels, and the
 * progress, percentage and level-raising methods all build on that span. Nothing is cached: the
 * thresholds and stored values are read again on each call, so a raised level changes the span at
 * once.
 */
#include "game/meta/character_levels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/ui/ui.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"

namespace {
bool ProgressMode() { return AppConfig::Instance().GetGameOverLevelUpProgressEnabled(); }

// L[i], with an index outside the list taken as its nearest end (a stored level beyond the list).
int At(const std::vector<int>& levels, int i) {
  if (levels.empty()) return 0;
  i = std::clamp(i, 0, static_cast<int>(levels.size()) - 1);
  return levels[static_cast<std::size_t>(i)];
}

int Span() {
  int next = 0;
  const int min = CharacterLevels::GetMinMaxLevels(next);
  return next - min;
}
}  // namespace

std::vector<int> CharacterLevels::Levels() { return AppConfig::Instance().GetLevelUpLevelsArray(); }

int CharacterLevels::GetCharacterLevel(int gameLevel) {
  if (ProgressMode()) return UserData::Instance().CharLevel().Value();
  const std::vector<int> levels = Levels();
  int level = static_cast<int>(levels.size());
  // The level is the index of the first threshold above gameLevel. With thresholds {1, 10, 25},
  // game level 12 gives 2, and 25 or more gives 3.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] > gameLevel) {
      level = static_cast<int>(i);
      break;
    }
  }
  engine::Log("[CharacterLevels] char level = " + std::to_string(level));
  return level;
}

int CharacterLevels::GetMinMaxLevels(int& nextLevel) {
  const std::vector<int> levels = Levels();
  const int n = static_cast<int>(levels.size());
  const int cl = UserData::Instance().CharLevel().Value();
  // With {1, 10, 25}, stored level 2 gives 10 and 25, a span of 15; level 3 gives 25 twice, a span
  // of 0.
  const int min = At(levels, cl - 1);
  nextLevel = cl < n ? At(levels, cl) : At(levels, n - 1);
  return min;
}

float CharacterLevels::GetNormalizeProgress(int userProgress) {
  const int span = Span();
  if (span <= 0) return 1.f;  // the last level has no span to fill: a full bar
  return static_cast<float>(userProgress) / static_cast<float>(span);
}

void CharacterLevels::IncreaseCharacterProgress(int value) {
  UserData& data = UserData::Instance();
  data.CharProgress().SetValue(data.CharProgress().Value() + value);
  const int n = static_cast<int>(Levels().size());
  // At the last level the span is 0, which any progress from 0 up would reach; this return keeps
  // the level from rising again.
  if (data.CharLevel().Value() >= n) return;
  if (data.CharProgress().Value() >= Span()) {
    // Progress beyond the span is dropped: 12 + 5 on a span of 15 raises the level and leaves 0,
    // not 2.
    IncreaseCharacterLevel();
    data.CharProgress().SetValue(0);
  }
}

void CharacterLevels::IncreaseCharacterLevel() {
  UserData& data = UserData::Instance();
  if (ProgressMode() && data.CharLevel().Value() >= static_cast<int>(Levels().size())) return;
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) e->Module<engine::Ui>().Send("ShowCharacterLevelUpPopup");
  data.CharLevel().SetValue(data.CharLevel().Value() + 1);
}

int CharacterLevels::GetAdRewardPercentage() {
  const int span = Span();
  if (span <= 0) return 0;  // nothing left to fill at the last level
  const int missing = span - UserData::Instance().CharProgress().Value();
  const int extra = AppConfig::Instance().GetCharacterBoostProgress();
  // The reward is capped by what is missing: span 15, progress 12 and a boost of 5 give 3 / 15, so
  // 20 percent.
  const float p = static_cast<float>(std::min(missing, extra)) / static_cast<float>(span) * 100.0f;
  return static_cast<int>(std::nearbyint(p));  // the default rounding mode: halves to even
}

int CharacterLevels::GetGamesToLevelUp(int gameLevel) {
  const std::vector<int> levels = Levels();
  const int cl = GetCharacterLevel(gameLevel);
  // The next threshold minus gameLevel: 25 - 12 = 13 for thresholds {1, 10, 25} at level 2.
  return cl < static_cast<int>(levels.size()) ? At(levels, cl) - gameLevel : 0;
}
