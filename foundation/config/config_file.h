#pragma once
// The configuration's two files: the cache "appconfig{version}.json" in the persistent data
// folder (the last values, read at the next start of the same version) and the packaged
// defaults "remote_config_defaults.json".

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/task.h"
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

  // The cache merged in; when the values are still empty, the packaged defaults too. The task
  // keeps what it needs itself, so it may outlive this object.
  engine::Task<> LoadAndMerge(std::shared_ptr<Dictionary> config);

  // An object's pairs; empty, null, non-object or invalid text fails (the last two logged).
  static bool TryParse(const std::optional<std::string>& json, QuarnObjectPtr& config);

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
