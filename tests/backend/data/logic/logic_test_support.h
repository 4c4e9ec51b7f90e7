/*
 * Supplies loader dependencies that let table tests run without a network, a cache or log output.
 * QuietTableDeps wires the stubs together, and a test may replace single fields before building a
 * registry from them. LogicTestTables is such a registry, with nothing loaded at first. FillTable
 * then bypasses the loader: it parses text into a table's rows and, unless told otherwise, marks
 * the table as loaded.
 */
#pragma once

// A test-only tables registry with one logic, one badge and one calendar table over sources
// that never deliver (tests mark the tables loaded themselves), and a JSON helper for rows.

#include <memory>
#include <optional>
#include <string>

#include "backend/data/logic/quarn_table_badges.h"
#include "backend/data/logic/quarn_table_calendar.h"
#include "backend/data/logic/quarn_table_logic.h"
#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "engine/core/task.h"
#include "tests/backend/client/context/context_test_support.h"

namespace OstrelTest {

// Finishes with false straight away instead of staying pending, so a load that reaches it fails
// rather than hangs.
struct NeverSource : Ostrel::Quarn::IQuarnTableSource {
  engine::Task<bool> LoadAsync(Ostrel::Quarn::TablesLoaderItem, int64_t, engine::CancelToken) override {
    co_return false;
  }
};
// Returns an empty list rather than nullopt: a list exists but names no tables.
struct NoVersions : Ostrel::Quarn::ITablesVersionsLoader {
  engine::Task<std::optional<Ostrel::Quarn::TableVersions>> Load(engine::CancelToken, bool) override {
    co_return Ostrel::Quarn::TableVersions{};
  }
  bool LastListWasExternal() const override { return false; }
};
struct SilentLogger : ::Ostrel::Logging::ILogger {
  void Log(::Ostrel::Logging::LogLevel, const ::Ostrel::Logging::EventId&, const ::Ostrel::Logging::LogState&,
           const std::exception*, const ::Ostrel::Logging::Formatter&) override {}
  bool IsEnabled(::Ostrel::Logging::LogLevel) const override { return false; }
};
inline engine::Task<std::optional<std::string>> EmptyPackagedList(std::string, engine::CancelToken) {
  co_return std::string(R"({"tables":[]})");
}

inline Ostrel::Quarn::TablesLoader::Dependencies QuietTableDeps() {
  Ostrel::Quarn::TablesLoader::Dependencies d;
  d.logger = std::make_shared<SilentLogger>();
  d.builtInList = std::make_shared<Ostrel::Quarn::Tables::BuiltInTablesListService>(&EmptyPackagedList, d.logger);
  d.versionsLoader = std::make_shared<NoVersions>();
  // One stub stands in for all three sources. It holds no state, so sharing it does no harm.
  d.cacheSource = d.packagedSource = d.webSource = std::make_shared<NeverSource>();
  d.persistentDataPath = "";
  // Static, so it is built once, outlives this call and is shared by all dependencies made here.
  static ContextServices services;  // an analytics tracker nobody reads
  d.analytics = services.analytics->GetTracker("");
  return d;
}

struct LogicTestTables : Ostrel::Quarn::Api::QuarnApiTables {
  LogicTestTables() : QuarnApiTables(QuietTableDeps()) {
    using namespace Ostrel::Quarn;
    Logic = RegisterTable(std::make_shared<QuarnTable<Api::QuarnTableLogicItem>>(), "Logic");
    Badges = RegisterTable(std::make_shared<QuarnTable<Api::QuarnTableBadgesItem>>(), "Badges");
    Calendar = RegisterTable(std::make_shared<QuarnTable<Api::QuarnTableCalendarItem>>(), "Calendar");
  }
  std::shared_ptr<Ostrel::Quarn::QuarnTable<Ostrel::Quarn::Api::QuarnTableLogicItem>> Logic;
  std::shared_ptr<Ostrel::Quarn::QuarnTable<Ostrel::Quarn::Api::QuarnTableBadgesItem>> Badges;
  std::shared_ptr<Ostrel::Quarn::QuarnTable<Ostrel::Quarn::Api::QuarnTableCalendarItem>> Calendar;
};

// Fills a table from its file's JSON text through the reader it is registered with.
template <class TItem>
void FillTable(Ostrel::Quarn::QuarnTable<TItem>& table, const std::string& json, bool markLoaded = true) {
  using Wrapper = typename Ostrel::Quarn::TableWrapperOf<TItem>::type;
  // A parse error throws from here, so a table with bad text is never marked as loaded. Passing
  // false for markLoaded gives a table that has rows but still counts as loading.
  Ostrel::Quarn::Tables::QuarnTableParser::Parse<Wrapper>(table.GetItems(), json);
  // Cache is only a label here; no cached file was read.
  if (markLoaded) table.MarkLoaded(Ostrel::Quarn::QuarnTableBase::LoadingLocation::Cache);
}

}  // namespace OstrelTest
