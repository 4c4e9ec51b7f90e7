/*
 * Implements QuarnObject's text lookup, content comparison and recursive disposal, and the JSON
 * calls that collect their text in a new string. The static lookup and comparison accept null
 * dictionaries.
 */
#include "foundation/message/quarn_object.h"

#include <vector>

namespace Ostrel {

std::string QuarnObject::SafeGetString(const Dictionary* dictionary, std::string_view key,
                                       std::string_view default_value) {
  if (dictionary != nullptr) {
    if (const Value* v = dictionary->Find(key)) return ToInvariantString(*v);
  }
  return std::string(default_value);
}

bool QuarnObject::ContentEquals(const Dictionary* first, const Dictionary* second) noexcept {
  // The same instance, or null on both sides, is equal without looking at entries; one null is
  // not.
  if (first == second) return true;
  if (first == nullptr || second == nullptr) return false;
  if (first->Count() != second->Count()) return false;
  // Keys are unique on both sides, so pairing by key is the same as comparing both sides
  // sorted by key.
  for (const auto& [key, value] : *first) {
    const Value* other = second->Find(key);
    if (other == nullptr || !value.Equals(*other)) return false;
  }
  return true;
}

void QuarnObject::Dispose() {
  // Works on copies, which keep the nested objects alive and the loop valid even if a disposal
  // changes this dictionary.
  std::vector<Value> snapshot;
  snapshot.reserve(Count());
  for (const auto& entry : *this) snapshot.push_back(entry.second);
  for (const Value& v : snapshot) {
    if (QuarnObjectPtr nested = v.AsQuarnObject()) {
      nested->Dispose();
    } else if (const ConvertablePtr* c = v.GetIf<ConvertablePtr>()) {
      // The cast gives null for a convertible object that is not disposable, and it is skipped.
      if (auto* disposable = dynamic_cast<IDisposable*>(c->get())) disposable->Dispose();
    }
  }
  Clear();
}

std::string QuarnObject::ToJSONString() const {
  std::string out;
  ConvertToJSONString(*this, out);
  return out;
}

std::string QuarnObject::ConvertToJSONString(const Value& obj) {
  std::string out;
  ConvertToJSONString(obj, out);
  return out;
}

}  // namespace Ostrel
