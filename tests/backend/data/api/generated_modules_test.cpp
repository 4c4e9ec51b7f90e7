/*
 * Drives the API modules over one scripted connection in three directions: the data each call puts
 * into its request, the values a reply hands to the callback, and the events that server messages
 * raise. Requests are compared as the factory recorded them, before the client adds anything.
 * Replies go back under the id of the request they answer, so a test must make the call before it
 * can look up and answer the message. The last test covers replies whose nested records cannot be
 * read, where the request logs an error in place of calling back.
 */
#include "backend/data/api/quarn_api_modules.h"

#include <gtest/gtest.h>

#include "tests/backend/data/api/api_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace Ostrel::Quarn::Api::Messages;
using namespace OstrelTest;

namespace {

class GeneratedModulesTest : public ::testing::Test, protected ApiHarness {
 protected:
  // Declared before the modules because they are built from it and members are initialised in
  // declaration order.
  BareService service{communicator, Factory()};
  QuarnApiModuleAction action{service};
  QuarnApiModuleBadge badge{service};
  QuarnApiModuleBadgeV2 badgeV2{service};
  QuarnApiModuleLogic logic{service};
  QuarnApiModuleMatchmaking matchmaking{service};
  QuarnApiModuleRoom room{service};
  QuarnApiModuleLeaderboard leaderboard{service};
  QuarnApiModuleChat chat{service};
  QuarnApiModuleClan clan{service};
};

}  // namespace

