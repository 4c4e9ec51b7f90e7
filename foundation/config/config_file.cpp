/*
 * Loads the configuration by laying cached values over packaged defaults, and writes the current
 * values back as the cache. LoadAndMerge must take the defaults first, because they supply both
 * the base values and the rules by which the cached ones are then judged; both texts pass through
 * TryParse and ParseObject. Saving splits in two: the values become text on the calling thread,
 * and a worker does the disk work and then clears out other versions' caches.
 */
#include "foundation/config/config_file.h"

#include <fstream>
#include <system_error>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"
#include "foundation/message/dictionary_utility.h"

namespace Ostrel::Framework::Configuration {

namespace fs = std::filesystem;

namespace {
std::string CacheName(std::string_view version) {
  std::string name(ConfigFile::CACHE_FILENAME_PATTERN);
  // The 3 is the length of "{0}", so version "1.4.0" gives "appconfig1.4.0.json".
  name.replace(name.find("{0}"), 3, version);
  return name;
}
}  // namespace

ConfigFile::ConfigFile(const fs::path& persistentDataPath, std::string_view version,
                       std::string_view packagedRoot)
    : _savedFilePath(persistentDataPath / CacheName(version)),
      _builtinFilePath(Platform::PackagedAssets::PathUtil::GetFullPath(packagedRoot, SA_FILENAME)) {}

ConfigFile ConfigFile::FromPlatform() {
  engine::ApplicationInfo& app = engine::Engine::Current().Module<engine::Platform>().App();
  return ConfigFile(app.PersistentDataPath(), app.Version(), Platform::PackagedAssetsReader::PackagedRoot());
}

QuarnObjectPtr ConfigFile::ParseObject(std::string_view json, std::string& why) {
  QuarnObjectPtr parsed;
  try {
    parsed = QuarnObject::FromStandardJSONString(json);
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
  // Any other top level comes back wrapped as {"data": value}: only an object counts. (The
  // reader skips a byte-order mark.)
  const std::size_t first = json.find_first_not_of(" \t\r\n", json.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  if (first != std::string_view::npos && json[first] == '{') return parsed;
  const Value& top = parsed->Item("data");
  // The tests run from null to boolean, and whatever passes them all is reported as a list, since
  // an object has already returned above.
  const char* what = top.IsNull()         ? "null"
                     : top.IsString()     ? "a text"
                     : top.IsNumber()     ? "a number"
                     : top.GetIf<bool>() ? "a boolean"
                                         : "a list";
  why = std::string("not an object (the top level is ") + what + ")";
  return nullptr;
}

bool ConfigFile::TryParse(const std::optional<std::string>& json, QuarnObjectPtr& config, std::string_view file) {
  // Cleared first so that a failure never leaves the pairs of an earlier text behind; LoadAndMerge
  // passes the same pointer for both files.
  config = nullptr;
  if (!json || json->empty()) return false;
  std::string why;
  config = ParseObject(*json, why);
  if (!config) engine::LogError("[Config] Failed to parse: " + std::string(file) + ": " + why);
  return config != nullptr;
}

engine::Task<> ConfigFile::LoadAndMerge(std::shared_ptr<Dictionary> config, std::shared_ptr<ConfigValueRules> rules) {
  // The paths are copied before the first co_await, so no step after a suspension touches this
  // object.
  const std::string saved = _savedFilePath.string();
  const std::string saved_name = _savedFilePath.filename().string();
  const std::string builtin = _builtinFilePath;
  Utils::TextFileLoader loader;
  engine::Task<std::optional<std::string>> read_defaults = loader.ReadTextFromPackagedAssets(builtin);
  std::optional<std::string> defaults = co_await std::move(read_defaults);
  QuarnObjectPtr values;
  if (TryParse(defaults, values, builtin)) {
    *rules = ConfigValueRules::FromDefaults(*values);
    // FromDefaults has just removed the limits entry from these values, so merging after it keeps
    // that entry out of the configuration.
    Utils::DictionaryUtility::Merge(*config, *values);
  } else {
    engine::LogError("[Config] Failed to load config from PackagedAssets");
  }
  engine::Task<std::optional<std::string>> read_cache = loader.ReadTextFromFile(saved);
  std::optional<std::string> cached = co_await std::move(read_cache);
  // Without a cache, as on a first start, TryParse returns false without logging and the defaults
  // stand. If the defaults failed to load, the check uses the rules as the caller passed them in.
  if (TryParse(cached, values, saved)) rules->MergeChecked(*config, *values, saved_name);
}

void ConfigFile::SaveConfig(const Dictionary& config) {
  // The snapshot is taken here, on the main thread: the worker writes exactly these values.
  std::string json = QuarnObject(config).ToStandardJSONString();
  fs::path path = _savedFilePath;
  // The closure owns its text and path, so the job does not depend on this object still existing.
  engine::Engine::Current().GetThreadPool().Run([json = std::move(json), path] { SaveConfig(json, path); });
}

void ConfigFile::SaveConfig(const std::string& json, const fs::path& path) {
  engine::Log("[Config] SaveConfig");
  // The temporary file sits in the same folder, so the rename stays within one file system. Its
  // name ends in ".tmp", so DeleteOldFiles does not match it.
  const fs::path temp = path.string() + ".tmp";
  try {
    {
      // The inner block closes the stream before the rename.
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot open " + temp.string() + " for writing");
      out << json;
      // Flushing pushes the buffered bytes out, so a write error shows in the stream state while
      // the old cache is still in place.
      out.flush();
      if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, path);
  } catch (const std::exception& e) {
    engine::LogError(std::string("[Config] Failed to save: ") + e.what());
    std::error_code ignored;
    // The error_code overloads keep a failing clean-up from throwing out of this handler.
    if (fs::is_regular_file(temp, ignored)) fs::remove(temp, ignored);
  }
  DeleteOldFiles(path);
}

void ConfigFile::DeleteOldFiles(const fs::path& path) {
  try {
    const std::string keep = path.filename().string();
    const std::string prefix = "appconfig";
    const std::string suffix = ".json";
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
      const std::string name = entry.path().filename().string();
      // The length test comes first: it keeps the subtraction below from wrapping round and stops
      // prefix and suffix from sharing characters. While "appconfig1.4.0.json" is kept,
      // "appconfig1.3.0.json" is removed.
      if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && name != keep) {
        fs::remove(entry.path());
      }
    }
  } catch (const std::exception& e) {
    engine::LogError(std::string("[Config] Failed deleting old files: ") + e.what());
  }
}

}  // namespace Ostrel::Framework::Configuration
