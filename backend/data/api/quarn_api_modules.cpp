/*
 * Sends the game's requests and delivers the server's answers and pushes as typed arguments. A
 * call builds its parameters with Data, passes them to Send under a "module.action" type, and
 * returns whether a request could be made; the outcome itself comes later through the callback.
 * Reply handlers decode the data first and then run the callback, so data that fails to decode
 * keeps the callback from running. Pushes take another path: Listen subscribes a module, and its
 * OnMessage picks out the types it knows and raises the matching event if that has subscribers.
 */
#include "backend/data/api/quarn_api_modules.h"

#include <stdexcept>

namespace Ostrel::Quarn::Api {

using namespace Messages;

namespace {

// Request data in parameter order.
class Data {
 public:
  // An absent text is sent as null under its key rather than left out, so the key is in the
  // request either way.
  Data& Text(const char* key, const OptionalText& text) {
    map_->Set(key, text ? Value(*text) : Value());
    return *this;
  }
  Data& Int(const char* key, int32_t v) {
    map_->Set(key, v);
    return *this;
  }
  // Zero stands for "not given" and leaves the key out, so an explicit 0 cannot be sent this way.
  // A parameter for which 0 is a real value needs Int.
  Data& OptInt(const char* key, int32_t v) {
    if (v != 0) map_->Set(key, v);
    return *this;
  }
  Data& Bool(const char* key, bool v) {
    map_->Set(key, v);
    return *this;
  }
  // Only true is written; false leaves the key out, whereas Bool sends both.
  Data& OptBool(const char* key, bool v) {
    if (v) map_->Set(key, true);
    return *this;
  }
  Data& Put(const char* key, Value v) {
    map_->Set(key, std::move(v));
    return *this;
  }
  // Lets a finished chain be passed straight to Send. The map is shared, not copied, so it
  // outlives the temporary Data that built it.
  operator QuarnObjectPtr() const { return map_; }

 private:
  QuarnObjectPtr map_ = std::make_shared<QuarnObject>();
};

std::string Text(const QuarnObjectPtr& d, const char* key) { return QuarnObject::SafeGetString(d.get(), key, ""); }
int32_t Int(const QuarnObjectPtr& d, const char* key) { return QuarnObject::SafeGetValue<int32_t>(d.get(), key, 0); }
float Float(const QuarnObjectPtr& d, const char* key) { return QuarnObject::SafeGetValue<float>(d.get(), key, 0.f); }
bool Bool(const QuarnObjectPtr& d, const char* key) { return QuarnObject::SafeGetValue<bool>(d.get(), key, false); }
// A record under `key` that is a map (no map: zero record).
template <class R>
R Record(const QuarnObjectPtr& d, const char* key) {
  // A value of another type is treated as missing and does not throw, unlike a wrong element in
  // ReadRecords.
  const DictionaryPtr* map = d ? d->Item(key).GetIf<DictionaryPtr>() : nullptr;
  return R(map ? map->get() : nullptr);
}

// A reply handler that only reports the error code.
template <class C>
ResponseHandler CodeOnly(C callback) {
  // The returned handler is set even when the callback is empty, so the check has to sit inside
  // it.
  return [callback](Code code, const QuarnObjectPtr&) {
    if (callback) callback(code);
  };
}

// A request without parameters still carries a map, and a new one each time, so entries added to
// one request cannot show up in another.
QuarnObjectPtr Empty() { return std::make_shared<QuarnObject>(); }

}  // namespace

// Returns false when no request could be created, for example because the context behind the
// factory is gone; the handler is then dropped without being called. True means only that the
// request was started, and a refusal by the server still arrives as a code in the handler.
bool QuarnApiGeneratedModule::Send(const std::string& type, QuarnObjectPtr data, ResponseHandler handler) const {
  auto request = CreateRequest(type, data);
  if (!request) return false;
  request->Request(std::move(handler));
  return true;
}

// The lambda holds a bare this, so the subscription kept in subscription_ must end before the
// module does. The message's last number is dropped, since OnMessage has no use for it.
void QuarnApiGeneratedModule::Listen(const std::string& name) {
  SubscribeOnMessageReceived(subscription_, name + ".OnMessageReceived",
                             [this](const std::string& type, const std::string& code, const QuarnObjectPtr& data,
                                    int32_t) { OnMessage(type, code, data); });
}

// ---- Action ----

QuarnApiModuleAction::QuarnApiModuleAction(AbstractQuarnApiService& service) : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleAction");
}

bool QuarnApiModuleAction::Run(const OptionalText& actionID, RunCallback callback) {
  return Send("action.run", Data().Text("actionID", actionID), [callback](Code code, const QuarnObjectPtr& d) {
    // The actionID comes from the reply, not from the call, so it is "" when the reply carries
    // none.
    if (callback) callback(code, Text(d, "actionID"));
  });
}

