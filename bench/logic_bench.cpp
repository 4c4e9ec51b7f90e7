// Table-backed backend managers: reading a logic table from its JSON (trees of ten nodes, each
// node with one requirement, two variables, two checks and two results), a first node list
// against a table of node definitions, the calendar's active events over rows of three stages,
// and badge-progress pushes against a badge list. Each at two sizes, to show the growth.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "backend/data/logic/badges_manager.h"
#include "backend/data/logic/calendar_manager.h"
#include "backend/data/logic/logic_manager.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "engine/core/clock.h"
#include "foundation/message/quarn_object.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;

namespace {

// Trees 1..trees, node ids tree * 100 + 0..9.
std::string LogicJson(int trees) {
  std::string json = R"({"list":[)";
  for (int t = 1; t <= trees; ++t) {
    if (t > 1) json += ',';
    json += R"({"id":)" + std::to_string(t) + R"(,"name":"tree","stringID":"tree)" + std::to_string(t) +
            R"(","tags":["tag)" + std::to_string(t) + R"("],"entryNodeID":)" + std::to_string(t * 100) + R"(,"nodes":[)";
    // Ten nodes per tree fit in the hundred ids a tree owns, so ids never collide between trees.
    // The last result of each node points at the next one and wraps round: in tree 3, node 300
    // leads to 301 and node 309 back to 300.
    for (int n = 0; n < 10; ++n) {
      if (n > 0) json += ',';
      json += R"({"id":)" + std::to_string(t * 100 + n) +
              R"(,"name":"node","hasConfirm":false,"requires":[{"type":"attr","name":"level","operator":">=","value":3}],)"
              R"("vars":[{"type":"counter","name":"wins"},{"type":"condCounter","name":"score","operator":">","condValue":1.5}],)"
              R"("checks":[{"type":"counter","name":"wins","value":5},{"type":"timeout","value":3600}],)"
              R"("results":[{"type":"badge","itemID":7,"value":1},{"type":"node","nodeID":)" +
              std::to_string(t * 100 + (n + 1) % 10) + R"(,"onFail":false}]})";
    }
    json += "]}";
  }
  return json + "]}";
}

// Fills the table straight from generated JSON and marks it loaded by hand, so no file or server
// is involved. The tree count is a tenth of the node count.
std::shared_ptr<QuarnLogicTable> LogicTable(int trees) {
  auto table = std::make_shared<QuarnLogicTable>();
  Tables::QuarnTableParser::Parse<QuarnTableLogicItemsWrapper>(table->GetItems(), LogicJson(trees));
  table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
  return table;
}

// The using declarations place the message handler in the public part of the struct, which lets a
// benchmark deliver a reply directly. The constructors are inherited, so the managers are built
// with their usual arguments.
struct OpenLogic : LogicManager {
  using LogicManager::LogicManager;
  using LogicManager::OnQuarnMessageReceived;
};
struct OpenBadges : BadgesManager {
  using BadgesManager::BadgesManager;
  using BadgesManager::OnQuarnMessageReceived;
};

