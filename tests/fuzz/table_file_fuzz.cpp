// Fuzzes the table file reader (gzip, then JSON, then rows) with any bytes as a cache file, read
// into the game's Experience rows and into a row class with every member kind. A read either
// fails, leaving the rows as they were, or succeeds with only well-formed rows. The first byte
// picks whether the rest is the file itself or the JSON text that the target compresses first
// (so the parser behind a valid gzip stream is reached too), optionally cut short.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "backend/data/tables/quarn_table_gzip_reader.h"
#include "tests/fuzz/table_fixture.h"

namespace {

template <class Row>
void ReadInto(const char* name, const std::string& file) {
  using namespace tablefuzz;
  const TablesLoaderItem item = ItemOf<Row>(name);
  QuarnTableRows rows = WithEarlierRow<Row>();
  const auto earlier = rows.at(kEarlierId);
  std::istringstream stream(file);
  if (QuarnTableGZipReader::TryRead(item, rows, stream)) {
    CheckRows<Row>(rows);
  } else {
    CheckUnchanged(rows, earlier);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string file = (mode & 1) ? tabletest::Gzip(rest, Z_BEST_SPEED) : rest;
  // Bits 1-7: cut that many bytes off the end of a compressed file (a truncated download).
  const size_t cut = mode >> 1;
  if ((mode & 1) && cut > 0) file.resize(file.size() > cut ? file.size() - cut : 0);
  ReadInto<tablefuzz::QuarnTableExperienceItem>("Experience", file);
  ReadInto<tablefuzz::Room>("Rooms", file);
  return 0;
}
