// The tables against real HTTP: the Go peer's static mirrors, the real HTTP client and real time.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/client/context/quarn_config.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_cache.h"
#include "backend/data/tables/quarn_table_packaged_loader.h"
#include "engine/core/engine.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/data/tables/table_files.h"
#include "tests/backend/client/peer/peer_process.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;
using Location = QuarnTableBase::LoadingLocation;

// The mutex allows lines to arrive from other threads while the test searches them. Unlike an
// exact comparison, Has accepts a prefix, so a message may go on with details the test does not
// fix.
struct Lines : Ostrel::Logging::ILogger {
  void Log(Ostrel::Logging::LogLevel, const Ostrel::Logging::EventId&, const Ostrel::Logging::LogState& state,
           const std::exception* error, const Ostrel::Logging::Formatter& format) override {
    // Formatting happens before the lock is taken, so a formatter that logs itself would not block
    // on this non-recursive mutex.
    std::string line = format(state, error);
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  bool IsEnabled(Ostrel::Logging::LogLevel) const override { return true; }
  bool Has(const std::string& prefix) const {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

using tabletest::Gzip;

// A missing file reads as an empty string, so a comparison with the expected bytes fails instead
// of throwing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so a reader that comes next
  // finds the bytes written out.
  std::ofstream(path, std::ios::binary) << bytes;
}

engine::Task<std::optional<std::string>> ContentText(std::string path, engine::CancelToken) {
  std::ifstream in(fs::path(OSTREL_CONTENT_DIR) / path, std::ios::binary);
  // A file that cannot be opened gives nullopt, which stays distinct from an empty file.
  if (!in) co_return std::nullopt;
  co_return std::string((std::istreambuf_iterator<char>(in)), {});
}

engine::Task<std::optional<Ostrel::Bytes>> ContentBytes(std::string path, engine::CancelToken) {
  std::ifstream in(fs::path(OSTREL_CONTENT_DIR) / path, std::ios::binary);
  if (!in) co_return std::nullopt;
  co_return Ostrel::Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Each test has its own root with two sides: "served" is what the peer hands out and "data" is the
// loader's persistent folder.
class TablesPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, but gtest still calls TearDown, which therefore has to cope
    // with no peer and an empty root.
    if (OstrelTest::PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build";
    TablesConfig::ResetStatics();
    root = fs::temp_directory_path() / ("ostrel-tables-peer-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // The version and name here must match the file name on the next lines: Experience with 7 is
    // requested as 7_Experience.json.gz.
    WriteAll(root / "served" / "version.json", R"({"tables":[{"name":"Experience","version":7}]})");
    WriteAll(root / "served" / "7_Experience.json.gz", good);
    StartPeer();
    services.analytics->SetTracker(std::make_shared<OstrelTest::RecordingSink>());
  }
  void TearDown() override {
    // A save may still be running, so it has to end before the folder is removed under it.
    QuarnTableSaver::WaitIdle();
    peer.reset();
    fs::remove_all(root);
    TablesConfig::ResetStatics();
  }

  void StartPeer() {
    peer = std::make_unique<OstrelTest::PeerProcess>(
        std::vector<std::string>{"-mode", "static", "-dir", (root / "served").string()});
    // A failed ASSERT leaves just this helper, not the test. The port is read after this check,
    // once the peer is ready.
    ASSERT_TRUE(peer->Ready());
    TablesConfig::ResetStatics();
    // The three mirrors are path prefixes on one peer, so the first word of a journal entry tells
    // which mirror was asked.
    for (const char* mirror : {"m1", "m2", "m3"})
      TablesConfig::AddTableUrl("http://127.0.0.1:" + std::to_string(peer->Port()) + "/" + mirror + "/");
  }
  // Waits for the peer's confirmation, so the rule is in force before the test starts a load.
  void Command(const std::string& line) {
    peer->Send(line);
    ASSERT_TRUE(peer->WaitFor("DONE static", 5000)) << line;
  }
  // The peer's journal since the last call: "<mirror> <file> <status>" per request.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    if (!peer) return out;
    const auto& lines = peer->Lines();
    // The position in seen survives between calls, so entries are returned once. "STATIC " is 7
    // characters long, so "STATIC m3 version.json 200" becomes "m3 version.json 200".
    for (; seen < lines.size(); ++seen)
      if (lines[seen].rfind("STATIC ", 0) == 0) out.push_back(lines[seen].substr(7));
    return out;
  }

  // Only the packaged content is supplied here; the version loader and the cache and web sources
  // stay at their defaults. Repeated calls share the same data folder, so a later set finds what
  // an earlier one cached.
  std::unique_ptr<Api::QuarnTables> Tables() {
    auto list = std::make_shared<BuiltInTablesListService>(&ContentText, logger);
    TablesLoader::Dependencies deps;
    deps.builtInList = list;
    deps.persistentDataPath = (root / "data").string();
    deps.analytics = services.analytics->GetTracker("");
    deps.logger = logger;
    deps.packagedSource = std::make_shared<QuarnTablePackagedAssetsLoader>(list, logger, &ContentBytes);
    return std::make_unique<Api::QuarnTables>(deps);
  }
  // Steps the engine in step with the wall clock, as the game's frames do.
  template <class Pred>
  bool RunReal(Pred done, int limitMs) {
    // The limit is wall time. The condition is tested before the limit, so work finished in the
    // last step still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) return false;
      // Moves the engine's clock by the time that really passed: 3 ms since the last turn advance
      // it by 0.003 s. Engine timers and real sockets thus keep the same pace.
      eng.GetClock().AdvanceRealTime(std::chrono::duration<double>(now - last).count());
      last = now;
      eng.Step(0);
      // With no descriptors this is a 1 ms sleep, which keeps the loop from spinning.
      poll(nullptr, 0, 1);
    }
    return true;
  }
  void Load(Api::QuarnTables& tables) {
    auto task = tables.Load(false);
    ASSERT_TRUE(RunReal([&] { return task.Done(); }, 30000));
    task.Result();
    // The cache file is written by the saver apart from the load task. Without this wait a test
    // could read the file before it is complete.
    QuarnTableSaver::WaitIdle();
  }
  fs::path CacheFile() const { return root / "data" / "QuarnTables" / "7_Experience.json.gz"; }
  // Uses the error_code forms, so a folder that does not exist yet gives an empty list instead of
  // an exception.
  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root / "data" / "QuarnTables", ec), end; !ec && it != end; it.increment(ec))
      if (QuarnTableSaver::IsTemporaryName(it->path().filename().string())) out.push_back(it->path().string());
    return out;
  }

  const std::string good = Gzip(R"({"list":[{"id":1,"levels":70},{"id":2,"levels":140}]})");
  engine::Engine eng{engine::EngineConfig{.workerThreads = 1}};
  OstrelTest::ContextServices services;
  std::shared_ptr<Lines> logger = std::make_shared<Lines>();
  std::unique_ptr<OstrelTest::PeerProcess> peer;
  size_t seen = 0;
  fs::path root;
};

