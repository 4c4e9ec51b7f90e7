/*
 * Decodes UTF-8 one code point at a time, changing letter case or dropping white space at the
 * ends. The two case functions differ just in the map they hand to MapCase, which decodes, maps
 * and appends again. Trim needs no output buffer: it narrows its view from the front with Decode
 * and from the back with DecodeBack. Throughout, a decoded length of 0 means that no well-formed
 * sequence was found, and callers must test it before they use cp or advance by length.
 */
#include "foundation/text/text_case.h"

#include "foundation/message/utf8.h"

namespace Ostrel::Utils {

namespace {

// One well-formed code point at text[i], with its byte length; nothing (length 0) for a byte that
// does not start a well-formed sequence.
struct Decoded {
  char32_t cp = 0;
  std::size_t length = 0;
};

// Reads text[i] without a check, so i must be below text.size().
Decoded Decode(std::string_view text, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t n = Utf8::SequenceLength(lead);
  // A length of 1 for a byte of 0x80 or more means it cannot lead a sequence. The size test has to
  // come before the validation below, which is given n bytes to look at.
  if (n == 1 || i + n > text.size()) return {};
  if (!Utf8::IsValidSlow(text.data() + i, n)) return {};
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For C3 89 the lead gives 3, and the loop makes (3 << 6) | 9 = 0xC9.
  char32_t cp = lead & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, n};
}

// The start of the code point that ends at text[end - 1] (a well-formed one), or nothing.
Decoded DecodeBack(std::string_view text, std::size_t end) noexcept {
  std::size_t start = end;
  // Four steps are enough, as no UTF-8 sequence is longer. Continuation bytes (10xxxxxx) are
  // skipped until a possible lead byte turns up.
  for (int k = 0; k < 4 && start > 0; ++k) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
      const Decoded d = Decode(text, start);
      // The sequence must reach exactly to end. For a space followed by a stray 0x80, the space
      // decodes with length 1 but lies 2 bytes back, so the result is nothing and Trim leaves
      // both.
      if (d.length == end - start) return d;
      return {};
    }
  }
  return {};
}

bool Between(char32_t c, char32_t lo, char32_t hi) noexcept { return c >= lo && c <= hi; }

char32_t Lower(char32_t c) noexcept {
  if (c < 0x80) return Between(c, 'A', 'Z') ? c + 32 : c;
  // Latin-1 and Latin Extended-A.
  if (Between(c, 0xC0, 0xDE)) return c == 0xD7 ? c : c + 32;
  if (Between(c, 0x100, 0x17F)) {
    // U+0130 and U+0178 have their partners outside this block, so the neighbour rule below cannot
    // serve them.
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    // Capital and small letter are neighbours here, with the capital on the even code: 0x100
    // becomes 0x101.
    if (Between(c, 0x100, 0x12F) || Between(c, 0x132, 0x137) || Between(c, 0x14A, 0x177))
      return (c % 2 == 0) ? c + 1 : c;
    // In these two runs the capital is on the odd code: 0x139 becomes 0x13A. Using the wrong
    // parity would turn letters into their unrelated neighbours.
    if (Between(c, 0x139, 0x148) || Between(c, 0x179, 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    return c;
  }
  // Greek.
  if (Between(c, 0x370, 0x3FF)) {
    if (Between(c, 0x391, 0x3AB)) return c == 0x3A2 ? c : c + 32;
    if (c == 0x386) return 0x3AC;
    if (Between(c, 0x388, 0x38A)) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    return c;
  }
  // Cyrillic.
  if (Between(c, 0x400, 0x52F)) {
    if (Between(c, 0x400, 0x40F)) return c + 80;
    if (Between(c, 0x410, 0x42F)) return c + 32;
    if (Between(c, 0x460, 0x481) || Between(c, 0x48A, 0x4BF) || Between(c, 0x4D0, 0x52F))
      return (c % 2 == 0) ? c + 1 : c;
    if (c == 0x4C0) return 0x4CF;
    // The pair of 0x4C0 is far away at 0x4CF, which shifts the pairs in between to odd capitals.
    if (Between(c, 0x4C1, 0x4CE)) return (c % 2 == 1) ? c + 1 : c;
    return c;
  }
  // Latin Extended Additional.
  if (c == 0x1E9E) return 0xDF;
  if (Between(c, 0x1E00, 0x1E95) || Between(c, 0x1EA0, 0x1EFF)) return (c % 2 == 0) ? c + 1 : c;
  return c;
}

// Not a full inverse of Lower: 0x1E9E lowers to 0xDF, but 0xDF has no single-code-point capital in
// this mapping and stays.
char32_t Upper(char32_t c) noexcept {
  if (c < 0x80) return Between(c, 'a', 'z') ? c - 32 : c;
  if (Between(c, 0xE0, 0xFE)) return c == 0xF7 ? c : c - 32;
  if (c == 0xFF) return 0x178;
  if (Between(c, 0x100, 0x17F)) {
    if (c == 0x131) return 'I';
    if (Between(c, 0x101, 0x12F) || Between(c, 0x133, 0x137) || Between(c, 0x14B, 0x177))
      return (c % 2 == 1) ? c - 1 : c;
    if (Between(c, 0x13A, 0x148) || Between(c, 0x17A, 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    return c;
  }
  if (Between(c, 0x370, 0x3FF)) {
    // Must precede the range below, where 0x3C2 - 32 would give 0x3A2, which is not a letter.
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (Between(c, 0x3B1, 0x3CB)) return c - 32;
    if (c == 0x3AC) return 0x386;
    if (Between(c, 0x3AD, 0x3AF)) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    return c;
  }
  if (Between(c, 0x400, 0x52F)) {
    if (Between(c, 0x450, 0x45F)) return c - 80;
    if (Between(c, 0x430, 0x44F)) return c - 32;
    if (Between(c, 0x461, 0x481) || Between(c, 0x48B, 0x4BF) || Between(c, 0x4D1, 0x52F))
      return (c % 2 == 1) ? c - 1 : c;
    if (c == 0x4CF) return 0x4C0;
    if (Between(c, 0x4C2, 0x4CE)) return (c % 2 == 0) ? c - 1 : c;
    return c;
  }
  if (Between(c, 0x1E01, 0x1E95) || Between(c, 0x1EA1, 0x1EFF)) return (c % 2 == 1) ? c - 1 : c;
  return c;
}

template <class Map>
std::string MapCase(std::string_view text, Map map) {
  std::string out;
  // A starting capacity, not the final size: U+0130 takes two bytes and its lower case 'i' one.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = Decode(text, i);
    if (d.length == 0) {  // not UTF-8: the byte stays
      out.push_back(text[i]);
      ++i;
      continue;
    }
    Utf8::AppendCodePoint(out, map(d.cp));
    // Advances by the bytes read, which can differ from the bytes appended.
    i += d.length;
  }
  return out;
}

bool IsWhiteSpace(char32_t c) noexcept {
  return Between(c, 0x09, 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         Between(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string ToLowerInvariant(std::string_view text) { return MapCase(text, Lower); }
std::string ToUpperInvariant(std::string_view text) { return MapCase(text, Upper); }

// The result points into the caller's bytes, so these must outlive it. Text made up of white space
// alone gives an empty view.
std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty()) {
    const Decoded d = Decode(text, 0);
    if (d.length == 0 || !IsWhiteSpace(d.cp)) break;
    text.remove_prefix(d.length);
  }
  while (!text.empty()) {
    const Decoded d = DecodeBack(text, text.size());
    if (d.length == 0 || !IsWhiteSpace(d.cp)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

}  // namespace Ostrel::Utils
