#pragma once
// Culture-invariant letter case and white space for UTF-8 text (answers typed by players).
// Nothing here looks at the process locale: the lower-casing is the simple (one code point to one
// code point) Unicode mapping for Latin (Basic, Latin-1, Extended-A, Extended Additional), Greek
// and Cyrillic; other characters, and bytes that are not well-formed UTF-8, are kept as they are.

#include <string>
#include <string_view>

namespace Ostrel::Utils {

std::string ToLowerInvariant(std::string_view text);
std::string ToUpperInvariant(std::string_view text);

// Without the Unicode white space at both ends (ASCII white space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view Trim(std::string_view text) noexcept;

}  // namespace Ostrel::Utils
