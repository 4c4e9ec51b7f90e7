/*
 * Turns a span in seconds into a clock text, or into a count with a localized unit.
 * GetTextTimeFormat splits the span into days, hours, minutes and seconds; the localized form
 * keeps only the largest unit and asks PluralSuffix which text key fits the count.
 */
#include "game/text/time_helper.h"

#include <cmath>
#include <cstdint>

#include "foundation/message/invariant.h"
#include "game/text/locale_manager.h"

namespace {
std::string Num(long long v) {
  std::string s;
  Ostrel::Invariant::AppendInt64(s, v);
  return s;
}
// Two digits at least, as a clock shows them ("05", "-05").
std::string Two(long long v) {
  const bool negative = v < 0;
  std::string s = Num(negative ? -v : v);
  if (s.size() < 2) s.insert(0, 1, '0');
  return negative ? "-" + s : s;
}
}  // namespace

// Chooses by the last digit, with 11 to 14 as exceptions seen from a 1 in the tens place: 1 and 21
// give "_1", 2 and 22 give "_2", while 0, 5, 11, 12 and 111 give "_3".
std::string TimeHelper::PluralSuffix(long long n) {
  const std::string digits = Num(n < 0 ? -n : n);
  const char last = digits.back();
  const bool tensIsOne = digits.size() >= 2 && digits[digits.size() - 2] == '1';
  if (last == '1' && (n == 1 || !tensIsOne)) return "_1";
  if ((last == '2' || last == '3' || last == '4') && (n < 10 || !tensIsOne)) return "_2";
  return "_3";
}

std::string TimeHelper::GetTextTimeFormat(double seconds, bool localized) {
  // The nearest whole millisecond, halves away from zero; then whole parts toward zero.
  const auto ms = static_cast<std::int64_t>(seconds >= 0 ? std::floor(seconds * 1000 + 0.5)
                                                         : std::ceil(seconds * 1000 - 0.5));
  // Rounding came first, so 59.9996 becomes 60000 ms and reads "1:00", whereas 59.9994 stays at 59
  // seconds.
  const long long totalSeconds = ms / 1000;
  const long long days = totalSeconds / 86400;
  const long long hours = (totalSeconds / 3600) % 24;
  const long long minutes = (totalSeconds / 60) % 60;
  const long long secs = totalSeconds % 60;

  // Single-digit minutes go unpadded here, so 65 seconds read "1:05".
  auto minutesAndSeconds = [&] { return (minutes > 10 ? Two(minutes) : Num(minutes)) + ":" + Two(secs); };

  if (!localized) {
    if (days > 0) return Two(days) + ":" + Two(hours) + ":" + Two(minutes) + ":" + Two(secs);
    if (hours > 0) return Two(hours) + ":" + Two(minutes) + ":" + Two(secs);
    return minutesAndSeconds();
  }
  long long n = 0;
  const char* family = nullptr;
  if (days > 0) {
    n = days;
    family = "TIME_DAYS";  // + "_1": the key "TIME_DAYS_1"
  } else if (hours > 0) {
    n = hours;
    family = "TIME_HOURS";
  } else {
    // Under an hour the localized form has no unit text and falls back to the clock.
    return minutesAndSeconds();
  }
  return FormatText("{0} {1}", {n, Ostrel::Utils::LocaleManager::GetString(std::string(family) + PluralSuffix(n))});
}
