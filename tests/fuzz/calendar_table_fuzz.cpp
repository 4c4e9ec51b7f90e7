// Fuzzes the calendar table's reader with any text as a table file's JSON, then asks a
// calendar over the rows about each of them. The result is a wrapper, no wrapper, or the
// reader's error; the queries never fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "backend/data/logic/calendar_manager.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "engine/core/clock.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Ostrel::Quarn;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<Api::QuarnTableCalendarItemsWrapper> wrapper;
  try {
    auto root = Tables::QuarnTableParser::ReadRoot(json);
    wrapper = Api::QuarnTableCalendarItemsWrapper::FromTableData(root.get());
  } catch (const Tables::TableReadError&) {
    return 0;
  }
  if (!wrapper) return 0;
  auto table = std::make_shared<Api::QuarnCalendarTable>();
  for (const auto& row : wrapper->list) {
    fuzzinput::Check(row != nullptr);
    table->GetItems()[row->id] = row;
  }
  table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
  engine::Clock clock;
  Api::CalendarManager calendar(table, FixedOffsetTimeZone("server time", std::chrono::hours(3), "server time", "server time"), &clock);
  calendar.GetActiveEvents();
  for (const auto& row : wrapper->list) {
    calendar.GetEvetTimeLeft(row->stringID);
    calendar.GetActiveEventStage(row->stringID);
    for (const auto& stage : row->stages) {
      fuzzinput::Check(stage != nullptr);
      calendar.IsEventStageActive(row.get(), stage.get());
      calendar.GetEvetStageTimeLeft(row->stringID, stage->stringID);
    }
  }
  return 0;
}
