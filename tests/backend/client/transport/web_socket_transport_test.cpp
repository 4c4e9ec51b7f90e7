/*
 * Drives WebSocketTransport on a manual clock with fake sockets that record what is sent and
 * pinged. The fixture's environment supplies the scheduler, loggers and socket factory, and the
 * transport's handlers report back into the fixture's counters and received list. Cases run the
 * scheduler after Connect before they reach for the newest socket, and use Advance(100) to let a
 * send pass run. Delays are checked to the millisecond of scheduler time, so no real waiting takes
 * place.
 */
#include "backend/client/transport/web_socket_transport.h"

#include <gtest/gtest.h>

#include "backend/client/context/quarn_config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/fake_web_socket.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

Bytes Pack(const Dictionary& message) {
  Bytes buffer;
  MessagePack::MessagePackSerializerNonAlloc serializer;
  auto span = serializer.Serialize(buffer, message);
  return Bytes(span.begin(), span.end());
}

QuarnObjectPtr Message(const std::string& type, int id = 1) {
  return std::make_shared<QuarnObject>(
      std::initializer_list<Dictionary::Entry>{{"t", type}, {"id", id}});
}

// {"t": "aaa..."}, whose MessagePack form is exactly `size` bytes (5 to 35).
QuarnObjectPtr TypeOnly(size_t size) {
  // The 4 bytes are the map header, the one-letter key with its header, and the string's header,
  // so TypeOnly(10) holds six letters. The string header stays one byte only up to 31 letters,
  // which sets the upper limit; a size under 4 would wrap around.
  return std::make_shared<QuarnObject>(
      std::initializer_list<Dictionary::Entry>{{"t", std::string(size - 4, 'a')}});
}

// {"t", "s", "id"} of exactly `size` bytes.
QuarnObjectPtr EnvelopeOfSize(size_t size) {
  // The string header grows with the text, so the length is searched for downwards instead of
  // computed. For 13312 bytes the fixed parts take 14, so the loop starts at 13311 letters and
  // stops at 13298. Null means that no length gives this size.
  for (size_t text = size; text > 0; --text) {
    auto message = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
        {"t", "x"}, {"s", std::string(text - 1, 'q')}, {"id", 1}});
    if (Pack(*message).size() == size) return message;
  }
  return nullptr;
}

Bytes Inflate(std::span<const uint8_t> data) {
  QuarnMessageCompressor c;
  auto s = c.Decompress(data);
  return Bytes(s.begin(), s.end());
}

class WebSocketTransportTest : public ::testing::Test {
 protected:
  WebSocketTransportTest() {
    services.analytics->SetTracker(sink);
    config = std::make_shared<QuarnConfig>("", services.For(""));
    config->ServerWebSocketUrls = {"wss://ws1.test/a/", "wss://ws2.test/b/"};
    environment.scheduler = scheduler;
    environment.loggers = [this](const std::string& c) { return logs.For(c); };
    environment.webSockets = [this](WebSocketImplementations) {
      // Each call adds a fake and keeps the earlier ones, so Socket() means the one created last.
      sockets.push_back(std::make_shared<FakeWebSocket>(scheduler.get()));
      return sockets.back();
    };
  }

  std::shared_ptr<WebSocketTransport> MakeTransport() {
    auto t = WebSocketTransport::Create(config, services.analytics->GetTracker(""), environment);
    t->SetConnectionOpenedHandler([this](const std::shared_ptr<Transport>&) { ++opened; });
    t->SetConnectionClosedHandler([this](const std::shared_ptr<Transport>& which) {
      ++closed;
      // Read inside the handler, to record what an owner would see at the moment of the close
      // event.
      establishedWhenClosed = which->ConnectionEstablished();
    });
    t->SetMessageReceivedHandler([this](const QuarnObjectPtr& m) { received.push_back(m); });
    return t;
  }

  // A transport whose socket is open.
  std::shared_ptr<WebSocketTransport> Open() {
    auto t = MakeTransport();
    t->Connect();
    scheduler->RunPending();
    Socket().Open();
    return t;
  }

  FakeWebSocket& Socket() { return *sockets.back(); }

  ContextServices services;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<QuarnConfig> config;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  TransportEnvironment environment;
  std::vector<std::shared_ptr<FakeWebSocket>> sockets;
  int opened = 0;
  int closed = 0;
  bool establishedWhenClosed = false;
  std::vector<QuarnObjectPtr> received;
};

