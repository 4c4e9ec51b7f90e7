#pragma once
// Typed reads over any string-keyed dictionary (the configuration's values among them).

#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/message/invariant.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Utils {

class DictionaryUtility {
 public:
  // The configuration's read: a missing dictionary or key gives `defaultValue`. Non-boolean
  // types read as SafeGetValue (never throws). Booleans are read from the value's text: empty
  // gives the default; a whole 32-bit number or any float is true when non-zero; otherwise
  // "true"/"false" in any case, and any other text throws FormatError.
  template <class T>
  static T GetValue(const Dictionary* dict, std::string_view key, T defaultValue) {
    if (dict == nullptr || !dict->ContainsKey(key)) return defaultValue;
    if constexpr (!std::is_same_v<T, bool>) {
      return QuarnObject::SafeGetValue<T>(dict, key, std::move(defaultValue));
    } else {
      return ReadBool(*dict, key, defaultValue);
    }
  }

  template <class T>
  static bool TryGetValue(const Dictionary* dict, std::string_view key, T& value) noexcept {
    return QuarnObject::TryGetValue<T>(dict, key, value);
  }

  template <class T>
  static T SafeGetValue(const Dictionary* dict, std::string_view key, T defaultValue) noexcept {
    return QuarnObject::SafeGetValue<T>(dict, key, std::move(defaultValue));
  }

  // destination[key] = value for every pair of source (added or replaced; shallow).
  static void Merge(Dictionary& destination, const Dictionary& source);

 private:
  static bool ReadBool(const Dictionary& dict, std::string_view key, bool defaultValue);
};

}  // namespace Ostrel::Utils
