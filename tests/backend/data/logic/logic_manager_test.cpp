/*
 * These tests follow LogicManager from a pushed message to its node map, events and new requests.
 * The fixture fills a table but leaves it unloaded, so messages are held until Load() and handled
 * on arrival from then on. A node combines its definition in the table with the variables of the
 * list, and a countdown over the same map asks for a new list when a timer runs out. Time moves
 * only when a test steps it, which makes ticks and throttling exact.
 */
#include "backend/data/logic/logic_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/backend/data/api/api_test_support.h"
#include "tests/backend/data/logic/logic_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using OstrelTest::JsonOf;
using OstrelTest::Lst;
using OstrelTest::Obj;

// Tree 1 holds node 5 (a counter "c"); tree 2, tagged "daily", holds node 7 (a counter "k" and a
// timeout check) and node 9 (a timer check and a payment check).
constexpr const char* kLogicTable = R"({"list": [
  {"id": 1, "stringID": "first", "nodes": [{"id": 5, "name": "five", "vars": [{"type": "counter", "name": "c"}]}]},
  {"id": 2, "stringID": "second", "tags": ["daily", ""], "nodes": [
    {"id": 7, "name": "seven", "vars": [{"type": "counter", "name": "k"}], "checks": [{"type": "timeout", "value": 0}]},
    {"id": 9, "checks": [{"type": "timer", "value": 4}, {"type": "paymentItemStringID", "name": "sku.pack"}]}]}]})";

ListPtr VarList(std::initializer_list<Value> vars) { return Lst(vars); }
// The type is set only when one is given. A variable without it is matched by name against the
// table, while one with a type and an empty name is matched against a check.
QuarnObjectPtr Var(const std::string& name, int value, const std::string& type = "") {
  auto v = Obj({{"name", name}, {"value", value}, {"maxValue", 10}});
  if (!type.empty()) v->Set("type", type);
  return v;
}
// Without vars the key is left out altogether instead of being sent as null, so the node keeps to
// what the table or an earlier list gave it.
QuarnObjectPtr NodeEntry(int id, ListPtr vars = nullptr) {
  auto node = Obj({{"id", id}});
  if (vars) node->Set("vars", vars);
  return Obj({{"node", node}});
}
QuarnObjectPtr NodeList(std::initializer_list<Value> entries) { return Obj({{"logic", Lst(entries)}}); }

struct LogicFixture : OstrelTest::ApiHarness {
  LogicFixture() {
    // The last argument leaves the table filled but not loaded; Load() marks it later. This is
    // what lets a test push messages that have to wait.
    OstrelTest::FillTable(*table, kLogicTable, false);
    manager = std::make_unique<LogicManager>(communicator, Factory(), table);
    manager->LogicUpdated.Add([this](const LogicNodes& nodes) { updates.push_back(nodes.size()); });
  }
  void Load() {
    // The mark alone does not deliver the held messages; the 100 ms after it give the waiting
    // manager time to see the load and replay them.
    table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
    Step(100);
  }
  // Moves the scheduler's clock in small steps, running the main-thread queue in between.
  void Step(uint64_t ms) {
    // The last step may be shorter: Step(120) advances by 50, 50 and 20, so the clock ends exactly
    // where the caller asked.
    for (uint64_t done = 0; done < ms; done += 50) Advance(std::min<uint64_t>(50, ms - done));
  }
  size_t Gets() { return Created("logic.get").size(); }

  std::shared_ptr<QuarnLogicTable> table = std::make_shared<QuarnLogicTable>();
  std::unique_ptr<LogicManager> manager;
  std::vector<size_t> updates;
};

// Comparing the handler counts before and after construction shows that a manager without a table
// attaches to neither event, which is why the list pushed below leaves no node behind.
TEST(LogicManagerBase, ANullTableSubscribesToNothingAndHandlesNothing) {
  OstrelTest::ApiHarness h;
  const size_t messages = h.communicator->MessageReceived.Count();
  const size_t destroys = h.communicator->PreDestroy.Count();
  LogicManager manager(h.communicator, h.Factory(), nullptr);
  EXPECT_EQ(h.communicator->MessageReceived.Count(), messages);
  EXPECT_EQ(h.communicator->PreDestroy.Count(), destroys);
  EXPECT_FALSE(manager.WaitingForTable());
  h.Push("logic.get", NodeList({NodeEntry(5)}));
  EXPECT_TRUE(manager.Nodes().empty());
}