TEST_F(WebSocketTransportTest, LargeEnvelopesAreCompressedBehindTheirMarkerFromTheThreshold) {
  auto t = Open();
  // The sizes sit on either side of the threshold: 13311 goes out byte for byte, while 13312 gets
  // two marker bytes and a compressed body. The filler is one repeated letter, so the body shrinks
  // well below the original.
  for (size_t size : {size_t{13311}, size_t{13312}}) {
    SCOPED_TRACE(size);
    Socket().ClearSent();
    QuarnObjectPtr message = EnvelopeOfSize(size);
    ASSERT_TRUE(message);
    t->SendMessage(message);
    scheduler->Advance(100);
    auto sent = Socket().Sent();
    ASSERT_EQ(sent.size(), 1u);
    if (size < 13312) {
      EXPECT_EQ(sent[0], Pack(*message));
    } else {
      ASSERT_GT(sent[0].size(), 2u);
      EXPECT_EQ(sent[0][0], 0xAA);
      EXPECT_EQ(sent[0][1], 0xBB);
      EXPECT_LT(sent[0].size(), size);
      EXPECT_EQ(Inflate(std::span<const uint8_t>(sent[0]).subspan(2)), Pack(*message));
    }
  }
}

TEST_F(WebSocketTransportTest, BatchesCarryThreeByteLengthsEvenForOneMessage) {
  auto t = Open();
  t->SendBatch({TypeOnly(10), TypeOnly(20)});
  t->SendBatch({TypeOnly(10)});
  scheduler->Advance(100);
  auto sent = Socket().Sent();
  ASSERT_EQ(sent.size(), 2u);
  // After the two marker bytes each length is written low byte first, so 10 becomes 0A 00 00 and
  // 20 becomes 14 00 00. The whole is 2 + 3 + 10 + 3 + 20 = 38 bytes. The second batch is not
  // merged into the first and gives its own frame of 15 bytes.
  Bytes expected = {0xAA, 0xBC, 0x0A, 0x00, 0x00};
  const Bytes ten = Pack(*TypeOnly(10));
  const Bytes twenty = Pack(*TypeOnly(20));
  expected.insert(expected.end(), ten.begin(), ten.end());
  expected.insert(expected.end(), {0x14, 0x00, 0x00});
  expected.insert(expected.end(), twenty.begin(), twenty.end());
  EXPECT_EQ(sent[0].size(), 38u);
  EXPECT_EQ(sent[0], expected);
  Bytes single = {0xAA, 0xBC, 0x0A, 0x00, 0x00};
  single.insert(single.end(), ten.begin(), ten.end());
  EXPECT_EQ(sent[1], single);
}

TEST_F(WebSocketTransportTest, EachPassSendsAtMostOneBatchAndOneSingleMessageInOrder) {
  auto t = Open();
  for (int i = 1; i <= 3; ++i) t->SendMessage(Message("m", i));
  t->SendBatch({Message("b", 10), Message("b", 11)});
  t->SendBatch({Message("b", 12), Message("b", 13)});
  // Runs the first pass without moving the clock, so the count taken at the top of round 0 belongs
  // to it.
  scheduler->RunPending();
  std::vector<size_t> perPass;
  size_t before = 0;
  for (int pass = 0; pass < 4; ++pass) {
    const size_t now = Socket().Sent().size();
    perPass.push_back(now - before);
    before = now;
    scheduler->Advance(100);
  }
  // The first two passes send a batch and a single each, the third has only a single left, and the
  // fourth finds nothing. The frames are batch, 1, batch, 2, 3, which puts the singles at indexes
  // 1, 3 and 4.
  EXPECT_EQ(perPass, (std::vector<size_t>{2, 2, 1, 0}));
  auto sent = Socket().Sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0][0], 0xAA);  // the batch goes first within a pass
  EXPECT_EQ(sent[1], Pack(*Message("m", 1)));
  EXPECT_EQ(sent[3], Pack(*Message("m", 2)));
  EXPECT_EQ(sent[4], Pack(*Message("m", 3)));
}

