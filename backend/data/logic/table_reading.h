#pragma once

// Conversions shared by the hand-written table readers (logic, calendar, badges). A key that is
// missing leaves the field as it is; a present value converts or the read fails with a
// TableReadError, which fails the table's load. Nothing here catches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/data/tables/quarn_table_parser.h"
#include "foundation/message/value.h"

namespace Ostrel::Quarn::Api::TableReading {

// int32: numbers (fractions round to the nearest, ties to even), booleans, integer texts; null 0.
int32_t ToInt(const Value& value, std::string_view key);
// Text from any value: texts as they are, numbers in invariant form, booleans "True"/"False";
// null gives the empty text.
std::string ToText(const Value& value);
// bool: booleans, numbers (non-zero is true), "true"/"false" in any case; null false.
bool ToBool(const Value& value, std::string_view key);
// float: numbers and numeric texts; null 0.
float ToFloat(const Value& value, std::string_view key);

inline void Read(const Dictionary& o, std::string_view key, int32_t& field) {
  if (const Value* v = o.Find(key)) field = ToInt(*v, key);
}
inline void Read(const Dictionary& o, std::string_view key, bool& field) {
  if (const Value* v = o.Find(key)) field = ToBool(*v, key);
}
inline void Read(const Dictionary& o, std::string_view key, float& field) {
  if (const Value* v = o.Find(key)) field = ToFloat(*v, key);
}
inline void Read(const Dictionary& o, std::string_view key, std::optional<std::string>& field) {
  if (const Value* v = o.Find(key)) field = ToText(*v);
}
inline void Read(const Dictionary& o, std::string_view key, std::string& field) {
  if (const Value* v = o.Find(key)) field = ToText(*v);
}

// The element as an object; anything else (null included) fails the read.
const Dictionary& ObjectElement(const Value& element, std::string_view where);
// The list under `key`, or none when the key is missing or holds no list.
const List* ListAt(const Dictionary& o, std::string_view key);
// A map kept as a QuarnObject (a plain map is turned into one); none for any other value.
QuarnObjectPtr ObjectAt(const Dictionary& o, std::string_view key);

}  // namespace Ostrel::Quarn::Api::TableReading
