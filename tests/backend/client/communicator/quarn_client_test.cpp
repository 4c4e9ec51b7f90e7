/*
 * Exercises the client below the communicator: choosing a transport, building envelopes, batching,
 * watching for missing replies, tracking the login and handing work to the main thread. The
 * fixture's factories record each FakeTransport in `made`; a test connects, then opens, fails or
 * loses the newest one by hand and delivers messages through it. Outcomes are read from event
 * counters, recorded sends, the log and the analytics sink. Timed work runs when the manual
 * scheduler is advanced, and work handed over by another thread runs when the queue is drained.
 */
#include "backend/client/communicator/quarn_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "backend/client/context/quarn_config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Kind = QuarnClient::TransportKind;

namespace {

// A transport the test opens, closes and feeds by hand.
class FakeTransport : public Transport {
 public:
  // The member `name` tells the test which factory was used, while the base class gets the same
  // fixed name for each. With closesOnDisconnect false, Disconnect ends the connection without
  // raising an event.
  FakeTransport(std::shared_ptr<QuarnConfig> config, std::shared_ptr<QuarnAnalyticsTracker> a,
                TransportEnvironment env, std::string name, bool closesOnDisconnect)
      : Transport(std::move(config), std::move(a), std::move(env), "FakeTransport"),
        name(std::move(name)),
        closesOnDisconnect(closesOnDisconnect) {}

  bool Started() const override { return started; }
  bool Connected() const override { return connected; }
  bool ConnectionEstablished() const override { return established; }
  void Connect() override {
    started = true;
    ++connects;
  }
  void Disconnect() override {
    // Reads and clears the flag in one step, because Lose may clear it from another thread and a
    // second Disconnect must raise nothing.
    const bool wasUp = started.exchange(false);
    connected = false;
    // Like the UDP transport: a live connection reports its end from inside Disconnect.
    if (closesOnDisconnect && wasUp) RaiseConnectionClosed();
    // Cleared after the event, so a handler can still tell the end of an open connection from an
    // attempt that never opened.
    established = false;
  }
  void SendMessage(const QuarnObjectPtr& message) override { sent.push_back(message); }
  // Kept apart from `sent` and grouped by call, so a test can tell a flushed batch from single
  // sends.
  void SendBatch(const std::vector<QuarnObjectPtr>& messages) override { batches.push_back(messages); }

  void Open() {
    connected = established = true;
    RaiseConnectionOpened();
  }
  // Meant for a transport that has not opened: `established` is still false when the closing is
  // raised.
  void FailToOpen() {
    started = false;
    RaiseConnectionClosed();
  }
  // Leaves `established` as it was, so after Open the closing is reported with that flag still
  // true.
  void Lose() {
    started = false;
    connected = false;
    RaiseConnectionClosed();
  }
  void Deliver(const QuarnObjectPtr& message) { RaiseMessageReceived(message); }

  std::string name;
  bool closesOnDisconnect;
  // Atomic: the race test reports a loss from another thread while the test disconnects.
  std::atomic<bool> started{false}, connected{false}, established{false};
  int connects = 0;
  std::vector<QuarnObjectPtr> sent;
  std::vector<std::vector<QuarnObjectPtr>> batches;
};

// A null data argument leaves the "data" key out of the message. Id 0 is used for messages that
// answer no numbered request.
QuarnObjectPtr Reply(const std::string& type, const std::string& code, int id,
                     QuarnObjectPtr data = nullptr) {
  auto m = std::make_shared<QuarnObject>();
  m->Set("t", type);
  m->Set("errorCode", code);
  m->Set("id", id);
  if (data) m->Set("data", data);
  return m;
}

// Keeps the dictionary's own order, so comparisons check where a key was written as well as
// whether it is there.
std::vector<std::string> Keys(const Dictionary& d) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : d) keys.push_back(k);
  return keys;
}

