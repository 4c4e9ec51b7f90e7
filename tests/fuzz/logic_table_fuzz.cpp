// Fuzzes the logic table's reader with any text as a table file's JSON. The result is a
// wrapper whose rows, nodes and entries all exist, no wrapper, or the reader's error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "backend/data/logic/quarn_table_logic.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Ostrel::Quarn;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  try {
    auto root = Tables::QuarnTableParser::ReadRoot(json);
    auto wrapper = Api::QuarnTableLogicItemsWrapper::FromTableData(root.get());
    if (!wrapper) return 0;
    for (const auto& row : wrapper->list) {
      fuzzinput::Check(row != nullptr);
      for (const auto& tag : row->tags) fuzzinput::Check(!tag.empty());
      for (const auto& node : row->nodes) {
        fuzzinput::Check(node != nullptr);
        for (const auto& check : node->checks) {
          fuzzinput::Check(check != nullptr);
          Api::QuarnTableLogicNodeCheck::From(check);
          Api::QuarnTableLogicNodeVar::From(check);
        }
        for (const auto& var : node->vars) fuzzinput::Check(var && (Api::QuarnTableLogicNodeVar::From(var), true));
        for (const auto& result : node->results) fuzzinput::Check(result && (Api::QuarnTableLogicNodeResult::From(result), true));
        for (const auto& req : node->requires_) fuzzinput::Check(req && (Api::QuarnTableLogicNodeRequire::From(req), true));
      }
    }
  } catch (const Tables::TableReadError&) {
  }
  return 0;
}
