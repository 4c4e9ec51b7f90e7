#pragma once
// The MessagePack subset of the backend transports: a writer into a caller-owned, growing
// buffer that allocates nothing in steady state, and a reader back into QuarnObjects, lists and
// scalars. Multi-byte numbers are big-endian.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <stdexcept>
#include <string_view>

#include "foundation/message/value.h"

namespace Ostrel::MessagePack {

// Malformed input: data ending inside a value, a length beyond 2^31-1, a negative count, or
// nesting deeper than the reader's limit.
class MessagePackParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writer; one per transport, not safe for concurrent use.
class MessagePackSerializerNonAlloc {
 public:
  // Writes `data` as a map at index 0 of `buffer`.
  std::span<const std::uint8_t> Serialize(Bytes& buffer, const Dictionary& data);
  // Writes `data` starting at `position`; the bytes before it are the caller's and are part of
  // the returned segment, which runs from index 0 to the end of what was written. Whenever
  // position + room needed exceeds the buffer's length, the buffer grows to
  // max(position + needed, 2 x length) (it never shrinks).
  std::span<const std::uint8_t> Serialize(Bytes& buffer, int position, const Dictionary& data);

  // The largest size this writer has grown a buffer to (0 until it first grows one).
  int MaxUsedBufferSize() const noexcept { return max_used_; }

 private:
  void Ensure(std::size_t need);
  void Grow(std::size_t need);
  void DoSerialize(const Value& data);
  void WriteString(const char* s, std::size_t n);
  void WriteMap(const Dictionary& d);
  void WriteArrayHeader(std::size_t n);
  void WriteInteger(std::int64_t v);
  void PutByte(std::uint8_t b) noexcept { data_[_position++] = b; }
  void PutBE(std::uint64_t v, int bytes);

  int _position = 0;
  int max_used_ = 0;
  Bytes* buffer_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
};

// A view of part of a byte array. The reader starts at Offset and is bounded by the end of the
// array; Count is not consulted.
struct ArraySegment {
  const Bytes* Array = nullptr;
  std::size_t Offset = 0;
  std::size_t Count = 0;
};

class MessagePackDeserializer {
 public:
  static constexpr std::string_view ENCODING_UTF8 = "utf-8";  // texts are UTF-8
  // Arrays and maps nested deeper than this are a parse error, so outside input cannot
  // exhaust the stack.
  static constexpr int kMaxDepth = 512;

  // Reads one value from the start of the data. Maps give QuarnObjects; see the header byte
  // table for the number kinds. Throws MessagePackParseError on malformed input; never reads
  // past the data.
  static Value Parse(const Bytes& array);
  static Value Parse(std::span<const std::uint8_t> data);
  static Value Parse(const ArraySegment& buffer);
  // Reads one value from the stream's current position, leaving it just past the value.
  static Value Parse(std::istream& ms);
};

}  // namespace Ostrel::MessagePack
