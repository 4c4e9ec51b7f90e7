#include "game/text/locale_manager.h"

#include <cstdint>

#include "foundation/message/invariant.h"
#include "game/text/localization.h"

namespace Ostrel::Utils {

std::string LocaleManager::GetString(std::string_view key) {
  if (auto text = Localization::Instance().Translate(key)) return *text;
  return std::string(key);
}

std::string LocaleManager::FormatString(std::string_view key, std::initializer_list<FormatArg> args) {
  return FormatText(GetString(key), args);
}

std::string LocaleManager::FormatString(std::string_view key, const std::vector<FormatArg>& args) {
  return FormatText(GetString(key), args);
}

int LocaleManager::GetInt(std::string_view key, int default_value) {
  std::int32_t v = 0;
  if (Invariant::ParseInt32(GetString(key), v) != Invariant::ParseStatus::Ok) return default_value;
  return v;
}

float LocaleManager::GetFloat(std::string_view key, float default_value) {
  float v = 0;
  if (Invariant::ParseFloat(GetString(key), v) != Invariant::ParseStatus::Ok) return default_value;
  return v;
}

}  // namespace Ostrel::Utils
