#pragma once
// Rich-text markup in UI texts: <b>, <i>, <size=N>, <color=#RRGGBB[AA]> or <color=name>,
// <material=N>, <mspace=W> (monospaced digits) and <quad .../> with their closing tags. The renderer draws the plain text:
// StripRichText removes those tags and leaves every other '<' as written.
#include <string>
#include <string_view>

namespace engine {

std::string StripRichText(std::string_view text);

}  // namespace engine
