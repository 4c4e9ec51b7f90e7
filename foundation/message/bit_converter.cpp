/*
 * Converts fixed-width numbers to and from bytes through one 64-bit path. The GetBytes overloads
 * widen or reinterpret their value and call ToBytes with a width; the To... readers call
 * FromBytes, which checks the arguments, and then narrow or reinterpret the result. Only the two
 * Impl methods know the byte order.
 */
#include "foundation/message/bit_converter.h"

#include <bit>

namespace Ostrel {

const BigEndianBitConverter* EndianBitConverter::_big = nullptr;

const EndianBitConverter& EndianBitConverter::Big() {
  // Created once on first use (thread-safe), and recorded in _big.
  static const BigEndianBitConverter instance;
  // The comma expression stores the address and yields true; as a static's initializer it runs
  // once, before _big is read below.
  static const bool recorded = (_big = &instance, true);
  (void)recorded;
  return *_big;
}

std::int64_t EndianBitConverter::FromBytes(std::span<const std::uint8_t> buffer, int index,
                                           int bytes) const {
  if (buffer.data() == nullptr) throw ArgumentNullError("buffer");
  if (index < 0) throw ArgumentOutOfRangeError("index");
  // Both operands are widened first, so a large index cannot overflow the sum. With 5 bytes, index
  // 2 and width 4 give 6 > 5 and throw.
  if (static_cast<std::size_t>(index) + static_cast<std::size_t>(bytes) > buffer.size()) {
    throw ArgumentOutOfRangeError("bytes");
  }
  return FromBytesImpl(buffer, index, bytes);
}

Bytes EndianBitConverter::ToBytes(std::int64_t value, int bytes) const {
  return ToBytesImpl(value, bytes);
}

// A negative value is sign-extended to 64 bits and only its low bytes are kept: -2 becomes FF FE.
Bytes EndianBitConverter::GetBytes(std::int16_t value) const { return ToBytes(value, 2); }
Bytes EndianBitConverter::GetBytes(std::int32_t value) const { return ToBytes(value, 4); }
Bytes EndianBitConverter::GetBytes(std::int64_t value) const { return ToBytes(value, 8); }
Bytes EndianBitConverter::GetBytes(std::uint16_t value) const { return ToBytes(value, 2); }
Bytes EndianBitConverter::GetBytes(std::uint32_t value) const { return ToBytes(value, 4); }
Bytes EndianBitConverter::GetBytes(std::uint64_t value) const {
  return ToBytes(static_cast<std::int64_t>(value), 8);
}
// Going through an unsigned integer keeps the exact bit pattern: 1.0f is 0x3F800000, hence 3F 80
// 00 00.
Bytes EndianBitConverter::GetBytes(float value) const {
  return ToBytes(std::bit_cast<std::uint32_t>(value), 4);
}
Bytes EndianBitConverter::GetBytes(double value) const {
  return ToBytes(std::bit_cast<std::int64_t>(value), 8);
}

// FromBytes does not extend the sign of a short value; the narrowing cast restores it. FF FE
// arrives as 65534 and becomes -2.
std::int16_t EndianBitConverter::ToInt16(std::span<const std::uint8_t> value, int startIndex) const {
  return static_cast<std::int16_t>(FromBytes(value, startIndex, 2));
}
std::int32_t EndianBitConverter::ToInt32(std::span<const std::uint8_t> value, int startIndex) const {
  return static_cast<std::int32_t>(FromBytes(value, startIndex, 4));
}
std::int64_t EndianBitConverter::ToInt64(std::span<const std::uint8_t> value, int startIndex) const {
  return FromBytes(value, startIndex, 8);
}
std::uint16_t EndianBitConverter::ToUInt16(std::span<const std::uint8_t> value, int startIndex) const {
  return static_cast<std::uint16_t>(FromBytes(value, startIndex, 2));
}
std::uint32_t EndianBitConverter::ToUInt32(std::span<const std::uint8_t> value, int startIndex) const {
  return static_cast<std::uint32_t>(FromBytes(value, startIndex, 4));
}
std::uint64_t EndianBitConverter::ToUInt64(std::span<const std::uint8_t> value, int startIndex) const {
  return static_cast<std::uint64_t>(FromBytes(value, startIndex, 8));
}
float EndianBitConverter::ToSingle(std::span<const std::uint8_t> value, int startIndex) const {
  // bit_cast needs equal sizes, so the 64-bit result is cut to 32 bits first.
  return std::bit_cast<float>(static_cast<std::uint32_t>(FromBytes(value, startIndex, 4)));
}
double EndianBitConverter::ToDouble(std::span<const std::uint8_t> value, int startIndex) const {
  return std::bit_cast<double>(FromBytes(value, startIndex, 8));
}

std::int64_t BigEndianBitConverter::FromBytesImpl(std::span<const std::uint8_t> buffer, int index,
                                                  int bytes) const {
  std::uint64_t ret = 0;
  // Each step moves the earlier bytes up by eight bits: 01 02 gives 0x0102, or 258.
  for (int i = 0; i < bytes; ++i) ret = (ret << 8) | buffer[static_cast<std::size_t>(index + i)];
  return static_cast<std::int64_t>(ret);
}

Bytes BigEndianBitConverter::ToBytesImpl(std::int64_t value, int bytes) const {
  Bytes out(static_cast<std::size_t>(bytes));
  auto v = static_cast<std::uint64_t>(value);
  // Fills from the last byte backwards, lowest bits first, so 258 in four bytes is 00 00 01 02.
  // Bits above the requested width are dropped.
  for (int i = bytes - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  return out;
}

}  // namespace Ostrel
