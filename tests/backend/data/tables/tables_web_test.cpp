/*
 * Drives the table download code against scripted HTTP answers on the engine's virtual clock, so
 * retry waits and time limits can be checked without real delays. The first fixture holds the
 * state the tests share: a packaged version list, a recording logger and event sink, and a scratch
 * folder for cached files. Tests queue answers, start a load, step the engine until the task is
 * done, then compare requests, events and log lines. The second fixture builds the whole table set
 * on the same parts, to see whether cache, network or packaged copy wins. Cache files are written
 * on another thread, so a test must wait for the saver to go idle before looking at the disk.
 */
#include "backend/data/tables/quarn_table_web.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "tests/foundation/step_until.h"
#include "backend/client/context/quarn_config.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_cache.h"
#include "engine/core/engine.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/silent_server.h"
#include "tests/backend/data/tables/table_files.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;
using Api::QuarnTableExperienceItem;

struct Lines : Ostrel::Logging::ILogger {
  void Log(Ostrel::Logging::LogLevel, const Ostrel::Logging::EventId&, const Ostrel::Logging::LogState& state,
           const std::exception* error, const Ostrel::Logging::Formatter& format) override {
    // Formatting happens before the lock is taken, so the mutex is held only for the push.
    std::string line = format(state, error);
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  bool IsEnabled(Ostrel::Logging::LogLevel) const override { return true; }
  // Returns copies in logging order, so the caller can compare them while other threads go on
  // logging. The prefix must match at position 0; a hit later in a line does not count.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // The cache saves log from their own thread.
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

// Answers GETs from a script, in order, on the virtual clock; records the URL and the time.
struct ScriptedHttp : ITableHttpClient {
  struct Answer {
    HttpResponse response;
    int delayMs = 0;
  };
  engine::Task<HttpResponse> GetAsync(std::string url, long limitMs, engine::CancelToken token) override {
    // Recorded before any delay, so a request that later times out or is cancelled still counts,
    // with the time it was started.
    requests.push_back({url, engine::Engine::Current().GetClock().UnscaledTime()});
    limits.push_back(limitMs);
    // With the script used up, a request gets an immediate 500 with an empty body, so a test that
    // queues nothing sees a server that keeps failing. The answer is copied out before the pop
    // because it is still needed after the coroutine resumes.
    Answer a = script.empty() ? Answer{{true, 500, "", ""}, 0} : script.front();
    if (!script.empty()) script.pop_front();
    if (a.delayMs > 0) co_await engine::Delay(a.delayMs, token);
    co_return a.response;
  }
  std::deque<Answer> script;
  std::vector<std::pair<std::string, double>> requests;
  std::vector<long> limits;
};

using tabletest::Gzip;


class TablesWebTest : public ::testing::Test {
 protected:
  // The configuration is static, so it is reset first and then given exactly three mirrors. The
  // packaged list names "experience" at version 5, the value tests expect when the network gives
  // no list.
  void SetUp() override {
    TablesConfig::ResetStatics();
    for (const char* m : {"http://t/m1/", "http://t/m2/", "http://t/m3/"}) TablesConfig::AddTableUrl(m);
    services.analytics->SetTracker(sink);
    list = std::make_shared<BuiltInTablesListService>(
        [](std::string, engine::CancelToken) -> engine::Task<std::optional<std::string>> {
          co_return std::string(R"({"tables":[{"name":"experience","version":5}]})");
        },
        logger);
    auto init = list->InitializeAsync({});
    Ostrel::Testing::StepUntil(eng, [&] { return init.Done(); });
    // Process id plus test name keeps test processes running side by side out of each other's
    // cache folder.
    folder = fs::temp_directory_path() / ("ostrel-web-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
  }
  void TearDown() override {
    // Waits for pending saves before deleting; a save still running could otherwise write into the
    // folder while it is removed.
    QuarnTableSaver::WaitIdle();
    fs::remove_all(folder);
    TablesConfig::ResetStatics();
  }
  // Steps one complete version load to its end. The loader is a local, so the task has to finish
  // before this returns.
  std::optional<TableVersions> LoadVersions() {
    TablesVersionsLoader loader(list, services.analytics->GetTracker(""), logger, http);
    auto task = loader.Load({}, true);
    EXPECT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return task.Done(); }));
    return task.Result();
  }
  // Collects event types in call order and skips calls without that property, so a test can
  // compare the exact sequence.
  std::vector<std::string> Events() {
    std::vector<std::string> names;
    for (const auto& call : sink->Calls()) {
      std::string type;
      if (call.properties && Ostrel::QuarnObject::TryGetValue<std::string>(call.properties.get(), "event_type", type))
        names.push_back(type);
    }
    return names;
  }
  std::vector<std::string> Urls() {
    std::vector<std::string> urls;
    for (const auto& r : http->requests) urls.push_back(r.first);
    return urls;
  }