void BM_LogicTableRead(benchmark::State& state) {
  const std::string json = LogicJson(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new row container for each iteration makes every parse start from empty instead of
    // overwriting the rows of the previous one.
    QuarnTableRows rows;
    Tables::QuarnTableParser::Parse<QuarnTableLogicItemsWrapper>(rows, json);
    benchmark::DoNotOptimize(rows);
  }
  state.SetLabel(std::to_string(json.size() / 1024) + " KiB");
}
// The argument counts trees, not nodes: 100 means 1000 nodes and 200 means 2000. Doubling it
// should roughly double the time if reading is linear.
BENCHMARK(BM_LogicTableRead)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// range(0) node definitions (trees of ten), a first list of a tenth of them.
void BM_LogicFirstNodeList(benchmark::State& state) {
  // An argument of 5000 gives 500 trees. The list below takes one node from each, so it has 500
  // entries, a tenth of the definitions.
  const int trees = static_cast<int>(state.range(0) / 10);
  auto table = LogicTable(trees);
  auto list = std::make_shared<List>();
  for (int t = 1; t <= trees; ++t) {
    auto vars = std::make_shared<List>(std::initializer_list<Value>{
        std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"name", "wins"}, {"value", 2}}),
        std::make_shared<QuarnObject>(
            std::initializer_list<Dictionary::Entry>{{"name", ""}, {"type", "timeout"}, {"value", 60}})});
    // Offset 5 picks a node in the middle of each tree, such as 105 in tree 1, so the id exists in
    // the table built by LogicJson.
    auto node = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"id", t * 100 + 5}, {"vars", vars}});
    list->push_back(std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"node", node}}));
  }
  auto data = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"logic", list}});
  for (auto _ : state) {
    // The manager is rebuilt in each iteration because only a new one sees the list as its first.
    // Its construction and destruction are therefore part of the measured time, while the table
    // and the message are shared by all iterations.
    OpenLogic manager(nullptr, nullptr, table);
    manager.OnQuarnMessageReceived("logic.get", "ok", data, 0);
    benchmark::DoNotOptimize(manager.Nodes().size());
  }
}
BENCHMARK(BM_LogicFirstNodeList)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CalendarActiveEvents(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto table = std::make_shared<QuarnCalendarTable>();
  for (int i = 1; i <= rows; ++i) {
    auto row = std::make_shared<QuarnTableCalendarItem>();
    row->id = i;
    row->stringID = "event" + std::to_string(i);
    row->startDate = 1700000000;
    // The clock below stands at 1709251200. Odd rows end at 1800000000 and still span that moment;
    // even rows ended at 1700000100, so half of the rows are already over by their dates.
    row->endDate = i % 2 ? 1800000000 : 1700000100;
    for (int s = 0; s < 3; ++s) {
      auto stage = std::make_shared<QuarnTableCalendarItemStage>();
      stage->stringID = "stage" + std::to_string(s);
      stage->repeatType = "week";
      stage->repeatWeekDays = {6, 7};
      row->stages.push_back(stage);
    }
    table->GetItems()[i] = row;
  }
  table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
  engine::Clock clock;
  // Setting the clock by hand and using a fixed three-hour offset keep the weekday checks
  // independent of the machine's time and zone. The calendar receives the clock's address, so the
  // clock is declared first and outlives it.
  clock.SetUtcNow(engine::Clock::UtcTime(std::chrono::seconds(1709251200)));
  CalendarManager calendar(table, FixedOffsetTimeZone("server time", std::chrono::hours(3), "server time", "server time"), &clock);
  for (auto _ : state) benchmark::DoNotOptimize(calendar.GetActiveEvents().size());
}
BENCHMARK(BM_CalendarActiveEvents)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// range(0) pushes against a list of range(0) badges.
void BM_BadgeProgressPushes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto table = std::make_shared<QuarnBadgesTable>();
  table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
  OpenBadges manager(nullptr, nullptr, table);
  auto list = std::make_shared<List>();
  std::vector<QuarnObjectPtr> pushes;
  for (int i = 1; i <= count; ++i) {
    list->push_back(std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"id", i}, {"progress", 0}}));
    // Both counts used here share no factor with 7919, so the pushes hit each badge id exactly
    // once, in scattered order. With 5000 badges, push 1 goes to id 2920 and push 2 to id 839.
    // Another count must keep this property, or some badges get several pushes and others none.
    pushes.push_back(std::make_shared<QuarnObject>(
        std::initializer_list<Dictionary::Entry>{{"id", (i * 7919) % count + 1}, {"stringID", "b"}, {"progress", i}}));
  }
  // The full list goes in before the timing starts, so the pushes address badges already delivered
  // to the manager.
  manager.OnQuarnMessageReceived("badgeV2.get", "ok",
                                 std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"list", list}}), 0);
  // One iteration sends the whole batch. A lookup that scans the list for each push would make the
  // time grow about fourfold when the count doubles.
  for (auto _ : state)
    for (const auto& push : pushes) manager.OnQuarnMessageReceived("badgeV2.progress", "ok", push, 0);
}
BENCHMARK(BM_BadgeProgressPushes)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
