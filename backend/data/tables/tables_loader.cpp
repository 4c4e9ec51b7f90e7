/*
 * Loads the registered tables in passes. Load tidies the cache folder and runs LoadAll, which
 * obtains a version list and creates one LoadTable task per item; each of those takes a semaphore
 * slot and lets LoadTableAsync try the sources in turn. The first table to fail cancels the rest
 * of its pass, and the configured versioning mode decides whether a second pass on the packaged
 * list follows. Passes share the version list, the failure flag and the cancel source, and a
 * generation number tells a table whether its pass is still the current one.
 */
#include "backend/data/tables/tables_loader.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/quarn_services.h"
#include "backend/data/tables/quarn_table_cache.h"
#include "backend/data/tables/quarn_table_packaged_loader.h"
#include "backend/data/tables/quarn_table_web.h"
#include "foundation/packaged/packaged_assets_reader.h"

namespace Ostrel::Quarn {

namespace fs = std::filesystem;
using ::Ostrel::Logging::LogLevel;

namespace {

// Accepts text only when the whole of it is one decimal 64-bit number: "12" gives 12, while "",
// "12x", " 12" and a number out of range give false. After false the value in `version` means
// nothing, so callers test the result first.
bool ParseVersion(const std::string& text, int64_t& version) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, version);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Gathers the paths before anything is deleted, so the clean-ups never remove files from a folder
// that is still being walked. A missing folder gives an empty list, and an error midway ends the
// walk with the paths found so far.
std::vector<std::string> CacheFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    if (EndsWith(it->path().filename().string(), TablesLoader::kCacheExtension)) files.push_back(path);
  }
  return files;
}

}  // namespace

TablesLoader::TablesLoader() : TablesLoader(Dependencies{}) {}

// Fills only the dependencies left empty. The order matters: the default sources and version
// loader are built from the list, the analytics and the logger, so those are settled first. The
// default web source keeps a reference to this loader, so the loader must stay at its address
// while that source is in use.
TablesLoader::TablesLoader(Dependencies deps) : deps_(std::move(deps)) {
  if (!deps_.builtInList) ::Ostrel::Platform::PackagedAssetsReader::Initialize();
  if (!deps_.analytics) deps_.analytics = QuarnServices::Analytics().GetTracker("");
  if (!deps_.logger) deps_.logger = QuarnServices::LogService().GetLogger("TablesLoader");
  if (!deps_.builtInList) deps_.builtInList = std::make_shared<Tables::BuiltInTablesListService>();
  if (!deps_.cacheSource || !deps_.packagedSource || !deps_.webSource || !deps_.versionsLoader) {
    auto tableLogger = QuarnServices::IsInitialized() ? QuarnServices::LogService().GetLogger("QuarnTable") : deps_.logger;
    if (!deps_.cacheSource) deps_.cacheSource = std::make_shared<Tables::QuarnTableFileLoader>(*this, tableLogger);
    if (!deps_.packagedSource)
      deps_.packagedSource = std::make_shared<Tables::QuarnTablePackagedAssetsLoader>(deps_.builtInList, tableLogger);
    if (!deps_.webSource) deps_.webSource = std::make_shared<Tables::QuarnTableWebLoader>(*this, tableLogger, deps_.http);
    if (!deps_.versionsLoader) {
      auto versionsLogger =
          QuarnServices::IsInitialized() ? QuarnServices::LogService().GetLogger("TablesVersionsLoader") : deps_.logger;
      deps_.versionsLoader = std::make_shared<Tables::TablesVersionsLoader>(deps_.builtInList, deps_.analytics,
                                                                            versionsLogger, deps_.http);
    }
  }
}

void TablesLoader::Log(LogLevel level, const std::string& text) {
  if (deps_.logger) LogText(*deps_.logger, level, text);
}

void TablesLoader::AddItem(TablesLoaderItem item) {
  // An item equal to a registered one is dropped, so it is not loaded twice in a pass.
  // Registration order is kept.
  for (const auto& known : loadingItems_) {
    if (known == item) return;
  }
  loadingItems_.push_back(std::move(item));
}

std::string TablesLoader::GetCacheDirectoryPath() const {
  std::string root = deps_.persistentDataPath ? *deps_.persistentDataPath
                                              : QuarnServices::ApplicationInfo().PersistentDataPath();
  return (fs::path(root) / "QuarnTables").string();
}

// Version 12 of "Levels" becomes "12_Levels.json.gz". TryExtractNameAndVersion takes the same form
// apart, so the two have to change together.
std::string TablesLoader::GetCachePath(const std::string& tableName, int64_t version) const {
  return (fs::path(GetCacheDirectoryPath()) / (std::to_string(version) + "_" + tableName + ".json.gz")).string();
}

