#pragma once

// The generated modules of the game's API: one method per request message, one typed callback
// per reply (error code first, except Logic's IncVarCallback) and one event per push. A push
// handler compares the message type only, so a reply of the same type raises the event too.
// Request data: parameters under their own names in parameter order; optional ints only when
// non-zero, optional bools only when true; texts and lists always (an absent one as null).
// A reply with a malformed record (an element that is not a map, a JSON text that is not an
// object) fails its handler: the callback is not called and the request logs the error.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/data/api/quarn_api_messages.h"
#include "backend/data/api/quarn_api_service.h"

namespace Ostrel::Quarn::Api {

using OptionalText = std::optional<std::string>;
using Code = const std::string&;

// A module base with the shared request step and, for modules that listen, the subscription.
class QuarnApiGeneratedModule : public QuarnApiModule {
 public:
  using QuarnApiModule::QuarnApiModule;

 protected:
  bool Send(const std::string& type, QuarnObjectPtr data, ResponseHandler handler) const;
  void Listen(const std::string& name);
  virtual void OnMessage(const std::string&, const std::string&, const QuarnObjectPtr&) {}

  template <class... A, class... V>
  static void Raise(const QuarnEvent<A...>& event, V&&... values) {
    auto list = event.Snapshot();
    if (!list) return;
    for (const auto& entry : *list) entry.second(values...);
  }

 private:
  MessageSubscription subscription_;
};

class QuarnApiModuleAction : public QuarnApiGeneratedModule {
 public:
  using RunCallback = std::function<void(Code errorCode, const std::string& actionID)>;
  explicit QuarnApiModuleAction(AbstractQuarnApiService& service);
  bool Run(const OptionalText& actionID, RunCallback callback);
};

class QuarnApiModuleBadge : public QuarnApiGeneratedModule {
 public:
  using GetCallback = std::function<void(Code errorCode, const std::vector<Messages::UserBadge>& list)>;
  using QuarnApiGeneratedModule::QuarnApiGeneratedModule;
  bool Get(GetCallback callback);
};

class QuarnApiModuleBadgeV2 : public QuarnApiGeneratedModule {
 public:
  using GetCallback = std::function<void(Code errorCode, const std::vector<Messages::UserBadgeV2>& list)>;
  explicit QuarnApiModuleBadgeV2(AbstractQuarnApiService& service);
  bool Get(GetCallback callback);
  QuarnEvent<int32_t, int32_t> Level;              // id, level
  QuarnEvent<int32_t, int32_t, int32_t> Progress;  // id, level, progress

 protected:
  void OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& data) override;
};

class QuarnApiModuleLogic : public QuarnApiGeneratedModule {
 public:
  using GetCallback = std::function<void(Code errorCode, const std::vector<Messages::UserLogicTree>& logic)>;
  using IncVarCallback = std::function<void(const std::string& name, Code errorCode)>;
  using FailCallback = std::function<void(Code errorCode)>;
  using ConfirmCallback = std::function<void(Code errorCode)>;
  explicit QuarnApiModuleLogic(AbstractQuarnApiService& service);
  bool Get(bool noDump, GetCallback callback);
  bool IncVar(const OptionalText& name, int32_t treeID, int32_t amount, IncVarCallback callback);
  bool Fail(int32_t treeID, FailCallback callback);
  bool Confirm(int32_t treeID, ConfirmCallback callback);
  // id, treeID, name, results (the maps as they came)
  QuarnEvent<int32_t, int32_t, const std::string&, const std::vector<DictionaryPtr>&> ExitNode;
  // id, name, treeID, oldValue, value, maxValue
  QuarnEvent<int32_t, const std::string&, int32_t, int32_t, int32_t, int32_t> Progress;
  QuarnEvent<int32_t, int32_t> ExitReady;  // id, treeID

 protected:
  void OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& data) override;
};

class QuarnApiModuleMatchmaking : public QuarnApiGeneratedModule {
 public:
  using AddCallback = std::function<void(Code errorCode)>;
  using RemoveCallback = std::function<void(Code errorCode)>;
  explicit QuarnApiModuleMatchmaking(AbstractQuarnApiService& service);
  bool Add(const OptionalText& typeID, AddCallback callback);
  bool Remove(RemoveCallback callback);
  // errorCode, roomID, users (the maps as they came)
  QuarnEvent<const std::string&, int32_t, const std::vector<DictionaryPtr>&> Start;

 protected:
  void OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& data) override;
};

