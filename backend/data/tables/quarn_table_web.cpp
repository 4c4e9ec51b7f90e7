/*
 * Fetches the version list and the table files over HTTP. The version loader tries the server when
 * asked to and otherwise, or after a failure, falls back to the built-in list, noting in external_
 * which one was used. The table loader downloads one file, has the gzip reader fill the table, and
 * only then hands the same compressed bytes to the cache saver. Both go through ITableHttpClient,
 * put a time limit on each request and pause between a bounded number of attempts.
 */
#include "backend/data/tables/quarn_table_web.h"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/data/tables/quarn_table_cache.h"
#include "backend/data/tables/quarn_table_gzip_reader.h"
#include "backend/data/tables/quarn_table_parser.h"

namespace Ostrel::Quarn::Tables {

using ::Ostrel::Logging::LogLevel;

engine::Task<HttpResponse> ThreadedTableHttpClient::GetAsync(std::string url, long limitMs,
                                                             engine::CancelToken token) {
  struct Shared {
    std::atomic<bool> done{false};
    HttpResponse response;
  };
  // Owned by the thread and the coroutine together: after a cancellation the request runs on to
  // its end and still has somewhere to write its response.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, url, limitMs] {
    HttpClient client;
    shared->response = client.Get(url, limitMs);
    // The release store pairs with the acquire load below, so whoever sees done set also sees the
    // complete response.
    shared->done.store(true, std::memory_order_release);
  }).detach();
  auto finished = [&shared, &token] { return shared->done.load(std::memory_order_acquire) || token.IsCanceled(); };
  co_await engine::WaitUntil{finished};
  // The wait ends on a response or on a cancellation. This check comes first because response may
  // still be being written when the token ended the wait.
  token.ThrowIfCanceled();
  co_return shared->response;
}

TablesVersionsLoader::TablesVersionsLoader(std::shared_ptr<BuiltInTablesListService> list,
                                           std::shared_ptr<QuarnAnalyticsTracker> analytics,
                                           std::shared_ptr<::Ostrel::Logging::ILogger> logger,
                                           std::shared_ptr<ITableHttpClient> http)
    : list_(std::move(list)), analytics_(std::move(analytics)), logger_(std::move(logger)), http_(std::move(http)) {
  if (!http_) http_ = std::make_shared<ThreadedTableHttpClient>();
}

std::string TablesVersionsLoader::GetVersionsUrl() {
  return TablesConfig::GetTablesPath(true).value_or("") + "version.json";
}

// The outcomes differ for LoadFromWeb: an exception leads to another attempt, while nullopt, given
// when "tables" is not a list, ends the attempts. Entries that are not objects or lack a field are
// skipped, but a field of the wrong type rejects the whole list. An empty list is a valid, empty
// result, and a repeated name keeps its last version.
std::optional<TableVersions> TablesVersionsLoader::ParseVersionsJson(const std::string& json,
                                                                     ::Ostrel::Logging::ILogger* logger) {
  QuarnObjectPtr root = QuarnTableParser::ReadRoot(json);
  const Value* tables = root->Find("tables");
  if (!tables) throw TableReadError("the version list has no \"tables\"");
  const ListPtr* list = tables->GetIf<ListPtr>();
  if (!list || !*list) {
    if (logger) LogText(*logger, LogLevel::Trace, "Faield to prase versions json");
    return std::nullopt;
  }
  TableVersions versions;
  for (const Value& element : **list) {
    const DictionaryPtr* entry = element.GetIf<DictionaryPtr>();
    if (!entry || !*entry) continue;
    const Value* name = (*entry)->Find("name");
    const Value* version = (*entry)->Find("version");
    if (!name || !version) continue;
    const std::string* text = name->GetIf<std::string>();
    const int64_t* number = version->GetIf<int64_t>();
    if (!text) throw TableReadError("a table name in the version list is not text");
    if (!number) throw TableReadError("a table version in the version list is not an integer");
    versions[*text] = *number;
  }
  return versions;
}

