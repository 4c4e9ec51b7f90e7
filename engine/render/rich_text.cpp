/*
 * Copies text while skipping recognised markup: StripRichText walks it character by character and
 * asks TagLength at each '<' how far to jump.
 */
#include "engine/render/rich_text.h"

#include <array>

namespace engine {
namespace {

// Length of the tag starting at text[at] ('<'), or 0 when it is not rich-text markup.
std::size_t TagLength(std::string_view text, std::size_t at) {
  // The first '>' ends the candidate. In 1 < 2 followed by a bold tag, the first '<' pairs with
  // that tag's '>', matches no name and is kept; the scan then reaches the tag itself.
  const std::size_t close = text.find('>', at);
  if (close == std::string_view::npos) return 0;
  std::string_view inner = text.substr(at + 1, close - at - 1);
  const bool closing = !inner.empty() && inner.front() == '/';
  if (closing) inner.remove_prefix(1);
  static constexpr std::array<std::string_view, 7> kNames = {"b", "i", "size", "color", "material", "quad", "mspace"};
  for (std::string_view name : kNames) {
    if (inner.substr(0, name.size()) != name) continue;
    std::string_view rest = inner.substr(name.size());
    if (closing) {
      if (rest.empty() && name != "quad") return close - at + 1;
      continue;
    }
    if (name == "b" || name == "i") {
      if (rest.empty()) return close - at + 1;
      continue;
    }
    if (name == "quad") {
      if (rest.empty() || rest.front() == ' ' || rest.front() == '/') return close - at + 1;
      continue;
    }
    // The remaining names need '=' and at least one character after it. The value is not checked:
    // size=x is removed, a bare size= stays as text.
    if (rest.size() > 1 && rest.front() == '=') return close - at + 1;
  }
  return 0;
}

}  // namespace

std::string StripRichText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      if (std::size_t n = TagLength(text, i); n > 0) {
        i += n;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace engine