  engine::Engine eng;
  OstrelTest::ContextServices services;
  std::shared_ptr<OstrelTest::RecordingSink> sink = std::make_shared<OstrelTest::RecordingSink>();
  std::shared_ptr<Lines> logger = std::make_shared<Lines>();
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  std::shared_ptr<BuiltInTablesListService> list;
  fs::path folder;
};

// The script is empty, so each attempt gets a 500 at once and the half-second gaps come entirely
// from the loader's own wait. The walk starts at the second mirror and wraps: m2, m3, m1. The last
// one tried stays current, which is why the table URL afterwards points at m1.
TEST_F(TablesWebTest, FailedAttemptsWalkTheMirrorsHalfASecondApartThenThePackagedListIsUsed) {
  auto versions = LoadVersions();
  EXPECT_EQ(Urls(), (std::vector<std::string>{"http://t/m2/version.json", "http://t/m3/version.json",
                                              "http://t/m1/version.json"}));
  ASSERT_EQ(http->requests.size(), 3u);
  EXPECT_NEAR(http->requests[1].second - http->requests[0].second, 0.5, 0.05);
  EXPECT_NEAR(http->requests[2].second - http->requests[1].second, 0.5, 0.05);
  EXPECT_EQ(versions, (TableVersions{{"experience", 5}}));
  EXPECT_EQ(Events().back(), "Tables - LoadVersion Failed");
  EXPECT_EQ(QuarnTableWebLoader::GetTableUrl("Experience", 7), "http://t/m1/7_Experience.json.gz");
  // Each transfer carries its own limit, a little beyond the 1000 ms race.
  EXPECT_EQ(http->limits, std::vector<long>(3, 1500));
}

// Uses the real threaded client against a server that never answers, so real time passes here. A
// transfer that hits its limit finishes with a result whose responded flag is false, while a
// cancelled one finishes as failed.
TEST_F(TablesWebTest, AnAbandonedTransferEndsByItsOwnLimitAndACancelEndsTheWaitAtOnce) {
  OstrelTest::SilentServer server;
  ASSERT_TRUE(server.Ready());
  ThreadedTableHttpClient client;
  const auto start = std::chrono::steady_clock::now();
  auto get = client.GetAsync(server.Url(), 300, {});
  ASSERT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return get.Done(); }, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(get.Result().responded);

  engine::CancelSource cancel;
  // The limit is 10000 ms but the wait below allows one second, so only the cancel can end this
  // transfer in time.
  auto stopped = client.GetAsync(server.Url(), 10000, cancel.Token());
  eng.Step();
  cancel.Cancel();
  ASSERT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return stopped.Done(); }, std::chrono::seconds(1)));
  EXPECT_TRUE(stopped.Failed());
}

// A 404, a "tables" value of the wrong type and a request error each stop after one attempt; an
// array as root is retried until three attempts are used. In the last case the first answer takes
// 1500 ms, loses the 1000 ms race and is dropped, and the second supplies version 7, its stray
// entry 3 being skipped.
TEST_F(TablesWebTest, ResponsesAreClassifiedIntoStopRetryAndSuccess) {
  struct Case {
    const char* what;
    std::vector<ScriptedHttp::Answer> script;
    size_t attempts;
    std::vector<std::string> events;
    std::optional<TableVersions> versions;
  } cases[] = {
      {"404 empty", {{{true, 404, "", ""}}}, 1,
       {"Tables - LoadVersion Failed to load url", "Tables - LoadVersion Failed"}, TableVersions{{"experience", 5}}},
      {"tables a number", {{{true, 200, R"({"tables":3})", ""}}}, 1,
       {"Tables - LoadVersion Failed to prase versions json", "Tables - LoadVersion Failed"},
       TableVersions{{"experience", 5}}},
      {"array root", {{{true, 200, "[1]", ""}}, {{true, 200, "[1]", ""}}, {{true, 200, "[1]", ""}}}, 3,
       {"Tables - LoadVersion Failed"}, TableVersions{{"experience", 5}}},
      {"request error", {{{false, 0, "", "refused"}}}, 1, {"Tables - LoadVersion Failed"},
       TableVersions{{"experience", 5}}},
      {"timeout then list", {{{true, 200, "{}", ""}, 1500}, {{true, 200, R"({"tables":[{"name":"Experience","version":7},3]})", ""}}}, 2,
       {}, TableVersions{{"Experience", 7}}},
  };
  for (auto& c : cases) {
    // Requests, script and events start afresh for each case. The logger and the mirror
    // configuration carry over, so the cases count requests rather than compare URLs.
    http->requests.clear();
    http->script.assign(c.script.begin(), c.script.end());
    sink->calls.clear();
    EXPECT_EQ(LoadVersions(), c.versions) << c.what;
    EXPECT_EQ(http->requests.size(), c.attempts) << c.what;
    EXPECT_EQ(Events(), c.events) << c.what;
  }
  // A total over the whole case table, since the logger is not cleared between cases; adding a
  // case may change it.
  EXPECT_EQ(logger->With("LoadVersion - Exception").size(), 3u);
}