engine::Task<std::optional<TableVersions>> TablesVersionsLoader::Load(engine::CancelToken token, bool loadExternal) {
  // Reset first, so a second Load that falls back does not keep the mark of an earlier web
  // success.
  external_ = false;
  if (loadExternal) {
    std::optional<TableVersions> result = co_await LoadFromWeb(token);
    if (result) {
      external_ = true;
      co_return result;
    }
  }
  // A canceled load gives nothing, not the built-in versions, so the caller can tell it from a
  // fallback.
  if (token.IsCanceled()) {
    LogText(*logger_, LogLevel::Trace, "LoadVersion task canceled");
    co_return std::nullopt;
  }
  LogText(*logger_, LogLevel::Trace, "LoadVersion Failed. Trying to use the built-in ones");
  analytics_->TrackEvent("Tables - LoadVersion Failed");
  co_return co_await LoadBuiltIn();
}

// Builds the same kind of map as the web answer; here too a repeated name keeps its last version.
engine::Task<TableVersions> TablesVersionsLoader::LoadBuiltIn() {
  while (!list_->Items()) co_await engine::Delay(50);
  TableVersions versions;
  for (const auto& item : *list_->Items()) versions[item.name] = item.version;
  co_return versions;
}

// Tries again after a timeout, an exception, or an empty body with a status other than 404. An
// unreachable network, an empty 404, a cancellation and a body that parsed, usable or not, end the
// loop at once. The result stays empty unless a list was read.
engine::Task<std::optional<TableVersions>> TablesVersionsLoader::LoadFromWeb(engine::CancelToken token) {
  std::optional<TableVersions> versions;
  for (int attempt = 0; attempt < kAttempts;) {
    // The first attempt starts without a pause; only later ones wait.
    if (attempt > 0) {
      try {
        co_await engine::Delay(kRetryDelayMs, token);
      } catch (const engine::TaskCanceled&) {
        LogText(*logger_, LogLevel::Trace, "LoadVersion task canceled");
        co_return versions;
      }
    }
    const std::string url = GetVersionsUrl();
    LogText(*logger_, LogLevel::Trace, "LoadVersion (" + std::to_string(attempt) + ") " + url);
    bool stop = false;
    try {
      auto get = http_->GetAsync(url, kTransferLimitMs, token);
      // An empty optional means the time ran out. Each branch below tests for it, so a timeout
      // passes them all and goes on to the next attempt.
      std::optional<HttpResponse> response = co_await engine::WithTimeout(std::move(get), kRequestTimeoutMs);
      // A response that arrives together with a cancellation is dropped here instead of being
      // parsed.
      token.ThrowIfCanceled();
      if (response && !response->responded) {
        LogText(*logger_, LogLevel::Trace,
                "LoadVersion - the network is unreachable, no retry: " + response->error);
        stop = true;
      } else if (response && response->body.empty()) {
        auto properties = std::make_shared<QuarnObject>();
        properties->Set("HttpStatus", HttpClient::StatusName(response->status));
        properties->Set("HttpStatusCode", static_cast<int32_t>(response->status));
        properties->Set("url", url);
        analytics_->TrackEvent("Tables - LoadVersion Failed to load url", properties);
        if (response->status == 404) {
          LogText(*logger_, LogLevel::Trace,
                  "LoadVersion StatusCode = " + std::to_string(response->status) + " - will not rety");
          stop = true;
        }
      } else if (response) {
        // The body decides, not the status: an error page with text in it also comes here, fails
        // to parse as an object and is tried again through the exception handler.
        versions = ParseVersionsJson(response->body, logger_.get());
        if (versions) {
          LogText(*logger_, LogLevel::Trace, "LoadVersion done - " + std::to_string(versions->size()) + " items");
        } else {
          auto properties = std::make_shared<QuarnObject>();
          properties->Set("url", url);
          properties->Set("json", response->body);
          analytics_->TrackEvent("Tables - LoadVersion Failed to prase versions json", properties);
        }
        stop = true;
      }
    } catch (const engine::TaskCanceled&) {
      LogText(*logger_, LogLevel::Trace, "LoadVersion - TaskCanceled");
      stop = true;
    } catch (const std::exception& e) {
      LogText(*logger_, LogLevel::Trace, std::string("LoadVersion - Exception: ") + e.what());
    }
    if (stop) break;
    if (token.IsCanceled()) {
      LogText(*logger_, LogLevel::Trace, "LoadVersion task canceled");
      break;
    }
    ++attempt;
  }
  co_return versions;
}

