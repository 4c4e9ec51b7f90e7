/*
 * Checks the compressor through round trips, a stream from another encoder, the growth of its
 * inflate buffer and streams that must raise CompressionError, then the little-endian integer
 * writers. Results of Decompress go through Of, which copies them into a vector that can be
 * compared with the input. Most tests put several calls through one compressor, so state left
 * behind by one call would spoil the next.
 */
#include "backend/client/transport/quarn_message_compressor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Ostrel::Quarn::BytesUtil;
using Ostrel::Quarn::CompressionError;
using Ostrel::Quarn::QuarnMessageCompressor;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform. Such
// bytes hardly compress, which makes these the inputs where DEFLATE gains nothing.
Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes Of(std::span<const uint8_t> s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(QuarnMessageCompressor, RoundTripsRawDeflate) {
  QuarnMessageCompressor c;
  const std::vector<Bytes> inputs = {{}, Text("hello hello hello"), Bytes(20000, 'x'),
                                     Random(5000, 1), Random(70000, 2)};
  for (const Bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    const Bytes packed = c.Compress(input);
    EXPECT_EQ(Of(c.Decompress(packed)), input);
  }
  // No zlib or gzip header: the stream starts with a DEFLATE block.
  const Bytes xs = c.Compress(Bytes(20000, 'x'));
  EXPECT_EQ(xs.size(), 105u);
  // 0xed is 11101101 in binary. Read from the low end, the first bit marks the final block and the
  // next two give type 2, dynamic Huffman codes.
  EXPECT_EQ(xs[0], 0xed);
}

TEST(QuarnMessageCompressor, InflatesStreamsFromAnotherEncoder) {
  // Made with Python's zlib.compressobj(1, DEFLATED, -15).
  QuarnMessageCompressor c;
  const Bytes hello = {0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x90, 0x00};
  EXPECT_EQ(Of(c.Decompress(hello)), Text("hello hello hello"));
}

TEST(QuarnMessageCompressor, TheInflateBufferGrowsInStepsAndIsReused) {
  QuarnMessageCompressor c;
  EXPECT_EQ(c.BufferLength(), 0u);
  // 0x03 holds the final bit and block type 1, fixed Huffman codes; the zero bits after them are
  // the end-of-block code. Even with no output the buffer takes its first step of 1024.
  EXPECT_EQ(c.Decompress(Bytes{0x03, 0x00}).size(), 0u);  // an empty stream
  EXPECT_EQ(c.BufferLength(), 1024u);

  const Bytes message = Random(3000, 3);
  // Reads of 1024, 1024 and 952 bytes, each after growing to what is held plus 1024, and a
  // last growth before the read that returns nothing.
  EXPECT_EQ(Of(c.Decompress(c.Compress(message))), message);
  EXPECT_EQ(c.BufferLength(), 3000u + 1024u);

  const Bytes smaller = Random(500, 4);
  EXPECT_EQ(Of(c.Decompress(c.Compress(smaller))), smaller);
  // The 500 bytes fit in what is already held, so the length stays at 4024: the buffer does not
  // shrink between messages.
  EXPECT_EQ(c.BufferLength(), 3000u + 1024u);

  const Bytes exact = Random(2048, 5);
  QuarnMessageCompressor d;
  EXPECT_EQ(Of(d.Decompress(d.Compress(exact))), exact);
  // Two reads of 1024 fill the message exactly, but the end is only seen by a third read, which
  // needs room first: 2048 + 1024 = 3072.
  EXPECT_EQ(d.BufferLength(), 3072u);
}

TEST(QuarnMessageCompressor, StreamsThatDoNotInflateRaiseAnError) {
  QuarnMessageCompressor c;
  const Bytes good = c.Compress(Random(4000, 6));
  // In 0x07 the final bit is set and the block type is 3, which DEFLATE leaves undefined.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"no bytes", {}},
      {"cut short", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"reserved block type", {0x07, 0x00}},
      {"garbage", Random(200, 7)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(c.Decompress(bytes), CompressionError);
  }
  // A failure leaves the compressor usable.
  const Bytes again = Random(100, 8);
  EXPECT_EQ(Of(c.Decompress(c.Compress(again))), again);
}

TEST(BytesUtil, WritesLittleEndian) {
  uint8_t four[4] = {}, three[3] = {};
  // 258 is 0x0102, so the low byte 0x02 comes first; the widths differ only in the zero bytes that
  // follow.
  BytesUtil::WriteInt(four, 0, 258);
  BytesUtil::WriteInt3(three, 0, 258);
  EXPECT_EQ(Bytes(four, four + 4), (Bytes{0x02, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Bytes(three, three + 3), (Bytes{0x02, 0x01, 0x00}));
}
