#pragma once

// The badge table: one row per badge with its levels. The table reader reads it with its
// generic field-by-name reader (hence the member descriptions); QuarnTableBadgesItemsWrapper's
// own reader reads the same format by hand.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/data/tables/quarn_table.h"
#include "backend/data/tables/quarn_table_parser.h"

namespace Ostrel::Quarn::Api {

class QuarnTableBadgeLevel {
 public:
  int32_t id = 0;
  std::string name;
  int32_t target = 0;

  static const Tables::TableMembers<QuarnTableBadgeLevel>& TableDescription() {
    static const Tables::TableMembers<QuarnTableBadgeLevel> members = {
        Tables::Member<QuarnTableBadgeLevel>("id", &QuarnTableBadgeLevel::id),
        Tables::Member<QuarnTableBadgeLevel>("name", &QuarnTableBadgeLevel::name),
        Tables::Member<QuarnTableBadgeLevel>("target", &QuarnTableBadgeLevel::target)};
    return members;
  }
};

class QuarnTableBadgesItem : public QuarnTableItem {
 public:
  std::string stringID;
  std::string name;
  bool isDown = false;
  int32_t start = 0;
  std::vector<std::shared_ptr<QuarnTableBadgeLevel>> levels;

  static const Tables::TableMembers<QuarnTableBadgesItem>& TableDescription() {
    static const Tables::TableMembers<QuarnTableBadgesItem> members = {
        Tables::Member<QuarnTableBadgesItem>("id", &QuarnTableBadgesItem::id),
        Tables::Member<QuarnTableBadgesItem>("stringID", &QuarnTableBadgesItem::stringID),
        Tables::Member<QuarnTableBadgesItem>("name", &QuarnTableBadgesItem::name),
        Tables::Member<QuarnTableBadgesItem>("isDown", &QuarnTableBadgesItem::isDown),
        Tables::Member<QuarnTableBadgesItem>("start", &QuarnTableBadgesItem::start),
        Tables::Member<QuarnTableBadgesItem>("levels", &QuarnTableBadgesItem::levels)};
    return members;
  }
};

class QuarnTableBadgesItemsWrapper : public QuarnTableItemsListWrapper<QuarnTableBadgesItem> {
 public:
  // The rows of a badge table file read by hand; none without a "list" list. Level elements
  // that are not objects are skipped; a row that is not an object, or a value that does not
  // convert, throws Tables::TableReadError.
  static std::shared_ptr<QuarnTableBadgesItemsWrapper> FromTableData(const Dictionary& tableData);
  static std::shared_ptr<QuarnTableBadgesItemsWrapper> FromTableData(const Dictionary* tableData) {
    return tableData ? FromTableData(*tableData) : nullptr;
  }
};

}  // namespace Ostrel::Quarn::Api
