#pragma once

// The calendar table: one row per calendar event (start and end in Unix seconds, UTC) with its
// stages, which repeat by day, week or month within an hour window. Read by the hand-written
// QuarnTableCalendarItemsWrapper::FromTableData.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/data/tables/quarn_table.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn::Api {

struct QuarnTableCalendarItemStage {
  int32_t id = 0;
  std::optional<std::string> name;
  std::optional<std::string> stringID;
  int32_t minHour = 0;
  int32_t maxHour = 0;
  // "day", "week", "month"; anything else means no repetition rule.
  std::optional<std::string> repeatType;
  int32_t repeatNumber = 0;
  // Monday 1 ... Sunday 7.
  Tables::TableArray<int32_t> repeatWeekDays;
  int32_t repeatMonthDay = 0;
  QuarnObjectPtr data;
};

class QuarnTableCalendarItemsWrapper;

class QuarnTableCalendarItem : public QuarnTableItem {
 public:
  using TableWrapper = QuarnTableCalendarItemsWrapper;

  std::optional<std::string> name;
  std::optional<std::string> stringID;
  int32_t startDate = 0;
  int32_t endDate = 0;
  bool isInfinite = false;
  QuarnObjectPtr data;
  std::vector<std::shared_ptr<QuarnTableCalendarItemStage>> stages;
};

class QuarnTableCalendarItemsWrapper : public QuarnTableItemsListWrapper<QuarnTableCalendarItem> {
 public:
  // The rows of a calendar table file; none without a "list" list. A row or stage element that
  // is not an object, or a value that does not convert, throws Tables::TableReadError. A "data"
  // map is kept as a QuarnObject; any other "data" value gives none.
  static std::shared_ptr<QuarnTableCalendarItemsWrapper> FromTableData(const Dictionary& tableData);
  static std::shared_ptr<QuarnTableCalendarItemsWrapper> FromTableData(const Dictionary* tableData) {
    return tableData ? FromTableData(*tableData) : nullptr;
  }
};

}  // namespace Ostrel::Quarn::Api