TEST(LogicManagerBase, MessagesWaitForTheTableAndFollowInArrivalOrderPastAFailingOne) {
  LogicFixture f;
  std::vector<std::string> seen;
  f.manager->ExitNode.Add([&](const std::shared_ptr<LogicNode>& node, const ListPtr&) {
    seen.push_back("exit " + std::to_string(node ? node->id : 0));
  });
  // The text holds the node id, the new value and the old one, so a replay in the wrong order or
  // with the wrong old value shows up in a single comparison.
  f.manager->NodeProgress.Add([&](const std::shared_ptr<LogicNode>& node, const std::shared_ptr<QuarnLogicNodeVar>& v, int old) {
    seen.push_back("progress " + std::to_string(node->id) + " " + std::to_string(v->value) + " " + std::to_string(old));
  });
  // A first list with a duplicate id fails after adding node 5; what follows it must still come.
  f.Push("logic.get", NodeList({NodeEntry(5, VarList({Var("c", 1)})), NodeEntry(5)}));
  f.Push("logic.progress", Obj({{"id", 5}, {"name", "c"}, {"value", 3}, {"oldValue", 1}}));
  f.Push("logic.exitNode", Obj({{"id", 5}, {"results", Lst({1})}}));
  // Five seconds without a load release nothing: the wait ends with the table, not after a time.
  f.Step(5000);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(f.manager->Nodes().empty());
  EXPECT_EQ(f.manager->HeldMessages(), 3u);

  f.Load();
  // Node 5 was added before its duplicate raised the error, and it stays in the map. That is why
  // the progress push finds it with value 3 and old value 1, and the exit push after it.
  EXPECT_EQ(seen, (std::vector<std::string>{"progress 5 3 1", "exit 5"}));
  EXPECT_TRUE(f.updates.empty());  // the failed list raises nothing
  EXPECT_EQ(f.manager->HeldMessages(), 0u);
  EXPECT_FALSE(f.manager->WaitingForTable());
  EXPECT_EQ(f.logs.Count("Error in the held message logic.get: A node with the same id is already in the list. id = 5"),
            1u);
  // Once loaded, messages are handled at once.
  f.Push("logic.exitNode", Obj({{"id", 77}}));
  // Node 77 is not in the map, yet the event is raised with a null node, which the handler writes
  // as 0. Handlers of ExitNode must be ready for null.
  EXPECT_EQ(seen.back(), "exit 0");
}

TEST(LogicManagerBase, DisposingStopsTheWaitAndThePreDestroyOfTheCommunicatorDisposes) {
  LogicFixture f;
  f.Push("logic.get", NodeList({NodeEntry(5)}));
  // Disposing before the load gives up the held list: the later load finds no one waiting and the
  // map stays empty.
  f.manager->Dispose();
  EXPECT_FALSE(f.manager->WaitingForTable());
  f.Load();
  EXPECT_TRUE(f.manager->Nodes().empty());

  LogicFixture g;
  g.Load();
  g.Push("logic.get", NodeList({NodeEntry(5)}));
  ASSERT_EQ(g.manager->Nodes().size(), 1u);
  const size_t handlers = g.communicator->MessageReceived.Count();
  // Disposing the communicator reaches the manager through PreDestroy. The map is emptied, the
  // countdown stops and exactly one message handler is removed.
  g.communicator->Dispose();
  g.Drain();
  EXPECT_TRUE(g.manager->Nodes().empty());
  EXPECT_FALSE(g.manager->CountdownRunning());
  EXPECT_EQ(g.communicator->MessageReceived.Count(), handlers - 1);
}

