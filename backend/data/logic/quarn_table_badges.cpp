/*
 * Turns the parsed "list" of a badge table into row objects, each owning its levels, in file
 * order. It is a single pass in which a throw abandons the whole wrapper, so callers never get a
 * half-read table.
 */
#include "backend/data/logic/quarn_table_badges.h"

#include "backend/data/logic/table_reading.h"

namespace Ostrel::Quarn::Api {

using namespace TableReading;

std::shared_ptr<QuarnTableBadgesItemsWrapper> QuarnTableBadgesItemsWrapper::FromTableData(const Dictionary& tableData) {
  const List* list = ListAt(tableData, "list");
  if (!list) return nullptr;
  auto wrapper = std::make_shared<QuarnTableBadgesItemsWrapper>();
  for (const Value& element : *list) {
    const Dictionary& o = ObjectElement(element, "list");
    auto row = std::make_shared<QuarnTableBadgesItem>();
    wrapper->list.push_back(row);
    Read(o, "id", row->id);
    Read(o, "stringID", row->stringID);
    Read(o, "name", row->name);
    Read(o, "isDown", row->isDown);
    Read(o, "start", row->start);
    if (const List* levels = ListAt(o, "levels")) {
      for (const Value& levelElement : *levels) {
        // A stray element costs only itself: levels of [5, {"id": 2}] give one level, with id 2.
        // Rows are stricter and go through ObjectElement.
        const Dictionary* l = Tables::Detail::AsObject(levelElement);
        if (!l) continue;
        auto level = std::make_shared<QuarnTableBadgeLevel>();
        row->levels.push_back(level);
        Read(*l, "id", level->id);
        Read(*l, "name", level->name);
        Read(*l, "target", level->target);
      }
    }
  }
  return wrapper;
}

}  // namespace Ostrel::Quarn::Api
