#pragma once
// What the table fuzz targets share: the game's Experience rows and the test row class with every
// kind of member, the loader items that read them, and a check that a successful read left only
// well-formed rows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/data/tables/quarn_api_tables.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "tests/backend/data/tables/table_files.h"
#include "tests/fuzz/fuzz_input.h"

namespace tablefuzz {

using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;
using Api::QuarnTableExperienceItem;

using tabletest::Door;
using tabletest::Room;

template <class Row>
TablesLoaderItem ItemOf(const char* name) {
  using Wrapper = QuarnTableItemsListWrapper<Row>;
  return {std::make_shared<QuarnTable<Row>>(), name, typeid(Wrapper), &QuarnTableParser::Parse<Wrapper>};
}

// A row that was there before the read (id 0x7fff0000 is beyond what short inputs name).
constexpr int32_t kEarlierId = 0x7fff0000;

template <class Row>
QuarnTableRows WithEarlierRow() {
  QuarnTableRows rows;
  auto row = std::make_shared<Row>();
  row->id = kEarlierId;
  rows[kEarlierId] = row;
  return rows;
}

// Every row is a Row filed under its own id, and the earlier row is still there (replaced only
// when the input has a row of its id).
template <class Row>
void CheckRows(const QuarnTableRows& rows) {
  fuzzinput::Check(rows.count(kEarlierId) == 1);
  for (const auto& [id, row] : rows) {
    fuzzinput::Check(row != nullptr);
    fuzzinput::Check(row->id == id);
    fuzzinput::Check(std::dynamic_pointer_cast<Row>(row) != nullptr);
  }
}

// After a failed read the rows are exactly those of before.
inline void CheckUnchanged(const QuarnTableRows& rows, const std::shared_ptr<QuarnTableItem>& earlier) {
  fuzzinput::Check(rows.size() == 1 && rows.count(kEarlierId) == 1 && rows.at(kEarlierId) == earlier);
}

}  // namespace tablefuzz
