/*
 * Exercises two variable modules attached to one service. The first holds variables registered in
 * code and finds them by name and exact value type; the second requests all variables from the
 * server, copies the ones it knows into its own fields and hands the full list to a callback.
 * Tests answer requests through the scripted connection, or call the reply handler directly when
 * exceptions and partly applied replies must be seen at once.
 */
#include "backend/data/api/quarn_api_vars.h"

#include <gtest/gtest.h>

#include "tests/backend/data/api/api_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace OstrelTest;

namespace {

struct CountVar : QuarnApiGameVar<int32_t> {
  using QuarnApiGameVar::QuarnApiGameVar;
};

class GameVarsTest : public ::testing::Test, protected ApiHarness {
 protected:
  // The harness base is constructed before this member, so the communicator is already open and
  // logged in here.
  BareService service{communicator, Factory()};
};

Value Var(const std::string& key, Value val) { return Value(Obj({{"key", key}, {"val", std::move(val)}})); }

}  // namespace

TEST_F(GameVarsTest, LookupsAreByExactType) {
  QuarnApiBaseModuleVars vars(service);
  vars.Register(std::make_shared<QuarnApiGameVar<int32_t>>("x", 5));
  vars.Register(std::make_shared<QuarnApiGameVar<std::string>>("s", "t"));
  // The value type is spelled out because the pointer is to a derived class.
  vars.Register<int32_t>(std::make_shared<CountVar>("d", 9));
  // The odd starting values show that a failed lookup still writes its output: l goes from -1 to 0
  // and s from "?" to empty.
  int32_t i = -1;
  int64_t l = -1;
  float f = -1;
  std::string s = "?";
  EXPECT_TRUE(vars.TryGetValue("x", i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(vars.TryGetValue("x", l));
  EXPECT_EQ(l, 0);
  EXPECT_FALSE(vars.TryGetValue("x", f));
  EXPECT_EQ(f, 0.f);
  EXPECT_FALSE(vars.TryGetValue("x", s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(vars.GetValue<int64_t>("x", 7), 7);
  EXPECT_EQ(vars.GetValue<int32_t>("d", 7), 9);  // a derived variable counts
  EXPECT_FALSE(vars.TryGetValue("missing", i));
  EXPECT_EQ(i, 0);

  auto replacement = vars.Register(std::make_shared<QuarnApiGameVar<int32_t>>("x", 6));
  EXPECT_EQ(vars.GetValue<int32_t>("x", 0), 6);
  // Keys come back sorted, not in registration order (x, s, d), and the second "x" replaced the
  // first. That is why the replacement is the last of three values.
  EXPECT_EQ(vars.Keys(), (std::vector<std::string>{"d", "s", "x"}));
  EXPECT_EQ(vars.Values().back(), replacement);
  EXPECT_TRUE(vars.ContainsKey("s"));
  int count = 0;
  for (const auto& [name, var] : vars) count += name == var->Name();
  EXPECT_EQ(count, 3);

  int raised = 0;
  vars.ValuesInitializationFinished.Add([&] { ++raised; });
  vars.SetValuesInitialized();
  vars.SetValuesInitialized();
  EXPECT_EQ(raised, 1);

  QuarnApiBaseModuleVars* found = nullptr;
  EXPECT_TRUE(service.TryGetModule(found));
  EXPECT_EQ(found, &vars);
}

TEST_F(GameVarsTest, GetAllRepliesSetTheCoreValues) {
  QuarnApiModuleVars vars(service);
  QuarnApiBaseModuleVars* base = nullptr;
  EXPECT_FALSE(service.TryGetModule(base));  // the game's vars module is no vars base

  std::vector<GameVariable> got;
  int calls = 0;
  auto cb = [&](const std::string&, const std::vector<GameVariable>& v) {
    ++calls;
    got = v;
  };
  ASSERT_TRUE(vars.GetAll(cb));
  EXPECT_EQ(Created("vars.getAll"), (std::vector<std::string>{"{}"}));
  // The reply carries the code "err", yet its values are applied and the callback runs.
  Answer(Sent("vars.getAll").back(), Obj({{"data", Lst({Var("coreProjectVersion", 12), Var("other", "a")})}}), "err");
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].key, "other");
  EXPECT_EQ(vars.coreProjectVersion, 12);
  EXPECT_EQ(vars.coreDebugUDPMinLatency, 0);

  // The synchronous core, through a table of replies.
  struct Case {
    const char* json;
    bool calledBack;
    size_t count;
    int32_t version, minLatency;
  } cases[] = {
      {R"({})", true, 0, 12, 0},
      {R"({"data":"x"})", true, 0, 12, 0},
      {R"({"data":[{"key":"coreProjectVersion","val":2.5},{"key":"coreProjectVersion","val":"40"}]})", true, 2, 40, 0},
      {R"({"data":[{"key":"coreProjectVersion","val":3.5},null]})", true, 2, 4, 0},  // ties to even
      {R"({"data":[{"key":"coreProjectVersion","val":null}]})", true, 1, 0, 0},
      {R"({"data":[{"key":"coreProjectVersion","val":7},{"key":"coreDebugUDPMinLatency","val":"abc"}]})", false, 0, 7, 0},
      {R"({"data":[{"key":"coreDebugUDPMinLatency","val":5000000000}]})", false, 0, 7, 0},
      {R"({"data":[{"key":"coreDebugUDPMinLatency","val":3},1]})", false, 0, 7, 3},
  };
  // The rows share one module, so fields carry over: the first two rows still see 12 from the
  // reply above. In the sixth row 7 is stored before "abc" fails, and the last two rows keep that
  // 7.
  for (const auto& c : cases) {
    calls = 0;
    got.clear();
    try {
      vars.HandleGetAllReply("ok", Json(c.json), cb);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(calls, c.calledBack ? 1 : 0) << c.json;
    EXPECT_EQ(got.size(), c.count) << c.json;
    EXPECT_EQ(vars.coreProjectVersion, c.version) << c.json;
    EXPECT_EQ(vars.coreDebugUDPMinLatency, c.minLatency) << c.json;
  }

  // Through the request: the failure is logged by the request and the callback stays silent.
  calls = 0;
  vars.GetAll(cb);
  // The list still holds the first request of this type, so the newest one is answered.
  Answer(Sent("vars.getAll").back(), Json(R"({"data":[{"key":"coreDebugUDPMaxLatency","val":"abc"}]})"));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(logs.HasPrefix("vars.getAll Callback invokation error"));

  // A variable built from a null object gets an empty key and a null value.
  GameVariable none{QuarnObjectPtr{}};
  EXPECT_EQ(JsonOf(none.ConvertToQuarnObject()), R"({"key":"","val":null})");
}