TEST_F(WebSocketTransportTest, ReceivedFramesAreDecodedInOrderAndOnlyMapsCount) {
  auto t = Open();
  QuarnMessageCompressor compressor;
  const Bytes plain = Pack(*Message("a", 1));
  Bytes compressed = {0xAA, 0xBB};
  const Bytes packed = compressor.Compress(Pack(*Message("b", 2)));
  compressed.insert(compressed.end(), packed.begin(), packed.end());
  // The batch marker is not unpacked on receipt, so this frame yields no message. Read as plain
  // MessagePack, 0xAA opens a ten-character string, which is no map either.
  Bytes batchMarked = {0xAA, 0xBC};
  batchMarked.insert(batchMarked.end(), plain.begin(), plain.end());
  const Bytes list = {0x93, 1, 2, 3};  // a list, not a map

  Socket().Receive({});
  Socket().Receive({0x80});  // one byte: ignored even though it is an empty map
  Socket().Receive(plain);
  Socket().Receive(batchMarked);
  Socket().Receive(list);
  Socket().Receive(compressed);
  Socket().Receive({0xAA, 0xBB, 0xFF, 0xFE});  // corrupt DEFLATE
  scheduler->RunPending();
  // Seven frames lead to two messages. The good compressed one comes after several rejected ones,
  // so a rejected frame must not stop the decoding of later ones.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0]->SafeGetString("t", ""), "a");
  EXPECT_EQ(received[1]->SafeGetString("t", ""), "b");
}

TEST_F(WebSocketTransportTest, TheHeartbeatPingsAtLoginThenAfterThirtySecondsOfQuiet) {
  auto t = Open();
  auto analytics = services.analytics->GetTracker("");
  t->SetLoggedIn(true);
  scheduler->RunPending();
  EXPECT_EQ(Socket().pings, 1);
  EXPECT_EQ(logs.Count("[WebSocketTransport]] Heartbeat ping"), 1u);
  EXPECT_TRUE(logs.HasPrefix("[WebSocketTransport] Heartbeat pong 0 ms"));

  scheduler->Advance(29999);
  EXPECT_EQ(Socket().pings, 1);
  scheduler->Advance(5001);
  EXPECT_EQ(Socket().pings, 2);  // 30 to 35 s after the first

  // A received frame pushes the next ping 30 s past its arrival.
  scheduler->Advance(20000);
  Socket().Receive(Pack(*Message("push")));
  scheduler->Advance(25000);
  // By now 45 to 50 s have passed since the second ping, so without the frame a third would have
  // been due; since the frame it is only 25 s.
  EXPECT_EQ(Socket().pings, 2);
  scheduler->Advance(10000);
  EXPECT_EQ(Socket().pings, 3);

  // An unanswered ping reports a ping time of zero.
  Socket().pingMode = FakeWebSocket::Pings::FalseAfterDelay;
  // A non-zero start value, so that the 0 checked below must have been written by the failed ping.
  analytics->SetPingTime(42);
  scheduler->Advance(35000);
  EXPECT_EQ(Socket().pings, 4);
  EXPECT_EQ(analytics->PingTime(), 0);
  EXPECT_EQ(logs.Count("[WebSocketTransport] Heartbeat pong NOT RECEIVED"), 1u);
  EXPECT_EQ(closed, 0);  // the heartbeat alone closes nothing
}

TEST_F(WebSocketTransportTest, ASilentConnectionAfterASendIsDeclaredLostAboutNineSecondsLater) {
  auto t = Open();
  t->SetHeartbeatEnabled(false);  // only the check pings here
  Socket().pingMode = FakeWebSocket::Pings::FalseAfterDelay;

  // Before the login (the login request itself) and for "payment/" messages nothing is armed.
  t->SendMessage(Message("user.login"));
  // Longer than the nine seconds a check takes from send to close, so an armed check would have
  // shown itself.
  scheduler->Advance(15000);
  t->SetLoggedIn(true);
  t->SendMessage(Message("payment/purchase"));
  scheduler->Advance(15000);
  EXPECT_EQ(Socket().pings, 0);
  EXPECT_EQ(closed, 0);

  t->SendMessage(Message("attr.get"));
  scheduler->Advance(100);  // sent by this pass
  // Counted from the pass that sent: at 5000 ms the connection counts as bad and a ping goes out,
  // and at 9000 ms the close is raised. Each edge is tested 1 ms early and then on time.
  scheduler->Advance(4999);
  EXPECT_FALSE(t->BadConnection());
  scheduler->Advance(1);
  EXPECT_TRUE(t->BadConnection());
  EXPECT_EQ(Socket().pings, 1);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "[] CheckConnectionTask - Bad connection detected"));
  scheduler->Advance(3999);
  EXPECT_EQ(closed, 0);
  scheduler->Advance(1);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(establishedWhenClosed);
  EXPECT_EQ(Socket().pings, 1);  // one check ping, waited for
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "[] CheckConnectionTask - pong NOT received"));
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "[] CheckConnectionTask - Disconnect detected"));
  EXPECT_EQ(config->WebSocketUrlIndex(), 0);  // lost after opening: the address stays
}

