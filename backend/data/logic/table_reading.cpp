/*
 * Turns loosely typed table values into plain C++ field types, or throws TableReadError. The
 * number and flag conversions settle null first, then call TryConvert and pass any status but Ok
 * to Fail. The lookups differ in strictness: ObjectElement throws on a wrong type, while ListAt
 * and ObjectAt return null.
 */
#include "backend/data/logic/table_reading.h"

#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"

namespace Ostrel::Quarn::Api::TableReading {

namespace {
// For the key "itemID" and the text abc, ToInt's message reads: cannot convert abc to an integer
// for "itemID".
[[noreturn]] void Fail(const Value& value, std::string_view key, std::string_view target) {
  throw Tables::TableReadError("cannot convert " + ToInvariantString(value) + " to " + std::string(target) +
                               " for \"" + std::string(key) + "\"");
}
}  // namespace

int32_t ToInt(const Value& value, std::string_view key) {
  if (value.IsNull()) return 0;
  int32_t out = 0;
  if (TryConvert<int32_t>(value, out) != ConvertStatus::Ok) Fail(value, key, "an integer");
  return out;
}

std::string ToText(const Value& value) { return ToInvariantString(value); }

bool ToBool(const Value& value, std::string_view key) {
  if (value.IsNull()) return false;
  // Going through double keeps fractions: 0.5 is true, where ToInt would round it to 0.
  if (value.IsNumber()) {
    double number = 0;
    if (TryConvert<double>(value, number) != ConvertStatus::Ok) Fail(value, key, "a flag");
    return number != 0;
  }
  bool out = false;
  if (TryConvert<bool>(value, out) != ConvertStatus::Ok) Fail(value, key, "a flag");
  return out;
}

float ToFloat(const Value& value, std::string_view key) {
  if (value.IsNull()) return 0;
  float out = 0;
  if (TryConvert<float>(value, out) != ConvertStatus::Ok) Fail(value, key, "a number");
  return out;
}

const Dictionary& ObjectElement(const Value& element, std::string_view where) {
  if (const Dictionary* object = Tables::Detail::AsObject(element)) return *object;
  throw Tables::TableReadError("an element of \"" + std::string(where) + "\" is not an object: " +
                               ToInvariantString(element));
}

const List* ListAt(const Dictionary& o, std::string_view key) {
  const Value* v = o.Find(key);
  return v ? Tables::Detail::AsList(*v) : nullptr;
}

QuarnObjectPtr ObjectAt(const Dictionary& o, std::string_view key) {
  const Value* v = o.Find(key);
  if (!v) return nullptr;
  // An existing QuarnObject is handed back itself, while a plain map gets a new one on each call.
  if (v->IsQuarnObject()) return v->AsQuarnObject();
  if (const Dictionary* map = Tables::Detail::AsObject(*v)) return std::make_shared<QuarnObject>(*map);
  return nullptr;
}

}  // namespace Ostrel::Quarn::Api::TableReading
