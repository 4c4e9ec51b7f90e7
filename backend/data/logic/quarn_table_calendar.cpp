/*
 * Builds calendar rows from the parsed "list", each with its stages and their repetition fields,
 * in file order. Values are only converted and stored here; no date, hour or repeat rule is
 * evaluated. An exception leaves the caller without any rows.
 */
#include "backend/data/logic/quarn_table_calendar.h"

#include "backend/data/logic/table_reading.h"

namespace Ostrel::Quarn::Api {

using namespace TableReading;

std::shared_ptr<QuarnTableCalendarItemsWrapper> QuarnTableCalendarItemsWrapper::FromTableData(
    const Dictionary& tableData) {
  const List* list = ListAt(tableData, "list");
  if (!list) return nullptr;
  auto wrapper = std::make_shared<QuarnTableCalendarItemsWrapper>();
  for (const Value& element : *list) {
    const Dictionary& o = ObjectElement(element, "list");
    auto row = std::make_shared<QuarnTableCalendarItem>();
    wrapper->list.push_back(row);
    Read(o, "id", row->id);
    Read(o, "name", row->name);
    Read(o, "stringID", row->stringID);
    Read(o, "startDate", row->startDate);
    Read(o, "endDate", row->endDate);
    Read(o, "isInfinite", row->isInfinite);
    row->data = ObjectAt(o, "data");
    const List* stages = ListAt(o, "stages");
    // A row without stages is still a complete row and stays in the list. Row fields have to be
    // read above this line, because the jump skips the rest of the body.
    if (!stages) continue;
    for (const Value& stageElement : *stages) {
      const Dictionary& s = ObjectElement(stageElement, "stages");
      auto stage = std::make_shared<QuarnTableCalendarItemStage>();
      row->stages.push_back(stage);
      Read(s, "id", stage->id);
      Read(s, "name", stage->name);
      Read(s, "stringID", stage->stringID);
      Read(s, "minHour", stage->minHour);
      Read(s, "maxHour", stage->maxHour);
      Read(s, "repeatType", stage->repeatType);
      Read(s, "repeatNumber", stage->repeatNumber);
      Read(s, "repeatMonthDay", stage->repeatMonthDay);
      stage->data = ObjectAt(s, "data");
      if (const List* days = ListAt(s, "repeatWeekDays")) {
        // The days keep the order of the file, so [5, 1] is stored as 5, then 1.
        for (const Value& day : *days) stage->repeatWeekDays.push_back(ToInt(day, "repeatWeekDays"));
      }
    }
  }
  return wrapper;
}

}  // namespace Ostrel::Quarn::Api
