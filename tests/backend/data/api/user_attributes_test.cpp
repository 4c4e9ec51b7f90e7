/*
 * Tests user attributes and their module with a harness that pushes server messages, answers
 * requests and moves time by hand. A write that changes a value takes effect locally at once, then
 * waits in a 900 ms window shared by attributes of the same value type. When the window closes,
 * its writes go out as one attr.setMulti, and the reply is handed to the callbacks that waited.
 * Changes from the server go through the same queue and are sent back. The remaining tests cover
 * equality, malformed lists and the fields the module's requests carry.
 */
#include "backend/data/api/quarn_api_user_attributes.h"

#include <gtest/gtest.h>

#include "tests/backend/data/api/api_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace OstrelTest;

namespace {

// What a set callback last received. The count tells a callback that never came from one that came
// with empty strings.
struct Heard {
  int calls = 0;
  std::string code, key;
  Value value;
};

// The callback keeps a reference to h, so h must outlive any write still waiting in a window.
QuarnApiUserAttributeBase::SetCallback Into(Heard& h) {
  return [&h](const std::string& code, const std::string& key, const Value& value) {
    ++h.calls;
    h.code = code;
    h.key = key;
    h.value = value;
  };
}

Value Item(const std::string& key, Value val) { return Value(Obj({{"key", key}, {"val", std::move(val)}})); }

class UserAttributesTest : public ::testing::Test, protected ApiHarness {
 protected:
  UserAttributesTest() : service(communicator, Factory()), module(std::make_unique<QuarnApiModuleUserAttr>(service)) {}

  UserAttributes& attrs() { return module->Attributes(); }
  // The server's "attr.getAll" as a push (the set listens to every message of the type).
  void ServerAll(std::initializer_list<Value> items) { Push("attr.getAll", Obj({{"data", Lst(items)}})); }
  std::vector<std::string> SetMultis() {
    return Created("attr.setMulti");
  }

  // Declared before module, which refers to it: the service is built first and destroyed last.
  BareService service;
  std::unique_ptr<QuarnApiModuleUserAttr> module;
};

}  // namespace

TEST_F(UserAttributesTest, WritesOfOneTypeShareOneWindowAndEachTypeHasItsOwn) {
  // Gives each attribute its first value. Without it the first write to each would be stored
  // silently and nothing would be queued.
  ServerAll({Item("tipMoney", 5), Item("maxLevel", 3), Item("UserSuccesfullyMigrated", false)});
  Heard tip1, tip2, level, flag;
  AdvanceTo(0);
  // Opens the int window at 0, so it closes at 900. The int writes at 300 and 600 join it without
  // extending it, while the bool write at 500 opens a window of its own that closes at 1400.
  attrs().tipMoney().SetValue(7, Into(tip1));
  AdvanceTo(300);
  attrs().maxLevel().SetValue(4, Into(level));
  AdvanceTo(500);
  attrs().UserSuccesfullyMigrated().SetValue(true, Into(flag));
  AdvanceTo(600);
  attrs().tipMoney().SetValue(9, Into(tip2));
  AdvanceTo(899);
  EXPECT_TRUE(SetMultis().empty());
  AdvanceTo(900);
  // tipMoney appears once, with its last value 9 but in the place of its first write.
  EXPECT_EQ(SetMultis(), (std::vector<std::string>{
                             R"({"data":[{"key":"tipMoney","val":9,"action":"set"},{"key":"maxLevel","val":4,"action":"set"}]})"}));
  AdvanceTo(1399);
  EXPECT_EQ(SetMultis().size(), 1u);
  AdvanceTo(1400);
  ASSERT_EQ(SetMultis().size(), 2u);
  EXPECT_EQ(SetMultis()[1], R"({"data":[{"key":"UserSuccesfullyMigrated","val":true,"action":"set"}]})");

  EXPECT_EQ(tip1.calls + tip2.calls + level.calls + flag.calls, 0);
  auto sent = Sent("attr.setMulti");
  Answer(sent[0], Obj({{"key", "tipMoney"}, {"val", 9}}));
  Answer(sent[1], Obj({}), "internalError");
  // The key comes from the reply, not from the attribute written, so the maxLevel callback hears
  // "tipMoney" too. tip1 is also called, although its 7 was replaced by 9 before sending.
  for (Heard* h : {&tip1, &tip2, &level}) {
    EXPECT_EQ(h->calls, 1);
    EXPECT_EQ(h->code, "ok");
    EXPECT_EQ(h->key, "tipMoney");
  }
  EXPECT_EQ(flag.calls, 1);
  EXPECT_EQ(flag.code, "internalError");
  // The failed reply has no key, so the callback gets an empty one.
  EXPECT_EQ(flag.key, "");
  // The window is closed: a new write opens another one of its own.
  attrs().tipMoney().SetValue(10, {});
  // The write was made at 1400, so its window closes at 1400 + 900 = 2300.
  AdvanceTo(2299);
  EXPECT_EQ(SetMultis().size(), 2u);
  AdvanceTo(2300);
  EXPECT_EQ(SetMultis().size(), 3u);
}