// Starts with a client that is created but not connected, with its three counters already
// listening. Nothing is in `made` until a test calls Connect.
class QuarnClientTest : public ::testing::Test {
 protected:
  QuarnClientTest() {
    config = std::make_shared<QuarnConfig>("", services.For(""));
    config->Initialize({"proj", "client-secretkey01", QuarnProjectMode::Live}, nullptr);
    // One address for each of the three kinds makes the whole fallback chain available; tests
    // clear lists to leave kinds out.
    config->ServerUdpUrls = {{"udp.test", 1}};
    config->ServerWebSocketUrls = {"wss://ws.test/"};
    config->ServerHttpUrl = "https://http.test/";
    services.analytics->SetTracker(sink);

    QuarnClient::Environment env;
    env.transport.scheduler = scheduler;
    env.transport.loggers = [this](const std::string& c) { return logs.For(c); };
    env.runner = services.runner;
    env.analytics = services.analytics->GetTracker("");
    // Returns a factory for one kind of transport. The inner lambda outlives this call, so it
    // copies the name and the flag. The entry in `made` keeps a transport alive after the client
    // has let go of it, which lets tests send late reports from it.
    auto factory = [this](std::string name, bool closes) {
      return [this, name, closes](auto cfg, auto a, auto e) {
        auto t = std::make_shared<FakeTransport>(cfg, a, e, name, closes);
        made.push_back(t);
        return std::static_pointer_cast<Transport>(t);
      };
    };
    env.udp = factory("udp", true);
    env.webSocket = factory("ws", false);
    env.http = factory("http", true);
    client = QuarnClient::Create(config, env);
    client->ConnectionOpened.Add([this] { ++opened; });
    client->ConnectionClosed.Add([this] { ++closed; });
    client->UdpConnectionFailed.Add([this] { ++udpFailed; });
  }

  FakeTransport& Current() { return *made.back(); }

  // Connect has to come first, since it makes the transport that Current() returns.
  void ConnectOpen() {
    client->Connect();
    Current().Open();
  }

  // Sends a login request, which uses up one id, and answers it with id 0: the client knows a
  // login reply by its type and not by its id.
  void LogIn() {
    client->SendRequest("user.login", nullptr);
    Current().Deliver(Reply("user.login", "ok", 0,
                            std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                                {"connectionID", "77"}})));
  }

  std::vector<std::string> EventTypes() {
    std::vector<std::string> out;
    for (const auto& c : sink->Calls())
      if (c.what == "TrackEvent") out.push_back(c.properties->operator[]("event_type").GetIf<std::string>()[0]);
    return out;
  }

  ContextServices services;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::shared_ptr<QuarnConfig> config;
  std::vector<std::shared_ptr<FakeTransport>> made;
  std::shared_ptr<QuarnClient> client;
  int opened = 0, closed = 0, udpFailed = 0;
};

}  // namespace

TEST_F(QuarnClientTest, TransportsAreTriedUdpThenWebSocketThenHttp) {
  client->Connect();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Current().name, "udp");
  EXPECT_EQ(Current().connects, 1);
  client->Connect();  // an attempt under way is kept
  EXPECT_EQ(made.size(), 1u);

  made[0]->FailToOpen();
  EXPECT_EQ(udpFailed, 1);
  EXPECT_EQ(closed, 0);  // the fallback is silent
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(Current().name, "ws");
  Current().FailToOpen();
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(Current().name, "http");
  Current().FailToOpen();
  EXPECT_EQ(closed, 1);  // nothing left to try
  EXPECT_EQ(made.size(), 3u);
  EXPECT_EQ(udpFailed, 1);

  // With both lists empty the same client goes straight to HTTP, so the addresses are read at
  // Connect and not fixed when the client is created.
  config->ServerUdpUrls.clear();
  config->ServerWebSocketUrls.clear();
  client->Connect();
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(Current().name, "http");
  Current().Open();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(client->HttpClientConnected());
  EXPECT_FALSE(client->UdpClientConnected());
}

TEST_F(QuarnClientTest, AReportFromAnOldTransportIsIgnored) {
  client->Connect();
  auto old = made[0];
  old->FailToOpen();  // the WebSocket attempt starts
  old->Lose();        // a late report from the replaced transport
  // Had the late report been taken for the running WebSocket attempt, a third transport would have
  // been made for HTTP.
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(closed, 0);
}