// A missing "tables" key or a wrongly typed name or version throws. An entry with no version is
// left out, and for a repeated name the later entry wins, so "a" ends at 2.
TEST_F(TablesWebTest, ParseVersionsJsonRejectsBadEntries) {
  EXPECT_THROW(TablesVersionsLoader::ParseVersionsJson(R"({"other":[]})"), std::exception);
  EXPECT_THROW(TablesVersionsLoader::ParseVersionsJson(R"({"tables":[{"name":1,"version":2}]})"), std::exception);
  EXPECT_THROW(TablesVersionsLoader::ParseVersionsJson(R"({"tables":[{"name":"a","version":"x"}]})"), std::exception);
  EXPECT_EQ(TablesVersionsLoader::ParseVersionsJson(R"({"tables":[{"name":"a","version":1},{"name":"a","version":2},{"name":"b"}]})"),
            (TableVersions{{"a", 2}}));
}

TEST_F(TablesWebTest, DownloadsRetryThenLoadAndCacheAndAnUnreadableBodyFailsTheTable) {
  TablesLoader::Dependencies deps;
  deps.builtInList = list;
  deps.persistentDataPath = folder.string();
  deps.analytics = services.analytics->GetTracker("");
  deps.logger = logger;
  deps.versionsLoader = std::make_shared<TablesVersionsLoader>(list, deps.analytics, logger, http);
  TablesLoader loader(deps);
  QuarnTableWebLoader web(loader, logger, http);
  auto table = std::make_shared<QuarnTable<QuarnTableExperienceItem>>();
  TablesLoaderItem item{table, "Experience", typeid(QuarnTableItemsListWrapper<QuarnTableExperienceItem>),
                        &QuarnTableParser::Parse<QuarnTableItemsListWrapper<QuarnTableExperienceItem>>};
  const std::string file = Gzip(R"({"list":[{"id":1,"levels":10}]})");
  // A 503, then an empty body after 3500 ms, then the real file: two failures give two retries,
  // and the third request succeeds.
  http->script = {{{true, 503, "busy", ""}}, {{true, 200, "", ""}, 3500}, {{true, 200, file, ""}}};
  auto task = web.LoadAsync(item, 0, {});
  ASSERT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return task.Done(); }));
  EXPECT_TRUE(task.Result());
  EXPECT_EQ(logger->With("Retry #"), (std::vector<std::string>{"Retry #1 to load table - Experience",
                                                               "Retry #2 to load table - Experience"}));
  EXPECT_EQ(logger->With("Failed to load table - Experience").size(), 2u);
  EXPECT_EQ(Urls().back(), QuarnTableWebLoader::GetTableUrl("Experience", 0));
  EXPECT_EQ(http->limits, std::vector<long>(3, 3500));
  EXPECT_EQ(table->GetItems().size(), 1u);
  QuarnTableSaver::WaitIdle();
  EXPECT_TRUE(fs::exists(loader.GetCachePath("Experience", 0)));

  // An unreadable body is not retried: the task itself fails. Waiting for the saver first makes
  // the missing file meaningful, as a save still pending would also look like no file.
  http->script = {{{true, 200, "not gzip", ""}}};
  auto bad = web.LoadAsync(item, 3, {});
  ASSERT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return bad.Done(); }));
  EXPECT_TRUE(bad.Failed());
  QuarnTableSaver::WaitIdle();
  EXPECT_FALSE(fs::exists(loader.GetCachePath("Experience", 3)));
}

}  // namespace

#include <fstream>
#include <set>

#include "backend/data/tables/quarn_table_packaged_loader.h"