// Pins which arguments are left out at their default and which are written regardless.
// logic.incVar drops a zero treeID and amount, while logic.fail and room.join send their zero ids.
// leaderboard.getByScore mixes both: with all zeros it keeps minScore and maxScore but omits
// limit, offset and entityID. An absent optional is sent as an explicit null, not dropped.
TEST_F(GeneratedModulesTest, RequestDataOfEveryMethod) {
  struct Case {
    std::function<bool()> call;
    const char* expected;  // "type data" as built
  } cases[] = {
      {[&] { return action.Run("a1", {}); }, R"(action.run {"actionID":"a1"})"},
      {[&] { return action.Run(std::nullopt, {}); }, R"(action.run {"actionID":null})"},
      {[&] { return badge.Get({}); }, R"(badge.get {})"},
      {[&] { return badgeV2.Get({}); }, R"(badgeV2.get {})"},
      {[&] { return logic.Get(false, {}); }, R"(logic.get {"noDump":false})"},
      {[&] { return logic.IncVar("v", 3, 2, {}); }, R"(logic.incVar {"name":"v","treeID":3,"amount":2})"},
      {[&] { return logic.IncVar("v", 0, 0, {}); }, R"(logic.incVar {"name":"v"})"},
      {[&] { return logic.Fail(0, {}); }, R"(logic.fail {"treeID":0})"},
      {[&] { return logic.Confirm(4, {}); }, R"(logic.confirm {"treeID":4})"},
      {[&] { return matchmaking.Add("duel", {}); }, R"(matchmaking.add {"typeID":"duel"})"},
      {[&] { return matchmaking.Remove({}); }, R"(matchmaking.remove {})"},
      {[&] { return room.Join("duel", 0, {}); }, R"(room.join {"typeID":"duel","roomID":0})"},
      {[&] { return room.Leave({}); }, R"(room.leave {})"},
      {[&] { return room.Broadcast("hi", {}); }, R"(room.broadcast {"msg":"hi"})"},
      {[&] { return room.Event(std::nullopt, {}); }, R"(room.event {"actionID":null})"},
      {[&] { return leaderboard.Get("b", 0, 0, false, false, 0, {}); }, R"(leaderboard.get {"boardID":"b"})"},
      {[&] { return leaderboard.Get("b", 1, 10, true, true, 5, {}); },
       R"(leaderboard.get {"boardID":"b","minPlace":1,"limit":10,"getSelf":true,"getPrev":true,"entityID":5})"},
      {[&] { return leaderboard.GetByScore("b", 0, 0, 0, 0, false, false, 0, {}); },
       R"(leaderboard.getByScore {"boardID":"b","minScore":0,"maxScore":0})"},
      {[&] { return leaderboard.GetByScore("b", 1, 9, 3, 2, true, false, 7, {}); },
       R"(leaderboard.getByScore {"boardID":"b","minScore":1,"maxScore":9,"limit":3,"offset":2,"getSelf":true,"entityID":7})"},
      {[&] { return leaderboard.Place("b", 0, false, {}); }, R"(leaderboard.place {"boardID":"b"})"},
      {[&] { return leaderboard.Place("b", 2, true, {}); }, R"(leaderboard.place {"boardID":"b","entityID":2,"getPrev":true})"},
      {[&] { return chat.Last({}); }, R"(chat.last {})"},
      {[&] { return chat.Leave({}); }, R"(chat.leave {})"},
      {[&] { return chat.Join(0, {}); }, R"(chat.join {"channelID":0})"},
      {[&] { return chat.Say("x", {}); }, R"(chat.say {"line":"x"})"},
      {[&] { return chat.Mute(0, 0, std::nullopt, {}); }, R"(chat.mute {"userID":0,"time":0,"reason":null})"},
      {[&] { return chat.Mute(3, 60, "spam", {}); }, R"(chat.mute {"userID":3,"time":60,"reason":"spam"})"},
      {[&] { return clan.Login({}); }, R"(clan.login {})"},
      {[&] { return clan.Last({}); }, R"(clan.last {})"},
      {[&] { return clan.Say("x", {}); }, R"(clan.say {"line":"x"})"},
      {[&] { return clan.Get({}); }, R"(clan.get {})"},
      {[&] { return clan.Info(0, {}); }, R"(clan.info {"id":0})"},
      {[&] { return clan.Search(std::nullopt, {}); }, R"(clan.search {"fields":null})"},
      {[&] { return clan.Search(std::vector<ClanSearchField>{{"level", ">", 3}}, {}); },
       R"(clan.search {"fields":[{"name":"level","oper":">","value":3}]})"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the comparison below also proves that one call creates exactly one
    // request.
    created.clear();
    // Every row passes an empty callback, so this also shows that a request is accepted without
    // one.
    EXPECT_TRUE(c.call()) << c.expected;
    EXPECT_EQ(created, (std::vector<std::string>{c.expected}));
  }
}

TEST_F(GeneratedModulesTest, RepliesFillTheCallbacksWithDefaults) {
  LeaderboardRecord self;
  // Starts at -1 so that the 0 expected below can only come from the callback.
  self.id = -1;
  std::vector<LeaderboardRecord> list;
  float timeLeft = -1;
  leaderboard.Get("b", 0, 0, false, false, 0,
                  [&](Code, const std::string&, const std::vector<LeaderboardRecord>& l, const LeaderboardRecord& s,
                      float t, int32_t, int32_t, int32_t) {
                    list = l;
                    self = s;
                    timeLeft = t;
                  });
  // The reply has no record for the player itself and no numbers after timeLeft. The callback
  // still runs and receives a default record with id 0, score 0 and empty info.
  Answer(Sent("leaderboard.get").back(), Json(R"({"list":[{"id":1,"place":2,"score":1.5,"info":"i"}],"timeLeft":2.5})"));
  EXPECT_EQ(self.id, 0);
  EXPECT_EQ(self.place, 0);
  EXPECT_EQ(self.score, 0.f);
  EXPECT_EQ(self.info, "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].score, 1.5f);
  EXPECT_EQ(timeLeft, 2.5f);

  int badgeCalls = 0;
  // Starts at 99 to tell an empty list that was delivered from a callback that never ran.
  size_t badges = 99;
  std::string badgeCode;
  badge.Get([&](Code code, const std::vector<UserBadge>& l) {
    ++badgeCalls;
    badgeCode = code;
    badges = l.size();
  });
  // An error code does not suppress the callback: it is passed on as text, and the missing list
  // arrives empty.
  Answer(Sent("badge.get").back(), Obj({}), "someError");
  EXPECT_EQ(badgeCalls, 1);
  EXPECT_EQ(badgeCode, "someError");
  EXPECT_EQ(badges, 0u);

  std::vector<UserLogicTree> trees;
  logic.Get(true, [&](Code, const std::vector<UserLogicTree>& t) { trees = t; });
  // The second tree has no node. It is read as a default node, and converting the tree back writes
  // that node out in full, with id 0, completion 0 and an empty vars list.
  Answer(Sent("logic.get").back(),
         Json(R"({"logic":[{"id":4,"node":{"id":9,"completion":1,"vars":[{"name":"n","value":2,"condValue":0.5}]}},{"id":5}]})"));
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0].node.vars.at(0).name, "n");
  EXPECT_EQ(trees[0].node.vars.at(0).condValue, 0.5f);
  EXPECT_EQ(trees[1].node.id, 0);
  EXPECT_EQ(JsonOf(trees[1].ConvertToQuarnObject()), R"({"id":5,"node":{"id":0,"completion":0,"vars":[]}})");

  std::string incName, incCode;
  // The name comes before the code here, unlike in the leaderboard, badge and logic.get callbacks.
  logic.IncVar("v", 0, 0, [&](const std::string& name, Code code) {
    incName = name;
    incCode = code;
  });
  Answer(Sent("logic.incVar").back(), Obj({{"name", "v"}}), "limit");
  EXPECT_EQ(incName, "v");
  EXPECT_EQ(incCode, "limit");

  // One counter serves both room calls. It stays at 0, which pins that an "ok" reply to join or
  // leave does not run the callback given to the call.
  int joined = 0;
  room.Join("duel", 1, [&] { ++joined; });
  Answer(Sent("room.join").back(), Obj({}));
  room.Leave([&] { ++joined; });
  Answer(Sent("room.leave").back(), Obj({}));
  EXPECT_EQ(joined, 0);

  // A message built from a null object converts to a full set of defaults.
  EXPECT_EQ(JsonOf(ChatMessage(QuarnObjectPtr{}).ConvertToQuarnObject()),
            R"({"info":"","line":"","ts":0,"isSystem":false})");
  // Fields present in the input survive, the untyped custom list [1] among them, and the others
  // are written with default values, so the output has the same keys whatever the input held.
  EXPECT_EQ(JsonOf(UserLogicResult(Json(R"({"name":"r","custom":[1],"onFail":true})")).ConvertToQuarnObject()),
            R"({"name":"r","type":"","stringID":"","custom":[1],"nodeID":0,"onFail":true,"itemID":0,"value":0})");
}

