/*
 * Builds texts from a format string and a list of arguments. A FormatArg turns its value into text
 * when it is constructed, so FormatText only copies strings: it scans the format once, hands what
 * stands between braces to ParsePlaceholder, and pads and appends the chosen argument. Inserted
 * text is not scanned again, so braces inside an argument stay as they are. ReplaceAll is a
 * separate helper on plain strings.
 */
#include "game/text/text_format.h"

#include <charconv>

#include "foundation/message/invariant.h"

namespace {
std::string IntText(long long v) {
  std::string s;
  Ostrel::Invariant::AppendInt64(s, v);
  return s;
}
// Unsigned values have their own path because those above the signed maximum would come out
// negative through IntText.
std::string UIntText(unsigned long long v) {
  std::string s;
  Ostrel::Invariant::AppendUInt64(s, v);
  return s;
}

// Parses "n" or "n,w" (spaces allowed around the numbers); false when malformed.
bool ParsePlaceholder(std::string_view body, std::size_t& index, long& width) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  std::string_view indexPart = body, widthPart;
  // Splits at the first comma, so "0,5,6" leaves "5,6" as the width and fails below.
  if (auto comma = body.find(','); comma != std::string_view::npos) {
    indexPart = body.substr(0, comma);
    widthPart = body.substr(comma + 1);
  }
  indexPart = trim(indexPart);
  if (indexPart.empty()) return false;
  auto [p, ec] = std::from_chars(indexPart.data(), indexPart.data() + indexPart.size(), index);
  // The number must fill the whole part: "0x" stops early and an index too large sets ec, and both
  // are refused. A minus sign fails too, as index is unsigned.
  if (ec != std::errc() || p != indexPart.data() + indexPart.size()) return false;
  width = 0;
  // A comma promises a width, so "0," is malformed while "0" means width 0, no padding.
  if (!widthPart.empty() || body.find(',') != std::string_view::npos) {
    widthPart = trim(widthPart);
    if (widthPart.empty()) return false;
    auto [q, ec2] = std::from_chars(widthPart.data(), widthPart.data() + widthPart.size(), width);
    if (ec2 != std::errc() || q != widthPart.data() + widthPart.size()) return false;
  }
  return true;
}
}  // namespace

FormatArg::FormatArg(int v) : text_(IntText(v)) {}
FormatArg::FormatArg(long v) : text_(IntText(v)) {}
FormatArg::FormatArg(long long v) : text_(IntText(v)) {}
FormatArg::FormatArg(unsigned v) : text_(UIntText(v)) {}
FormatArg::FormatArg(unsigned long v) : text_(UIntText(v)) {}
FormatArg::FormatArg(unsigned long long v) : text_(UIntText(v)) {}
FormatArg::FormatArg(float v) : text_(Ostrel::Invariant::FormatFloat(v)) {}
FormatArg::FormatArg(double v) : text_(Ostrel::Invariant::FormatDouble(v)) {}

std::string FormatText(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '{') {
      if (i + 1 < format.size() && format[i + 1] == '{') {
        out += '{';
        ++i;
        continue;
      }
      const std::size_t close = format.find('}', i + 1);
      std::size_t index = 0;
      long width = 0;
      if (close != std::string_view::npos && ParsePlaceholder(format.substr(i + 1, close - i - 1), index, width) &&
          index < args.size()) {
        const std::string& text = args[index].Text();
        // Width counts bytes, not visible characters. For "42", "{0,5}" puts three spaces before
        // it and "{0,-5}" three after; longer text is never cut.
        const std::size_t w = static_cast<std::size_t>(width < 0 ? -width : width);
        if (width > 0 && text.size() < w) out.append(w - text.size(), ' ');
        out += text;
        if (width < 0 && text.size() < w) out.append(w - text.size(), ' ');
        i = close;
        continue;
      }
      // Only the brace is copied here; the scan goes on with the next character, so a later valid
      // placeholder still works.
      out += c;  // kept as written
      continue;
    }
    if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty string is found at every position, so the loop below would never end.
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Steps over the inserted text, so replacing "a" by "aa" ends and does not match its own
    // output.
    pos += to.size();
  }
  return text;
}