bool TablesLoader::TryExtractNameAndVersion(std::string_view filePath, std::string& name, std::string& version,
                                            std::string_view extension) {
  name.clear();
  version.clear();
  std::string file = fs::path(filePath).filename().string();
  // Only the length is checked here, not the ending itself; CacheFiles has already matched the
  // extension for the clean-ups.
  if (file.size() < extension.size()) return false;
  file.resize(file.size() - extension.size());
  // Splitting at the first "_" leaves underscores in the table name intact:
  // "12_Level_Rows.json.gz" gives version "12" and name "Level_Rows". A file with no "_", or with
  // nothing before it, is refused, and both outputs stay empty.
  const size_t split = file.find('_');
  if (split == std::string::npos || split == 0) return false;
  version = file.substr(0, split);
  name = file.substr(split + 1);
  return true;
}

void TablesLoader::DeleteCacheFile(const std::string& path, const char* what) {
  Log(LogLevel::Trace, std::string(what) + " - Delete " + path);
  std::error_code ec;
  fs::remove(path, ec);
  // A file that cannot be deleted is kept; the load goes on.
  if (ec) Log(LogLevel::Warning, std::string(what) + " - Cannot delete " + path + ": " + ec.message());
}

// Deletes cached copies older than the packaged ones. With packaged version 7, a cached 6 goes
// while 7 and 8 stay. Files whose name cannot be split, whose table is not in the packaged list or
// whose version is not a number are left alone.
void TablesLoader::RemoveOutdatedCache() {
  for (const std::string& path : CacheFiles(GetCacheDirectoryPath())) {
    std::string name, versionText;
    if (!TryExtractNameAndVersion(path, name, versionText, kCacheExtension)) continue;
    int64_t builtIn = 0;
    if (!deps_.builtInList->TryGetTableVersion(Lower(name), builtIn)) continue;
    int64_t version = 0;
    if (!ParseVersion(versionText, version)) {
      Log(LogLevel::Trace, "RemoveOutdatedCache - Skip " + path + " (version is not a number)");
      continue;
    }
    if (version < builtIn) DeleteCacheFile(path, "RemoveOutdatedCache");
  }
}

void TablesLoader::RemoveMisversionedCache() {
  // Without this check an absent or empty list would match no file, and the whole cache would be
  // deleted.
  if (!versions_ || versions_->empty()) return;
  for (const std::string& path : CacheFiles(GetCacheDirectoryPath())) {
    std::string name, versionText;
    // Starts from deletion: a file survives only if its table is listed with exactly this version,
    // so newer copies go as well as older ones, and so do unlisted tables. The one exception is a
    // listed table with an unreadable version, which is skipped.
    bool keep = false;
    if (TryExtractNameAndVersion(path, name, versionText, kCacheExtension)) {
      auto listed = versions_->find(name);
      int64_t version = 0;
      if (listed != versions_->end()) {
        if (!ParseVersion(versionText, version)) {
          Log(LogLevel::Trace, "RemoveMisversionedCache - Skip " + path + " (version is not a number)");
          continue;
        }
        keep = version == listed->second;
      }
    }
    if (!keep) DeleteCacheFile(path, "RemoveMisversionedCache");
  }
}

void TablesLoader::StopLoading() {
  if (!cancellation_) return;
  // Cancel comes before the reset because this member is the way to reach the running pass.
  // LoadAll holds its own reference to the source, so dropping this one does not destroy it under
  // a pass still unwinding.
  cancellation_->Cancel();
  cancellation_.reset();
}

void TablesLoader::Reset() {
  Log(LogLevel::Trace, "Reset");
  deps_.analytics->TrackEvent("TablesLoader - Reset");
  StopLoading();
  versions_.reset();
  failed_ = false;
}

engine::Task<bool> TablesLoader::Load(engine::CancelToken token) {
  const VersionsResolution mode = TablesConfig::Versioning();
  // ForceExternal gives one pass on the server's list, ForceBuiltIn one pass on the packaged list,
  // and any other mode tries the first and then, if it fails, the second.
  const bool fallback = mode != VersionsResolution::ForceExternal;
  const bool external = mode != VersionsResolution::ForceBuiltIn;
  co_await deps_.builtInList->InitializeAsync(token);
  Tables::QuarnTableSaver::RemoveAbandonedTemporaryFiles(GetCacheDirectoryPath(), deps_.logger.get());
  // Needs the packaged list, hence the wait for InitializeAsync above.
  if (fallback) RemoveOutdatedCache();
  bool result = co_await LoadAll(external);
  if (result) {
    // Only a list from the tables server decides what the cache keeps: after a fall-back to
    // the packaged list the cached copies are what an offline start needs.
    if (versionsExternal_) RemoveMisversionedCache();
  } else if (fallback && external) {
    versions_.reset();
    result = co_await LoadAll(false);
  }
  deps_.analytics->TrackEvent(std::string("TablesLoader - ") + (result ? "Loaded" : "Failed"));
  co_return result;
}