namespace {

// Reads a file from the real content directory; one that cannot be opened gives nullopt. The path
// is taken by value so that the coroutine owns it.
engine::Task<std::optional<Ostrel::Bytes>> ReadContent(std::string path) {
  std::ifstream in(fs::path(OSTREL_CONTENT_DIR) / path, std::ios::binary);
  if (!in) co_return std::nullopt;
  co_return Ostrel::Bytes((std::istreambuf_iterator<char>(in)), {});
}

class TablesChainTest : public TablesWebTest {
 protected:
  // Takes the fixture's list as it is at the moment of the call, so a test that swaps the list
  // must do so first. The one scripted client serves both the version list and the table files.
  std::unique_ptr<Api::QuarnTables> Tables() {
    TablesLoader::Dependencies deps;
    deps.builtInList = list;
    deps.persistentDataPath = folder.string();
    deps.analytics = services.analytics->GetTracker("");
    deps.logger = logger;
    deps.http = http;
    deps.packagedSource = std::make_shared<QuarnTablePackagedAssetsLoader>(
        list, logger, [](std::string path, engine::CancelToken) { return ReadContent(std::move(path)); });
    return std::make_unique<Api::QuarnTables>(deps);
  }
  void Load(Api::QuarnTables& tables) {
    auto task = tables.Load(false);
    ASSERT_TRUE(Ostrel::Testing::StepUntil(eng, [&] { return task.Done(); }));
    task.Result();
    QuarnTableSaver::WaitIdle();
  }
  // Counts requests for the Experience file at any version and from any mirror, leaving out those
  // for the version list.
  size_t Downloads() {
    size_t n = 0;
    for (const auto& url : Urls()) n += url.find("_Experience.json.gz") != std::string::npos;
    return n;
  }
  // The 7 here must agree with the version in VersionList, or the planted file would not be the
  // one the load looks for.
  std::string CacheFile() { return (folder / "QuarnTables" / "7_Experience.json.gz").string(); }
  HttpResponse VersionList() { return {true, 200, R"({"tables":[{"name":"Experience","version":7}]})", ""}; }
};

// Each damaged file breaks at a different point: a flipped bit in the middle of the gzip data, a
// cut of 5 bytes that reaches into the 8-byte gzip trailer, and sound gzip around unfinished JSON.
TEST_F(TablesChainTest, CorruptCacheFilesAreReplacedByOneDownloadAndAnOfflineStartKeepsTheCache) {
  const std::string good = Gzip(R"({"list":[{"id":1,"levels":70}]})");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  for (const std::string& bad : {flipped, good.substr(0, good.size() - 5), Gzip("{\"list\":[")}) {
    fs::create_directories(folder / "QuarnTables");
    std::ofstream(CacheFile(), std::ios::binary) << bad;
    http->requests.clear();
    // Order matters: the version list is requested first, then the table. A second download would
    // find the script empty and get a 500.
    http->script = {{VersionList()}, {{true, 200, good, ""}}};
    auto tables = Tables();
    Load(*tables);
    EXPECT_EQ(tables->Experience->LoadedFrom(), QuarnTableBase::LoadingLocation::Network);
    EXPECT_EQ(Downloads(), 1u);
    std::ifstream in(CacheFile(), std::ios::binary);
    // The cache keeps the downloaded gzip bytes unchanged, not a re-encoded table.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), good);
  }
  // Offline: every request fails; the cached copy loads and stays.
  http->requests.clear();
  http->script.clear();
  // The version list falls back to the packaged one, which says 5, yet the version 7 file left by
  // the loop above is expected to load.
  for (int i = 0; i < 3; ++i) http->script.push_back({{false, 0, "", "unreachable"}});
  auto offline = Tables();
  Load(*offline);
  EXPECT_TRUE(offline->Loaded());
  EXPECT_EQ(offline->Experience->LoadedFrom(), QuarnTableBase::LoadingLocation::Cache);
  EXPECT_TRUE(fs::exists(CacheFile()));
}

TEST_F(TablesChainTest, ForceBuiltInLoadsThePackagedCopy) {
  list = std::make_shared<BuiltInTablesListService>(
      [](std::string, engine::CancelToken) -> engine::Task<std::optional<std::string>> {
        co_return std::string(R"({"tables":[{"name":"experience","version":1}]})");
      },
      logger);
  // A static setting, undone by the reset in TearDown.
  TablesConfig::SetVersioning(VersionsResolution::ForceBuiltIn);
  auto tables = Tables();
  Load(*tables);
  EXPECT_TRUE(tables->Loaded());
  EXPECT_EQ(tables->Experience->LoadedFrom(), QuarnTableBase::LoadingLocation::BuiltIn);
  EXPECT_GT(tables->Experience->Count(), 0u);
  // Forcing the packaged copy must skip the network altogether, including the version list
  // request.
  EXPECT_TRUE(http->requests.empty());
}

}  // namespace
