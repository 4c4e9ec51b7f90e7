/*
 * Moves reply records between maps and typed structs. Each record's constructor reads its fields
 * out of a Dictionary by key, and ConvertToQuarnObject builds a new map under the same keys, so a
 * key renamed on one side must be renamed on the other. RecordMap and ParseJsonRecord check single
 * list elements for the ReadRecords and ReadJsonRecords templates, while ReadMaps hands a list of
 * maps over undecoded. Absent fields are tolerated, but a list element of the wrong kind throws
 * std::invalid_argument.
 */
#include "backend/data/api/quarn_api_messages.h"

#include <stdexcept>

namespace Ostrel::Quarn::Api::Messages {

namespace {

std::string Text(const Dictionary* m, const char* key) { return QuarnObject::SafeGetString(m, key, ""); }
int32_t Int(const Dictionary* m, const char* key) { return QuarnObject::SafeGetValue<int32_t>(m, key, 0); }
float Float(const Dictionary* m, const char* key) { return QuarnObject::SafeGetValue<float>(m, key, 0.f); }
bool Bool(const Dictionary* m, const char* key) { return QuarnObject::SafeGetValue<bool>(m, key, false); }
// Keeps the value in whatever type it arrived. The null check is needed because m is dereferenced
// here, while the typed reads above only pass the pointer on.
Value Any(const Dictionary* m, const char* key) { return m ? (*m)[key] : Value(); }

QuarnObjectPtr Map(std::initializer_list<Dictionary::Entry> entries) { return std::make_shared<QuarnObject>(entries); }

}  // namespace

// The result is a borrowed pointer, good only while the element's map lives; ReadRecords and
// UserLogicNode build a record from it at once. An element of 5 throws, and key serves only to
// name the list in the error text.
const Dictionary* RecordMap(const Value& element, const char* key) {
  if (element.IsNull()) return nullptr;
  if (const DictionaryPtr* map = element.GetIf<DictionaryPtr>()) return map->get();
  throw std::invalid_argument(std::string("an element of \"") + key + "\" is not a map");
}

// Stricter than RecordMap: a null element is not a text, so it throws instead of giving a zero
// record. The text {"id":7} gives a map with id 7, while the bare number 7 throws.
QuarnObjectPtr ParseJsonRecord(const Value& element, const char* key) {
  const std::string* text = element.GetIf<std::string>();
  if (!text) throw std::invalid_argument(std::string("an element of \"") + key + "\" is not a JSON text");
  QuarnObjectPtr parsed = QuarnObject::FromJSONString(*text, true);
  if (!parsed) throw std::invalid_argument(std::string("an element of \"") + key + "\" is not a JSON object");
  return parsed;
}

std::vector<DictionaryPtr> ReadMaps(const QuarnObjectPtr& data, const char* key) {
  std::vector<DictionaryPtr> out;
  const ListPtr* list = data ? data->Item(key).GetIf<ListPtr>() : nullptr;
  if (!list) return out;
  for (const Value& element : **list) {
    // A null keeps its place as a null pointer, so [null, {"id":1}] gives two entries and the
    // caller must check each one before use.
    if (element.IsNull()) {
      out.push_back(nullptr);
      continue;
    }
    const DictionaryPtr* map = element.GetIf<DictionaryPtr>();
    // One bad element costs the whole result: [{"id":1}, 5] throws, and the map already collected
    // is dropped.
    if (!map) throw std::invalid_argument(std::string("an element of \"") + key + "\" is not a map");
    // Copies the pointer, not the map, so a change made through the result also shows in the
    // message's own data.
    out.push_back(*map);
  }
  return out;
}

ChatMessage::ChatMessage(const Dictionary* m) {
  if (!m) return;
  info = Text(m, "info");
  line = Text(m, "line");
  ts = Int(m, "ts");
  isSystem = Bool(m, "isSystem");
}
QuarnObjectPtr ChatMessage::ConvertToQuarnObject() const {
  return Map({{"info", info}, {"line", line}, {"ts", ts}, {"isSystem", isSystem}});
}

ClanChatMessage::ClanChatMessage(const Dictionary* m) {
  if (!m) return;
  userID = Int(m, "userID");
  info = Text(m, "info");
  line = Text(m, "line");
  ts = Int(m, "ts");
  isSystem = Bool(m, "isSystem");
}
QuarnObjectPtr ClanChatMessage::ConvertToQuarnObject() const {
  return Map({{"userID", userID}, {"info", info}, {"line", line}, {"ts", ts}, {"isSystem", isSystem}});
}

ClanData::ClanData(const Dictionary* m) {
  if (m) name = Text(m, "name");
}
QuarnObjectPtr ClanData::ConvertToQuarnObject() const { return Map({{"name", name}}); }

ClanInfo::ClanInfo(const Dictionary* m) {
  if (m) id = Int(m, "id");
}
QuarnObjectPtr ClanInfo::ConvertToQuarnObject() const { return Map({{"id", id}}); }

ClanSearchField::ClanSearchField(const Dictionary* m) {
  if (!m) return;
  name = Text(m, "name");
  oper = Text(m, "oper");
  value = Any(m, "value");
}
QuarnObjectPtr ClanSearchField::ConvertToQuarnObject() const {
  return Map({{"name", name}, {"oper", oper}, {"value", value}});
}

LeaderboardRecord::LeaderboardRecord(const Dictionary* m) {
  if (!m) return;
  id = Int(m, "id");
  place = Int(m, "place");
  score = Float(m, "score");
  info = Text(m, "info");
  customInfo = Text(m, "customInfo");
}
QuarnObjectPtr LeaderboardRecord::ConvertToQuarnObject() const {
  return Map({{"id", id}, {"place", place}, {"score", score}, {"info", info}, {"customInfo", customInfo}});
}

UserBadge::UserBadge(const Dictionary* m) {
  if (!m) return;
  id = Int(m, "id");
  stringID = Text(m, "stringID");
  level = Int(m, "level");
  count = Int(m, "count");
  total = Int(m, "total");
  condValue = Float(m, "condValue");
}
QuarnObjectPtr UserBadge::ConvertToQuarnObject() const {
  return Map({{"id", id}, {"stringID", stringID}, {"level", level}, {"count", count}, {"total", total},
              {"condValue", condValue}});
}

UserBadgeV2::UserBadgeV2(const Dictionary* m) {
  if (!m) return;
  id = Int(m, "id");
  stringID = Text(m, "stringID");
  level = Int(m, "level");
  progress = Int(m, "progress");
}
QuarnObjectPtr UserBadgeV2::ConvertToQuarnObject() const {
  return Map({{"id", id}, {"stringID", stringID}, {"level", level}, {"progress", progress}});
}

UserInfo::UserInfo(const Dictionary* m) {
  if (m) id = Int(m, "id");
}
QuarnObjectPtr UserInfo::ConvertToQuarnObject() const { return Map({{"id", id}}); }

UserLogicVar::UserLogicVar(const Dictionary* m) {
  if (!m) return;
  type = Text(m, "type");
  name = Text(m, "name");
  value = Int(m, "value");
  maxValue = Int(m, "maxValue");
  condValue = Float(m, "condValue");
}
QuarnObjectPtr UserLogicVar::ConvertToQuarnObject() const {
  return Map({{"type", type}, {"name", name}, {"value", value}, {"maxValue", maxValue}, {"condValue", condValue}});
}

UserLogicNode::UserLogicNode(const Dictionary* m) {
  if (!m) return;
  id = Int(m, "id");
  completion = Int(m, "completion");
  // Anything but a list leaves vars empty. A null element becomes a zero variable, so vars has as
  // many entries as the list.
  if (const ListPtr* list = (*m)["vars"].GetIf<ListPtr>())
    for (const Value& element : **list) vars.emplace_back(RecordMap(element, "vars"));
}
// An empty vars is still written, as an empty list. A variable read from a null element goes out
// as a full map of zero fields, so nulls do not survive a round trip.
QuarnObjectPtr UserLogicNode::ConvertToQuarnObject() const {
  auto list = std::make_shared<List>();
  for (const auto& v : vars) list->push_back(Value(v.ConvertToQuarnObject()));
  return Map({{"id", id}, {"completion", completion}, {"vars", list}});
}

UserLogicTree::UserLogicTree(const Dictionary* m) {
  if (!m) return;
  id = Int(m, "id");
  const Value& n = (*m)["node"];
  // A node of the wrong type counts as missing and gives a zero node, whereas a wrong element
  // inside vars throws.
  const DictionaryPtr* map = n.GetIf<DictionaryPtr>();
  node = UserLogicNode(map ? map->get() : nullptr);
}
// The node key is written even when none was read; it then holds id 0, completion 0 and an empty
// vars list.
QuarnObjectPtr UserLogicTree::ConvertToQuarnObject() const {
  return Map({{"id", id}, {"node", node.ConvertToQuarnObject()}});
}

UserLogicResult::UserLogicResult(const Dictionary* m) {
  if (!m) return;
  name = Text(m, "name");
  type = Text(m, "type");
  stringID = Text(m, "stringID");
  // Null when the reply has no such key, and ConvertToQuarnObject then writes the key with that
  // null.
  custom = Any(m, "custom");
  nodeID = Int(m, "nodeID");
  onFail = Bool(m, "onFail");
  itemID = Int(m, "itemID");
  value = Int(m, "value");
}
QuarnObjectPtr UserLogicResult::ConvertToQuarnObject() const {
  return Map({{"name", name}, {"type", type}, {"stringID", stringID}, {"custom", custom}, {"nodeID", nodeID},
              {"onFail", onFail}, {"itemID", itemID}, {"value", value}});
}

}  // namespace Ostrel::Quarn::Api::Messages
