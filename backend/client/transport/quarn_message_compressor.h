#pragma once

// Raw DEFLATE (RFC 1951, no zlib or gzip wrapper) for large messages in both directions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace Ostrel::Quarn {

// A stream that does not inflate: corrupt, cut short, or not DEFLATE at all.
class CompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QuarnMessageCompressor {
 public:
  static constexpr size_t kStep = 1024;

  // The compressed form at the fastest level, in a fresh array.
  std::vector<uint8_t> Compress(std::span<const uint8_t> data) const;

  // The inflated bytes, inside the compressor's own buffer: valid until the next call.
  // Throws CompressionError for a stream that does not inflate completely.
  std::span<const uint8_t> Decompress(std::span<const uint8_t> compressed);

  // Length of the inflate buffer (0 before the first Decompress).
  size_t BufferLength() const { return decompressionBuffer_.size(); }

 private:
  std::vector<uint8_t> decompressionBuffer_;
};

// Little-endian writers of four and of three bytes.
struct BytesUtil {
  static void WriteInt(uint8_t* buffer, size_t offset, int32_t value);
  static void WriteInt3(uint8_t* buffer, size_t offset, int32_t value);
};

}  // namespace Ostrel::Quarn