TEST_F(QuarnClientTest, EnvelopesCarryTheKeyBeforeLoginAndTheDebugIdAlways) {
  // A refused send returns 0 and uses up no id; the first request after opening still gets 1.
  EXPECT_EQ(client->SendRequest("attr.get", nullptr), 0);  // not connected
  ConnectOpen();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(client->UdpClientConnected());

  EXPECT_EQ(client->SendRequest("attr.getAll", nullptr), 1);
  auto own = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"key", "x"}});
  EXPECT_EQ(client->SendRequest("attr.get", own), 2);
  ASSERT_EQ(Current().sent.size(), 2u);
  const auto& first = *Current().sent[0];
  EXPECT_EQ(Keys(first), (std::vector<std::string>{"t", "id", "data"}));
  EXPECT_EQ(first.ToJSONString(),
            R"({"t":"attr.getAll","id":1,"data":{"ckey":"client-secretkey01","debugID":")" +
                *config->DebugId + R"("}})");
  // Data from the caller is placed before the id, while data the client creates itself is added
  // after it, hence the two key orders.
  EXPECT_EQ(Keys(*Current().sent[1]), (std::vector<std::string>{"t", "data", "id"}));
  EXPECT_EQ(Keys(*own), (std::vector<std::string>{"key", "ckey", "debugID"}));  // the caller's map

  LogIn();
  EXPECT_TRUE(client->LoggedIn());
  EXPECT_EQ(client->ConnectionId(), "77");
  client->SendRequest("attr.get", nullptr);
  // Once logged in, the client key is no longer added, which leaves just the debug id.
  EXPECT_EQ(Keys(*Current().sent.back()->Item("data").AsQuarnObject()),
            (std::vector<std::string>{"debugID"}));
  config->DebugId.reset();
  client->SendRequest("attr.get", nullptr);
  // With no debug id, no key to add and no data from the caller, the envelope has no "data" at
  // all.
  EXPECT_EQ(Keys(*Current().sent.back()), (std::vector<std::string>{"t", "id"}));

  // Ids keep counting across reconnects.
  Current().Lose();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(client->LoggedIn());
  EXPECT_EQ(client->ConnectionId(), "");
  ConnectOpen();
  // Ids 1 and 2 went to the first two requests, 3 to the login, and 4 and 5 to the two after it,
  // so this one is 6.
  EXPECT_EQ(client->SendRequest("attr.get", nullptr), 6);
}

TEST_F(QuarnClientTest, BatchesFlushAtFiveAndTheKeyGoesWithTheFirstOnly) {
  ConnectOpen();
  client->SetBatchMode(true);
  // Four requests are held back without reaching the transport; the fifth fills the batch and
  // flushes it.
  for (int i = 0; i < 4; ++i) client->SendRequest("attr.set", nullptr);
  EXPECT_TRUE(Current().batches.empty());
  client->SendRequest("attr.set", nullptr);
  ASSERT_EQ(Current().batches.size(), 1u);
  const auto& batch = Current().batches[0];
  ASSERT_EQ(batch.size(), 5u);
  EXPECT_TRUE(batch[0]->Item("data").AsQuarnObject()->ContainsKey("ckey"));
  // The debug id is written into each envelope, so "data" exists here too and the lookup does not
  // meet a missing object.
  for (size_t i = 1; i < 5; ++i)
    EXPECT_FALSE(batch[i]->Item("data").AsQuarnObject()->ContainsKey("ckey")) << i;
  EXPECT_TRUE(Current().sent.empty());
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "DoSendBatch - 5 items"));

  client->SendRequest("attr.get", nullptr);
  client->SetBatchMode(false);  // one queued message goes as a single, monitored send
  ASSERT_EQ(Current().sent.size(), 1u);
  // The flushed batch took ids 1 to 5.
  EXPECT_EQ(Current().sent[0]->SafeGetValue<int>("id", 0), 6);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "BatchMode = False"));
  // None of the six was answered, yet there is a single report: messages sent in a batch are not
  // monitored, the one sent singly is.
  scheduler->Advance(4000);
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"Response not found"}));  // only id 6
}

TEST_F(QuarnClientTest, ALateReplyIsReportedOnceThenDeliveredNormally) {
  ConnectOpen();
  std::vector<int> deliveredIds;
  client->MessageReceived.Add([&](const std::string&, const std::string&, const QuarnObjectPtr&,
                                  int32_t id) { deliveredIds.push_back(id); });
  client->SendRequest("attr.getAll", nullptr);  // id 1 starts the monitor at time 0
  Current().Deliver(Reply("attr.getAll", "ok", 1));
  scheduler->Advance(800);
  client->SendRequest("attr.get", nullptr);  // id 2 at 800
  client->SendRequest("user.login", nullptr);  // id 3: never monitored
  scheduler->Advance(3500);                    // the monitor looked at 1000 ... 4000
  Current().Deliver(Reply("attr.get", "ok", 2));
  scheduler->Advance(5000);
  // At the look at 4000 id 2 had waited 4000 - 800 = 3200 ms, id 1 had been answered and id 3 is
  // not watched. The extra 5000 ms must not add a second report.
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"Response not found"}));
  const auto props = sink->Calls().back().properties;
  EXPECT_EQ(props->operator[]("request_id").GetIf<int32_t>()[0], 2);
  EXPECT_EQ(*props->operator[]("message_type").GetIf<std::string>(), "attr.get");
  // The late reply to id 2 still reaches the listeners. Id 3 is missing because no reply to it was
  // delivered.
  EXPECT_EQ(deliveredIds, (std::vector<int>{1, 2}));
}

