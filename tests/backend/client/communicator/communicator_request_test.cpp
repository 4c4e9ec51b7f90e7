/*
 * Checks the life of a request from creation to disposal: waiting for a connection, a login or a
 * room, sending, sharing an envelope, retrying, and being completed or dropped. Tests create
 * requests through the fixture's helpers, deliver replies by hand and drain the main queue; the
 * Result filled by the callback then shows how often it ran and with what. A reply with a non-zero
 * id answers one envelope, while id 0 stands for a push that is matched by type.
 */
#include "backend/client/communicator/communicator_request.h"

#include <gtest/gtest.h>

#include "tests/backend/client/communicator/communicator_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

// The counter tells a callback that never ran from one that ran twice; code and data hold the last
// call.
struct Result {
  int calls = 0;
  std::string code;
  QuarnObjectPtr data;
};

// The handler keeps a reference, so the Result has to outlive any call the request may still make.
ResponseHandler Into(Result& r) {
  return [&r](const std::string& code, const QuarnObjectPtr& data) {
    ++r.calls;
    r.code = code;
    r.data = data;
  };
}

QuarnObjectPtr Obj(std::initializer_list<Dictionary::Entry> entries) {
  return std::make_shared<QuarnObject>(entries);
}

// Inherits the harness, so tests use its members directly, and each test starts with a new
// communicator that is neither open nor logged in.
class RequestTest : public ::testing::Test, protected CommunicatorHarness {
 protected:
  std::shared_ptr<QuarnCommunicatorRequest> Logged(const std::string& type, QuarnObjectPtr data = nullptr) {
    return QuarnCommunicatorRequest::Create(communicator, auth, type, data);
  }
  std::shared_ptr<UnauthorizedRequest> Unauthorized(const std::string& type, QuarnObjectPtr data = nullptr) {
    return UnauthorizedRequest::Create(communicator, type, data);
  }
  // A null list counts as zero live requests.
  size_t Live() { return communicator->RequestsIfAny() ? communicator->RequestsIfAny()->size() : 0; }
};

}  // namespace

TEST_F(RequestTest, TheTypeComesFromDataAndASecondRequestDoesNothing) {
  Open();
  Result typed, untyped;
  auto fromData = Unauthorized("", Obj({{"t", "attr.get"}, {"key", "x"}}));
  fromData->Request(Into(typed));
  // The second call must add no envelope: SentTypes below still holds a single entry.
  fromData->Request(Into(typed));
  EXPECT_EQ(fromData->MessageType, "attr.get");
  EXPECT_EQ(SentTypes(), (std::vector<std::string>{"attr.get"}));

  auto none = Unauthorized("");
  none->Request(Into(untyped));
  EXPECT_EQ(untyped.calls, 1);
  EXPECT_EQ(untyped.code, "invalidData");
  // Compares pointers: the callback gets the shared empty object itself, not null and not an equal
  // copy.
  EXPECT_EQ(untyped.data, AbstractCommunicatorRequest::EMPTY_DATA);
  EXPECT_TRUE(none->IsDisposed());
  EXPECT_EQ(typed.calls, 0);
}

TEST_F(RequestTest, NotReadyCases) {
  // No communicator at all.
  Result orphan;
  UnauthorizedRequest::Create(nullptr, "attr.get", nullptr)->Request(Into(orphan));
  EXPECT_EQ(orphan.code, "notReady");

  // Waiting for the login is not allowed.
  Open();
  // No login has happened yet, so a logged-in request would otherwise be held back. With the flag
  // off it is completed at once, before any drain.
  communicator->AllowRequestsToWaitForLogin = false;
  Result impatient;
  Logged("attr.get")->Request(Into(impatient));
  EXPECT_EQ(impatient.calls, 1);
  EXPECT_EQ(impatient.code, "notReady");
  communicator->AllowRequestsToWaitForLogin = true;

  // Lost after sending: the callback hears it once, and the request is gone.
  LogIn();
  Result lost;
  auto request = Logged("attr.get");
  request->Request(Into(lost));
  ASSERT_NE(request->RequestId(), 0);
  communicator->ConnectionFailed.Add("Test.Listener", [](bool) {});
  Current().Lose();
  Drain();
  EXPECT_EQ(lost.calls, 1);
  EXPECT_EQ(lost.code, "notReady");
  // The id is 1 because the two earlier requests in this test never reached the transport and used
  // up none.
  EXPECT_TRUE(logs.HasPrefix("Disposing request 1 attr.get"));
  EXPECT_EQ(Live(), 0u);
}

