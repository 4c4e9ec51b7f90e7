#pragma once

// The records that the generated modules' replies carry. They live in the nested namespace
// Ostrel::Quarn::Api::Messages, apart from the runtime badge of the badge manager, which has
// the same name as the generated UserBadge.
//
// Each record reads itself from a map with the lenient typed reads (texts "", numbers 0, bools
// false; fields of type any as they are, null when missing); from no map every field keeps its
// zero value. A nested record reads from the map under its key (no map: zero record), a nested
// list element by element (no list: empty; an element that is not a map throws).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn::Api::Messages {

#define OSTREL_API_RECORD(Name)                                                                         \
  Name() = default;                                                                                      \
  Name(const QuarnObjectPtr& map) : Name(static_cast<const Dictionary*>(map.get())) {} /* implicit */ \
  explicit Name(const Dictionary* map);                                                                  \
  QuarnObjectPtr ConvertToQuarnObject() const override;

struct ChatMessage : IQuarnObjectConvertable {
  OSTREL_API_RECORD(ChatMessage)
  std::string info, line;
  int32_t ts = 0;
  bool isSystem = false;
};

struct ClanChatMessage : IQuarnObjectConvertable {
  OSTREL_API_RECORD(ClanChatMessage)
  int32_t userID = 0;
  std::string info, line;
  int32_t ts = 0;
  bool isSystem = false;
};

struct ClanData : IQuarnObjectConvertable {
  OSTREL_API_RECORD(ClanData)
  std::string name;
};

struct ClanInfo : IQuarnObjectConvertable {
  OSTREL_API_RECORD(ClanInfo)
  int32_t id = 0;
};

struct ClanSearchField : IQuarnObjectConvertable {
  OSTREL_API_RECORD(ClanSearchField)
  ClanSearchField(std::string name, std::string oper, Value value)
      : name(std::move(name)), oper(std::move(oper)), value(std::move(value)) {}
  std::string name, oper;
  Value value;
};

struct LeaderboardRecord : IQuarnObjectConvertable {
  OSTREL_API_RECORD(LeaderboardRecord)
  int32_t id = 0, place = 0;
  float score = 0;
  std::string info, customInfo;
};

struct UserBadge : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserBadge)
  int32_t id = 0;
  std::string stringID;
  int32_t level = 0, count = 0, total = 0;
  float condValue = 0;
};

struct UserBadgeV2 : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserBadgeV2)
  int32_t id = 0;
  std::string stringID;
  int32_t level = 0, progress = 0;
};

struct UserInfo : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserInfo)
  int32_t id = 0;
};

struct UserLogicVar : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserLogicVar)
  std::string type, name;
  int32_t value = 0, maxValue = 0;
  float condValue = 0;
};

struct UserLogicNode : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserLogicNode)
  int32_t id = 0, completion = 0;
  std::vector<UserLogicVar> vars;
};

struct UserLogicTree : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserLogicTree)
  int32_t id = 0;
  UserLogicNode node;
};

struct UserLogicResult : IQuarnObjectConvertable {
  OSTREL_API_RECORD(UserLogicResult)
  std::string name, type, stringID;
  Value custom;
  int32_t nodeID = 0;
  bool onFail = false;
  int32_t itemID = 0, value = 0;
};

#undef OSTREL_API_RECORD

// Reply readers shared by the modules. `data` may be null.
// The map of a list element or record value; null for null, throws for anything else.
const Dictionary* RecordMap(const Value& element, const char* key);
// A text holding one JSON object, parsed strictly; anything else throws.
QuarnObjectPtr ParseJsonRecord(const Value& element, const char* key);
// The list under `key` as records (not a list: empty; null element: zero record; any other
// element that is not a map throws std::invalid_argument).
template <class R>
std::vector<R> ReadRecords(const QuarnObjectPtr& data, const char* key) {
  std::vector<R> out;
  const ListPtr* list = data ? data->Item(key).GetIf<ListPtr>() : nullptr;
  if (!list) return out;
  for (const Value& element : **list) out.emplace_back(RecordMap(element, key));
  return out;
}
template <class R>
std::vector<R> ReadJsonRecords(const QuarnObjectPtr& data, const char* key) {
  std::vector<R> out;
  const ListPtr* list = data ? data->Item(key).GetIf<ListPtr>() : nullptr;
  if (!list) return out;
  for (const Value& element : **list) out.emplace_back(ParseJsonRecord(element, key));
  return out;
}
// The maps of a list as they are (pushes that hand raw maps over).
std::vector<DictionaryPtr> ReadMaps(const QuarnObjectPtr& data, const char* key);

}  // namespace Ostrel::Quarn::Api::Messages