TEST(LogicManager, UnforcedRequestsAreThrottledOnTheClockAndResetByEachList) {
  LogicFixture f;
  f.Load();
  // An unforced request is refused right after the load and again 29 seconds later; the forced one
  // goes out at once. In the second fixture 40 seconds are enough.
  f.manager->RequestLogicGet(false);
  f.Step(29000);
  f.manager->RequestLogicGet(false);
  EXPECT_EQ(f.Gets(), 0u);
  f.manager->RequestLogicGet(true);
  EXPECT_EQ(f.Gets(), 1u);
  EXPECT_EQ(f.Created("logic.get").back(), R"({"noDump":false})");

  LogicFixture g;
  g.Load();
  g.Step(40000);
  g.manager->RequestLogicGet(false);
  // The first call has just used up the allowance, so this one is dropped and the count stays 1.
  g.manager->RequestLogicGet(false);
  EXPECT_EQ(g.Gets(), 1u);
  // Even an empty list clears the throttle, so the next unforced request goes out without more
  // time passing.
  g.Push("logic.get", NodeList({}));
  g.manager->RequestLogicGet(false);
  EXPECT_EQ(g.Gets(), 2u);
  // IncVar resets the throttle as well.
  g.manager->RequestLogicGet(false);
  EXPECT_EQ(g.Gets(), 2u);
  g.manager->IncVar(nullptr, "x");
  g.manager->RequestLogicGet(false);
  EXPECT_EQ(g.Gets(), 3u);
}

TEST(LogicManager, IncVarSendsTheTreeOnlyWhenThereIsOneAndItsAnswerAsksForTheList) {
  LogicFixture f;
  f.Load();
  f.Push("logic.get", NodeList({NodeEntry(7), NodeEntry(42)}));
  f.manager->IncVar(nullptr, "x");
  // Node 7 belongs to tree 2, so its request carries treeID 2. Node 42 is held but unknown to the
  // table; like a null node it has no tree, and the key is left out instead of being sent as 0.
  f.manager->IncVar(f.manager->GetNodeById(7).get(), "y");
  f.manager->IncVar(f.manager->GetNodeById(42).get(), "z");  // no tree
  EXPECT_EQ(f.Created("logic.incVar"),
            (std::vector<std::string>{R"({"name":"x"})", R"({"name":"y","treeID":2})", R"({"name":"z"})"}));
  const size_t before = f.Gets();
  // The answer is an error without data and still leads to a new logic.get, so the list is fetched
  // again even when the server refuses the change.
  f.Push("logic.incVar", nullptr, 0, "someError");
  EXPECT_EQ(f.Gets(), before + 1);
}

TEST(LogicManager, FirstAndLaterNodeListsKeepNodeObjectsAndTags) {
  LogicFixture f;
  f.Load();
  // The trailing 5 is not a map and is skipped, and the two nodes before it still count as a good
  // list. Node 7's timeout of 0 in the table does not hold back the update of a first list.
  f.Push("logic.get", NodeList({NodeEntry(5, VarList({Var("c", 1)})), NodeEntry(7, VarList({Var("k", 2)})), 5}));
  ASSERT_EQ(f.manager->Nodes().size(), 2u);
  EXPECT_EQ(f.updates, (std::vector<size_t>{2}));
  EXPECT_TRUE(f.manager->CountdownRunning());
  auto seven = f.manager->GetNodeByTag("daily");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->id, 7);
  // The table gives tree 2 an empty tag next to "daily", but an empty tag never finds a node.
  EXPECT_EQ(f.manager->GetNodeByTag(""), nullptr);
  EXPECT_EQ(f.manager->GetNodeByTreeId(1)->id, 5);
  EXPECT_EQ(f.manager->GetNodeByName(std::string("seven")), seven);
  EXPECT_EQ(f.manager->GetNodeByTreeStringID(std::string("first"))->id, 5);
  EXPECT_EQ(f.manager->GetNodeByTreeStringID(std::string("none")), nullptr);
  // The value 2 comes from the list and the name from the table's definition.
  EXPECT_EQ((*seven->vars)[0]->value, 2);
  EXPECT_EQ((*seven->vars)[0]->name(), "k");

  // A later list is merged into the map: node 5 is missing and goes, 7 is refreshed and 9 is
  // added. The timeout of 5 replaces the 0 of the table; without it this list would ask again
  // instead of raising LogicUpdated.
  f.Push("logic.get", NodeList({NodeEntry(7, VarList({Var("k", 6), Var("", 5, "timeout")})), NodeEntry(9), NodeEntry(0)}));
  EXPECT_EQ(f.manager->GetNodeById(5), nullptr);
  EXPECT_EQ(f.manager->GetNodeById(7), seven);  // the same object, new variables
  EXPECT_EQ((*seven->vars)[0]->value, 6);
  ASSERT_NE(f.manager->GetNodeById(9), nullptr);
  EXPECT_EQ(f.manager->GetNodeById(0), nullptr);  // ids of 0 are not added by later lists
  EXPECT_EQ(seven->timeleft, 5);
  EXPECT_EQ(f.manager->GetNodeByTag("daily"), f.manager->GetNodeById(9));  // a later node of the tag wins
  EXPECT_EQ(f.manager->GetNodeById(9)->GetPurchaseProductSku(), "sku.pack");
  EXPECT_EQ(f.updates, (std::vector<size_t>{2, 2}));

  // A later list without nodes empties the map; the next one counts as a first load again.
  f.Push("logic.get", Obj({}));
  EXPECT_TRUE(f.manager->Nodes().empty());
  EXPECT_EQ(f.updates.back(), 0u);
  f.Push("logic.get", NodeList({NodeEntry(5), NodeEntry(5)}));  // a first load: duplicates fail
  // The table has loaded, so the error comes up while the message itself is handled and is logged
  // by the guard around that, not as a held message. The update count stays at 3.
  EXPECT_TRUE(f.GuardLogged("QuarnApiModuleManagerWithTable.OnQuarnMessageReceived"));
  EXPECT_EQ(f.updates.size(), 3u);
  // Error replies change nothing but the throttle.
  f.Push("logic.get", NodeList({NodeEntry(9)}), 0, "error");
  // The one node is node 5, left by the failed list above; node 9 of the error reply was not read.
  EXPECT_EQ(f.manager->Nodes().size(), 1u);
}

