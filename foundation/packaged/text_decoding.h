#pragma once
// Text from bytes: a byte-order mark selects the encoding (UTF-8, UTF-16 LE or BE), else UTF-8;
// the mark itself is dropped and ill-formed sequences become U+FFFD.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/message/value.h"

namespace Ostrel::Utils {

std::string DecodeText(const Bytes& bytes);

// The lines of a text (line feed, carriage return or both end a line), each trimmed of white
// space; blank lines are dropped, the order is kept.
std::vector<std::string> NonBlankLines(std::string_view text);

}  // namespace Ostrel::Utils
