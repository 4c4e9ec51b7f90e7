#pragma once

// A time zone with a fixed offset from UTC and no daylight saving (the server's zone).

#include <chrono>
#include <string>

namespace Ostrel::Quarn::Api {

struct FixedOffsetTimeZone {
  std::string name;
  std::chrono::seconds offset{0};
};

}  // namespace Ostrel::Quarn::Api
