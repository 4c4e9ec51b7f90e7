// The logic, badge and calendar tables over real HTTP from the Go peer's static mirrors (one
// download delayed), then, with the peer gone, from the cache: the calendar gives the same
// answers, and a manager over a table that is still loading holds its messages until the load.

#include <gtest/gtest.h>
#include <poll.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/client/context/quarn_config.h"
#include "backend/data/logic/badges_manager.h"
#include "backend/data/logic/calendar_manager.h"
#include "backend/data/tables/quarn_table_cache.h"
#include "engine/core/engine.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/communicator/communicator_test_support.h"
#include "tests/backend/data/api/api_test_support.h"
#include "tests/backend/data/logic/logic_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using Location = QuarnTableBase::LoadingLocation;

// Packs text as a gzip file. The 16 added to MAX_WBITS makes zlib write a gzip header and trailer
// instead of its own zlib wrapper.
std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single Z_FINISH call can end the stream; the
  // surplus is cut afterwards to total_out.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // anything else opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

engine::Task<std::optional<std::string>> NoPackagedList(std::string, engine::CancelToken) {
  co_return std::string(R"({"tables":[]})");
}

// The names given here must match those in version.json and in the served file names, as in
// "Logic" and 3_Logic.json.gz.
struct ServedTables : QuarnApiTables {
  explicit ServedTables(TablesLoader::Dependencies deps) : QuarnApiTables(std::move(deps)) {
    Logic = RegisterTable(std::make_shared<QuarnTable<QuarnTableLogicItem>>(), "Logic");
    Badges = RegisterTable(std::make_shared<QuarnTable<QuarnTableBadgesItem>>(), "Badges");
    Calendar = RegisterTable(std::make_shared<QuarnTable<QuarnTableCalendarItem>>(), "Calendar");
  }
  std::shared_ptr<QuarnTable<QuarnTableLogicItem>> Logic;
  std::shared_ptr<QuarnTable<QuarnTableBadgesItem>> Badges;
  std::shared_ptr<QuarnTable<QuarnTableCalendarItem>> Calendar;
};

class LogicTablesPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OstrelTest::PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build";
    // The mirror addresses live in process-wide statics, so they are reset here and again in
    // TearDown; otherwise a dead peer's port would stay listed for later tests.
    TablesConfig::ResetStatics();
    root = fs::temp_directory_path() / ("ostrel-logic-tables-peer-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Each version returns as the prefix of its file name: Badges at version 4 is
    // 4_Badges.json.gz. Change both together.
    WriteAll(root / "served" / "version.json",
             R"({"tables":[{"name":"Logic","version":3},{"name":"Badges","version":4},{"name":"Calendar","version":5}]})");
    WriteAll(root / "served" / "3_Logic.json.gz",
             Gzip(R"({"list":[{"id":2,"tags":["daily"],"nodes":[{"id":7,"vars":[{"type":"counter","name":"k"}]}]}]})"));
    WriteAll(root / "served" / "4_Badges.json.gz", Gzip(R"({"list":[{"id":1,"stringID":"b","levels":[{"id":1,"target":5}]}]})"));
    // The event runs from 2024-01-01 to 2025-01-01, midnight UTC. Its stage repeats weekly on days
    // 6 and 7, Saturday and Sunday, which puts the fixed time in CalendarAnswers inside both.
    WriteAll(root / "served" / "5_Calendar.json.gz",
             Gzip(R"({"list":[{"id":1,"stringID":"ev","startDate":1704067200,"endDate":1735689600,"stages":[)"
                  R"({"stringID":"weekend","repeatType":"week","repeatWeekDays":[6,7]}]}]})"));
    peer = std::make_unique<OstrelTest::PeerProcess>(
        std::vector<std::string>{"-mode", "static", "-dir", (root / "served").string()});
    ASSERT_TRUE(peer->Ready());
    // The three mirrors are one process under different path prefixes, so stopping the peer takes
    // them all away at once.
    for (const char* mirror : {"m1", "m2", "m3"})
      TablesConfig::AddTableUrl("http://127.0.0.1:" + std::to_string(peer->Port()) + "/" + mirror + "/");
  }
  void TearDown() override {
    // Background saves write below root, so they have to finish before the folder is removed.
    Tables::QuarnTableSaver::WaitIdle();
    peer.reset();
    fs::remove_all(root);
    TablesConfig::ResetStatics();
  }

  // Each call builds a fresh registry with nothing loaded. The method shares its name with the
  // Tables namespace, which still resolves before "::" because that lookup ignores functions.
  std::unique_ptr<ServedTables> Tables() {
    TablesLoader::Dependencies deps = OstrelTest::QuietTableDeps();
    deps.builtInList = std::make_shared<Tables::BuiltInTablesListService>(&NoPackagedList, deps.logger);
    // Clears the stubs that QuietTableDeps installed. They deliver no rows, and the test needs
    // loads that reach the peer and the data folder.
    deps.versionsLoader = nullptr;
    deps.cacheSource = deps.packagedSource = deps.webSource = nullptr;
    // The path is the same on each call, so a second registry finds the files that the first one
    // saved.
    deps.persistentDataPath = (root / "data").string();
    return std::make_unique<ServedTables>(deps);
  }
  // Steps the engine and the harness's scheduler in step with the wall clock.
  template <class Pred>
  bool RunReal(Pred done, int limitMs) {
    // The limit is in wall-clock time, and the condition is tested before the deadline, so a
    // result that is ready on the last round still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    auto last = std::chrono::steady_clock::now();
    while (!done()) {
      const auto now = std::chrono::steady_clock::now();
      if (now > deadline) return false;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      if (ms > 0) {
        // Moves on by whole milliseconds only, which leaves the remainder for the next round:
        // after 1.7 ms the clocks get 1 ms and 0.7 ms carries over. Setting last to now would lose
        // it and let virtual time fall behind.
        last += std::chrono::milliseconds(ms);
        eng.GetClock().AdvanceRealTime(ms / 1000.0);
        harness->Advance(static_cast<uint64_t>(ms));
      }
      eng.Step(0);
      harness->Drain();
      // With no descriptors, poll is a 1 ms sleep that keeps the loop from spinning while the peer
      // works.
      poll(nullptr, 0, 1);
    }
    return true;
  }
  // The calendar's answers at a fixed UTC now: Saturday 2024-03-02 12:00 server time.
  std::string CalendarAnswers(const std::shared_ptr<QuarnCalendarTable>& table) {
    engine::Clock clock;
    // 1709251200 is 2024-03-01 00:00 UTC. Adding 33 hours gives Saturday 09:00 UTC, which is 12:00
    // at the +3 h server offset.
    clock.SetUtcNow(engine::Clock::UtcTime(std::chrono::seconds(1709251200 + 33 * 3600)));
    CalendarManager calendar(table, FixedOffsetTimeZone("server time", std::chrono::hours(3), "server time", "server time"), &clock);
    // The two booleans print as 1 or 0, followed by the stage's remaining time, so one string
    // comparison covers all three answers.
    return std::to_string(calendar.IsEventActive(std::string("ev"))) +
           std::to_string(calendar.IsEventStageActive(std::string("ev"), std::string("weekend"))) + " " +
           std::to_string(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("weekend")).count());
  }

  engine::Engine eng{engine::EngineConfig{.workerThreads = 1}};
  // A logged-in communicator on a scripted transport and virtual time.
  struct Harness : OstrelTest::CommunicatorHarness {
    Harness() {
      Open();
      LogIn();
    }
    // The returned function captures this, so the harness must outlive any manager that holds it.
    // As a fixture member, it outlives the test's local managers.
    Ostrel::Quarn::Api::RequestFactoryMethod Factory() {
      return [this](const std::string& type, const Ostrel::QuarnObjectPtr& data) {
        return std::static_pointer_cast<AbstractCommunicatorRequest>(
            QuarnCommunicatorRequest::Create(communicator, auth, type, data));
      };
    }
    // Draining before returning lets the test check a manager's held messages straight after a
    // push.
    void Push(const std::string& type, Ostrel::QuarnObjectPtr data) {
      Current().Deliver(OstrelTest::Reply(type, "ok", 0, std::move(data)));
      Drain();
    }
  };
  std::unique_ptr<Harness> harness = std::make_unique<Harness>();
  std::unique_ptr<OstrelTest::PeerProcess> peer;
  fs::path root;
};

