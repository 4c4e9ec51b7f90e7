#pragma once

// TablesLoader: decides, for every registered table, the wanted version and the source of its
// rows (cache file, packaged copy, download, first success wins), at most four tables at once,
// and keeps the cache folder clean.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/client/context/quarn_analytics.h"
#include "backend/data/tables/async_support.h"
#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/quarn_table.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "engine/core/task.h"
#include "foundation/logging/logging.h"

namespace Ostrel::Quarn::Tables {
class ITableHttpClient;
}

namespace Ostrel::Quarn {

using TableVersions = std::map<std::string, int64_t>;

// One place the rows of a table can come from. Answers true once it has put the rows into the
// table's dictionary; false for every ordinary failure. An error it lets escape ends the chain.
class IQuarnTableSource {
 public:
  virtual ~IQuarnTableSource() = default;
  virtual engine::Task<bool> LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) = 0;
};

// The version list of one pass: the tables server's, else the packaged one; none when cancelled.
class ITablesVersionsLoader {
 public:
  virtual ~ITablesVersionsLoader() = default;
  virtual engine::Task<std::optional<TableVersions>> Load(engine::CancelToken token, bool loadExternal) = 0;
  // Whether the list of the last Load came from the tables server.
  virtual bool LastListWasExternal() const = 0;
};

class TablesLoader {
 public:
  static constexpr std::string_view kCacheExtension = ".json.gz";
  static constexpr int kParallelTables = 4;

  // What the loader works with; the empty ones are taken from the client's shared services.
  struct Dependencies {
    std::shared_ptr<Tables::BuiltInTablesListService> builtInList;
    std::shared_ptr<ITablesVersionsLoader> versionsLoader;
    std::shared_ptr<IQuarnTableSource> cacheSource, packagedSource, webSource;
    std::shared_ptr<QuarnAnalyticsTracker> analytics;
    std::shared_ptr<::Ostrel::Logging::ILogger> logger;
    std::optional<std::string> persistentDataPath;
    std::shared_ptr<Tables::ITableHttpClient> http;  // for the default version list and download
  };

  TablesLoader();
  explicit TablesLoader(Dependencies deps);

  template <class TItem, class Wrapper = typename TableWrapperOf<TItem>::type>
  void Add(std::shared_ptr<QuarnTable<TItem>> table, std::string name) {
    AddItem({std::move(table), std::move(name), typeid(Wrapper), &Tables::QuarnTableParser::Parse<Wrapper>});
  }
  void AddItem(TablesLoaderItem item);

  engine::Task<bool> Load(engine::CancelToken token = {});
  engine::Task<bool> LoadAll(bool loadExternal);
  void Reset();
  void StopLoading();
  void RemoveOutdatedCache();
  void RemoveMisversionedCache();
  std::string GetCacheDirectoryPath() const;
  std::string GetCachePath(const std::string& tableName, int64_t version) const;

  // Splits a cache file name "{version}_{name}{extension}" at the first "_".
  static bool TryExtractNameAndVersion(std::string_view filePath, std::string& name, std::string& version,
                                       std::string_view extension);

  const std::vector<TablesLoaderItem>& Items() const { return loadingItems_; }
  const std::optional<TableVersions>& Versions() const { return versions_; }

 private:
  engine::Task<> LoadTable(TablesLoaderItem item, engine::CancelToken token, uint64_t generation);
  engine::Task<bool> LoadTableAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token);
  void Log(::Ostrel::Logging::LogLevel level, const std::string& text);
  void DeleteCacheFile(const std::string& path, const char* what);

  std::optional<TableVersions> versions_;
  bool versionsExternal_ = false;
  std::shared_ptr<engine::CancelSource> cancellation_;
  Tables::AsyncSemaphore semaphore_{kParallelTables};
  bool failed_ = false;
  uint64_t generation_ = 0;  // a newer pass supersedes the tables of an older one
  std::vector<TablesLoaderItem> loadingItems_;
  Dependencies deps_;
};

}  // namespace Ostrel::Quarn