// ---- Badge ----

bool QuarnApiModuleBadge::Get(GetCallback callback) {
  return Send("badge.get", Empty(), [callback](Code code, const QuarnObjectPtr& d) {
    // Checked before decoding, so a reply nobody waits for is not read at all. With a callback
    // set, an error reply without data still reaches it, with the code and an empty list.
    if (!callback) return;
    auto list = ReadRecords<UserBadge>(d, "list");
    callback(code, list);
  });
}

// ---- BadgeV2 ----

QuarnApiModuleBadgeV2::QuarnApiModuleBadgeV2(AbstractQuarnApiService& service) : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleBadgeV2");
}

bool QuarnApiModuleBadgeV2::Get(GetCallback callback) {
  return Send("badgeV2.get", Empty(), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    auto list = ReadRecords<UserBadgeV2>(d, "list");
    callback(code, list);
  });
}

// The code is ignored for both types, and types not named here fall through without effect.
// Checking for subscribers first spares the field reads when nobody listens.
void QuarnApiModuleBadgeV2::OnMessage(const std::string& type, const std::string&, const QuarnObjectPtr& d) {
  if (type == "badgeV2.level") {
    if (!Level.Empty()) Raise(Level, Int(d, "id"), Int(d, "level"));
  } else if (type == "badgeV2.progress") {
    if (!Progress.Empty()) Raise(Progress, Int(d, "id"), Int(d, "level"), Int(d, "progress"));
  }
}

// ---- Logic ----

QuarnApiModuleLogic::QuarnApiModuleLogic(AbstractQuarnApiService& service) : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleLogic");
}

// noDump is sent even when false. The trees come under "logic", not under "list" as in the badge
// replies.
bool QuarnApiModuleLogic::Get(bool noDump, GetCallback callback) {
  return Send("logic.get", Data().Bool("noDump", noDump), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    auto list = ReadRecords<UserLogicTree>(d, "logic");
    callback(code, list);
  });
}

// A treeID or amount of 0 is left out: IncVar("kills", 0, 3) sends only name and amount. The
// callback takes the name before the code, the reverse of the other callbacks here.
bool QuarnApiModuleLogic::IncVar(const OptionalText& name, int32_t treeID, int32_t amount, IncVarCallback callback) {
  return Send("logic.incVar", Data().Text("name", name).OptInt("treeID", treeID).OptInt("amount", amount),
              [callback](Code code, const QuarnObjectPtr& d) {
                if (callback) callback(Text(d, "name"), code);
              });
}

// Sends treeID even when it is 0, unlike IncVar; Confirm does the same.
bool QuarnApiModuleLogic::Fail(int32_t treeID, FailCallback callback) {
  return Send("logic.fail", Data().Int("treeID", treeID), CodeOnly(callback));
}

bool QuarnApiModuleLogic::Confirm(int32_t treeID, ConfirmCallback callback) {
  return Send("logic.confirm", Data().Int("treeID", treeID), CodeOnly(callback));
}

void QuarnApiModuleLogic::OnMessage(const std::string& type, const std::string&, const QuarnObjectPtr& d) {
  if (type == "logic.exitNode") {
    if (ExitNode.Empty()) return;
    // The results are handed over as raw maps, not as UserLogicResult records, and a null element
    // stays a null pointer that subscribers must check. A wrong element throws here, before any
    // subscriber has run.
    auto results = ReadMaps(d, "results");
    Raise(ExitNode, Int(d, "id"), Int(d, "treeID"), Text(d, "name"), results);
  } else if (type == "logic.progress") {
    if (!Progress.Empty())
      Raise(Progress, Int(d, "id"), Text(d, "name"), Int(d, "treeID"), Int(d, "oldValue"), Int(d, "value"),
            Int(d, "maxValue"));
  } else if (type == "logic.exitReady") {
    if (!ExitReady.Empty()) Raise(ExitReady, Int(d, "id"), Int(d, "treeID"));
  }
}

// ---- Matchmaking ----

QuarnApiModuleMatchmaking::QuarnApiModuleMatchmaking(AbstractQuarnApiService& service)
    : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleMatchmaking");
}

// The reply brings only a code. The room and its users come with the "matchmaking.start" push, so
// subscribe to Start to learn of them.
bool QuarnApiModuleMatchmaking::Add(const OptionalText& typeID, AddCallback callback) {
  return Send("matchmaking.add", Data().Text("typeID", typeID), CodeOnly(callback));
}

bool QuarnApiModuleMatchmaking::Remove(RemoveCallback callback) {
  return Send("matchmaking.remove", Empty(), CodeOnly(callback));
}

