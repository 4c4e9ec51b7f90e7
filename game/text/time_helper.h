#pragma once
// TimeHelper: time spans as texts for timers and offers.
//
//   TimeHelper::GetTextTimeFormat(605, false);        // "10:05"
//   TimeHelper::GetTextTimeFormat(93784, false);      // "01:02:03:04"
//   TimeHelper::GetTextTimeFormat(3 * 3600, true);    // "3 " + the text of "TIME_HOURS_2"
//
// The span is given in seconds; it is taken to the nearest millisecond, and its days, hours,
// minutes and seconds are whole parts of it (as a clock reads it).

#include <string>

#include "engine/core/node.h"

class TimeHelper : public engine::Component {
 public:
  static std::string GetTextTimeFormat(double seconds, bool localized);
  // The plural suffix of the localized forms for a count: "_1", "_2" or "_3".
  static std::string PluralSuffix(long long n);
};