TEST_F(QuarnClientTest, AReplyOfAnotherTypeIsReportedAndStillDelivered) {
  ConnectOpen();
  int delivered = 0;
  client->MessageReceived.Add(
      [&](const std::string&, const std::string&, const QuarnObjectPtr&, int32_t) { ++delivered; });
  client->SendRequest("attr.get", nullptr);
  Current().Deliver(Reply("attr.changed", "ok", 0));  // a push touches no item
  // Id 1 belongs to the "attr.get" request, so this type does not fit. The mismatch goes to
  // analytics and the message still goes to the listeners.
  Current().Deliver(Reply("attr.set", "ok", 1));
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(EventTypes(), (std::vector<std::string>{"Wrong response type"}));
  const auto& p = *sink->Calls().back().properties;
  EXPECT_EQ(*p["request_type"].GetIf<std::string>(), "attr.get");
  EXPECT_EQ(*p["response_type"].GetIf<std::string>(), "attr.set");
}

TEST_F(QuarnClientTest, TheLoginReplyIsRecognisedOnlyBeforeLogin) {
  ConnectOpen();
  std::vector<std::string> failures;
  int succeeded = 0, received = 0;
  client->LoginFailed.Add([&](const std::string& code) { failures.push_back(code); });
  client->LoginSucceeded.Add([&] { ++succeeded; });
  client->MessageReceived.Add([&](const std::string& type, const std::string&,
                                  const QuarnObjectPtr&, int32_t) {
    if (type == "user.login") {
      ++received;
      // The login state is updated before MessageReceived is raised, so a listener can rely on it
      // while handling the reply.
      EXPECT_TRUE(client->LoggedIn() || !failures.empty());  // already counted by then
    }
  });
  Current().Deliver(Reply("user.login", "noSuchUser", 1));
  EXPECT_EQ(failures, (std::vector<std::string>{"noSuchUser"}));
  auto data = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"connectionID", 15}});
  // "alreadyLoggedIn" counts as a success just like "ok", and a numeric connection id is turned
  // into text: 15 becomes "15".
  Current().Deliver(Reply("user.login", "alreadyLoggedIn", 2, data));
  EXPECT_TRUE(client->LoggedIn());
  EXPECT_EQ(client->ConnectionId(), "15");
  EXPECT_EQ(succeeded, 1);
  auto other = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"connectionID", "99"}});
  Current().Deliver(Reply("user.login", "ok", 3, other));
  // After the login another "user.login" is an ordinary message: "99" does not replace "15" and
  // LoginSucceeded stays quiet, but listeners still get it, which makes three received.
  EXPECT_EQ(client->ConnectionId(), "15");
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(received, 3);
}

TEST_F(QuarnClientTest, HandlerFailuresStopTheirListAndAreReported) {
  ConnectOpen();
  // Nobody listens yet, so the message has no effect beyond a trace line.
  Current().Deliver(Reply("attr.changed", "ok", 0));
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "[] ProcessMessage - no MessageReceived listeners"));

  int later = 0;
  client->MessageReceived.Add([](const std::string&, const std::string&, const QuarnObjectPtr&,
                                 int32_t) { throw std::runtime_error("handler broke"); });
  client->MessageReceived.Add(
      [&](const std::string&, const std::string&, const QuarnObjectPtr&, int32_t) { ++later; });
  Current().Deliver(Reply("attr.changed", "serviceOffline", 0));
  // Listeners run in the order they were added, and the exception from the first ends the round
  // before the second is reached.
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace,
                       "[] ProcessMessage - attr.changed - MessageReceived invocation error: "
                       "handler broke"));
  const auto calls = sink->Calls();
  ASSERT_EQ(calls.back().what, "TrackError");
  EXPECT_EQ(calls.back().name, "MessageReceived invocation error");
  // The record carries the type and code of the message being handled, since the text of the
  // exception alone would not identify it.
  EXPECT_EQ(*calls.back().properties->operator[]("messageType").GetIf<std::string>(), "attr.changed");
  EXPECT_EQ(*calls.back().properties->operator[]("errorCode").GetIf<std::string>(), "serviceOffline");
}

TEST_F(QuarnClientTest, LosingAnOpenUdpConnectionEndsInConnectionClosedWithoutFallback) {
  ConnectOpen();
  Current().Lose();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(udpFailed, 1);
  // A WebSocket address is configured, yet no second transport is made: the fallback is for
  // attempts that never opened. UdpConnectionFailed is raised in both situations.
  EXPECT_EQ(made.size(), 1u);
  EXPECT_FALSE(client->Connected());
}