TEST_F(UserAttributesTest, TheAttributeRules) {
  // The first value, from the game, is stored silently: no event, no callback, nothing sent.
  std::vector<std::pair<int, int>> changes;
  attrs().maxLevel().ValueChanged.Add([&](const int& o, const int& n) { changes.emplace_back(o, n); });
  Heard first;
  attrs().maxLevel().SetValue(4, Into(first));
  EXPECT_EQ(attrs().maxLevel().GetValue(), 4);
  EXPECT_TRUE(attrs().maxLevel().Initialized());
  EXPECT_EQ(first.calls, 0);
  EXPECT_TRUE(changes.empty());

  // An equal value calls back "ok" at once and queues nothing; an equal first value (0 into a
  // fresh attribute) initialises it all the same.
  Heard equal;
  attrs().maxLevel().SetValue(4, Into(equal));
  EXPECT_EQ(equal.calls, 1);
  EXPECT_EQ(equal.code, "ok");
  // No request is involved here, so the key is the attribute's own.
  EXPECT_EQ(equal.key, "maxLevel");
  EXPECT_TRUE(equal.value.Equals(Value(4)));
  attrs().charLevel().SetValue(0, {});
  EXPECT_TRUE(attrs().charLevel().Initialized());
  AdvanceTo(1000);
  EXPECT_TRUE(SetMultis().empty());

  // The server then brings a different value: it is taken, raised and sent back (the echo),
  // with the value as a handler left it.
  attrs().charLevel().ValueChanged.Add([&](const int&, const int& n) {
    // Setting 3 raises the event again from inside the handler. The test for 2 keeps that inner
    // call from writing once more.
    if (n == 2) attrs().charLevel().SetValue(3, {});
  });
  // Arrives at 1000 and opens the int window that closes at 1900. maxLevel goes from 4 to 6, and
  // charLevel from 0 to 2 and then, through the handler, to 3. The unknown key is skipped without
  // stopping the list.
  ServerAll({Item("maxLevel", 6), Item("charLevel", 2), Item("noSuchKey", 1)});
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{4, 6}}));
  EXPECT_EQ(attrs().charLevel().GetValue(), 3);
  Push("attr.changed", Obj({{"list", Lst({Item("maxLevel", 8)})}}));
  EXPECT_EQ(changes.back(), (std::pair<int, int>{6, 8}));
  // The change to 8 joined the window opened at 1000, so the 6 before it is never sent.
  AdvanceTo(1900);
  EXPECT_EQ(SetMultis(), (std::vector<std::string>{
                             R"({"data":[{"key":"maxLevel","val":8,"action":"set"},{"key":"charLevel","val":3,"action":"set"}]})"}));
  EXPECT_EQ(attrs().Find("noSuchKey"), nullptr);

  // Read-only attributes take every value with "ok" and never send.
  Heard ro;
  attrs()._version().SetValue(Value(3), Into(ro));
  EXPECT_EQ(ro.code, "ok");
  ServerAll({Item("_version", 5)});
  EXPECT_EQ(attrs()._version().GetValue(), 5);
  AdvanceTo(3000);
  // This is still the request checked above; neither the 3 from the game nor the 5 from the server
  // added another.
  EXPECT_EQ(SetMultis().size(), 1u);
}

TEST_F(UserAttributesTest, DisposeInsideTheWindowSendsNothingAndDestroyingTheSetDisposes) {
  ServerAll({Item("tipMoney", 1), Item("facebookBlob", "a")});
  Heard dropped;
  attrs().tipMoney().SetValue(2, Into(dropped));
  // Drops the queued write together with its callback, which is not called even with an error.
  attrs().tipMoney().Dispose();
  AdvanceTo(2000);
  EXPECT_TRUE(SetMultis().empty());
  EXPECT_EQ(dropped.calls, 0);

  attrs().tipMoney().SetValue(3, {});  // a new window after the drop
  attrs().facebookBlob().SetValue("b", {});
  AdvanceTo(2500);
  // Both windows were opened at 2000, one for int and one for string, and would close at 2900. At
  // 2500 neither has been sent.
  module.reset();  // the set goes with its module and takes the pending windows along
  AdvanceTo(5000);
  EXPECT_TRUE(SetMultis().empty());
  // The queue is static and outlives the set, so an entry left behind could still be sent after
  // its attribute was gone.
  EXPECT_FALSE(UserAttributeWriteQueue::Int().Pending());
}

