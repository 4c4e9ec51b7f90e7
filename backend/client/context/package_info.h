#pragma once

// The backend client library's own version.

namespace Ostrel::Quarn {

struct PackageInfo {
  static constexpr const char* VERSION_CODE = "6.1.4";
  static constexpr const char* VERSION_NAME = "6.1.4";
};

}  // namespace Ostrel::Quarn
