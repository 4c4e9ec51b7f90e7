// Fuzzes the table parser with any text as a table file's JSON, into the game's Experience rows
// and into a row class with every member kind. Parsing either succeeds with only well-formed
// rows or throws the reader's error, and a failed parse adds nothing to the rows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/table_fixture.h"

namespace {

template <class Row>
void ParseInto(std::string_view json) {
  using namespace tablefuzz;
  QuarnTableRows rows = WithEarlierRow<Row>();
  const auto earlier = rows.at(kEarlierId);
  try {
    QuarnTableParser::Parse<QuarnTableItemsListWrapper<Row>>(rows, json);
  } catch (const TableReadError&) {
    CheckUnchanged(rows, earlier);
    return;
  }
  CheckRows<Row>(rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  ParseInto<tablefuzz::QuarnTableExperienceItem>(json);
  ParseInto<tablefuzz::Room>(json);
  return 0;
}
