/*
 * Loads the packaged keys without letting malformed JSON throw: the parser runs with exceptions
 * off, and a discarded result is handled like any other bad file. The caller gets an object in
 * either case, so an empty string is the only sign in it that a key was not given.
 */
#include "services/analytics/services_settings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"

namespace Ostrel::Framework::Analytics {

ServicesSettings ServicesSettings::Load(const std::filesystem::path& packagedRoot) {
  ServicesSettings settings;
  const std::filesystem::path file = packagedRoot / kFile;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    engine::LogError("[ServicesSettings] " + file.string() + " cannot be read: the analytics services start without keys");
    return settings;
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    engine::LogError("[ServicesSettings] " + file.string() +
                     " is not a JSON object: the analytics services start without keys");
    return settings;
  }
  std::string missing;
  // Gathers the absent or non-text keys into one list, so a file lacking two of them logs a single
  // line ending "attributionAppToken, appMetricsApiKey". A key present with an empty string is not
  // reported.
  auto read = [&](const char* key, std::string& out) {
    auto it = json.find(key);
    if (it != json.end() && it->is_string()) {
      out = it->get<std::string>();
    } else {
      missing += missing.empty() ? key : std::string(", ") + key;
    }
  };
  read("attributionAppToken", settings.attributionAppToken);
  read("productAnalyticsApiKey", settings.productAnalyticsApiKey);
  read("appMetricsApiKey", settings.appMetricsApiKey);
  if (!missing.empty()) engine::LogError("[ServicesSettings] " + file.string() + " has no text for " + missing);
  return settings;
}

}  // namespace Ostrel::Framework::Analytics