TEST(LogicManager, ALaterListWithATimerAtZeroAsksAgainInsteadOfRaising) {
  LogicFixture f;
  f.Load();
  f.Push("logic.get", NodeList({NodeEntry(5)}));
  const size_t gets = f.Gets();
  // Node 7's timeout check reads 0 in the table.
  f.Push("logic.get", NodeList({NodeEntry(5), NodeEntry(7)}));
  // LogicUpdated is held back because a list with an expired timer is already out of date, and a
  // fresh one is requested instead. The merge itself is kept, so node 7 is in the map.
  EXPECT_EQ(f.Gets(), gets + 1);
  EXPECT_EQ(f.updates.size(), 1u);
  EXPECT_NE(f.manager->GetNodeById(7), nullptr);
}

TEST(LogicManager, TheCountdownAsksOnTheTickThatReachesZeroAndOnlyThen) {
  LogicFixture f;
  f.Load();
  // Node 7 takes its 3 from the list, node 9 its 4 from the table, and node 5 has no timer check
  // and stays at -1 throughout.
  f.Push("logic.get", NodeList({NodeEntry(7, VarList({Var("", 3, "timeout")})), NodeEntry(5), NodeEntry(9)}));
  auto seven = f.manager->GetNodeById(7);
  auto five = f.manager->GetNodeById(5);
  auto nine = f.manager->GetNodeById(9);
  EXPECT_TRUE(seven->isTimeout);
  EXPECT_EQ(seven->timeleft, 2);  // the first tick comes at once
  EXPECT_EQ(nine->timeleft, 3);   // the table's timer check of 4
  EXPECT_FALSE(nine->isTimeout);
  EXPECT_EQ(five->timeleft, -1);
  EXPECT_EQ(f.Gets(), 0u);
  f.Step(1000);
  EXPECT_EQ(seven->timeleft, 1);
  EXPECT_EQ(f.Gets(), 0u);
  // A list between two ticks changes the same map the countdown walks.
  f.Push("logic.get", NodeList({NodeEntry(7, VarList({Var("", 1, "timeout")})), NodeEntry(5), NodeEntry(9)}));
  EXPECT_EQ(seven->timeleft, 1);
  f.Step(1000);
  EXPECT_EQ(seven->timeleft, 0);
  // Node 7 went from 1 to 0 on this tick, and that step makes the request. Staying at 0 on later
  // ticks makes none, so the second request below belongs to node 9 alone.
  EXPECT_EQ(f.Gets(), 1u);
  f.Step(1000);
  EXPECT_EQ(nine->timeleft, 0);  // 4 in the table: at once, then three ticks
  EXPECT_EQ(f.Gets(), 2u);
  f.Step(5000);
  EXPECT_EQ(f.Gets(), 2u);
  EXPECT_EQ(five->timeleft, -1);
}