// The journal shows the walk: the version list is asked from m2, which answers 500, then from m3,
// and the table comes from m3 too.
TEST_F(TablesPeerTest, TheWalkSkipsAFailingMirrorDownloadsFromTheNextAndAnOfflineStartUsesTheCache) {
  Command("static m2/version.json status 500");
  auto tables = Tables();
  Load(*tables);
  ASSERT_TRUE(tables->Loaded());
  EXPECT_EQ(tables->Experience->LoadedFrom(), Location::Network);
  EXPECT_EQ(tables->Experience->Count(), 2u);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"m2 version.json 500", "m3 version.json 200",
                                                  "m3 7_Experience.json.gz 200"}));
  // The cache must hold the compressed bytes just as they were served, not a packed-again copy.
  EXPECT_EQ(ReadAll(CacheFile()), good);

  // Offline: the peer is gone; a new loader over the same data folder finds the cached copy.
  peer.reset();
  auto offline = Tables();
  Load(*offline);
  ASSERT_TRUE(offline->Loaded());
  EXPECT_EQ(offline->Experience->LoadedFrom(), Location::Cache);
  EXPECT_EQ(offline->Experience->Count(), 2u);
  EXPECT_EQ(ReadAll(CacheFile()), good);
}

TEST_F(TablesPeerTest, ForceBuiltInLoadsThePackagedCopyWithoutAnyRequest) {
  // Must come after SetUp, because StartPeer resets the static configuration.
  TablesConfig::SetVersioning(VersionsResolution::ForceBuiltIn);
  auto tables = Tables();
  Load(*tables);
  ASSERT_TRUE(tables->Loaded());
  EXPECT_EQ(tables->Experience->LoadedFrom(), Location::BuiltIn);
  EXPECT_GT(tables->Experience->Count(), 0u);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(TablesPeerTest, StalledTransfersLoseTheirRacesAndEndByTheirOwnLimits) {
  // version.json stalls on the second mirror and the table's first download stalls too; both
  // are abandoned at their races (1 s, 3 s) and closed by their own limits soon after, long
  // before the peer would answer.
  Command("static m2/version.json delay 6000");
  // Names no mirror and applies once, so the first download stalls wherever it goes and the retry
  // is answered normally.
  Command("static 7_Experience.json.gz delay 8000 times 1");
  auto tables = Tables();
  const auto start = std::chrono::steady_clock::now();
  Load(*tables);
  // Waiting out the peer's delays of 6 s and 8 s would break this bound, so it shows that the load
  // went on without them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ASSERT_TRUE(tables->Loaded());
  EXPECT_EQ(tables->Experience->LoadedFrom(), Location::Network);
  EXPECT_TRUE(logger->Has("Failed to load table - Experience   (timeout)"));
  EXPECT_TRUE(logger->Has("Retry #1 to load table - Experience"));
  // Both stalled requests were dropped by the client: the peer saw them go.
  ASSERT_TRUE(RunReal(
      [&] {
        for (const auto& line : peer->Lines())
          if (line == "STATIC m3 7_Experience.json.gz gone") return true;
        return false;
      },
      3000));
  const auto requests = Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "m2 version.json gone"), 1);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "m3 version.json 200"), 1);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "m3 7_Experience.json.gz 200"), 1);
}