TEST_F(GeneratedModulesTest, PushesRaiseTheirEventsRepliesOfTheSameTypeIncluded) {
  // All handlers append to one list, so the final comparison checks the order of the events across
  // modules as well as their arguments.
  std::vector<std::string> heard;
  chat.Msg.Add([&](const std::string& code, bool sys, int32_t channel, const std::string& info, const std::string& line,
                   int32_t ts) {
    heard.push_back("chat " + code + " " + (sys ? "sys " : "") + std::to_string(channel) + " " + info + " " + line +
                    " " + std::to_string(ts));
  });
  clan.Msg.Add([&](const std::string& code, bool, const std::string&, const std::string& line, int32_t) {
    heard.push_back("clan " + code + " " + line);
  });
  badgeV2.Level.Add([&](int32_t id, int32_t level) { heard.push_back("level " + std::to_string(id) + " " + std::to_string(level)); });
  // Only the number of result dictionaries is recorded; two entries in the message below give the
  // trailing 2 in "exit 1 2 n 2".
  logic.ExitNode.Add([&](int32_t id, int32_t tree, const std::string& name, const std::vector<DictionaryPtr>& results) {
    heard.push_back("exit " + std::to_string(id) + " " + std::to_string(tree) + " " + name + " " +
                    std::to_string(results.size()));
  });
  matchmaking.Start.Add([&](const std::string&, int32_t roomID, const std::vector<DictionaryPtr>& users) {
    heard.push_back("start " + std::to_string(roomID) + " " + std::to_string(users.size()));
  });
  room.Left.Add([&](const std::string& code, int32_t user) { heard.push_back("left " + code + " " + std::to_string(user)); });

  Push("chat.msg", Json(R"({"isSystem":true,"channelID":2,"info":"i","line":"l","ts":5})"));
  // The id 42 and the code "odd" do not keep the event from being raised. The missing channel and
  // time become 0, and the empty info leaves two spaces in a row in "chat odd 0  r 0".
  Push("chat.msg", Json(R"({"line":"r"})"), 42, "odd");  // a reply of the same type
  Push("clan.msg", Json(R"({"line":"c"})"));
  Push("badgeV2.level", Json(R"({"id":3,"level":2})"));
  Push("logic.exitNode", Json(R"({"id":1,"treeID":2,"name":"n","results":[{"a":1},{"b":2}]})"));
  Push("matchmaking.start", Json(R"({"roomID":8,"users":[{"id":1}]})"));
  Push("room.left", Json(R"({"userID":6})"), 0, "gone");
  Push("badge.get", Obj({}));  // nobody listens for these
  EXPECT_EQ(heard, (std::vector<std::string>{"chat ok sys 2 i l 5", "chat odd 0  r 0", "clan ok c", "level 3 2",
                                             "exit 1 2 n 2", "start 8 1", "left gone 6"}));
}

