#pragma once
// Composite formatting of texts with "{0}", "{1}", ... placeholders, as the localized texts use
// them ("Level {0}"). Arguments are turned into culture-invariant text first.
//
//   FormatText("Level {0} of {1}", {12, 200});        // "Level 12 of 200"
//   FormatText("{{0}} is {0}", {"x"});                 // "{0} is x"
//
// "{n,w}" pads the argument to width w (right-aligned; negative w: left-aligned). A placeholder
// whose index has no argument, or that is malformed, is kept as written.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One argument of FormatText, already as invariant text.
class FormatArg {
 public:
  FormatArg(std::string text) : text_(std::move(text)) {}  // NOLINT: implicit by design
  FormatArg(std::string_view text) : text_(text) {}        // NOLINT
  FormatArg(const char* text) : text_(text) {}             // NOLINT
  FormatArg(int v);                                        // NOLINT
  FormatArg(long v);                                       // NOLINT
  FormatArg(long long v);                                  // NOLINT
  FormatArg(unsigned v);                                   // NOLINT
  FormatArg(unsigned long v);                              // NOLINT
  FormatArg(unsigned long long v);                         // NOLINT
  FormatArg(float v);                                      // NOLINT
  FormatArg(double v);                                     // NOLINT
  FormatArg(bool v) : text_(v ? "True" : "False") {}       // NOLINT
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

std::string FormatText(std::string_view format, std::span<const FormatArg> args);
inline std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatText(format, std::span<const FormatArg>(args.begin(), args.size()));
}
inline std::string FormatText(std::string_view format, const std::vector<FormatArg>& args) {
  return FormatText(format, std::span<const FormatArg>(args));
}

// Replaces every occurrence of `from` by `to` (an empty `from` changes nothing).
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
