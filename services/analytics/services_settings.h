#pragma once
// The keys the outside services are opened with, read from the packaged settings file
// "services/settings.json" (a deployment replaces the file with its own keys):
//
//   {"attributionAppToken": "...", "productAnalyticsApiKey": "...", "appMetricsApiKey": "..."}
//
//   ServicesSettings settings = ServicesSettings::Load(app.PackagedRoot());
//
// The values are credentials: they are never logged nor written to the local events file.
// A missing or unreadable file, or a missing key, gives one error line naming the file and
// the service starts with an empty key.

#include <filesystem>
#include <string>

namespace Ostrel::Framework::Analytics {

struct ServicesSettings {
  static constexpr const char* kFile = "services/settings.json";

  std::string attributionAppToken;
  std::string productAnalyticsApiKey;
  std::string appMetricsApiKey;

  static ServicesSettings Load(const std::filesystem::path& packagedRoot);
};

}  // namespace Ostrel::Framework::Analytics
