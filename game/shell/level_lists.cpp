/*
 * Turns the packaged list texts into bundle names. Both parsers cut the text with SplitLines,
 * which keeps blank lines, and leave the blank ones out themselves.
 */
#include "game/shell/level_lists.h"

#include <algorithm>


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
    // CR LF is one break: "a\r\nb" gives "a" and "b"; without this step an empty line would come
    // between them.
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
      // With no ';' left, cut is npos and substr takes the whole rest, so fields holds at least
      // one entry and front() is valid.
      fields.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    if (fields.front().empty()) continue;
    // The entry is created even if no names follow: "a;" maps a to an empty set.
    BundleNameSet& needs = into[std::string(fields.front())];
    for (std::size_t i = 1; i < fields.size(); ++i) {
      if (fields[i].empty()) continue;
      if (std::find(needs.begin(), needs.end(), fields[i]) == needs.end()) needs.emplace_back(fields[i]);
    }
  }
}
