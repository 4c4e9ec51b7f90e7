/*
 * Renders a log template in one pass from left to right, filling holes by position whatever their
 * names, and shares one formatter object built on first use.
 */
#include "foundation/logging/logging.h"

#include "foundation/message/type_converter.h"

namespace Ostrel::Logging {

std::string FormatTemplate(const LogState& state) {
  const std::string& t = state.Template;
  std::string out;
  out.reserve(t.size() + 16);
  std::size_t next_arg = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '{') {
      if (i + 1 < t.size() && t[i + 1] == '{') {
        out.push_back('{');
        ++i;
        continue;
      }
      std::size_t close = t.find('}', i + 1);
      // With the single argument 7, "{A} {B}" gives "7 {B}": the second hole finds no argument
      // left, so its brace is copied and the rest follows as plain text.
      if (close != std::string::npos && next_arg < state.Args.size()) {
        out.append(ToInvariantString(state.Args[next_arg++]));
        i = close;
        continue;
      }
      out.push_back('{');
    } else if (c == '}') {
      if (i + 1 < t.size() && t[i + 1] == '}') ++i;
      out.push_back('}');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const Formatter& StandardFormatter() {
  static const Formatter formatter = [](const LogState& state, const std::exception*) {
    return FormatTemplate(state);
  };
  return formatter;
}

}  // namespace Ostrel::Logging