// Clan member records arrive as strings that themselves hold JSON objects, so there are two ways
// to fail: text that does not parse ("not json") and text that parses to something else ("[1]").
// For clan.info a missing info is accepted, but the string "null" is not. One bad element
// withholds the whole callback, as with "b" after a well-formed chat line.
TEST_F(GeneratedModulesTest, MalformedClanRecordsFailTheHandlerWithoutCallingBack) {
  struct Case {
    // The counter is passed by reference and captured by the callback, which runs only when the
    // reply arrives. The call and its answer therefore have to stay within one loop pass, while
    // the counter is alive.
    std::function<void(int&)> call;
    const char* type;
    const char* reply;
    bool calledBack;
  } cases[] = {
      {[&](int& n) { clan.Get([&n](Code, const ClanData&, const std::vector<UserInfo>&) { ++n; }); }, "clan.get",
       R"({"data":{"name":"c"},"info":["{\"id\":1}","{\"id\":2}"]})", true},
      {[&](int& n) { clan.Get([&n](Code, const ClanData&, const std::vector<UserInfo>&) { ++n; }); }, "clan.get",
       R"({"info":["{\"id\":1}","not json"]})", false},
      {[&](int& n) { clan.Get([&n](Code, const ClanData&, const std::vector<UserInfo>&) { ++n; }); }, "clan.get",
       R"({"info":["[1]"]})", false},
      {[&](int& n) { clan.Info(1, [&n](Code, const ClanInfo&, const std::vector<UserInfo>&) { ++n; }); }, "clan.info",
       R"({"info":"{\"id\":7}","userInfos":["{\"id\":1}"]})", true},
      {[&](int& n) { clan.Info(1, [&n](Code, const ClanInfo&, const std::vector<UserInfo>&) { ++n; }); }, "clan.info",
       R"({})", true},
      {[&](int& n) { clan.Info(1, [&n](Code, const ClanInfo&, const std::vector<UserInfo>&) { ++n; }); }, "clan.info",
       R"({"info":"null"})", false},
      {[&](int& n) { clan.Search(std::nullopt, [&n](Code, const std::vector<ClanInfo>&) { ++n; }); }, "clan.search",
       R"({"results":[{"id":1}]})", false},
      {[&](int& n) { clan.Last([&n](Code, const std::vector<ClanChatMessage>&) { ++n; }); }, "clan.last",
       R"({"list":[{"line":"a"},"b"]})", false},
  };
  for (const auto& c : cases) {
    int calls = 0;
    // Without this, an error logged by an earlier row would satisfy the prefix check of a later
    // row with the same type.
    logs.Clear();
    c.call(calls);
    // Several rows send the same type and sent messages pile up, so only the last one belongs to
    // this row.
    Answer(Sent(c.type).back(), Json(c.reply));
    EXPECT_EQ(calls, c.calledBack ? 1 : 0) << c.reply;
    // The error must be logged exactly when the callback was withheld: a row that calls back must
    // log none.
    EXPECT_EQ(logs.HasPrefix(std::string(c.type) + " Callback invokation error"), !c.calledBack) << c.reply;
  }
}