void QuarnApiModuleMatchmaking::OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& d) {
  if (type != "matchmaking.start" || Start.Empty()) return;
  // Users stay raw maps, with null for a null element. The code goes to subscribers as the text
  // that came with the message, not as the Code that reply callbacks get.
  auto users = ReadMaps(d, "users");
  Raise(Start, code, Int(d, "roomID"), users);
}

// ---- Room ----

QuarnApiModuleRoom::QuarnApiModuleRoom(AbstractQuarnApiService& service) : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleRoom");
}

bool QuarnApiModuleRoom::Join(const OptionalText& typeID, int32_t roomID, JoinCallback) {
  return Send("room.join", Data().Text("typeID", typeID).Int("roomID", roomID), nullptr);
}

bool QuarnApiModuleRoom::Leave(LeaveCallback) { return Send("room.leave", Empty(), nullptr); }

bool QuarnApiModuleRoom::Broadcast(const OptionalText& msg, BroadcastCallback callback) {
  return Send("room.broadcast", Data().Text("msg", msg), [callback](Code code, const QuarnObjectPtr& d) {
    // Hands back the text from the reply, which is "" if the reply has none, rather than the one
    // that was sent.
    if (callback) callback(code, Text(d, "msg"));
  });
}

bool QuarnApiModuleRoom::Event(const OptionalText& actionID, EventCallback callback) {
  return Send("room.event", Data().Text("actionID", actionID), CodeOnly(callback));
}

// Left tells which user it concerns, while Dead carries nothing but the code.
void QuarnApiModuleRoom::OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& d) {
  if (type == "room.left") {
    if (!Left.Empty()) Raise(Left, code, Int(d, "userID"));
  } else if (type == "room.dead") {
    if (!Dead.Empty()) Raise(Dead, code);
  }
}

// ---- Leaderboard ----

namespace {
// Shared by Get and GetByScore, so both callback types must accept these eight arguments in this
// order. Changing the order here changes both.
template <class C>
ResponseHandler BoardReply(C callback) {
  return [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    auto list = ReadRecords<LeaderboardRecord>(d, "list");
    // Without a "self" map the callback gets a zero record, with id 0 and place 0, not a null.
    auto self = Record<LeaderboardRecord>(d, "self");
    callback(code, Text(d, "boardID"), list, self, Float(d, "timeLeft"), Int(d, "period"), Int(d, "startTS"),
             Int(d, "endTS"));
  };
}
}  // namespace

// Zero and false parameters are left out: Get("b", 0, 10, true, false, 0) sends only boardID,
// limit and getSelf.
bool QuarnApiModuleLeaderboard::Get(const OptionalText& boardID, int32_t minPlace, int32_t limit, bool getSelf,
                                    bool getPrev, int32_t entityID, GetCallback callback) {
  return Send("leaderboard.get",
              Data()
                  .Text("boardID", boardID)
                  .OptInt("minPlace", minPlace)
                  .OptInt("limit", limit)
                  .OptBool("getSelf", getSelf)
                  .OptBool("getPrev", getPrev)
                  .OptInt("entityID", entityID),
              BoardReply(callback));
}

// Both score bounds are sent even when 0, because a range such as 0 to 100 needs its lower end;
// had minScore used OptInt, that bound would vanish from the request. The other numbers and flags
// are left out at 0 or false.
bool QuarnApiModuleLeaderboard::GetByScore(const OptionalText& boardID, int32_t minScore, int32_t maxScore,
                                           int32_t limit, int32_t offset, bool getSelf, bool getPrev,
                                           int32_t entityID, GetByScoreCallback callback) {
  return Send("leaderboard.getByScore",
              Data()
                  .Text("boardID", boardID)
                  .Int("minScore", minScore)
                  .Int("maxScore", maxScore)
                  .OptInt("limit", limit)
                  .OptInt("offset", offset)
                  .OptBool("getSelf", getSelf)
                  .OptBool("getPrev", getPrev)
                  .OptInt("entityID", entityID),
              BoardReply(callback));
}

bool QuarnApiModuleLeaderboard::Place(const OptionalText& boardID, int32_t entityID, bool getPrev,
                                      PlaceCallback callback) {
  return Send("leaderboard.place", Data().Text("boardID", boardID).OptInt("entityID", entityID).OptBool("getPrev", getPrev),
              [callback](Code code, const QuarnObjectPtr& d) {
                if (callback) callback(code, Text(d, "boardID"), Int(d, "place"), Int(d, "period"));
              });
}

// ---- Chat ----

QuarnApiModuleChat::QuarnApiModuleChat(AbstractQuarnApiService& service) : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleChat");
}

bool QuarnApiModuleChat::Last(LastCallback callback) {
  return Send("chat.last", Empty(), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    auto list = ReadRecords<ChatMessage>(d, "list");
    callback(code, list);
  });
}