TEST_F(RequestTest, RequestsWaitForTheConnectionOrTheLogin) {
  Result early, loggedIn;
  auto unauthorized = Unauthorized("auth.exists", Obj({{"provider", "dvid"}}));
  unauthorized->Request(Into(early));
  auto logged = Logged("attr.getAll");
  logged->Request(Into(loggedIn));
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "Waiting for connection - auth.exists"));
  EXPECT_TRUE(logs.HasPrefix("Waiting for login - attr.getAll - "));

  Open();  // the unauthorized one goes out on the connection
  EXPECT_EQ(SentTypes(), (std::vector<std::string>{"auth.exists"}));
  LogIn();  // the logged-in one on the login, once
  EXPECT_EQ(SentTypes(), (std::vector<std::string>{"auth.exists", "attr.getAll"}));
  // The replies come in the reverse of the sending order, so the pairing has to rest on the ids.
  Current().Deliver(Reply("attr.getAll", "ok", logged->RequestId(), Obj({{"a", 1}})));
  Current().Deliver(Reply("auth.exists", "noSuchAuth", unauthorized->RequestId()));
  Drain();
  EXPECT_EQ(loggedIn.calls, 1);
  EXPECT_EQ(loggedIn.data->SafeGetValue<int>("a", 0), 1);
  EXPECT_EQ(early.code, "noSuchAuth");
  EXPECT_EQ(Live(), 0u);
}

TEST_F(RequestTest, MergeableEqualRequestsShareOneEnvelope) {
  communicator->MergeableRequestTypes = {"attr.getAll"};
  Open();
  LogIn();
  Result a, b, c, d, e;
  Logged("attr.getAll")->Request(Into(a));
  // Equal to the first, which is still pending, so it joins envelope 1 instead of sending its own.
  Logged("attr.getAll")->Request(Into(b));
  EXPECT_TRUE(logs.HasPrefix("DoSendRequest - Same request found: attr.getAll, id = 1"));
  ASSERT_EQ(SentTypes().size(), 1u);
  Current().Deliver(Reply("attr.getAll", "ok", 1, Obj({{"v", 3}})));
  Drain();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(b.data->SafeGetValue<int>("v", 0), 3);

  Logged("attr.getAll")->Request(Into(c));  // the first two have left: sent anew
  EXPECT_EQ(SentTypes().size(), 2u);

  // Not mergeable: both go.
  Logged("attr.get")->Request(Into(d));
  Logged("attr.get")->Request(Into(e));
  EXPECT_EQ(SentTypes().size(), 4u);

  // With data: the client writes "debugID" into the first one's data, so they no longer match.
  ASSERT_TRUE(config->DebugId.has_value());
  Result f, g;
  Logged("attr.getAll", Obj({{"keys", "x"}}))->Request(Into(f));
  Logged("attr.getAll", Obj({{"keys", "x"}}))->Request(Into(g));
  // Envelopes so far: one shared by a and b, one for c, two for d and e, two for f and g.
  EXPECT_EQ(SentTypes().size(), 6u);
}

TEST_F(RequestTest, APushCompletesEveryWaitingRequestOfItsType) {
  Open();
  LogIn();
  Result a, b, other;
  Logged("attr.changed")->Request(Into(a));
  Logged("attr.changed")->Request(Into(b));
  Logged("attr.get")->Request(Into(other));
  // Envelope ids start at 1, so id 0 leaves the type to match by: both "attr.changed" requests end
  // and "attr.get" stays pending.
  Current().Deliver(Reply("attr.changed", "ok", 0, Obj({{"k", "v"}})));
  Drain();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(other.calls, 0);
}

TEST_F(RequestTest, ServiceOfflineIsRetriedThreeTimesWithNewIds) {
  Open();
  LogIn();
  Result r;
  auto request = Logged("attr.get");
  request->Request(Into(r));
  // Each retry goes out under a new id, so the next reply has to name the newest one, kept at the
  // back.
  std::vector<int32_t> ids{request->RequestId()};
  for (int i = 0; i < 3; ++i) {
    Current().Deliver(Reply("attr.get", "serviceOffline", ids.back()));
    Drain();
    EXPECT_EQ(r.calls, 0);
    // The retry is due exactly 1000 ms after the reply. For i = 0 there is still one envelope at
    // 999 ms and there are two at 1000 ms.
    Advance(999);
    EXPECT_EQ(Current().sent.size(), static_cast<size_t>(i + 1));
    Advance(1);
    ASSERT_EQ(Current().sent.size(), static_cast<size_t>(i + 2));
    ids.push_back(request->RequestId());
    EXPECT_NE(ids.back(), ids[ids.size() - 2]);
  }
  // The fourth "serviceOffline", after the first send and three retries, is passed to the callback
  // instead of starting another try.
  Current().Deliver(Reply("attr.get", "serviceOffline", ids.back()));
  Drain();
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.code, "serviceOffline");
}