TEST_F(WebSocketTransportTest, OnlyAFrameOfTwoBytesOrMoreStopsAPendingCheck) {
  auto t = Open();
  t->SetHeartbeatEnabled(false);
  t->SetLoggedIn(true);
  Socket().pingMode = FakeWebSocket::Pings::Never;
  t->SendMessage(Message("attr.get"));
  scheduler->Advance(100);
  scheduler->Advance(3000);
  Socket().Receive({0x80});
  scheduler->Advance(2000);
  EXPECT_EQ(Socket().pings, 1);  // the one-byte frame did not stop it

  t->SendMessage(Message("attr.get", 2));
  scheduler->Advance(100);
  scheduler->Advance(3000);
  // 0x81 announces a map of one entry, but only an empty key follows. The frame is no complete
  // message, yet its two bytes are enough to stop the check.
  Socket().Receive({0x81, 0xA0});
  // The earlier check already pinged, so the count is compared with its value at this point. The
  // 6000 ms that follow reach 9000 after the send pass, when a live check would have closed the
  // connection.
  const int before = Socket().pings;
  scheduler->Advance(6000);
  EXPECT_EQ(Socket().pings, before);
  EXPECT_FALSE(t->BadConnection());
}

TEST_F(WebSocketTransportTest, AClosedSocketRotatesTheAddressOnlyWhenItNeverOpened) {
  auto t = MakeTransport();
  t->Connect();
  scheduler->RunPending();
  EXPECT_EQ(Socket().urls, (std::vector<std::string>{"wss://ws1.test/a/"}));
  EXPECT_EQ(services.analytics->GetTracker("")->ConnectionUrl(), "wss://ws1.test/a/");
  EXPECT_TRUE(t->Started());
  EXPECT_FALSE(t->Connected());
  Socket().CloseFromServer();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(establishedWhenClosed);
  EXPECT_EQ(config->WebSocketUrlIndex(), 1);
  EXPECT_TRUE(t->Started());  // until Disconnect

  t->Disconnect();
  t->Connect();
  scheduler->RunPending();
  EXPECT_EQ(Socket().urls, (std::vector<std::string>{"wss://ws2.test/b/"}));
  Socket().Open();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(t->Connected());
  EXPECT_TRUE(t->ConnectionEstablished());
  // This time the socket had opened, so the index must stay at 1; a rotation between the two
  // addresses would have moved it away.
  Socket().CloseFromServer();
  EXPECT_EQ(closed, 2);
  EXPECT_TRUE(establishedWhenClosed);
  EXPECT_EQ(config->WebSocketUrlIndex(), 1);
}

TEST_F(WebSocketTransportTest, DisconnectStopsEverythingAndRaisesNothing) {
  auto t = Open();
  // Login and a sent message bring both the heartbeat and the connection check into play, so zero
  // pending timers at the end means that Disconnect cancelled both.
  t->SetLoggedIn(true);
  t->SendMessage(Message("attr.get"));
  scheduler->Advance(100);
  t->Disconnect();
  EXPECT_EQ(closed, 0);
  EXPECT_FALSE(t->Started());
  EXPECT_FALSE(t->ConnectionEstablished());
  EXPECT_EQ(Socket().disconnects, 1);
  // A late event of the old socket reaches nobody.
  Socket().CloseFromServer();
  Socket().Receive(Pack(*Message("late")));
  scheduler->Advance(60000);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(scheduler->PendingTimers(), 0u);
}

TEST_F(WebSocketTransportTest, ASendTaskFailureIsReportedAndDropsWhatWasQueued) {
  auto t = Open();
  Socket().throwOnSend = true;
  t->SendMessage(Message("a", 1));
  t->SendMessage(Message("a", 2));
  scheduler->Advance(100);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "[] SendTask Exception: socket gone"));
  bool reported = false;
  for (const auto& call : sink->Calls())
    reported |= call.what == "TrackError" && call.name == "WebSocket SendTask error";
  EXPECT_TRUE(reported);

  // With sending possible again, an empty list means that message 2 was dropped and is not just
  // still failing.
  Socket().throwOnSend = false;
  scheduler->Advance(500);
  EXPECT_TRUE(Socket().Sent().empty());  // message 2 went with the stopped task
  t->SendMessage(Message("a", 3));        // a new send starts a new task
  scheduler->Advance(100);
  ASSERT_EQ(Socket().Sent().size(), 1u);
  EXPECT_EQ(Socket().Sent()[0], Pack(*Message("a", 3)));
}

}  // namespace
