#pragma once
// LocaleManager: the static text lookups by localization key that the game's code uses.
//
//   LocaleManager::GetString("TIP_GET_MORE");                 // built-in English when untranslated
//   LocaleManager::FormatString("LEVEL_NUMBER", {12});         // "Level 12"
//   LocaleManager::GetInt("MAX_DIGITS", 4);                    // the text as a number, else 4
//
// Texts come from the localization platform (Localization) in its current language; a key it
// cannot answer gives the game's built-in English text of the key, else the key (and one error
// line per key).

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "game/text/text_format.h"

namespace Ostrel::Utils {

class LocaleManager {
 public:
  static std::string GetString(std::string_view key);
  // The text (or the key) used as a composite format with the arguments.
  static std::string FormatString(std::string_view key, std::initializer_list<FormatArg> args);
  static std::string FormatString(std::string_view key, const std::vector<FormatArg>& args);
  // The text (or the key) as an invariant number; any parse failure gives the default.
  static int GetInt(std::string_view key, int default_value);
  static float GetFloat(std::string_view key, float default_value);
};

}  // namespace Ostrel::Utils
