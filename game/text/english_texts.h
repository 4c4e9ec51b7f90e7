#pragma once
// The English texts of the keys the game's code looks up by itself (the scenes and popups carry
// their own English in their templates). They stand in when the localization table cannot answer
// a key, so a missing or damaged table shows English, not keys; the packaged table holds the
// same English texts.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace GameTexts {

// Nothing for a key the code does not look up.
std::optional<std::string_view> BuiltInEnglish(std::string_view key);
// Every (key, English text) pair above.
const std::vector<std::pair<std::string_view, std::string_view>>& BuiltInEnglishTexts();

}  // namespace GameTexts