class QuarnApiModuleRoom : public QuarnApiGeneratedModule {
 public:
  // The join and leave replies go to the communicator's room handling only: these callbacks
  // are never called.
  using JoinCallback = std::function<void()>;
  using LeaveCallback = std::function<void()>;
  using BroadcastCallback = std::function<void(Code errorCode, const std::string& msg)>;
  using EventCallback = std::function<void(Code errorCode)>;
  explicit QuarnApiModuleRoom(AbstractQuarnApiService& service);
  bool Join(const OptionalText& typeID, int32_t roomID, JoinCallback callback);
  bool Leave(LeaveCallback callback);
  // Both wait for a joined room (the request holds them back).
  bool Broadcast(const OptionalText& msg, BroadcastCallback callback);
  bool Event(const OptionalText& actionID, EventCallback callback);
  QuarnEvent<const std::string&, int32_t> Left;  // errorCode, userID
  QuarnEvent<const std::string&> Dead;           // errorCode

 protected:
  void OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& data) override;
};

class QuarnApiModuleLeaderboard : public QuarnApiGeneratedModule {
 public:
  using GetCallback = std::function<void(Code errorCode, const std::string& boardID,
                                         const std::vector<Messages::LeaderboardRecord>& list,
                                         const Messages::LeaderboardRecord& self, float timeLeft, int32_t period,
                                         int32_t startTS, int32_t endTS)>;
  using GetByScoreCallback = GetCallback;
  using PlaceCallback = std::function<void(Code errorCode, const std::string& boardID, int32_t place, int32_t period)>;
  using QuarnApiGeneratedModule::QuarnApiGeneratedModule;
  bool Get(const OptionalText& boardID, int32_t minPlace, int32_t limit, bool getSelf, bool getPrev, int32_t entityID,
           GetCallback callback);
  bool GetByScore(const OptionalText& boardID, int32_t minScore, int32_t maxScore, int32_t limit, int32_t offset,
                  bool getSelf, bool getPrev, int32_t entityID, GetByScoreCallback callback);
  bool Place(const OptionalText& boardID, int32_t entityID, bool getPrev, PlaceCallback callback);
};

class QuarnApiModuleChat : public QuarnApiGeneratedModule {
 public:
  using LastCallback = std::function<void(Code errorCode, const std::vector<Messages::ChatMessage>& list)>;
  using LeaveCallback = std::function<void(Code errorCode)>;
  using JoinCallback = std::function<void(Code errorCode, int32_t muteTimeLeft, int32_t channelID, bool isModerator)>;
  using SayCallback = std::function<void(Code errorCode, int32_t muteTimeLeft)>;
  using MuteCallback = std::function<void(Code errorCode)>;
  explicit QuarnApiModuleChat(AbstractQuarnApiService& service);
  bool Last(LastCallback callback);
  bool Leave(LeaveCallback callback);
  bool Join(int32_t channelID, JoinCallback callback);
  bool Say(const OptionalText& line, SayCallback callback);
  bool Mute(int32_t userID, int32_t time, const OptionalText& reason, MuteCallback callback);
  // errorCode, isSystem, channelID, info, line, ts
  QuarnEvent<const std::string&, bool, int32_t, const std::string&, const std::string&, int32_t> Msg;

 protected:
  void OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& data) override;
};

class QuarnApiModuleClan : public QuarnApiGeneratedModule {
 public:
  using LoginCallback = std::function<void(Code errorCode)>;
  using LastCallback = std::function<void(Code errorCode, const std::vector<Messages::ClanChatMessage>& list)>;
  using SayCallback = std::function<void(Code errorCode)>;
  using GetCallback = std::function<void(Code errorCode, const Messages::ClanData& data,
                                         const std::vector<Messages::UserInfo>& info)>;
  using InfoCallback = std::function<void(Code errorCode, const Messages::ClanInfo& info,
                                          const std::vector<Messages::UserInfo>& userInfos)>;
  using SearchCallback = std::function<void(Code errorCode, const std::vector<Messages::ClanInfo>& results)>;
  explicit QuarnApiModuleClan(AbstractQuarnApiService& service);
  bool Login(LoginCallback callback);
  bool Last(LastCallback callback);
  bool Say(const OptionalText& line, SayCallback callback);
  bool Get(GetCallback callback);
  bool Info(int32_t id, InfoCallback callback);
  bool Search(const std::optional<std::vector<Messages::ClanSearchField>>& fields, SearchCallback callback);
  // errorCode, isSystem, info, line, ts
  QuarnEvent<const std::string&, bool, const std::string&, const std::string&, int32_t> Msg;

 protected:
  void OnMessage(const std::string& type, const std::string& code, const QuarnObjectPtr& data) override;
};

}  // namespace Ostrel::Quarn::Api
