/*
 * Turns the compressed bytes of a table file into rows. The stream and the byte entry points meet
 * in ReadBytes, which inflates the data and hands the text to the table's own ReadRows. TryRead
 * and ReadAsync collect rows in a separate dictionary first, so a file that fails halfway leaves
 * the target as it was.
 */
#include "backend/data/tables/quarn_table_gzip_reader.h"

#include <zlib.h>

#include <iterator>
#include <memory>
#include <vector>

#include "backend/data/tables/quarn_table_parser.h"

namespace Ostrel::Quarn::Tables {

std::string QuarnTableGZipReader::Inflate(std::span<const uint8_t> compressed) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw TableReadError("cannot start the decompressor");
  std::unique_ptr<z_stream, void (*)(z_stream*)> guard(&z, [](z_stream* s) { inflateEnd(s); });
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  // avail_in is narrower than size_t on 64-bit platforms; a size that was cut by the cast shows up
  // here, before any data is inflated.
  if (compressed.size() > z.avail_in) throw TableReadError("table file too large");
  std::string text;
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    // No input left and no progress possible: without this case a truncated file would be reported
    // as corrupt data.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) throw TableReadError("the compressed stream ends early");
    if (rc != Z_OK && rc != Z_STREAM_END)
      throw TableReadError(std::string("corrupt compressed data: ") + (z.msg ? z.msg : "inflate failed"));
    text.append(chunk, sizeof chunk - z.avail_out);
    // Checked after each chunk, so a small file that expands enormously is stopped at most 64 KiB
    // past the limit.
    if (text.size() > kMaxTableBytes) throw TableReadError("the table is larger than the limit");
  }
  // ReadRoot skips only whitespace before the opening brace and would reject the mark.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

void QuarnTableGZipReader::ReadBytes(const TablesLoaderItem& item, QuarnTableRows& items,
                                     std::span<const uint8_t> bytes) {
  if (!item.ReadRows) throw TableReadError("the table has no reader");
  const std::string text = Inflate(bytes);
  item.ReadRows(items, text);
}

void QuarnTableGZipReader::Read(const TablesLoaderItem& item, QuarnTableRows& items, std::istream& stream) {
  std::vector<uint8_t> bytes;
  char buffer[64 * 1024];
  while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + stream.gcount());
    if (stream.eof()) break;
  }
  if (stream.bad()) throw TableReadError("the table file cannot be read");
  stream.clear(stream.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
  ReadBytes(item, items, bytes);
}

bool QuarnTableGZipReader::TryRead(const TablesLoaderItem& item, QuarnTableRows& items,
                                   std::istream& stream) noexcept {
  try {
    QuarnTableRows read;
    Read(item, read, stream);
    for (auto& [id, row] : read) items[id] = std::move(row);
    return true;
  } catch (...) {
    return false;
  }
}

engine::Task<> QuarnTableGZipReader::ReadAsync(TablesLoaderItem item, std::string bytes) {
  // The lambda refers to this coroutine's parameters, so the coroutine must stay alive until the
  // worker is done.
  auto work = [&item, &bytes] {
    QuarnTableRows read;
    ReadBytes(item, read, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return read;
  };
  QuarnTableRows read = co_await engine::RunInBackground(work);
  auto& rows = item.Table->GetItems();
  // Merged by id: a table holding rows 1 and 2 that receives 2 and 3 ends with 1, the new 2, and
  // 3.
  for (auto& [id, row] : read) rows[id] = std::move(row);
}

engine::Task<bool> QuarnTableGZipReader::TryReadAsync(TablesLoaderItem item, std::string bytes) {
  try {
    co_await ReadAsync(std::move(item), std::move(bytes));
  } catch (const engine::TaskCanceled&) {
    // Passed on, so that callers do not take a cancellation for a bad file.
    throw;
  } catch (...) {
    co_return false;
  }
  co_return true;
}

}  // namespace Ostrel::Quarn::Tables
