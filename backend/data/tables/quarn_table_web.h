#pragma once

// The tables server: the version list "version.json" (over the rotating mirrors, falling back
// to the packaged list) and the table downloads.

#include <memory>
#include <optional>
#include <string>

#include "backend/client/transport/http_client.h"
#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/tables_loader.h"

namespace Ostrel::Quarn::Tables {

// A GET of a URL: the status and the body, or `responded` false when the request could not be
// carried out. The transfer itself ends within `limitMs`, so one that its caller abandoned (a
// lost race, a cancellation) does not linger.
class ITableHttpClient {
 public:
  virtual ~ITableHttpClient() = default;
  virtual engine::Task<HttpResponse> GetAsync(std::string url, long limitMs, engine::CancelToken token) = 0;
};

// Each transfer on a thread of its own (never on the engine's small pool), over HttpClient.
class ThreadedTableHttpClient : public ITableHttpClient {
 public:
  engine::Task<HttpResponse> GetAsync(std::string url, long limitMs, engine::CancelToken token) override;
};

class TablesVersionsLoader : public ITablesVersionsLoader {
 public:
  static constexpr int kAttempts = 3;
  static constexpr int kRetryDelayMs = 500;
  static constexpr int kRequestTimeoutMs = 1000;
  // The transfer's own limit, a little beyond the race it runs against.
  static constexpr long kTransferLimitMs = kRequestTimeoutMs + 500;

  TablesVersionsLoader(std::shared_ptr<BuiltInTablesListService> list, std::shared_ptr<QuarnAnalyticsTracker> analytics,
                       std::shared_ptr<::Ostrel::Logging::ILogger> logger, std::shared_ptr<ITableHttpClient> http);

  engine::Task<std::optional<TableVersions>> Load(engine::CancelToken token, bool loadExternal) override;
  bool LastListWasExternal() const override { return external_; }
  engine::Task<std::optional<TableVersions>> LoadFromWeb(engine::CancelToken token);
  engine::Task<TableVersions> LoadBuiltIn();
  static std::string GetVersionsUrl();
  // Throws for a root that is not an object or lacks "tables", and for a listed name that is
  // not text or a version that is not an integer; none when "tables" is not a list.
  static std::optional<TableVersions> ParseVersionsJson(const std::string& json,
                                                        ::Ostrel::Logging::ILogger* logger = nullptr);

 private:
  std::shared_ptr<BuiltInTablesListService> list_;
  std::shared_ptr<QuarnAnalyticsTracker> analytics_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  std::shared_ptr<ITableHttpClient> http_;
  bool external_ = false;
};

// The download source: "{current base}{version}_{Name}.json.gz", three attempts 100 ms apart.
// A downloaded file that cannot be read fails the table; a good one is saved to the cache.
class QuarnTableWebLoader : public IQuarnTableSource {
 public:
  static constexpr int kAttempts = 3;
  static constexpr int kRetryDelayMs = 100;
  static constexpr int kRequestTimeoutMs = 3000;
  static constexpr long kTransferLimitMs = kRequestTimeoutMs + 500;

  QuarnTableWebLoader(const TablesLoader& loader, std::shared_ptr<::Ostrel::Logging::ILogger> logger,
                      std::shared_ptr<ITableHttpClient> http);
  engine::Task<bool> LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) override;
  static std::string GetTableUrl(const std::string& tableName, int64_t version);

 private:
  engine::Task<std::optional<std::string>> InternalLoad(std::string tableName, std::string url,
                                                        engine::CancelToken token);
  void Log(const std::string& text);

  const TablesLoader& loader_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  std::shared_ptr<ITableHttpClient> http_;
};

}  // namespace Ostrel::Quarn::Tables
