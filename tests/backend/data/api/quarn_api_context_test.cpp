/*
 * Checks how a context ties its API service and game tables to the connection. Looking a context
 * up builds both and subscribes one handler; each connection event then starts a table load until
 * one has succeeded, and disposing drops the service, the tables and the handler. The tests raise
 * the connection event by hand, step the engine so that the load can run, and read a counting
 * table source to see whether anything was loaded.
 */
#include "backend/data/api/quarn_api_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_services.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/context/offline_context_fixture.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/data/api/api_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel;
using namespace Ostrel::Quarn;

// A well-formed list without entries, so building the tables needs no packaged file.
engine::Task<std::optional<std::string>> PackagedList(std::string, engine::CancelToken) {
  co_return std::string(R"({"tables":[]})");
}

struct Versions : ITablesVersionsLoader {
  engine::Task<std::optional<TableVersions>> Load(engine::CancelToken, bool) override { co_return TableVersions{}; }
  bool LastListWasExternal() const override { return false; }
};

// Every source call is one table load; the answer decides whether the table loads.
struct CountingSource : IQuarnTableSource {
  engine::Task<bool> LoadAsync(TablesLoaderItem, int64_t, engine::CancelToken) override {
    ++calls;
    co_return answer;
  }
  int calls = 0;
  bool answer = false;
};

// The context creates TestTables without arguments, so the source reaches them through this
// global. It has to be set before a context builds its tables.
std::shared_ptr<CountingSource> g_source;

struct QuietLogger : ::Ostrel::Logging::ILogger {
  void Log(::Ostrel::Logging::LogLevel, const ::Ostrel::Logging::EventId&, const ::Ostrel::Logging::LogState&, const std::exception*,
           const ::Ostrel::Logging::Formatter&) override {}
  bool IsEnabled(::Ostrel::Logging::LogLevel) const override { return false; }
};

// The game's tables over scripted sources: the cache answers, the other two never deliver.
struct TestTables : Api::QuarnTables {
  TestTables() : Api::QuarnTables(Deps()) {}
  static TablesLoader::Dependencies Deps() {
    TablesLoader::Dependencies d;
    d.logger = std::make_shared<QuietLogger>();
    d.builtInList = std::make_shared<Tables::BuiltInTablesListService>(&PackagedList, d.logger);
    d.versionsLoader = std::make_shared<Versions>();
    d.cacheSource = g_source;
    // Both share a separate instance whose answer stays false, so the calls counted on g_source
    // are those made to the cache source alone.
    d.packagedSource = d.webSource = std::make_shared<CountingSource>();
    d.persistentDataPath = "";
    return d;
  }
};

using Context = TypedQuarnApiContext<OstrelTest::BareService, TestTables>;
using ContextWithoutService = TypedQuarnApiContext<AbstractQuarnApiService, TestTables>;

class QuarnApiContextTest : public OstrelTest::OfflineContextTest {
 protected:
  QuarnApiContextTest() : OfflineContextTest({"ostrel-api-context-test", true}) {
    InstallServices();
    g_source = std::make_shared<CountingSource>();
  }
  ~QuarnApiContextTest() override {
    // The tables hold this test's source, so the contexts let go of them before the global is
    // cleared.
    for (const auto& context : QuarnContext::All()) context->Dispose();
    g_source.reset();
  }
  static void Connected(const std::shared_ptr<QuarnContext>& context) {
    // Raises the event directly; no real connection is made.
    context->Communicator()->ConnectionSucceeded.Raise(nullptr);
  }
  void Settle() {
    // Loads are coroutines that advance with the engine, so several frames are run to let one
    // finish before its effects are checked.
    for (int i = 0; i < 10; ++i) eng->Step();
  }
};

TEST_F(QuarnApiContextTest, InitialisingBuildsTheServiceAndTablesOnceWithOneConnectionHandler) {
  auto context = QuarnContext::GetInstance<Context>("", true);
  ASSERT_NE(context->TypedApi(), nullptr);
  EXPECT_EQ(context->Api(), context->TypedApi());
  ASSERT_NE(context->Tables(), nullptr);
  EXPECT_NE(context->Tables()->GetTable<Api::QuarnTableExperienceItem>(), nullptr);
  const auto api = context->TypedApi();
  const auto tables = context->Tables();
  const size_t handlers = context->Communicator()->ConnectionSucceeded.Count();

  // A repeated initialisation must keep the same objects and add no handler, or one connection
  // would be handled twice.
  context->Initialize("");
  EXPECT_EQ(context->TypedApi(), api);
  EXPECT_EQ(context->Tables(), tables);
  EXPECT_EQ(context->Communicator()->ConnectionSucceeded.Count(), handlers);

  // With the abstract service as its type the context has no API, but it still gets its tables.
  auto bare = QuarnContext::GetInstance<ContextWithoutService>("other", true);
  EXPECT_EQ(bare->Api(), nullptr);
  EXPECT_NE(bare->Tables(), nullptr);
}

TEST_F(QuarnApiContextTest, EveryConnectionLoadsTheTablesUntilTheyHaveLoaded) {
  auto context = QuarnContext::GetInstance<Context>("", true);
  Settle();
  EXPECT_EQ(g_source->calls, 0);  // nothing loads before the first connection

  Connected(context);  // every source fails: the tables stay unloaded
  Settle();
  // Only growth is checked, so the test does not depend on how many tables there are.
  EXPECT_GT(g_source->calls, 0);
  EXPECT_FALSE(context->Tables()->Loaded());

  const int before = g_source->calls;
  g_source->answer = true;
  Connected(context);  // the next connection loads again
  Settle();
  EXPECT_GT(g_source->calls, before);
  EXPECT_TRUE(context->Tables()->Loaded());

  const int loaded = g_source->calls;
  Connected(context);  // loaded: nothing starts
  Settle();
  EXPECT_EQ(g_source->calls, loaded);
}

TEST_F(QuarnApiContextTest, DisposeDropsTheTablesAndTheHandlerAndTheNextLookupBuildsNewOnes) {
  auto context = QuarnContext::GetInstance<Context>("", true);
  // Kept separately so that its handlers can still be counted after the context is disposed.
  auto communicator = context->Communicator();
  const auto oldTables = context->Tables();
  const size_t handlers = communicator->ConnectionSucceeded.Count();

  Connected(context);  // a load is running when the context goes
  context->Dispose();
  EXPECT_EQ(context->Tables(), nullptr);
  EXPECT_EQ(context->Api(), nullptr);
  EXPECT_EQ(communicator->ConnectionSucceeded.Count(), handlers - 1);
  Settle();  // the running load ends over the tables it holds

  auto again = QuarnContext::GetInstance<Context>("", true);
  // The lookup returns the same context object, initialised again with new tables.
  EXPECT_EQ(again, context);
  ASSERT_NE(again->Tables(), nullptr);
  EXPECT_NE(again->Tables(), oldTables);
  EXPECT_NE(again->TypedApi(), nullptr);
  // Taken after the interrupted load has settled, so any further calls come from the new
  // connection.
  const int calls = g_source->calls;
  Connected(again);
  Settle();
  EXPECT_GT(g_source->calls, calls);
}

}  // namespace
