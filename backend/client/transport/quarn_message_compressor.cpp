/*
 * Turns byte blocks into raw DEFLATE and back with zlib, and writes integers low byte first. Both
 * directions open a fresh z_stream for each call, so nothing of one stream carries over to the
 * next. Only the inflate buffer outlives a call: it grows but never shrinks, and the returned span
 * points into it.
 */
#include "backend/client/transport/quarn_message_compressor.h"

#include <zlib.h>

#include <string>

namespace Ostrel::Quarn {

std::vector<uint8_t> QuarnMessageCompressor::Compress(std::span<const uint8_t> data) const {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw CompressionError("deflate: cannot start");
  // deflateBound gives the worst-case size, so a single Z_FINISH call can complete.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  const size_t written = out.size() - z.avail_out;
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw CompressionError("deflate: did not finish");
  out.resize(written);
  return out;
}

std::span<const uint8_t> QuarnMessageCompressor::Decompress(std::span<const uint8_t> compressed) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw CompressionError("inflate: cannot start");
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  size_t length = 0;
  int result = Z_OK;
  for (;;) {
    // Grow to exactly what is held plus one step, then read up to one step.
    if (decompressionBuffer_.empty()) {
      decompressionBuffer_.resize(kStep);
    } else if (decompressionBuffer_.size() < length + kStep) {
      // Example for 1500 bytes on a new buffer: 1024, then 2048, and after the end of the stream
      // 2524, of which the span covers 1500. Resizing may move the buffer, so next_out is worked
      // out again from length each round.
      decompressionBuffer_.resize(length + kStep);
    }
    if (result == Z_STREAM_END) break;  // the read that returns nothing
    z.next_out = decompressionBuffer_.data() + length;
    z.avail_out = static_cast<uInt>(kStep);
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      // msg is null when inflate merely runs out of input, as with an empty span.
      const std::string reason = z.msg != nullptr ? z.msg : "stream ends early";
      inflateEnd(&z);
      throw CompressionError("inflate: " + reason);
    }
    const size_t count = kStep - z.avail_out;
    length += count;
    if (result == Z_OK && count == 0 && z.avail_in == 0) {  // input ran out before the end
      inflateEnd(&z);
      throw CompressionError("inflate: stream ends early");
    }
  }
  inflateEnd(&z);
  return {decompressionBuffer_.data(), length};
}

void BytesUtil::WriteInt(uint8_t* buffer, size_t offset, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void BytesUtil::WriteInt3(uint8_t* buffer, size_t offset, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  // The top byte is dropped: 0x01020304 becomes 04 03 02.
  for (int i = 0; i < 3; ++i) buffer[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace Ostrel::Quarn
