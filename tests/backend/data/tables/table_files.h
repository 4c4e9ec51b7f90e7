#pragma once
// What the table tests, the table fuzz targets and the table benchmark share: a gzip writer for
// cache files, and a row class with every kind of member (a nested class, a list of lists, a
// list of objects, an array, any value).
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/data/tables/quarn_table.h"
#include "backend/data/tables/quarn_table_parser.h"

namespace tabletest {

using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Tables;

// Compresses a text as one gzip stream, the way table cache files are stored. With headerFields
// the header also carries a file name, an extra field and a header checksum. Throws when zlib
// fails, so a broken fixture never passes for a broken file.
inline std::string Gzip(const std::string& text, int level = Z_DEFAULT_COMPRESSION, bool headerFields = false) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip fixture: deflateInit2 failed");
  gz_header header{};
  char name[] = "table.json";
  unsigned char extra[] = {'a', 'b', 2, 0, 'x', 'y'};
  if (headerFields) {
    header.name = reinterpret_cast<Bytef*>(name);
    header.extra = extra;
    header.extra_len = sizeof extra;
    header.hcrc = 1;
    deflateSetHeader(&z, &header);
  }
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip fixture: deflate did not finish");
  return out;
}

// A row class with every kind of member, for the reader's and the parser's tests and fuzzing.
struct Door : QuarnTableItem {
  std::string label;
  static const TableMembers<Door>& TableDescription() {
    static const TableMembers<Door> m = {Member<Door>("label", &Door::label), Member<Door>("id", &Door::id)};
    return m;
  }
};

struct Room : QuarnTableItem {
  std::shared_ptr<Door> door;
  std::vector<std::vector<int32_t>> grid;
  std::vector<std::shared_ptr<Door>> doors;
  TableArray<double> marks;
  Ostrel::Value any;
  bool open = false;
  int64_t big = 0;
  float ratio = 0;
  std::string text;
  static const TableMembers<Room>& TableDescription() {
    static const TableMembers<Room> m = {
        Member<Room>("id", &Room::id),       Member<Room>("door", &Room::door),   Member<Room>("grid", &Room::grid),
        Member<Room>("doors", &Room::doors), Member<Room>("marks", &Room::marks), Member<Room>("any", &Room::any),
        Member<Room>("open", &Room::open),   Member<Room>("big", &Room::big),     Member<Room>("ratio", &Room::ratio),
        Member<Room>("text", &Room::text)};
    return m;
  }
};

}  // namespace tabletest
