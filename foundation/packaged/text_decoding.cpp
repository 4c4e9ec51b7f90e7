/*
 * Turns raw file bytes into UTF-8 text and splits such text into trimmed, non-blank lines. The two
 * steps are independent, but the splitter and its trimming compare UTF-8 byte sequences, so UTF-16
 * input has to be decoded first. The packaged catalogue passes through both in that order.
 */
#include "foundation/packaged/text_decoding.h"

#include "foundation/message/utf8.h"

namespace Ostrel::Utils {

std::string DecodeText(const Bytes& bytes) {
  const auto* p = bytes.data();
  const std::size_t n = bytes.size();
  std::string out;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    Utf8::AppendValid(out, reinterpret_cast<const char*>(p + 3), n - 3);
    return out;
  }
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    const bool little = p[0] == 0xFF;
    // Holds a high surrogate waiting for its partner; 0 can mean none because it is not a
    // surrogate itself.
    char16_t high = 0;
    for (std::size_t i = 2; i + 1 < n; i += 2) {
      char16_t unit = little ? static_cast<char16_t>(p[i] | (p[i + 1] << 8))
                             : static_cast<char16_t>((p[i] << 8) | p[i + 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Two high surrogates in a row: the first has lost its partner and is replaced, the second
        // now waits.
        if (high != 0) Utf8::AppendCodePoint(out, 0xFFFD);
        high = unit;
        continue;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF && high != 0) {
        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        Utf8::AppendCodePoint(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00));
        high = 0;
        continue;
      }
      if (high != 0) {
        Utf8::AppendCodePoint(out, 0xFFFD);
        high = 0;
      }
      Utf8::AppendCodePoint(out, unit);
    }
    // A waiting high surrogate and an odd last byte together yield one replacement, not two.
    if (high != 0 || (n % 2) != 0) Utf8::AppendCodePoint(out, 0xFFFD);
    return out;
  }
  Utf8::AppendValid(out, reinterpret_cast<const char*>(p), n);
  return out;
}

namespace {
std::string_view Trim(std::string_view s) {
  auto white_prefix = [](std::string_view v) -> std::size_t {
    if (v.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(v[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (v.substr(0, 2) == "\xC2\xA0") return 2;      // no-break space
    if (v.substr(0, 3) == "\xEF\xBB\xBF") return 3;  // zero-width no-break space
    return 0;
  };
  // Compares whole sequences, since the last byte alone proves nothing: A0 ends the no-break space
  // (C2 A0) but also "à" (C3 A0).
  auto white_suffix = [](std::string_view v) -> std::size_t {
    if (v.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(v.back());
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (v.size() >= 2 && v.substr(v.size() - 2) == "\xC2\xA0") return 2;
    if (v.size() >= 3 && v.substr(v.size() - 3) == "\xEF\xBB\xBF") return 3;
    return 0;
  };
  while (std::size_t k = white_prefix(s)) s.remove_prefix(k);
  while (std::size_t k = white_suffix(s)) s.remove_suffix(k);
  return s;
}
}  // namespace

std::vector<std::string> NonBlankLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Runs one step past the last character so that a final line without a terminator is kept:
  // "a\r\n\r\n b" gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      std::string_view line = Trim(text.substr(start, i - start));
      if (!line.empty()) lines.emplace_back(line);
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace Ostrel::Utils
