// Fuzzes the badge table's two readers (the generic field-by-name reader the table loader uses
// and the hand-written one) with any text as a table file's JSON. Each gives rows, none, or
// the reader's error; a failed generic parse adds nothing to the rows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/data/logic/quarn_table_badges.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Ostrel::Quarn;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  try {
    auto root = Tables::QuarnTableParser::ReadRoot(json);
    if (auto wrapper = Api::QuarnTableBadgesItemsWrapper::FromTableData(root.get()))
      for (const auto& row : wrapper->list) {
        fuzzinput::Check(row != nullptr);
        for (const auto& level : row->levels) fuzzinput::Check(level != nullptr);
      }
  } catch (const Tables::TableReadError&) {
  }
  QuarnTableRows rows;
  try {
    Tables::QuarnTableParser::Parse<QuarnTableItemsListWrapper<Api::QuarnTableBadgesItem>>(rows, json);
  } catch (const Tables::TableReadError&) {
    fuzzinput::Check(rows.empty());
  }
  return 0;
}