TEST_F(RequestTest, ARequestWithoutCallbackLeavesTheListOneTurnAfterSending) {
  Open();
  LogIn();
  auto request = Logged("attr.set");
  request->Request(nullptr);
  // Still listed right after sending, because the removal waits on the main queue until the drain
  // below.
  EXPECT_EQ(Live(), 1u);
  EXPECT_EQ(SentTypes().back(), "attr.set");
  Drain();
  EXPECT_EQ(Live(), 0u);
}

TEST_F(RequestTest, RoomRequestsWaitForTheJoinAndDieWithTheRoom) {
  struct Case {
    const char* joinCode;
    bool push;  // the room ends by a "room.dead" push after joining
    bool sent;
  };
  for (const Case& c : {Case{"ok", false, true}, Case{"alreadyInRoom", false, true},
                        Case{"paramsWrong", false, false}, Case{"ok", true, true}}) {
    SCOPED_TRACE(std::string(c.joinCode) + (c.push ? " then dead" : ""));
    // A separate harness for each case lets ids start at 1 again and keeps one case's room state
    // out of the next. The fixture's own harness stays unopened here.
    CommunicatorHarness h;
    h.Open();
    h.LogIn();
    Result held, join;
    auto room = QuarnCommunicatorRequest::Create(h.communicator, h.auth, "room.move", nullptr);
    room->Request(Into(held));
    EXPECT_TRUE(room->WaitingForRoomJoined);
    QuarnCommunicatorRequest::Create(h.communicator, h.auth, "room.join", nullptr)->Request(Into(join));
    EXPECT_EQ(h.SentTypes(), (std::vector<std::string>{"room.join"}));
    // The join has id 1: the held "room.move" has not been sent, and LogIn delivers its message
    // without sending one.
    h.Current().Deliver(Reply("room.join", c.joinCode, 1));
    h.Drain();
    // A failed join ends every "room." request before the reply is raised, the join included.
    EXPECT_EQ(join.calls, c.sent ? 1 : 0);
    // A successful join releases the held request as the second envelope; a failed one leaves the
    // join alone on the wire.
    EXPECT_EQ(h.SentTypes().size(), c.sent ? 2u : 1u);
    if (c.push) {
      h.Current().Deliver(Reply("room.dead", "ok", 0));
      h.Drain();
    }
    // "ok" without a push leaves the request pending, "paramsWrong" disposes it unsent, and "ok"
    // followed by the push disposes it after sending. Its callback stays silent in each case.
    EXPECT_EQ(room->IsDisposed(), !c.sent || c.push);
    EXPECT_EQ(held.calls, 0);
  }
}

TEST_F(RequestTest, RoomLeaveNeverWaitsForItsReply) {
  Open();
  LogIn();
  Result leave;
  auto request = Logged("room.leave");
  request->Request(Into(leave));
  EXPECT_EQ(SentTypes(), (std::vector<std::string>{"room.leave"}));
  // No reply is delivered: one drain ends the request, and the callback it was given is not
  // called.
  Drain();
  EXPECT_TRUE(request->IsDisposed());
  EXPECT_EQ(leave.calls, 0);
}

TEST_F(RequestTest, EqualityWantsTheSameClassTypeAndContent) {
  auto a = Logged("attr.get", Obj({{"k", 1}}));
  auto b = Logged("attr.get", Obj({{"k", 1}}));
  auto c = Unauthorized("attr.get", Obj({{"k", 1}}));
  auto d = Logged("attr.get", Obj({{"k", 2}}));
  EXPECT_TRUE(a->Equals(*b));
  // Checked in both directions, since the two classes could answer differently.
  EXPECT_FALSE(a->Equals(*c));
  EXPECT_FALSE(c->Equals(*a));
  EXPECT_FALSE(a->Equals(*d));
  a->Dispose();
  a->Dispose();
  // Creation alone puts a request on the list, as none of the four was sent. Disposing the first
  // twice takes off one entry: 4 - 1 = 3.
  EXPECT_EQ(Live(), 3u);
}

TEST_F(RequestTest, AThrowingCallbackIsLoggedAndCalledOnce) {
  Open();
  LogIn();
  int calls = 0;
  auto request = Logged("attr.get");
  request->Request([&](const std::string&, const QuarnObjectPtr&) {
    ++calls;
    throw std::runtime_error("broken");
  });
  Current().Deliver(Reply("attr.get", "ok", request->RequestId()));
  // A push of the same type gives the callback a second chance to run; the count must stay at 1
  // even though the first call threw.
  Current().Deliver(Reply("attr.get", "ok", 0));
  Drain();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "attr.get Callback invokation error: broken"));
}
