#pragma once
// Culture-invariant conversion of dynamically typed values to a requested type.
//
// The table: booleans become 1/0, "True"/"False"; integers keep their value (out of range
// fails), become true when non-zero; floats round to the nearest integer, ties to even (out of
// range and NaN fail); texts parse with the invariant syntax ("true"/"false" in any case for
// booleans, integer syntax for integers, float syntax with "," as group separator for floats);
// a character converts to and from integers by its code; null fails for value types and gives
// null for texts; lists, dictionaries and byte arrays convert to nothing.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/message/invariant.h"
#include "foundation/message/value.h"

namespace Ostrel {

enum class ConvertStatus { Ok, Format, Overflow, InvalidCast };

// Conversion targets of the table.
template <class T>
inline constexpr bool kIsConvertTarget =
    std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, float> || std::is_same_v<T, double> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, std::string>;

// Converts `value` by the invariant table. On failure `out` is left as it was. A null value
// converted to text gives "" with Ok (the text is "null", which callers treat as empty).
template <class T>
ConvertStatus TryConvert(const Value& value, T& out) noexcept;

// Throws the ConversionError that matches a failed status.
[[noreturn]] void ThrowConversionError(ConvertStatus status, const Value& value,
                                       std::string_view target);

// The text form used by `SafeGetString`: null gives "", booleans "True"/"False", numbers their
// invariant text, a character itself; containers and convertible objects their JSON text.
std::string ToInvariantString(const Value& value);

template <class T>
struct IsStdVector : std::false_type {};
template <class E, class A>
struct IsStdVector<std::vector<E, A>> : std::true_type {};

class TypeConverter {
 public:
  // `value` as T: a value that already is a T is returned as is; null gives T's default;
  // T = Value gives the value; a list or byte array asked for as a std::vector goes through
  // ConvertToList; anything else through the invariant table. Failures throw a
  // ConversionError.
  template <class T>
  static T Convert(const Value& value);

  // A list (or byte array) as a new vector of TList's element type. Elements convert by the
  // invariant table; with element type Value they are taken as they are. A value that is not
  // a collection throws InvalidCastError; null gives an empty vector.
  template <class TList>
  static TList ConvertToList(const Value& collection);
};

// ---------------------------------------------------------------------------------------------

namespace Detail {
template <class T>
constexpr std::string_view TargetName() noexcept {
  if constexpr (std::is_same_v<T, bool>) return "Boolean";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "Int32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "Int64";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "UInt16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "UInt32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "UInt64";
  else if constexpr (std::is_same_v<T, float>) return "Single";
  else if constexpr (std::is_same_v<T, double>) return "Double";
  else if constexpr (std::is_same_v<T, char16_t>) return "Char";
  else if constexpr (std::is_same_v<T, std::string>) return "String";
  else if constexpr (std::is_same_v<T, BytesPtr>) return "Byte[]";
  else if constexpr (std::is_same_v<T, ListPtr>) return "List";
  else if constexpr (std::is_same_v<T, DictionaryPtr>) return "Dictionary";
  else return "Object";
}

template <class T>
const T* ExactAlternative(const Value& value) noexcept {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
                std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                std::is_same_v<T, std::uint64_t> || std::is_same_v<T, float> ||
                std::is_same_v<T, double> || std::is_same_v<T, char16_t> ||
                std::is_same_v<T, BytesPtr> || std::is_same_v<T, ListPtr> ||
                std::is_same_v<T, DictionaryPtr> || std::is_same_v<T, ConvertablePtr>) {
    return value.GetIf<T>();
  } else {
    return nullptr;
  }
}
}  // namespace Detail

template <class T>
T TypeConverter::Convert(const Value& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, QuarnObjectPtr>) {
    if (value.IsNull()) return nullptr;
    if (auto q = value.AsQuarnObject()) return q;
    ThrowConversionError(ConvertStatus::InvalidCast, value, "QuarnObject");
  } else if constexpr (IsStdVector<T>::value && !std::is_same_v<T, Bytes>) {
    if (value.IsNull()) return T{};
    return ConvertToList<T>(value);
  } else if constexpr (kIsConvertTarget<T>) {
    if (const T* exact = Detail::ExactAlternative<T>(value)) return *exact;
    if (value.IsNull()) return T{};
    T out{};
    ConvertStatus s = TryConvert<T>(value, out);
    if (s != ConvertStatus::Ok) ThrowConversionError(s, value, Detail::TargetName<T>());
    return out;
  } else {
    if (const T* exact = Detail::ExactAlternative<T>(value)) return *exact;
    if (value.IsNull()) return T{};
    ThrowConversionError(ConvertStatus::InvalidCast, value, Detail::TargetName<T>());
  }
}

template <class TList>
TList TypeConverter::ConvertToList(const Value& collection) {
  using E = typename TList::value_type;
  TList out;
  if (collection.IsNull()) return out;
  auto add = [&out](const Value& item) {
    if constexpr (std::is_same_v<E, Value>) {
      out.push_back(item);
    } else {
      out.push_back(Convert<E>(item));
    }
  };
  if (const ListPtr* list = collection.GetIf<ListPtr>()) {
    out.reserve((*list)->size());
    for (const Value& item : **list) add(item);
    return out;
  }
  if (const BytesPtr* bytes = collection.GetIf<BytesPtr>()) {
    out.reserve((*bytes)->size());
    for (std::uint8_t b : **bytes) add(Value(static_cast<std::int32_t>(b)));
    return out;
  }
  ThrowConversionError(ConvertStatus::InvalidCast, collection, "List");
}

}  // namespace Ostrel