TEST_F(UserAttributesTest, AreEqualCases) {
  auto empty = Lst({});
  auto one = Lst({Value(1)});
  // Lists are compared element by element, so two separately built lists holding 1 are equal. The
  // rule for null and empty lists also holds inside a list, as the row with "a" shows.
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(), Value(), true},
      {Value(), Value(empty), true},          // null equals an empty list
      {Value(empty), Value(), true},
      {Value(), Value(one), false},
      {Value(), Value(0), false},
      {Value(5), Value(5), true},
      {Value(5), Value(int64_t{5}), false},   // different kinds
      {Value(one), Value(Lst({Value(1)})), true},
      {Value(one), Value(Lst({Value(2)})), false},
      {Value(Lst({Value(), Value("a")})), Value(Lst({Value(empty), Value("a")})), true},
      {Value("a"), Value("a"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuarnApiUserAttributeBase::AreEqual(c.a, c.b), c.equal)
        << ToInvariantString(c.a) << " vs " << ToInvariantString(c.b);
}

TEST_F(UserAttributesTest, GetAllCallsBackAfterTheReplyIsAppliedWhateverTheCode) {
  int calls = 0;
  int seenLevel = -1;
  std::string seenCode;
  // The callback reads the level itself, so 12 shows that the list was applied before the call. A
  // level of -1 would mean that it never ran.
  ASSERT_TRUE(module->GetAll([&](const std::string& code, UserAttributes& a) {
    ++calls;
    seenCode = code;
    seenLevel = a.maxLevel().GetValue();
  }));
  auto request = Sent("attr.getAll");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(Created("attr.getAll"), (std::vector<std::string>{"{}"}));
  Answer(request[0], Obj({{"data", Lst({Item("maxLevel", 12)})}}), "someError");
  // The data is applied as soon as the reply comes, even under an error code; only the callback
  // waits for the next frame.
  EXPECT_TRUE(module->Initialized);
  EXPECT_EQ(calls, 0);  // one frame later
  Frame();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenCode, "someError");
  EXPECT_EQ(seenLevel, 12);
}

TEST_F(UserAttributesTest, BadServerListsStopAtTheBadElementAndLaterMessagesStillApply) {
  // "abc" cannot become an int, so the list ends at tipMoney. The 3 applied before it stays, and
  // charLevel is not reached although its own item is fine.
  ServerAll({Item("maxLevel", 3), Item("tipMoney", "abc"), Item("charLevel", 2)});
  EXPECT_EQ(attrs().maxLevel().GetValue(), 3);
  EXPECT_FALSE(attrs().tipMoney().Initialized());
  EXPECT_FALSE(attrs().charLevel().Initialized());
  EXPECT_TRUE(GuardLogged("QuarnApiUserAttributes.OnMessageReceived"));

  // Emptied so that the check below can only find an entry from the next push.
  logs.Clear();
  // The 7 is not an object with a key and a value, so it ends the list just as a wrong type does,
  // and dailyBonusDay is never reached.
  Push("attr.changed", Obj({{"list", Lst({Item("charLevel", 1), Value(7), Item("dailyBonusDay", 2)})}}));
  EXPECT_EQ(attrs().charLevel().GetValue(), 1);
  EXPECT_FALSE(attrs().dailyBonusDay().Initialized());
  EXPECT_TRUE(GuardLogged("QuarnApiUserAttributes.OnMessageReceived"));

  // Not a list: nothing changes and nothing fails. A float where an int is expected converts.
  logs.Clear();
  Push("attr.getAll", Obj({{"data", "nope"}}));
  Push("attr.changed", Obj({}));
  Push("attr.changed", nullptr);
  EXPECT_FALSE(GuardLogged("QuarnApiUserAttributes.OnMessageReceived"));
  ServerAll({Item("dailyBonusDay", 2.0), Item("regTS", int64_t{1700000000}), Item("hasPaid", true)});
  EXPECT_EQ(attrs().dailyBonusDay().GetValue(), 2);
  EXPECT_EQ(attrs().regTS().GetValue(), 1700000000);
  EXPECT_TRUE(attrs().hasPaid().GetValue());
}

