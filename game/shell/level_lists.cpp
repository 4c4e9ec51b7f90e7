#include "game/shell/level_lists.h"

#include <algorithm>

#include "foundation/message/utf8.h"

namespace {
bool StartsWith(std::string_view s, std::initializer_list<unsigned char> prefix) {
  if (s.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (unsigned char b : prefix)
    if (static_cast<unsigned char>(s[i++]) != b) return false;
  return true;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        Ostrel::Utf8::AppendCodePoint(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    Ostrel::Utf8::AppendCodePoint(out, u);  // a lone surrogate becomes U+FFFD
  }
  if (bytes.size() % 2) Ostrel::Utf8::AppendCodePoint(out, 0xFFFD);
  return out;
}

std::string DecodeUtf32(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(bigEndian ? k : 3 - k)]);
      cp = (cp << 8) | b;
    }
    Ostrel::Utf8::AppendCodePoint(out, cp);
  }
  if (bytes.size() % 4) Ostrel::Utf8::AppendCodePoint(out, 0xFFFD);
  return out;
}
}  // namespace

std::string DecodePackagedText(std::string_view bytes) {
  if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) bytes.remove_prefix(3);
  else if (StartsWith(bytes, {0xFF, 0xFE, 0x00, 0x00})) return DecodeUtf32(bytes.substr(4), false);
  else if (StartsWith(bytes, {0x00, 0x00, 0xFE, 0xFF})) return DecodeUtf32(bytes.substr(4), true);
  else if (StartsWith(bytes, {0xFF, 0xFE})) return DecodeUtf16(bytes.substr(2), false);
  else if (StartsWith(bytes, {0xFE, 0xFF})) return DecodeUtf16(bytes.substr(2), true);
  std::string out;
  Ostrel::Utf8::AppendValid(out, bytes.data(), bytes.size());
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::vector<std::string> ParseLevelList(std::string_view text) {
  std::vector<std::string> names;
  for (auto& line : SplitLines(text))
    if (!line.empty()) names.push_back(std::move(line));
  return names;
}

void ParseDependencies(std::string_view text, BundleDependencies& into) {
  for (const std::string& line : SplitLines(text)) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    while (true) {
      const std::size_t cut = rest.find(';');
      fields.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    if (fields.front().empty()) continue;
    BundleNameSet& needs = into[std::string(fields.front())];
    for (std::size_t i = 1; i < fields.size(); ++i) {
      if (fields[i].empty()) continue;
      if (std::find(needs.begin(), needs.end(), fields[i]) == needs.end()) needs.emplace_back(fields[i]);
    }
  }
}
