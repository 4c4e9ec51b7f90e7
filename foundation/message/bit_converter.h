/*
 * Defines the converter interface, its shared base and the big-endian implementation, with the two
 * errors thrown for bad arguments. Callers obtain the shared instance from Big and use the typed
 * methods. The base turns each typed call into a byte count and a 64-bit integer, and the derived
 * class supplies just the byte order. The converters hold no per-object state, so one const
 * instance can serve every caller.
 */
#pragma once
// Byte-order conversion of fixed-width numbers. `EndianBitConverter::Big()` is the big-endian
// converter the MessagePack codec and the transports' framing use.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "foundation/message/value.h"

namespace Ostrel {

// An argument was missing (a null buffer); `ParamName()` names it.
class ArgumentNullError : public std::invalid_argument {
 public:
  // The base is initialized before param_, so the message is built from param before it is moved
  // away.
  explicit ArgumentNullError(std::string param)
      : std::invalid_argument("Value cannot be null. (Parameter '" + param + "')"),
        param_(std::move(param)) {}
  // The reference is valid only as long as the error object; copy the name to keep it longer.
  const std::string& ParamName() const noexcept { return param_; }

 private:
  std::string param_;
};

// An argument lay outside the allowed range; `ParamName()` names it.
class ArgumentOutOfRangeError : public std::out_of_range {
 public:
  // As above, the base class reads param first and the member then takes it over.
  explicit ArgumentOutOfRangeError(std::string param)
      : std::out_of_range("Specified argument was out of the range of valid values. (Parameter '" +
                          param + "')"),
        param_(std::move(param)) {}
  const std::string& ParamName() const noexcept { return param_; }

 private:
  std::string param_;
};

// The readers take a buffer (a default-constructed span stands for a null buffer) and a
// start index.
class IBitConverter {
 public:
  virtual ~IBitConverter() = default;
  // The overload fixes the length of the result, so the argument's static type matters: an int
  // literal gives four bytes, and a one-byte value needs a cast to give two.
  virtual Bytes GetBytes(std::int16_t value) const = 0;
  virtual Bytes GetBytes(std::int32_t value) const = 0;
  virtual Bytes GetBytes(std::int64_t value) const = 0;
  virtual Bytes GetBytes(std::uint16_t value) const = 0;
  virtual Bytes GetBytes(std::uint32_t value) const = 0;
  virtual Bytes GetBytes(std::uint64_t value) const = 0;
  virtual Bytes GetBytes(float value) const = 0;
  virtual Bytes GetBytes(double value) const = 0;
  // The readers consume exactly the width of their return type and ignore whatever follows it in
  // the buffer. They do not advance an index; the caller adds the width itself.
  virtual std::int16_t ToInt16(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual std::int32_t ToInt32(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual std::int64_t ToInt64(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual std::uint16_t ToUInt16(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual std::uint32_t ToUInt32(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual std::uint64_t ToUInt64(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual float ToSingle(std::span<const std::uint8_t> value, int startIndex) const = 0;
  virtual double ToDouble(std::span<const std::uint8_t> value, int startIndex) const = 0;
};

// Declared ahead because the base class holds a pointer to its own derived class.
class BigEndianBitConverter;

class EndianBitConverter : public IBitConverter {
 public:
  // The shared big-endian converter, created on first use.
  static const EndianBitConverter& Big();

  Bytes GetBytes(std::int16_t value) const override;
  Bytes GetBytes(std::int32_t value) const override;
  Bytes GetBytes(std::int64_t value) const override;
  Bytes GetBytes(std::uint16_t value) const override;
  Bytes GetBytes(std::uint32_t value) const override;
  Bytes GetBytes(std::uint64_t value) const override;
  Bytes GetBytes(float value) const override;
  Bytes GetBytes(double value) const override;
  std::int16_t ToInt16(std::span<const std::uint8_t> value, int startIndex) const override;
  std::int32_t ToInt32(std::span<const std::uint8_t> value, int startIndex) const override;
  std::int64_t ToInt64(std::span<const std::uint8_t> value, int startIndex) const override;
  std::uint16_t ToUInt16(std::span<const std::uint8_t> value, int startIndex) const override;
  std::uint32_t ToUInt32(std::span<const std::uint8_t> value, int startIndex) const override;
  std::uint64_t ToUInt64(std::span<const std::uint8_t> value, int startIndex) const override;
  float ToSingle(std::span<const std::uint8_t> value, int startIndex) const override;
  double ToDouble(std::span<const std::uint8_t> value, int startIndex) const override;

 protected:
  // Checks the arguments ("buffer" null, "index" negative, "bytes" beyond the end), then
  // assembles `bytes` bytes starting at `index`.
  std::int64_t FromBytes(std::span<const std::uint8_t> buffer, int index, int bytes) const;
  // Does no checking of its own: the width must be between 0 and 8, and the typed overloads pass
  // 2, 4 or 8.
  Bytes ToBytes(std::int64_t value, int bytes) const;
  // Reached through FromBytes, which has already checked the range, so an implementation may index
  // the buffer directly.
  virtual std::int64_t FromBytesImpl(std::span<const std::uint8_t> buffer, int index,
                                     int bytes) const = 0;
  virtual Bytes ToBytesImpl(std::int64_t value, int bytes) const = 0;

 private:
  // Null until the first call of Big, so read it through Big. It points to a function-local static
  // and owns nothing.
  static const BigEndianBitConverter* _big;
};

// A different byte order would need only another pair of these overrides; checks and typed methods
// are inherited.
class BigEndianBitConverter final : public EndianBitConverter {
 protected:
  std::int64_t FromBytesImpl(std::span<const std::uint8_t> buffer, int index,
                             int bytes) const override;
  Bytes ToBytesImpl(std::int64_t value, int bytes) const override;
};

}  // namespace Ostrel
