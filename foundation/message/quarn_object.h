#pragma once
// `QuarnObject`: the message dictionary every backend request, reply and push is made of,
// with its typed reads that never throw, content equality, disposal and JSON text forms.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/message/type_converter.h"
#include "foundation/message/value.h"

namespace Ostrel {

// Targets of the typed reads. Value types: bool, 32/64-bit integers, floats. Reference types
// (a stored null reads as success): text, QuarnObject, any dictionary, list, byte array,
// convertible object, and Value itself (the general object type).
template <class T>
inline constexpr bool kIsReadTarget =
    std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::string> ||
    std::is_same_v<T, QuarnObjectPtr> || std::is_same_v<T, DictionaryPtr> ||
    std::is_same_v<T, ListPtr> || std::is_same_v<T, BytesPtr> || std::is_same_v<T, ConvertablePtr> ||
    std::is_same_v<T, Value>;

class QuarnObject : public Dictionary, public IDisposable {
 public:
  QuarnObject() noexcept { MarkQuarnObject(); }
  QuarnObject(std::initializer_list<Entry> entries) : Dictionary(entries) { MarkQuarnObject(); }
  // Shallow copy of any dictionary's pairs, in its order.
  explicit QuarnObject(const Dictionary& dictionary) : Dictionary(dictionary) { MarkQuarnObject(); }
  QuarnObject(const QuarnObject& other) : Dictionary(other), IDisposable() { MarkQuarnObject(); }
  QuarnObject& operator=(const QuarnObject& other) = default;
  ~QuarnObject() override = default;

  // The value under `key`; a missing key gives a null value, never an error.
  const Value& Item(std::string_view key) const noexcept { return (*this)[key]; }

  // Present key: the value's invariant text ("" for a stored null, "True"/"False" for
  // booleans); missing key: `default_value`.
  std::string SafeGetString(std::string_view key, std::string_view default_value) const {
    return SafeGetString(this, key, default_value);
  }
  static std::string SafeGetString(const Dictionary* dictionary, std::string_view key,
                                   std::string_view default_value);

  // The typed read: exact kind as is; for reference types a stored null succeeds; otherwise
  // the invariant conversion. Never throws; on false `value` is T's default.
  template <class T>
  bool TryGetValue(std::string_view key, T& value) const noexcept {
    return TryGetValue<T>(this, key, value);
  }
  template <class T>
  static bool TryGetValue(const Dictionary* dictionary, std::string_view key, T& value) noexcept;

  template <class T>
  T SafeGetValue(std::string_view key, T default_value) const noexcept {
    return SafeGetValue<T>(this, key, std::move(default_value));
  }
  template <class T>
  static T SafeGetValue(const Dictionary* dictionary, std::string_view key,
                        T default_value) noexcept {
    T value{};
    if (TryGetValue<T>(dictionary, key, value)) return value;
    return default_value;
  }

  // Same pairs regardless of order; numbers equal only with the same kind and value; lists,
  // byte arrays, dictionaries and convertible objects only when they are the same instance.
  static bool ContentEquals(const Dictionary* first, const Dictionary* second) noexcept;

  // Disposes nested QuarnObjects (recursively) and other disposable values, then empties the
  // dictionary. Values inside lists are not visited. If a disposal throws, the error reaches
  // the caller and the entries stay.
  void Dispose() override;

  // The own compact JSON text (no white space, "params" written as "param"). A value nested
  // deeper than the readers' limit (512 arrays and objects, or one that holds itself) throws
  // std::invalid_argument; the builder is then left as it was.
  std::string ToJSONString() const;
  static std::string ConvertToJSONString(const Value& obj);
  static void ConvertToJSONString(const Value& obj, std::string& string_builder);
  static void ConvertToJSONString(const Dictionary& obj, std::string& string_builder);
  // Parses the own JSON text: an object gives a QuarnObject, null gives nullptr, any other top
  // level throws InvalidCastError; syntax errors throw JSONParseError.
  static QuarnObjectPtr FromJSONString(std::string_view input_string, bool strict = true);

  // Standard JSON through the general JSON library (its spacing and number forms). Nesting
  // deeper than 512 levels throws std::invalid_argument, as in ToJSONString.
  std::string ToStandardJSONString() const;
  // A top-level object gives its pairs (nested objects stay plain dictionaries); any other
  // top level gives {"data": value}. Integers enter as 64-bit signed (unsigned only above the
  // signed range). Errors throw std::invalid_argument: "not valid JSON at line L, column C:
  // <why>", or "Nesting deeper than 512 levels at line L, column C" (the own readers' limit).
  static QuarnObjectPtr FromStandardJSONString(std::string_view input_string);
};

// ---------------------------------------------------------------------------------------------

namespace Detail {
template <class T>
bool ReadValue(const Value& stored, T& out) noexcept {
  if constexpr (std::is_same_v<T, Value>) {
    out = stored;
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (stored.IsNull()) {
      out.clear();
      return true;
    }
    return TryConvert<std::string>(stored, out) == ConvertStatus::Ok;
  } else if constexpr (std::is_same_v<T, QuarnObjectPtr>) {
    if (stored.IsNull()) return true;
    out = stored.AsQuarnObject();
    return out != nullptr;
  } else if constexpr (std::is_same_v<T, DictionaryPtr> || std::is_same_v<T, ListPtr> ||
                       std::is_same_v<T, BytesPtr> || std::is_same_v<T, ConvertablePtr>) {
    if (stored.IsNull()) return true;
    if (const T* p = stored.GetIf<T>()) {
      out = *p;
      return true;
    }
    return false;
  } else {
    if (const T* p = stored.GetIf<T>()) {
      out = *p;
      return true;
    }
    if (stored.IsNull()) return false;
    T converted{};
    if (TryConvert<T>(stored, converted) != ConvertStatus::Ok) return false;
    out = converted;
    return true;
  }
}
}  // namespace Detail

template <class T>
bool QuarnObject::TryGetValue(const Dictionary* dictionary, std::string_view key,
                              T& value) noexcept {
  static_assert(kIsReadTarget<T>, "no typed read for this type");
  value = T{};
  if (dictionary == nullptr) return false;
  const Value* stored = dictionary->Find(key);
  if (stored == nullptr) return false;
  if (!Detail::ReadValue<T>(*stored, value)) {
    value = T{};
    return false;
  }
  return true;
}

}  // namespace Ostrel