engine::Task<bool> TablesLoader::LoadAll(bool loadExternal) {
  StopLoading();
  // With nothing registered the pass succeeds at once, without asking for a version list.
  if (loadingItems_.empty()) co_return true;
  auto source = std::make_shared<engine::CancelSource>();
  cancellation_ = source;
  const uint64_t generation = ++generation_;
  engine::CancelToken token = source->Token();
  versionsExternal_ = false;
  if (deps_.versionsLoader) {
    versions_ = co_await deps_.versionsLoader->Load(token, loadExternal);
    versionsExternal_ = versions_.has_value() && deps_.versionsLoader->LastListWasExternal();
  } else {
    versions_.reset();
  }
  // A cancelled pass leaves before clearing the failure flag, which may by now belong to a newer
  // pass.
  if (token.IsCanceled()) co_return false;
  failed_ = false;
  std::vector<engine::Task<>> tables;
  // Iterates over a copy, so an AddItem during the pass cannot invalidate the loop; the new item
  // waits for the next pass.
  std::vector<TablesLoaderItem> items = loadingItems_;
  for (const auto& item : items) tables.push_back(LoadTable(item, token, generation));
  for (auto& table : tables) co_await table;
  const bool failed = failed_;
  // Clears the member only if it is still this pass's source; a newer pass may have put its own
  // there.
  if (cancellation_ == source) cancellation_.reset();
  co_return !failed;
}

engine::Task<> TablesLoader::LoadTable(TablesLoaderItem item, engine::CancelToken token, uint64_t generation) {
  bool loaded = false, cancelled = false, tookSlot = false;
  std::exception_ptr recorded;
  try {
    co_await semaphore_.WaitAsync(token);
    tookSlot = true;
    if (!token.IsCanceled()) {
      // Stays 0 when there is no version list or the table is not in it; the sources are still
      // tried with that value.
      int64_t version = 0;
      if (versions_) {
        auto found = versions_->find(item.Name);
        if (found != versions_->end()) version = found->second;
      }
      loaded = co_await LoadTableAsync(item, version, token);
    }
  } catch (const engine::TaskCanceled&) {
    cancelled = true;
  } catch (const std::exception& e) {
    recorded = std::current_exception();
    Log(LogLevel::Trace, "Load " + item.Name + " - Exception: " + e.what());
  } catch (...) {
    recorded = std::current_exception();
    Log(LogLevel::Trace, "Load " + item.Name + " - Exception: unknown");
  }
  // Releases only a slot that was really taken. A wait that ended in cancellation holds none, and
  // an extra release would let more tables run at once than the limit allows.
  if (tookSlot) semaphore_.Release();
  // A table of a superseded pass marks and cancels nothing of the newer one.
  if (!loaded && !failed_ && generation == generation_) {
    failed_ = true;
    Log(LogLevel::Warning, "Loading failed: " + item.Name + ". StopLoading.");
    // Only the first failure of a pass gets here, because the flag set above silences the tables
    // that StopLoading then cancels. `recorded` is null when the sources simply answered false
    // without throwing.
    if (!cancelled) deps_.analytics->TrackError("Tables - Failed to load table '" + item.Name + "'", recorded);
    StopLoading();
  }
}

engine::Task<bool> TablesLoader::LoadTableAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) {
  if (token.IsCanceled()) {
    Log(LogLevel::Trace, "Failed to load table - " + item.Name + "   (task canceled)");
    co_return false;
  }
  Log(LogLevel::Trace, "LoadTask start - " + item.Name);
  using Location = QuarnTableBase::LoadingLocation;
  // The order is the policy: local copies are tried before the network. The pointers are borrowed
  // from deps_, which keeps the sources alive across the awaits.
  const std::pair<IQuarnTableSource*, Location> chain[] = {
      {deps_.cacheSource.get(), Location::Cache},
      {deps_.packagedSource.get(), Location::BuiltIn},
      {deps_.webSource.get(), Location::Network},
  };
  for (const auto& [source, location] : chain) {
    if (!source) continue;
    // An exception here skips the remaining sources and is caught in LoadTable; only a plain false
    // moves on to the next one.
    const bool ok = co_await source->LoadAsync(item, version, token);
    if (ok) {
      item.Table->MarkLoaded(location);
      co_return true;
    }
  }
  co_return false;
}

}  // namespace Ostrel::Quarn
