#include "game/text/english_texts.h"

namespace GameTexts {

const std::vector<std::pair<std::string_view, std::string_view>>& BuiltInEnglishTexts() {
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
  };
  return texts;
}

std::optional<std::string_view> BuiltInEnglish(std::string_view key) {
  for (const auto& [k, text] : BuiltInEnglishTexts())
    if (k == key) return text;
  return std::nullopt;
}

}  // namespace GameTexts
