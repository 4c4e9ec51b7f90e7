/*
 * Reads flexible boolean text from a dictionary and copies entries between dictionaries.
 */
#include "foundation/message/dictionary_utility.h"

namespace Ostrel::Utils {

bool DictionaryUtility::ReadBool(const Dictionary& dict, std::string_view key, bool defaultValue) {
  std::string text;
  if (!QuarnObject::TryGetValue<std::string>(&dict, key, text) || text.empty()) {
    return defaultValue;
  }
  std::int32_t whole = 0;
  // Whole numbers come first; "0.5" and "3000000000" fail here and are tried as doubles.
  if (Invariant::ParseInt32(text, whole) == Invariant::ParseStatus::Ok) return whole != 0;
  double number = 0;
  if (Invariant::ParseDouble(text, number) == Invariant::ParseStatus::Ok) return number != 0;
  bool b = false;
  if (Invariant::ParseBool(text, b) == Invariant::ParseStatus::Ok) return b;
  throw FormatError("String '" + text + "' was not recognized as a valid Boolean.");
}

void DictionaryUtility::Merge(Dictionary& destination, const Dictionary& source) {
  // Merging a dictionary into itself would call Set on the container being iterated.
  if (&destination == &source) return;
  for (const auto& [key, value] : source) destination.Set(key, value);
}

}  // namespace Ostrel::Utils
