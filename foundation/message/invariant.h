#pragma once
// Culture-invariant number and boolean text, and the conversion errors of the value toolkit.
// Nothing here looks at the process locale: numbers go through std::to_chars / from_chars.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Ostrel {

// Base of every failed value conversion.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The text does not have the syntax the target type needs ("yes" as a boolean, "12.5" as an
// integer).
class FormatError : public ConversionError {
 public:
  using ConversionError::ConversionError;
};
// The value lies outside the target type's range (2^31 as a 32-bit integer, NaN as an integer).
class OverflowError : public ConversionError {
 public:
  using ConversionError::ConversionError;
};
// The value's kind cannot become the target type at all (a list as a number, null as a bool).
class InvalidCastError : public ConversionError {
 public:
  using ConversionError::ConversionError;
};

namespace Invariant {

enum class ParseStatus { Ok, Format, Overflow };

// Invariant text of a float, in the platform's general form: the shortest digits that read
// back to the same value, in fixed notation unless the decimal exponent is below -5 or beyond
// the significant width (15 digits for doubles, 7 for floats), then "d.dddE+XX".
// Non-finite values give "NaN", "Infinity", "-Infinity". With `lower` every letter is lower
// case ("1e-05", "nan"), as the JSON writer writes numbers.
void AppendDouble(std::string& out, double v, bool lower = false);
void AppendFloat(std::string& out, float v, bool lower = false);
std::string FormatDouble(double v);
std::string FormatFloat(float v);
// The same texts written at `out`, which must have room for kMaxFloatText characters; returns
// the end of the text.
inline constexpr std::size_t kMaxFloatText = 48;
char* WriteDouble(char* out, double v, bool lower = false) noexcept;
char* WriteFloat(char* out, float v, bool lower = false) noexcept;

void AppendInt64(std::string& out, std::int64_t v);
void AppendUInt64(std::string& out, std::uint64_t v);

// Integer syntax: surrounding white space, an optional "+" or "-", ASCII digits.
ParseStatus ParseInt64(std::string_view text, std::int64_t& out) noexcept;
ParseStatus ParseUInt64(std::string_view text, std::uint64_t& out) noexcept;
ParseStatus ParseInt32(std::string_view text, std::int32_t& out) noexcept;
// Float syntax: surrounding white space, optional sign, digits with "," as an ignored group
// separator in the integer part, "." as the decimal point, an optional exponent; also "NaN"
// and "Infinity" (any letter case). Values beyond the range become infinite, tiny ones zero.
ParseStatus ParseDouble(std::string_view text, double& out) noexcept;
ParseStatus ParseFloat(std::string_view text, float& out) noexcept;
// "true" or "false" in any letter case, surrounding white space allowed.
ParseStatus ParseBool(std::string_view text, bool& out) noexcept;

std::string_view TrimWhite(std::string_view text) noexcept;

}  // namespace Invariant
}  // namespace Ostrel