TEST(LogicManager, ProgressAndExitPushes) {
  LogicFixture f;
  f.Load();
  f.Push("logic.get", NodeList({NodeEntry(5, VarList({Var("c", 1), nullptr, Var("unknown", 1)}))}));
  auto five = f.manager->GetNodeById(5);
  // Only "c" is left: the null entry and the name the table does not define are both skipped
  // without failing the list.
  ASSERT_EQ(five->vars->size(), 1u);
  int progress = 0;
  f.manager->NodeProgress.Add([&](const std::shared_ptr<LogicNode>& node, const std::shared_ptr<QuarnLogicNodeVar>& v, int old) {
    EXPECT_EQ(node, five);
    // The variable already holds the new value when the event is raised, so the old one has to
    // come from the message.
    EXPECT_EQ(v->value, 8);
    EXPECT_EQ(old, 1);
    ++progress;
  });
  // Three pushes that must be ignored: a node that is not held, a message without a name and a
  // name the node does not have.
  f.Push("logic.progress", Obj({{"id", 6}, {"name", "c"}, {"value", 8}}));
  f.Push("logic.progress", Obj({{"id", 5}, {"value", 8}}));
  f.Push("logic.progress", Obj({{"id", 5}, {"name", "d"}, {"value", 8}}));
  EXPECT_EQ(progress, 0);
  f.Push("logic.progress", Obj({{"id", 5}, {"name", "c"}, {"value", 8}, {"oldValue", 1}}));
  EXPECT_EQ(progress, 1);

  std::vector<std::string> exits;
  f.manager->ExitNode.Add([&](const std::shared_ptr<LogicNode>& node, const ListPtr& results) {
    exits.push_back(std::to_string(node ? node->id : -1) + " " + (results ? std::to_string(results->size()) : "null") +
                    " gets " + std::to_string(f.Gets()));
  });
  f.Push("logic.exitNode", Obj({{"id", 99}, {"results", Lst({1, 2})}}));
  f.Push("logic.exitNode", Obj({{"id", 5}, {"results", "x"}}));
  // The request count is read inside the handler. It is 0 at the first exit and 1 at the second,
  // so each exit raises its event first and asks for the list afterwards. Results that are not a
  // list arrive as null.
  EXPECT_EQ(exits, (std::vector<std::string>{"-1 2 gets 0", "5 null gets 1"}));
  EXPECT_EQ(f.Gets(), 2u);
}

TEST(LogicNode, BuildsFromTheTableAndLogsNodesItDoesNotKnow) {
  LogicFixture f;
  f.Load();
  // The node is unknown to the table, so its variable "c" has nothing to match and vars stays
  // null. The object is still usable: lookups on it answer empty or false.
  LogicNode unknown(*Obj({{"id", 42}, {"vars", Lst({Var("c", 1)})}}), f.table.get(), f.logs.For("LogicNode"));
  EXPECT_EQ(unknown.tree, nullptr);
  EXPECT_EQ(unknown.vars, nullptr);
  EXPECT_EQ(unknown.timeleft, -1);
  EXPECT_FALSE(unknown.name().has_value());
  EXPECT_EQ(unknown.results(), nullptr);
  EXPECT_FALSE(unknown.HasCheckType("timer"));
  EXPECT_EQ(f.logs.Count("Table node not found. id = 42"), 1u);

  // A variable matched by name leaves the timer alone; one matched by a check's type sets it.
  LogicNode nine(*Obj({{"id", 9}, {"vars", Lst({Var("c", 1), Var("", 30, "timer"), Var("", 1, "attr")})}}), f.table.get());
  EXPECT_EQ(nine.tree->id, 2);
  EXPECT_TRUE(nine.HasCheckType("timer"));
  EXPECT_TRUE(nine.HasCheckName("sku.pack"));
  EXPECT_FALSE(nine.HasCheckType("Timer"));
  // Of the three variables only the timer matches a check. Its 30 replaces the table's 4, and it
  // has no name because the check has none.
  ASSERT_EQ(nine.vars->size(), 1u);
  EXPECT_EQ(nine.timeleft, 30);
  EXPECT_FALSE((*nine.vars)[0]->name().has_value());

  // An element that is not a map throws here, unlike a null one, which a node list skips.
  EXPECT_THROW(LogicNode(*Obj({{"id", 9}, {"vars", Lst({5})}}), f.table.get()), std::exception);
}

}  // namespace