TEST_F(TablesPeerTest, ACorruptCacheFileIsDeletedAndReplacedByExactlyOneDownload) {
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  // Three kinds of damage: one flipped bit in the middle, a cut of 5 bytes that falls inside the
  // 8-byte gzip trailer, and a whole gzip stream whose JSON text is unfinished.
  const std::string cases[] = {flipped, good.substr(0, good.size() - 5), Gzip("{\"list\":[")};
  for (const std::string& bad : cases) {
    WriteAll(CacheFile(), bad);
    auto tables = Tables();
    Load(*tables);
    ASSERT_TRUE(tables->Loaded());
    EXPECT_EQ(tables->Experience->LoadedFrom(), Location::Network);
    const auto requests = Requests();
    // Counts requests for the file on any mirror and with any status. Requests() returns only new
    // entries, so each round has to add exactly one.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.find("7_Experience.json.gz") != std::string::npos; }),
              1);
    EXPECT_EQ(ReadAll(CacheFile()), good);
  }
}

// The helper child of the crash test, spawned and killed by its pid.
class SaveHelper {
 public:
  SaveHelper(const std::string& source, const std::string& target) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 puts on
    // descriptor 1. If the pipe fails, pid_ and out_ stay -1 and WaitStalled returns false.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string binary = OSTREL_TABLE_SAVE_HELPER, a = source, b = target;
    char* argv[] = {binary.data(), a.data(), b.data(), nullptr};
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would not see the end of the stream when the
    // child exits.
    close(out[1]);
    out_ = out[0];
  }
  ~SaveHelper() {
    Kill();
    if (out_ >= 0) close(out_);
  }
  // Whether the child said it stalled within `limitMs`.
  bool WaitStalled(int limitMs) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Collects the output, since the word may be split over two reads. A timeout, a poll error or
    // a child that exits early all give false.
    while (seen.find("STALLED") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[256];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  void Kill() {
    // Makes a second call harmless, as the destructor calls this again after a test did. It also
    // matters for -1, which kill would take as every process it may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child, so it is surely gone when the test goes on to look at its files.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST_F(TablesPeerTest, ASaveKilledHalfWayLeavesNoCacheFileAndTheNextLoadCachesAWholeOne) {
  // A large table (well over the saver's 64 KiB copy buffer at its half), of rows that do not
  // compress away.
  std::string json = "{\"list\":[";
  // A fixed seed gives the same file on each run, and the unsigned product wraps modulo 2^32. The
  // first step gives 3554416254, so row 1 has levels 405592 (the remainder by 1000003) and that
  // number as its note.
  uint32_t x = 12345;
  for (int i = 1; i <= 60000; ++i) {
    x = x * 1103515245u + 12345u;
    json += (i > 1 ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + ",\"levels\":" + std::to_string(x % 1000003) +
            ",\"note\":\"" + std::to_string(x) + "\"}";
  }
  json += "]}";
  const std::string large = Gzip(json);
  // Stops the test if the rows did compress away, since the stall has to fall in the middle of a
  // long copy.
  ASSERT_GT(large.size(), 512u * 1024);
  WriteAll(root / "served" / "7_Experience.json.gz", large);
  WriteAll(root / "source.gz", large);

  // The helper saves to the very path the loader uses for its cache, so the load below meets what
  // the killed save left behind.
  SaveHelper helper((root / "source.gz").string(), CacheFile().string());
  ASSERT_TRUE(helper.WaitStalled(20000));
  // Has to be fatal, because the next line takes the first element. The size check there shows
  // that bytes had been written before the stall.
  ASSERT_EQ(TemporaryFiles().size(), 1u);
  EXPECT_GT(fs::file_size(TemporaryFiles()[0]), 0u);
  helper.Kill();
  // The final name must not exist after the kill, so a partial save cannot be taken for a cached
  // table.
  EXPECT_FALSE(fs::exists(CacheFile()));

  auto tables = Tables();
  Load(*tables);
  ASSERT_TRUE(tables->Loaded());
  EXPECT_EQ(tables->Experience->LoadedFrom(), Location::Network);
  EXPECT_EQ(tables->Experience->Count(), 60000u);
  EXPECT_EQ(ReadAll(CacheFile()), large);
  // The leftover of the killed save has to be gone too, along with any temporary file of the new
  // one.
  EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
