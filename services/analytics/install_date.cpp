/*
 * Tries the integer preference first and parses the text one only when that gives 0.
 */
#include "services/analytics/install_date.h"

#include <charconv>
#include <string>

#include "engine/platform/preference_store.h"

namespace Ostrel::Framework::Analytics {

std::int64_t ReadInstallDateTimestamp(const engine::PreferenceStore& prefs) {
  if (const int stored = prefs.GetInt(PREFS_INSTALL_DATE_TS, 0); stored != 0) return stored;
  const std::string text = prefs.GetString(PREFS_INSTALL_DATE_TS, "");
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars stops at the first odd character, so "17x" leaves ptr before end and gives 0.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return 0;
  return value;
}

}  // namespace Ostrel::Framework::Analytics
