#pragma once
// GameLevelTip: a tip panel of a level. Its texts receive the process-wide substitutions that
// levels set at run time (for example a generated count).
//
//   GameLevelTip::AddReplaceValue("%COUNT%", "7");   // every tip panel placed from now on

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/node.h"
#include "game/text/localizable_text.h"

class GameLevelTip : public engine::Component {
 public:
  std::vector<engine::Ref<LocalizableText>> Texts;

  static void AddReplaceValue(const std::string& key, const std::string& value);
  // Removes the key; the value is not looked at.
  static void RemoveReplaceValue(const std::string& key, const std::string& value);
  static void ClearReplaceValues();
  static const std::optional<std::vector<std::pair<std::string, std::string>>>& ReplaceValues() {
    return mReplaceValues;
  }
  static void ResetStatics() { mReplaceValues.reset(); }

 protected:
  // Applies every substitution to every text, then refreshes each text once.
  void OnStart() override;

 private:
  static inline std::optional<std::vector<std::pair<std::string, std::string>>> mReplaceValues;
};
