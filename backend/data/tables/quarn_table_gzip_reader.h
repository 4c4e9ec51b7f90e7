#pragma once

// Reading a table file: a gzip stream of UTF-8 JSON text, decompressed and parsed into the
// table's rows. Read/TryRead are the synchronous cores; ReadAsync/TryReadAsync run them on a
// worker and put the rows into the table on the main thread.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <string>

#include "backend/data/tables/quarn_table.h"
#include "engine/core/task.h"

namespace Ostrel::Quarn::Tables {

class QuarnTableGZipReader {
 public:
  // A table larger than this once decompressed is treated as corrupt.
  static constexpr size_t kMaxTableBytes = size_t{64} << 20;

  // The decompressed text of a whole gzip stream (header fields, CRC and length checked; a
  // leading byte-order mark dropped). Throws TableReadError.
  static std::string Inflate(std::span<const uint8_t> compressed);

  // The stream is read from its current position to its end and left open.
  static void Read(const TablesLoaderItem& item, QuarnTableRows& items, std::istream& stream);
  static bool TryRead(const TablesLoaderItem& item, QuarnTableRows& items, std::istream& stream) noexcept;
  static void ReadBytes(const TablesLoaderItem& item, QuarnTableRows& items, std::span<const uint8_t> bytes);

  // Decompressing and parsing run on a worker; the rows reach `item`'s table on the main thread.
  static engine::Task<> ReadAsync(TablesLoaderItem item, std::string bytes);
  static engine::Task<bool> TryReadAsync(TablesLoaderItem item, std::string bytes);
};

}  // namespace Ostrel::Quarn::Tables
