/*
 * Keeps a fixed list of key and English text pairs and finds a key in it by a linear scan.
 * Localization::Resolve turns to it when neither the table nor the caller supplies a text.
 * Placeholders such as {0} are returned as written; LocaleManager::FormatString fills them
 * afterwards.
 */
#include "game/text/english_texts.h"

namespace GameTexts {

const std::vector<std::pair<std::string_view, std::string_view>>& BuiltInEnglishTexts() {
  // Built on the first call and kept until the program ends. The views point at string literals,
  // so a result of BuiltInEnglish stays valid after the call.
  static const std::vector<std::pair<std::string_view, std::string_view>> texts = {
      {"LEVEL_NUMBER", "Level {0}"},
      {"SKIP_SUCCESS_POPUP_NOTE_NEW", "Level skipped"},
      {"TIME_DAYS_1", "day"},
      {"TIME_DAYS_2", "days"},
      {"TIME_DAYS_3", "days"},
      {"TIME_HOURS_1", "hour"},
      {"TIME_HOURS_2", "hours"},
      {"TIME_HOURS_3", "hours"},
      {"TIP_GET_MORE", "Get more tips"},
      {"TIP_POPUP_SLIDES_TITLE", "Tip {0}/{1}"},
      // The character's and the offer's windows.
      {"LEVEL_COMMON_WIN_NOTE", "Well done!"},
      {"CHAR_LEVEL_FORMAT", "Level {0}"},
      {"CHAR_LEVEL_NAME_1", "Beginner"},
      {"CHAR_LEVEL_NAME_2", "Puzzler"},
      {"CHAR_LEVEL_NAME_3", "Trickster"},
      {"CHAR_LEVEL_NAME_4", "Mastermind"},
      {"CHAR_LEVEL_NAME_5", "Legend"},
      {"USER_PROGRESS_SCALE", "{0}%"},
      {"POPUP_USER_LEVEL_NOTE_GAMES_TO_NEXT_LEVEL", "Games to the next level: {0}"},
      {"CHAR_GAME_LEVEL_TO_OPEN_FORMAT", "Opens at level {0}"},
      {"POPUP_USER_LEVEL_GAINED", "New level!"},
      {"CHAR_MAX_LEVEL", "Top level reached"},
      {"STARTER_PACK_OPTION_1", "{0} tips"},
      {"STARTER_PACK_OPTION_2", "No ads for {0}"},
      // The start screen's and the options window's.
      {"CHAR_GAMES_TO_NEXT_LEVEL", "{0} games to the next level"},
      {"LANGUAGE_ENGLISH", "English"},
      {"LANGUAGE_RUSSIAN", "Russian"},
      {"LANGUAGE_GERMAN", "German"},
      {"LANGUAGE_SPANISH", "Spanish"},
      {"LANGUAGE_FRENCH", "French"},
      {"LANGUAGE_ITALIAN", "Italian"},
      {"LANGUAGE_PORTUGUESE", "Portuguese"},
  };
  return texts;
}

std::optional<std::string_view> BuiltInEnglish(std::string_view key) {
  // Keys must match exactly, case included. The first match wins, so a second entry with the same
  // key would never be returned.
  for (const auto& [k, text] : BuiltInEnglishTexts())
    if (k == key) return text;
  return std::nullopt;
}

}  // namespace GameTexts
