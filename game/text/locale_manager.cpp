#include "game/text/locale_manager.h"

#include <cstdint>

#include "foundation/message/invariant.h"
#include "game/text/localization.h"

namespace Ostrel::Utils {

std::string LocaleManager::GetString(std::string_view key) { return Localization::Instance().Resolve(key); }

std::string LocaleManager::FormatString(std::string_view key, std::initializer_list<FormatArg> args) {
  return FormatText(GetString(key), args);
}

std::string LocaleManager::FormatString(std::string_view key, const std::vector<FormatArg>& args) {
  return FormatText(GetString(key), args);
}

namespace {
// Numbers read the table's text, or the key itself: a number has no English text to stand in.
std::string NumberText(std::string_view key) {
  // With no translation the key itself is parsed: GetInt("12", 4) gives 12, while a key made of
  // words gives the default.
  return Localization::Instance().Translate(key).value_or(std::string(key));
}
}  // namespace

int LocaleManager::GetInt(std::string_view key, int default_value) {
  std::int32_t v = 0;
  if (Invariant::ParseInt32(NumberText(key), v) != Invariant::ParseStatus::Ok) return default_value;
  return v;
}

float LocaleManager::GetFloat(std::string_view key, float default_value) {
  float v = 0;
  if (Invariant::ParseFloat(NumberText(key), v) != Invariant::ParseStatus::Ok) return default_value;
  return v;
}

}  // namespace Ostrel::Utils