TEST_F(UserAttributesTest, TheGameAttributesInTheirOrder) {
  EXPECT_EQ(attrs().Keys(), (std::vector<std::string>{"hasPaid", "regTS", "maxLevel", "facebookBlob", "tipMoney",
                                                       "dailyBonusReceivedTS", "dailyBonusDay", "charLevel",
                                                       "charProgress", "dailyBonusTotal", "starterPackTS", "_version",
                                                       "_ts", "UserSuccesfullyMigrated"}));
  // The cast tells the two kinds apart: regTS can be disposed, which is what drops a queued write,
  // and _ts cannot.
  EXPECT_EQ(dynamic_cast<IDisposable*>(attrs().Find("_ts").get()), nullptr);
  EXPECT_NE(dynamic_cast<IDisposable*>(attrs().Find("regTS").get()), nullptr);
  // Registering under a taken key replaces the attribute.
  auto other = attrs().RegisterAttribute(std::make_shared<QuarnApiUserAttribute<int32_t>>(service, "tipMoney"));
  EXPECT_EQ(attrs().Find("tipMoney"), other);
  // Still 14 keys: the new attribute took over the entry and did not add one.
  EXPECT_EQ(attrs().Keys().size(), 14u);
}

TEST_F(UserAttributesTest, ModuleRequestsWriteOptionalFieldsOnlyWhenGiven) {
  module->Get("k", std::nullopt, "fb", 0, {});
  // An empty string counts as given and is written, while nullopt leaves the field out. For the
  // user id it is 0 that means not given, so userID appears here with 7 but not in the call above.
  module->Get("k", "", std::nullopt, 7, {});
  module->GetMulti({"a", "b"}, std::nullopt, std::nullopt, "t", 0, "n", {});
  module->GetPublic(std::nullopt, std::nullopt, 0, std::nullopt, {});
  module->Inc("k", 2, {});
  module->SetMulti({UserAttributeSetMulti("a", 1, "set")}, {});
  // One entry for each call above, in the same order: the request type, then its body.
  EXPECT_EQ(created, (std::vector<std::string>{
                      R"(attr.get {"key":"k","provider":"fb"})",
                      R"(attr.get {"key":"k","login":"","userID":7})",
                      R"(attr.getMulti {"keys":["a","b"],"tag":"t","userName":"n"})",
                      R"(attr.getPublic {})",
                      R"(attr.inc {"key":"k","val":2})",
                      R"(attr.setMulti {"data":[{"key":"a","val":1,"action":"set"}]})",
                  }));
}

TEST_F(UserAttributesTest, ModuleRepliesReadLenientlyAndAMalformedListFailsTheHandler) {
  std::vector<UserAttribute> got;
  int userName = -1, calls = 0;
  module->GetMulti({"a"}, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                   [&](const std::string&, const std::vector<UserAttribute>& d, const std::string&, const std::string&,
                       const std::string&, const std::string&, int32_t, int32_t name) {
                     ++calls;
                     got = d;
                     userName = name;
                   });
  // The null element is kept as an attribute with an empty key and a null value, so the list still
  // has two entries. The user name comes as the text "12" and is read as the number 12.
  Answer(Sent("attr.getMulti").back(), Obj({{"data", Lst({Item("a", 1), Value()})}, {"userName", "12"}}));
  ASSERT_EQ(calls, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, "a");
  EXPECT_EQ(got[1].key, "");
  EXPECT_TRUE(got[1].val.IsNull());
  EXPECT_EQ(userName, 12);

  int privateCalls = 0;
  module->GetPrivate([&](const std::string&, const std::vector<UserAttribute>&) { ++privateCalls; });
  // Unlike null, the string "x" cannot be read as an attribute. The conversion fails before the
  // callback is reached, so the count stays at 0 and the error is logged.
  Answer(Sent("attr.getPrivate").back(), Obj({{"data", Lst({Item("a", 1), Value("x")})}}));
  EXPECT_EQ(privateCalls, 0);
  EXPECT_TRUE(logs.HasPrefix("attr.getPrivate Callback invokation error"));

  // A null object gives default fields, and all three are still written out.
  UserAttributeSetMulti fromNone(QuarnObjectPtr{});
  EXPECT_EQ(JsonOf(fromNone.ConvertToQuarnObject()), R"({"key":"","val":null,"action":""})");
  UserAttribute converted = Obj({{"key", "k"}, {"val", 3}});
  EXPECT_EQ(JsonOf(converted.ConvertToQuarnObject()), R"({"key":"k","val":3})");
}
