// Fuzzes the three readers of table names and versions with the same text: the tables server's
// "version.json", the packaged "quarn_tables.json" and a cache file name. The version list is a
// map or nothing, or the rejection the loader retries on; the packaged list keeps only entries
// with a name and a version; a cache file name splits at its first "_" or gives nothing.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "backend/data/tables/built_in_tables_list_service.h"
#include "backend/data/tables/quarn_table_parser.h"
#include "backend/data/tables/quarn_table_web.h"
#include "backend/data/tables/tables_loader.h"
#include "tests/fuzz/fuzz_input.h"

using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  try {
    (void)TablesVersionsLoader::ParseVersionsJson(text);
  } catch (const TableReadError&) {
  }

  try {
    for (const auto& item : BuiltInTablesListService::ParseList(text))
      fuzzinput::Check(!item.name.empty() && item.version != 0);
  } catch (const std::invalid_argument&) {
  }

  std::string name = "x", version = "y";
  const std::string path = "/data/QuarnTables/" + text;
  if (TablesLoader::TryExtractNameAndVersion(path, name, version, TablesLoader::kCacheExtension)) {
    fuzzinput::Check(!version.empty() && version.find('_') == std::string::npos);
    fuzzinput::Check(version.find('/') == std::string::npos && name.find('/') == std::string::npos);
  } else {
    fuzzinput::Check(name.empty() && version.empty());
  }
  return 0;
}
