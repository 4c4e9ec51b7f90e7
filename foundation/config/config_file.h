#pragma once
// The configuration's two files: the cache "appconfig{version}.json" in the persistent data
// folder (the last values, read at the next start of the same version) and the packaged
// defaults "remote_config_defaults.json". The cache is merged over the defaults, each cached
// value checked against the defaults' rules (ConfigValueRules).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/task.h"
#include "foundation/config/config_value_rules.h"
#include "foundation/message/quarn_object.h"
#include "foundation/packaged/packaged_assets_reader.h"

namespace Ostrel::Framework::Configuration {

class ConfigFile {
 public:
  static constexpr std::string_view CACHE_FILENAME_PATTERN = "appconfig{0}.json";
  static constexpr std::string_view SA_FILENAME = "remote_config_defaults.json";

  ConfigFile(const std::filesystem::path& persistentDataPath, std::string_view version,
             std::string_view packagedRoot);
  // From the running engine's application information (data folder, version) and the
  // packaged-files root.
  static ConfigFile FromPlatform();

  // The packaged defaults merged in (their rules go to `rules`), then the cache over them, a
  // cached value that breaks a rule left out with a warning. The task keeps what it needs
  // itself, so it may outlive this object.
  engine::Task<> LoadAndMerge(std::shared_ptr<Dictionary> config, std::shared_ptr<ConfigValueRules> rules);

  // An object's pairs. No text or an empty one fails quietly; a text that is not valid JSON,
  // or whose top level is not an object, fails with "[Config] Failed to parse: <file>: <why>"
  // ("not valid JSON at line L, column C: ...", "not an object").
  static bool TryParse(const std::optional<std::string>& json, QuarnObjectPtr& config,
                       std::string_view file = "the text");
  // The parse itself: the object, or nothing with `why` set.
  static QuarnObjectPtr ParseObject(std::string_view json, std::string& why);

  // Writes a snapshot of `config` on a worker thread and returns at once.
  void SaveConfig(const Dictionary& config);
  // The save itself: "[Config] SaveConfig", then the JSON text written to a temporary file and
  // renamed over `path` (so a failed or interrupted write leaves the old file), then the other
  // versions' cache files deleted.
  static void SaveConfig(const std::string& json, const std::filesystem::path& path);
  static void DeleteOldFiles(const std::filesystem::path& path);

  const std::filesystem::path& SavedFilePath() const { return _savedFilePath; }
  const std::string& BuiltinFilePath() const { return _builtinFilePath; }

 private:
  std::filesystem::path _savedFilePath;
  std::string _builtinFilePath;
  Utils::TextFileLoader _textLoader;
};

}  // namespace Ostrel::Framework::Configuration
