#pragma once

// The on-disk cache of downloaded tables: the cache source and the writer.

#include <cstdint>
#include <istream>
#include <memory>
#include <string>

#include "backend/data/tables/tables_loader.h"
#include "foundation/logging/logging.h"

namespace Ostrel::Quarn::Tables {

// Writes downloaded table files into the cache folder. A file is written under a temporary
// name (never ending in ".json.gz"), synced, then linked to its final name, so a killed process
// never leaves a partial cache file; an existing cache file is never replaced.
class QuarnTableSaver {
 public:
  // Starts the write in the background and returns at once. The stream is copied from its
  // current position to its end.
  static void SaveToCacheAsync(std::shared_ptr<std::istream> stream, std::string path,
                               std::shared_ptr<::Ostrel::Logging::ILogger> logger);
  // The same write, done before returning.
  static void SaveToCache(std::istream& stream, const std::string& path, ::Ostrel::Logging::ILogger* logger);
  // Waits until no background save of this process is running (shutdown and tests).
  static void WaitIdle();
  // Deletes the temporary files that saves of other (killed) processes left in `folder`.
  static void RemoveAbandonedTemporaryFiles(const std::string& folder, ::Ostrel::Logging::ILogger* logger);
  static bool IsTemporaryName(const std::string& fileName);
};

// The cache source. A file that cannot be read is deleted (with one warning), so that the next
// source, and a download, replace it with a good copy.
class QuarnTableFileLoader : public IQuarnTableSource {
 public:
  QuarnTableFileLoader(const TablesLoader& loader, std::shared_ptr<::Ostrel::Logging::ILogger> logger);
  engine::Task<bool> LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) override;
  // For version 0 or less: the highest cached version of exactly this table, else the path of
  // the wanted version.
  std::string GetFilePath(const std::string& tableName, int64_t version) const;

 private:
  const TablesLoader& loader_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
};

}  // namespace Ostrel::Quarn::Tables
