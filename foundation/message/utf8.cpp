/*
 * Counts, encodes, checks and repairs UTF-8 text. IsValidSlow and AppendValid both walk the bytes
 * with WellFormedLength, which accepts one sequence or returns 0; on 0, AppendValid asks
 * IllFormedLength how far to skip. No state is kept between calls.
 */
#include "foundation/message/utf8.h"

#include <cstring>

namespace Ostrel::Utf8 {

std::size_t Utf16Length(std::string_view text) noexcept {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Each byte other than a continuation byte counts one unit; four-byte leads add a second for
    // the surrogate pair, so F0 9F 98 80 counts 2. Nothing is validated here.
    if ((c & 0xC0) != 0x80) ++n;
    if (c >= 0xF0 && c < 0xF8) ++n;
  }
  return n;
}

void AppendCodePoint(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {
// Length of the well-formed sequence at p (at most `avail` bytes), or 0 when ill-formed.
inline std::size_t WellFormedLength(const unsigned char* p, std::size_t avail) noexcept {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  // Covers continuation bytes and the leads C0 and C1, which could only start overlong forms.
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    return (avail >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  }
  if (c < 0xF0) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c < 0xF5) {
    if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
      return 0;
    }
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Bytes of an ill-formed prefix that one U+FFFD replaces (the maximal subpart rule).
inline std::size_t IllFormedLength(const unsigned char* p, std::size_t avail) noexcept {
  unsigned char c = p[0];
  std::size_t want = SequenceLength(c);
  // SequenceLength gives C0, C1 and F5 to F7 a length above 1, but none of them can start a valid
  // sequence, so they are replaced singly.
  if (c < 0xC2 || c >= 0xF5) return 1;
  std::size_t i = 1;
  for (; i < want && i < avail; ++i) {
    unsigned char b = p[i];
    unsigned char lo = 0x80, hi = 0xBF;
    if (i == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // E2 82 41 stops at 41 and returns 2, so the letter A survives. The result is at least 1,
    // which keeps AppendValid moving forward.
    if (b < lo || b > hi) break;
  }
  return i;
}
}  // namespace

bool IsValidSlow(const char* data, std::size_t size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  // ASCII runs eight bytes at a time.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    // A set top bit means a non-ASCII byte somewhere in the word; the byte loop below rescans this
    // word and handles the rest.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < size) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = WellFormedLength(p + i, size - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void AppendValid(std::string& out, const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending well-formed run
  while (i < size) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = WellFormedLength(p + i, size - i);
    if (n != 0) {
      i += n;
      continue;
    }
    out.append(data + run, i - run);
    out.append("\xEF\xBF\xBD");
    i += IllFormedLength(p + i, size - i);
    run = i;
  }
  // Flushes the last run; wholly well-formed input is copied by this one append.
  out.append(data + run, size - run);
}

}  // namespace Ostrel::Utf8
