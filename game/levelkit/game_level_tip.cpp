/*
 * Keeps key/value substitutions in a list shared by the whole process and writes them into a
 * panel's texts when that panel starts. A change to the list does not reach panels that have
 * already started.
 */
#include "game/levelkit/game_level_tip.h"

#include <algorithm>

#include "engine/core/type_registry.h"

ENGINE_REGISTER_TYPE(GameLevelTip, engine::Component) { type.Field("Texts", &GameLevelTip::Texts); }

void GameLevelTip::AddReplaceValue(const std::string& key, const std::string& value) {
  if (!mReplaceValues) mReplaceValues.emplace();
  // Keys stay unique and keep the order of their first insertion, in which OnStart() applies them:
  // adding "%A%" with "1" and then "2" leaves one pair holding "2".
  auto it = std::find_if(mReplaceValues->begin(), mReplaceValues->end(), [&](const auto& kv) { return kv.first == key; });
  if (it != mReplaceValues->end()) it->second = value;
  else mReplaceValues->emplace_back(key, value);
}

void GameLevelTip::RemoveReplaceValue(const std::string& key, const std::string& /*value*/) {
  if (!mReplaceValues) return;
  std::erase_if(*mReplaceValues, [&](const auto& kv) { return kv.first == key; });
}

void GameLevelTip::ClearReplaceValues() {
  if (mReplaceValues) mReplaceValues->clear();
}

void GameLevelTip::OnStart() {
  if (!mReplaceValues || mReplaceValues->empty()) return;
  for (const auto& t : Texts) {
    if (!t) continue;
    for (const auto& [key, value] : *mReplaceValues) t->Replace(key, value, false);
  }
  for (const auto& t : Texts)
    if (t) t->UpdateValue();
}
