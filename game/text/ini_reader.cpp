/*
 * Parses the whole text in the constructor into an ordered list of sections, each an ordered list
 * of key and value pairs; the getters then only search these lists and return copies. Names are
 * compared through EqualsIgnoreCase both while parsing and while reading, so both sides agree on
 * what counts as the same name.
 */
#include "game/text/ini_reader.h"

namespace Ostrel::Utils {

namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z are folded; other bytes, such as those of accented letters in UTF-8, must match
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string Unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end of the value is kept as it is. The backslash itself has no
    // escape: two backslashes and an n give one backslash and a line feed.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}
}  // namespace

IniReader::IniReader(std::string_view text) {
  // The unnamed section is created first, so index 0 is valid for keys that come before any
  // header.
  SectionFor("", false);
  std::size_t current = 0;  // index: the list grows while parsing
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    if (raw.empty()) continue;
    const std::string_view line = Trim(raw);
    if (!line.empty() && (line.front() == ';' || line.front() == '#')) continue;
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      // The last bracket closes the header, so "[a]b]" names the section "a]b". Blanks inside the
      // brackets stay part of the name.
      const std::size_t close = line.rfind(']');
      Section& section = SectionFor(line.substr(1, close - 1), true);
      // SectionFor may append and move the whole list, which would leave a kept reference
      // dangling; the position stays valid.
      current = static_cast<std::size_t>(&section - ini_.data());
      continue;
    }
    std::string key, value;
    if (const std::size_t eq = line.find('='); eq == std::string_view::npos) {
      key = std::string(line);
    } else {
      key = std::string(Trim(line.substr(0, eq)));
      value = Unescape(Trim(line.substr(eq + 1)));
    }
    bool replaced = false;
    auto& values = ini_[current].values;
    for (auto& kv : values) {
      if (EqualsIgnoreCase(kv.first, key)) {
        // The repeated key keeps its first spelling and its place in the order; only the value
        // changes.
        kv.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) values.emplace_back(std::move(key), std::move(value));
  }
}

const IniReader::Section* IniReader::FindSection(std::string_view name) const {
  for (const auto& s : ini_)
    if (EqualsIgnoreCase(s.name, name)) return &s;
  return nullptr;
}

IniReader::Section& IniReader::SectionFor(std::string_view name, bool fresh) {
  for (auto& s : ini_) {
    if (EqualsIgnoreCase(s.name, name)) {
      // The section keeps its place and its first spelling, so GetSections still lists it where it
      // first appeared.
      if (fresh) s.values.clear();  // a repeated section replaces the earlier one
      return s;
    }
  }
  ini_.push_back(Section{std::string(name), {}});
  return ini_.back();
}

std::string IniReader::GetValue(std::string_view key, std::string_view section, std::string_view defaultValue) const {
  if (const Section* s = FindSection(section)) {
    for (const auto& kv : s->values)
      if (EqualsIgnoreCase(kv.first, key)) return kv.second;
  }
  return std::string(defaultValue);
}

std::vector<std::string> IniReader::GetKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const auto& kv : s->values) keys.push_back(kv.first);
  return keys;
}

std::vector<std::string> IniReader::GetSections() const {
  std::vector<std::string> names;
  for (const auto& s : ini_)
    if (!s.name.empty()) names.push_back(s.name);
  return names;
}

}  // namespace Ostrel::Utils