bool QuarnApiModuleChat::Leave(LeaveCallback callback) { return Send("chat.leave", Empty(), CodeOnly(callback)); }

// The callback gets the channelID of the reply, not the one asked for, so it is 0 when the reply
// has none.
bool QuarnApiModuleChat::Join(int32_t channelID, JoinCallback callback) {
  return Send("chat.join", Data().Int("channelID", channelID), [callback](Code code, const QuarnObjectPtr& d) {
    if (callback) callback(code, Int(d, "muteTimeLeft"), Int(d, "channelID"), Bool(d, "isModerator"));
  });
}

bool QuarnApiModuleChat::Say(const OptionalText& line, SayCallback callback) {
  return Send("chat.say", Data().Text("line", line), [callback](Code code, const QuarnObjectPtr& d) {
    // A reply without muteTimeLeft gives 0, which the callback cannot tell from a 0 the server
    // sent.
    if (callback) callback(code, Int(d, "muteTimeLeft"));
  });
}

// userID and time are sent even when 0, and a missing reason goes out as null.
bool QuarnApiModuleChat::Mute(int32_t userID, int32_t time, const OptionalText& reason, MuteCallback callback) {
  return Send("chat.mute", Data().Int("userID", userID).Int("time", time).Text("reason", reason), CodeOnly(callback));
}

// The message's fields lie directly in the push data, so they are read one by one instead of
// through a ChatMessage record.
void QuarnApiModuleChat::OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& d) {
  if (type != "chat.msg" || Msg.Empty()) return;
  Raise(Msg, code, Bool(d, "isSystem"), Int(d, "channelID"), Text(d, "info"), Text(d, "line"), Int(d, "ts"));
}

// ---- Clan ----

QuarnApiModuleClan::QuarnApiModuleClan(AbstractQuarnApiService& service) : QuarnApiGeneratedModule(service) {
  Listen("QuarnApiModuleClan");
}

bool QuarnApiModuleClan::Login(LoginCallback callback) { return Send("clan.login", Empty(), CodeOnly(callback)); }

bool QuarnApiModuleClan::Last(LastCallback callback) {
  return Send("clan.last", Empty(), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    auto list = ReadRecords<ClanChatMessage>(d, "list");
    callback(code, list);
  });
}

bool QuarnApiModuleClan::Say(const OptionalText& line, SayCallback callback) {
  return Send("clan.say", Data().Text("line", line), CodeOnly(callback));
}

// The reply mixes two forms: "data" is a map, while "info" is a list of JSON texts. A missing
// "data" gives an empty name, but a null or unparsable element of "info" throws and the callback
// does not run.
bool QuarnApiModuleClan::Get(GetCallback callback) {
  return Send("clan.get", Empty(), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    auto data = Record<ClanData>(d, "data");
    auto info = ReadJsonRecords<UserInfo>(d, "info");
    callback(code, data, info);
  });
}

bool QuarnApiModuleClan::Info(int32_t id, InfoCallback callback) {
  return Send("clan.info", Data().Int("id", id), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    // A missing "info" gives a zero record; one that is there must be a JSON object text.
    const Value* text = d ? d->Find("info") : nullptr;
    // A null "info" is caught here because ParseJsonRecord would throw on it. The parsed object
    // may go away after this statement, since ClanInfo has taken its id by then.
    ClanInfo info = text && !text->IsNull() ? ClanInfo(ParseJsonRecord(*text, "info")) : ClanInfo();
    auto users = ReadJsonRecords<UserInfo>(d, "userInfos");
    callback(code, info, users);
  });
}

// No fields at all and an empty vector are sent differently: the first puts null under "fields",
// the second an empty list. The fields are converted before the call returns, so the caller's
// vector is not needed afterwards.
bool QuarnApiModuleClan::Search(const std::optional<std::vector<ClanSearchField>>& fields, SearchCallback callback) {
  Value list;
  if (fields) {
    auto items = std::make_shared<List>();
    for (const auto& f : *fields) items->push_back(Value(f.ConvertToQuarnObject()));
    list = Value(items);
  }
  return Send("clan.search", Data().Put("fields", list), [callback](Code code, const QuarnObjectPtr& d) {
    if (!callback) return;
    // Each result is a JSON text, so a plain map in this list throws, the opposite of what
    // ReadRecords accepts.
    auto results = ReadJsonRecords<ClanInfo>(d, "results");
    callback(code, results);
  });
}

// Unlike the chat push, this one passes on no channelID, so the arguments after isSystem differ
// from those of the chat module's Msg.
void QuarnApiModuleClan::OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& d) {
  if (type != "clan.msg" || Msg.Empty()) return;
  Raise(Msg, code, Bool(d, "isSystem"), Text(d, "info"), Text(d, "line"), Int(d, "ts"));
}

}  // namespace Ostrel::Quarn::Api
