/*
 * Drives the two attribute getters through a communicator whose transport is opened and answered
 * by hand. The requests go out first and their envelopes are checked, then replies are delivered
 * by id and the callbacks' arguments are compared as strings. A last part builds both getters on a
 * null communicator. The connection is open but no login takes place, so the requests go out
 * without one.
 */
#include "backend/client/auth/user_attribute_getter.h"

#include <gtest/gtest.h>

#include "tests/backend/client/auth/auth_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

QuarnObjectPtr Obj(std::initializer_list<Dictionary::Entry> entries) {
  return std::make_shared<QuarnObject>(entries);
}

std::string Json(const QuarnObjectPtr& o) { return o ? o->ToJSONString() : "null"; }

}  // namespace

TEST(UserAttributeGetterTest, RepliesAndTheirErrorRules) {
  CommunicatorHarness h;
  h.Open();
  UserAttributeGetter getter(h.communicator);
  UnauthorizedUserAttributeGetter unauthorized(h.communicator);
  // The callbacks append to this one list, so its order also shows the order in which they ran.
  std::vector<std::string> got;
  auto one = [&](const std::string& code, const std::string& key, const Value& value) {
    got.push_back(code + " " + key + " " + QuarnObject::ConvertToJSONString(value));
  };
  auto many = [&](const std::string& code, const QuarnObjectPtr& values) {
    got.push_back(code + " " + Json(values));
  };
  getter.GetUserAttribute(7, "level", one);
  getter.GetUserAttribute("dvid", "device-1", "level", one);
  getter.GetUserAttributes(7, {"a", "b"}, many);
  getter.GetUserAttributes("dvid", "device-1", {"a"}, many);
  unauthorized.GetUserAttribute("dvid", "device-1", "level",
                                [&](const std::string& code, const std::string& name,
                                    const std::string& key, const Value& value) {
                                  got.push_back(code + " " + name + " " + key + " " +
                                                QuarnObject::ConvertToJSONString(value));
                                });
  std::vector<std::string> sent;
  for (const auto& m : h.Current().sent) {
    // Edits a copy, so the recorded message keeps its own data. "ckey" and "debugID" are added by
    // the client layer, not by the getters, and would tie the expected strings to the
    // configuration.
    auto data = std::make_shared<QuarnObject>(*m->Item("data").AsQuarnObject());
    data->Remove("ckey");
    data->Remove("debugID");
    sent.push_back(m->SafeGetString("t", "") + " " + data->ToJSONString());
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(attr.get {"userID":7,"key":"level"})",
                      R"(attr.get {"provider":"dvid","login":"device-1","key":"level"})",
                      R"(attr.getMulti {"userID":7,"keys":["a","b"]})",
                      R"(attr.getMulti {"provider":"dvid","login":"device-1","keys":["a"]})",
                      R"(auth.getAttr {"provider":"dvid","login":"device-1","key":"level"})",
                  }));

  auto list = std::make_shared<List>(List{Value(Obj({{"key", "a"}, {"val", 1}})), Value(3),
                                          Value(Obj({{"key", "b"}, {"val", "x"}}))});
  auto& t = h.Current();
  // Ids follow the sending order above: 1 and 2 are the single reads, 3 and 4 the multiple ones, 5
  // the unauthorized one.
  t.Deliver(Reply("attr.get", "noSuchUser", 1, Obj({{"key", "level"}, {"val", 5}})));  // code kept
  t.Deliver(Reply("attr.get", "ok", 2));                                               // no data
  t.Deliver(Reply("attr.getMulti", "ok", 3, Obj({{"data", list}})));                    // 3 skipped
  t.Deliver(Reply("attr.getMulti", "ok", 4, Obj({{"other", 1}})));                      // no list
  t.Deliver(Reply("auth.getAttr", "ok", 5, Obj({{"name", "Bob"}, {"key", "level"}, {"val", 9}})));
  h.Drain();
  // An "ok" reply without usable data turns into "error" with a null value, while the requested
  // key is kept: reply 2 gives "error level null" and reply 4 "error null".
  EXPECT_EQ(got, (std::vector<std::string>{
                     "noSuchUser level 5",
                     "error level null",
                     R"(ok {"a":1,"b":"x"})",
                     "error null",
                     "ok Bob level 9",
                 }));

  got.clear();
  UserAttributeGetter none(nullptr);
  UnauthorizedUserAttributeGetter noneEither(nullptr);
  none.GetUserAttribute(7, "level", one);
  none.GetUserAttributes(7, {"a"}, many);
  noneEither.GetUserAttribute("dvid", "x", "level",
                              [&](const std::string& code, const std::string& name,
                                  const std::string& key, const Value&) {
                                got.push_back(code + "|" + name + "|" + key);
                              });
  // The callbacks have already run inside the calls, as nothing is drained in between. The
  // requested key is handed back and the name stays empty.
  EXPECT_EQ(got, (std::vector<std::string>{"error level null", "error null", "error||level"}));
}