TEST_F(LogicTablesPeerTest, TablesComeFromTheServerThenFromTheCacheWithTheSameAnswers) {
  peer->Send("static 4_Badges.json.gz delay 600");
  // Waits for the peer to confirm the command, so the delay is in force before the first download
  // starts.
  ASSERT_TRUE(peer->WaitFor("DONE static", 5000));
  auto tables = Tables();
  BadgesManager badges(harness->communicator, harness->Factory(), tables->Badges);
  auto load = tables->Load(false);
  // A list that arrives while the delayed table is still on its way waits for it.
  harness->Push("badgeV2.get", OstrelTest::Obj({{"list", OstrelTest::Lst({OstrelTest::Obj({{"id", 1}, {"progress", 3}})})}}));
  EXPECT_EQ(badges.HeldMessages(), 1u);
  ASSERT_TRUE(RunReal([&] { return load.Done(); }, 30000));
  load.Result();
  ASSERT_TRUE(tables->Loaded());
  EXPECT_EQ(tables->Badges->LoadedFrom(), Location::Network);
  // The held list may be applied some steps after the load ends, so the badge is waited for rather
  // than checked at once.
  ASSERT_TRUE(RunReal([&] { return badges.Badges().size() == 1; }, 3000));
  EXPECT_EQ(badges.Badges()[0]->currentValue, 3);
  EXPECT_EQ(tables->Logic->Count(), 1u);
  const std::string online = CalendarAnswers(tables->Calendar);
  EXPECT_EQ(online, "11 129600");  // Saturday noon: the run ends at Sunday's end, 36 h later
  // The cache files are written in the background; the offline half needs them complete before it
  // reads them.
  Tables::QuarnTableSaver::WaitIdle();
  // Both managers use the same communicator, so the first is disposed of before the next list is
  // pushed.
  badges.Dispose();

  // Without the server, a new registry over the same data folder loads all three from the cache.
  peer.reset();
  auto offline = Tables();
  BadgesManager again(harness->communicator, harness->Factory(), offline->Badges);
  // This time the list arrives before the load has even started. Progress is 4 instead of 3, so
  // the final check can't pass on the earlier value.
  harness->Push("badgeV2.get", OstrelTest::Obj({{"list", OstrelTest::Lst({OstrelTest::Obj({{"id", 1}, {"progress", 4}})})}}));
  EXPECT_EQ(again.HeldMessages(), 1u);
  auto cached = offline->Load(false);
  ASSERT_TRUE(RunReal([&] { return cached.Done(); }, 30000));
  cached.Result();
  ASSERT_TRUE(offline->Loaded());
  EXPECT_EQ(offline->Logic->LoadedFrom(), Location::Cache);
  EXPECT_EQ(offline->Badges->LoadedFrom(), Location::Cache);
  EXPECT_EQ(offline->Calendar->LoadedFrom(), Location::Cache);
  EXPECT_EQ(CalendarAnswers(offline->Calendar), online);
  ASSERT_TRUE(RunReal([&] { return again.Badges().size() == 1; }, 3000));
  EXPECT_EQ(again.Badges()[0]->currentValue, 4);
}

}  // namespace
