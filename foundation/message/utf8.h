#pragma once
// UTF-8 helpers for the places where the message layer meets UTF-16 counting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Ostrel::Utf8 {

// Length of `text` in UTF-16 code units (a 4-byte sequence counts 2; stray continuation bytes
// count nothing).
std::size_t Utf16Length(std::string_view text) noexcept;

// Appends the UTF-8 form of a code point; surrogates and values beyond U+10FFFF become U+FFFD.
void AppendCodePoint(std::string& out, char32_t cp);

// Byte length of the sequence that `lead` starts (1 for ASCII and for invalid lead bytes).
inline std::size_t SequenceLength(unsigned char lead) noexcept {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

// True when `text` is well-formed UTF-8.
bool IsValidSlow(const char* data, std::size_t size) noexcept;
inline bool IsValid(const char* data, std::size_t size) noexcept {
  if (size < 16) {
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(data[i]) >= 0x80) return IsValidSlow(data, size);
    }
    return true;
  }
  return IsValidSlow(data, size);
}

// Appends `size` bytes, replacing every ill-formed sequence with U+FFFD.
void AppendValid(std::string& out, const char* data, std::size_t size);

}  // namespace Ostrel::Utf8
