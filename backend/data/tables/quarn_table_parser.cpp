/*
 * Parses JSON text into its root object and turns parser failures into TableReadError, the one
 * error type callers need to expect for bad text.
 */
#include "backend/data/tables/quarn_table_parser.h"

namespace Ostrel::Quarn::Tables {

QuarnObjectPtr QuarnTableParser::ReadRoot(std::string_view json) {
  size_t start = 0;
  while (start < json.size() && (json[start] == ' ' || json[start] == '\t' || json[start] == '\r' ||
                                 json[start] == '\n'))
    ++start;
  // Checked before parsing, so a root such as [1, 2] gets this message.
  if (start == json.size() || json[start] != '{') throw TableReadError("the table's root is not an object");
  try {
    QuarnObjectPtr root = QuarnObject::FromStandardJSONString(json);
    if (!root) throw TableReadError("the table's root is not an object");
    return root;
  } catch (const TableReadError&) {
    throw;
  } catch (const std::exception& e) {
    throw TableReadError(e.what());
  }
}

}  // namespace Ostrel::Quarn::Tables