QuarnTableWebLoader::QuarnTableWebLoader(const TablesLoader& loader, std::shared_ptr<::Ostrel::Logging::ILogger> logger,
                                         std::shared_ptr<ITableHttpClient> http)
    : loader_(loader), logger_(std::move(logger)), http_(std::move(http)) {
  if (!http_) http_ = std::make_shared<ThreadedTableHttpClient>();
}

void QuarnTableWebLoader::Log(const std::string& text) {
  if (logger_) LogText(*logger_, LogLevel::Trace, text);
}

// The base must bring its own trailing slash, as none is added: version 12 of Rooms gives the base
// followed by 12_Rooms.json.gz. The name keeps its case, unlike in the packaged files. LoadAsync
// calls this before its loop, so a missing base reaches its caller as an exception.
std::string QuarnTableWebLoader::GetTableUrl(const std::string& tableName, int64_t version) {
  std::optional<std::string> base = TablesConfig::GetTablesPath(false);
  if (!base) throw std::runtime_error("no tables server is configured for '" + tableName + "'");
  return *base + std::to_string(version) + "_" + tableName + ".json.gz";
}

// One download attempt. Cancellation, timeout, network failure and an unsuccessful status are each
// logged and all become nullopt, so LoadAsync has a single case to retry.
engine::Task<std::optional<std::string>> QuarnTableWebLoader::InternalLoad(std::string tableName, std::string url,
                                                                           engine::CancelToken token) {
  std::optional<HttpResponse> response;
  try {
    auto get = http_->GetAsync(url, kTransferLimitMs, token);
    response = co_await engine::WithTimeout(std::move(get), kRequestTimeoutMs);
  } catch (const engine::TaskCanceled&) {
  } catch (const std::exception&) {
    // With the token canceled, the error is taken as a result of that and falls through to be
    // logged as a cancellation.
    if (!token.IsCanceled()) {
      Log("Failed to load table - " + tableName + "   (loader failed)");
      co_return std::nullopt;
    }
  }
  // Comes before the response checks, so a body that arrived after the cancellation is not used.
  if (token.IsCanceled()) {
    Log("Failed to load table - " + tableName + "   (task canceled)");
    co_return std::nullopt;
  }
  if (!response) {
    Log("Failed to load table - " + tableName + "   (timeout)");
    co_return std::nullopt;
  }
  if (!response->responded) {
    Log("Failed to load table - " + tableName + "   (loader failed)");
    co_return std::nullopt;
  }
  if (!response->Success()) {
    Log("Failed to load table - " + tableName + "   (loader failed) - " + std::to_string(response->status) + " " +
        HttpClient::StatusName(response->status));
    co_return std::nullopt;
  }
  co_return std::move(response->body);
}

engine::Task<bool> QuarnTableWebLoader::LoadAsync(TablesLoaderItem item, int64_t version, engine::CancelToken token) {
  const std::string url = GetTableUrl(item.Name, version);
  Log("Loading table " + url);
  bool loaded = false;
  int attempts = 0;
  while (!loaded && attempts < kAttempts) {
    if (token.IsCanceled()) {
      Log("Failed to load table - " + item.Name + "   (task canceled)");
      co_return false;
    }
    // The number logged is the count of attempts already made: the second download is Retry #1.
    if (attempts > 0) {
      co_await engine::Delay(kRetryDelayMs, token);
      Log("Retry #" + std::to_string(attempts) + " to load table - " + item.Name);
    }
    ++attempts;
    std::optional<std::string> body = co_await InternalLoad(item.Name, url, token);
    // Only a failed download is repeated; the token is checked again at the top of the loop.
    if (!body) continue;
    // The body is copied because the same bytes are saved below. If it cannot be read, the
    // exception leaves the loop, so there is no retry and nothing goes to the cache.
    co_await QuarnTableGZipReader::ReadAsync(item, *body);
    loaded = true;
    if (version >= 1) Log("Table ready - " + item.Name);
    // The bytes are stored compressed, as received. The save runs in the background, and its
    // failure does not change the result, since the rows are already in the table.
    QuarnTableSaver::SaveToCacheAsync(std::make_shared<std::istringstream>(std::move(*body)),
                                      loader_.GetCachePath(item.Name, version), logger_);
  }
  co_return loaded;
}

}  // namespace Ostrel::Quarn::Tables