// The UDP and the HTTP transport report their closing from inside Dispose; the client has
// detached them by then, so a disconnect ends in one ConnectionClosed.
TEST_F(QuarnClientTest, DisconnectingAnOpenConnectionRaisesConnectionClosedOnce) {
  struct Case {
    const char* transport;
    int udpFailed;
  };
  // UDP has to come first, because the HTTP case clears the other addresses in the shared
  // configuration and nothing puts them back.
  for (const Case& c : {Case{"udp", 1}, Case{"http", 0}}) {
    SCOPED_TRACE(c.transport);
    closed = udpFailed = 0;
    // Drops the previous case's transport, so that the size check below counts this case alone.
    made.clear();
    if (std::string(c.transport) == "http") {
      config->ServerUdpUrls.clear();
      config->ServerWebSocketUrls.clear();
    }
    ConnectOpen();
    ASSERT_EQ(Current().name, c.transport);
    client->Disconnect();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(udpFailed, c.udpFailed);
    EXPECT_EQ(client->CurrentTransport(), nullptr);
    EXPECT_EQ(made.size(), 1u);
    client->Disconnect();  // nothing left to end
    client->Disconnect(false);
    EXPECT_EQ(closed, 1);
  }
}

// A loss reported on the transport's thread while the main thread disconnects: whoever ends
// the connection first raises the one ConnectionClosed. (A loss that arrives after the
// disconnect has disposed the transport reaches nobody, so UdpConnectionFailed may be missing.)
TEST_F(QuarnClientTest, ALossRacingADisconnectRaisesConnectionClosedOnce) {
  // The two threads may interleave differently each time, so the race is run over and over on the
  // same client.
  for (int round = 0; round < 50; ++round) {
    closed = udpFailed = 0;
    ConnectOpen();
    // A pointer of its own keeps the transport alive for the thread, even when the client has
    // already let go of it.
    auto transport = made.back();
    std::atomic<bool> go{false}, done{false};
    // The thread spins on `go`, so the loss and the disconnect start close together instead of
    // being separated by the thread's start-up.
    std::thread transportThread([&] {
      while (!go) std::this_thread::yield();
      transport->Lose();
      done = true;
    });
    go = true;
    client->Disconnect();
    // The transport thread waits for the main thread to run what it hands over.
    while (!done) {
      services.queue.Drain();
      std::this_thread::yield();
    }
    transportThread.join();
    // Runs whatever was queued after the loop's last pass, so the counter is final when it is
    // checked.
    services.queue.Drain();
    EXPECT_EQ(closed, 1) << round;
    EXPECT_FALSE(client->Connected());
  }
}

TEST_F(QuarnClientTest, SecretsNeverReachTheLog) {
  ConnectOpen();
  // Sent before the login, so the envelope carries the client key next to the password; the reply
  // below brings in the token.
  client->SendRequest("user.login", std::make_shared<QuarnObject>(
                                        std::initializer_list<Dictionary::Entry>{{"auth", "pa55word"}}));
  Current().Deliver(Reply("user.login", "ok", 1,
                          std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                              {"token", "tok-123"}, {"connectionID", "5"}})));
  // The absence checks would also pass on an empty log, so at least one request line must be there
  // and show the key in its hashed form.
  bool sawRequest = false;
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.text.find("client-secretkey01"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("pa55word"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("tok-123"), std::string::npos) << line.text;
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test.
    sawRequest |= line.text.rfind("SendRequest - ", 0) == 0 &&
                  line.text.find("\"ckey\":\"<sha256:") != std::string::npos;
  }
  EXPECT_TRUE(sawRequest);
}

TEST_F(QuarnClientTest, MessagesFromTheTransportThreadAreHandedToTheMainThread) {
  ConnectOpen();
  std::thread::id handledOn;
  client->MessageReceived.Add([&](const std::string&, const std::string&, const QuarnObjectPtr&,
                                  int32_t) { handledOn = std::this_thread::get_id(); });
  std::atomic<bool> returned{false};
  std::thread transportThread([&] {
    Current().Deliver(Reply("attr.changed", "ok", 0));
    returned = true;
  });
  // The wait is bounded, so a missing hand-over ends in failed checks and not in an endless loop.
  for (int i = 0; i < 1'000'000 && services.queue.Pending() == 0; ++i) std::this_thread::yield();
  // Deliver has not returned: the transport thread is held until the main thread has run the
  // queued work, so the drain must come before the join.
  EXPECT_FALSE(returned);
  services.queue.Drain();
  transportThread.join();
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}
