/*
 * Runs the transport against in-memory sockets and servers on a manually advanced clock. The
 * fixture hands its scheduler, logs and socket factory to the transport through the environment,
 * and its handlers count openings and closings and collect received messages. A connection needs a
 * fixed order: Connect, run the pending work so a socket exists, complete the socket's connect,
 * then have the server answer the handshake. After that the tests exchange messages by stepping
 * the clock and check the framing, the compression limit, the choice of address, the close reports
 * and the timing of the network loop.
 */
#include "backend/client/transport/kcp_transport.h"

#include <gtest/gtest.h>

#include <random>

#include "backend/client/context/quarn_config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/fake_udp.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Ostrel::Logging::LogLevel;

namespace {

// Lowest byte first: 204 becomes CC 00 00 00.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Pack(const Dictionary& message) {
  Bytes buffer;
  MessagePack::MessagePackSerializerNonAlloc serializer;
  auto span = serializer.Serialize(buffer, message);
  // Copies the bytes out before the local buffer they were written into goes away.
  return Bytes(span.begin(), span.end());
}

// An envelope whose MessagePack form is exactly `size` bytes.
QuarnObjectPtr EnvelopeOfSize(size_t size, bool random = false) {
  // The fixed seed gives the same text on each call, so a test can build the same envelope again
  // to compare with what arrived.
  std::mt19937 rng(7);
  // Keys and string headers take some of the room, so the filler shrinks one byte at a time until
  // the packed size fits. A MessagePack string header grows with the text: 31 characters take 32
  // bytes but 32 take 34. Some sizes therefore cannot be reached, and the result is then null.
  for (size_t text = size; text > 0; --text) {
    std::string filler(text - 1, 'a');
    if (random)
      for (char& c : filler) c = static_cast<char>('a' + rng() % 26);
    auto message = std::make_shared<QuarnObject>(
        std::initializer_list<Dictionary::Entry>{{"t", "x"}, {"s", filler}, {"id", 1}});
    if (Pack(*message).size() == size) return message;
  }
  return nullptr;
}

Bytes Deflate(const Bytes& data) {
  QuarnMessageCompressor c;
  return c.Compress(data);
}

// Uses the transport's own compressor class, so comparisons are made on the unpacked content and
// do not depend on the exact packed bytes. The result is copied before the compressor is
// destroyed.
Bytes Inflate(const Bytes& data) {
  QuarnMessageCompressor c;
  auto s = c.Decompress(data);
  return Bytes(s.begin(), s.end());
}

class KcpTransportTest : public ::testing::Test {
 protected:
  KcpTransportTest() {
    config = std::make_shared<QuarnConfig>("", services.For(""));
    config->ServerUdpUrls = {{"udp1.test", 1001}, {"udp2.test", 1002}, {"udp3.test", 1003}};
    environment.scheduler = scheduler;
    environment.loggers = [this](const std::string& c) { return logs.For(c); };
    // Each socket the transport asks for gets a server of its own, and both lists grow together.
    // The last entries therefore belong to the newest connection attempt.
    environment.udpSockets = [this] {
      sockets.push_back(std::make_shared<FakeUdpSocket>());
      servers.push_back(std::make_unique<FakeServer>(*sockets.back()));
      return sockets.back();
    };
  }

  // The handlers write into the fixture, so the counters add up over all transports a test makes.
  std::shared_ptr<KcpTransport> MakeTransport() {
    auto t = KcpTransport::Create(config, services.analytics->GetTracker(""), environment);
    t->SetConnectionOpenedHandler([this](const std::shared_ptr<Transport>&) { ++opened; });
    t->SetConnectionClosedHandler([this](const std::shared_ptr<Transport>& which) {
      ++closed;
      // Read inside the handler on purpose: it keeps the state the transport shows at the moment
      // of the report, which may differ from the state after the call returns.
      establishedWhenClosed = which->ConnectionEstablished();
    });
    t->SetMessageReceivedHandler([this](const QuarnObjectPtr& m) { received.push_back(m); });
    return t;
  }

  // Valid only once a transport has asked for a socket, since the list is empty before that.
  FakeServer& Server() { return *servers.back(); }
  uint32_t Now() const { return static_cast<uint32_t>(scheduler->NowMs()); }

  // Virtual time passes in 10 ms steps; the server's end runs after each.
  void Step(uint64_t ms = 100) {
    // The last slice is cut to what remains, so 35 ms pass as 10, 10, 10 and 5. What the server
    // sends in its turn is read by the transport in a later slice.
    for (uint64_t done = 0; done < ms; done += 10) {
      scheduler->Advance(std::min<uint64_t>(10, ms - done));
      if (!servers.empty()) Server().Pump(Now());
    }
  }

  // Connects a new transport and has the server answer the handshake.
  std::shared_ptr<KcpTransport> Established() {
    auto t = MakeTransport();
    t->Connect();
    // Runs the work Connect left with the scheduler; the socket used on the next line is created
    // there.
    scheduler->RunPending();
    sockets.back()->CompleteConnect(true);
    // Lets the server take in what the client sent on connecting before it answers.
    Server().Pump(Now());
    Server().Send(KcpHeader::Handshake);
    Step();
    EXPECT_TRUE(t->Connected());
    // Drops what arrived during the handshake, so a test sees only its own traffic. The 100 ms of
    // the step above count towards the connection's age, which matters to the ping test.
    Server().messages.clear();
    return t;
  }

  // The content the server got, rebuilt from chunks when it came in chunks.
  std::vector<Bytes> ServerContents() {
    // Other kinds of messages, such as pings, are left out. Chunks are simply appended, which
    // relies on the stream keeping their order and on one chunked content ending before the next
    // begins.
    std::vector<Bytes> out;
    Bytes chunked;
    for (const Bytes& m : Server().messages) {
      if (m[0] == static_cast<uint8_t>(KcpHeader::Data) ||
          m[0] == static_cast<uint8_t>(KcpHeader::Batch)) {
        out.push_back(m);
      } else if (m[0] == static_cast<uint8_t>(KcpHeader::Chunk)) {
        // Skips the 4 header bytes of the chunk. The rebuilt content starts with a single marker
        // byte instead.
        chunked.insert(chunked.end(), m.begin() + 4, m.end());
        // Byte 2 is the index and byte 3 the total, so of three chunks the one with index 2
        // completes the content.
        if (m[2] + 1 == m[3]) {
          out.push_back(Join({{static_cast<uint8_t>(KcpHeader::Chunk)}, chunked}));
          chunked.clear();
        }
      }
    }
    return out;
  }

  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  TransportEnvironment environment;
  std::shared_ptr<QuarnConfig> config;
  std::vector<std::shared_ptr<FakeUdpSocket>> sockets;
  // Each server is built on the socket at the same position. Declared after the sockets, the
  // servers are destroyed before them.
  std::vector<std::unique_ptr<FakeServer>> servers;
  int opened = 0, closed = 0;
  bool establishedWhenClosed = false;
  std::vector<QuarnObjectPtr> received;
};

}  // namespace

TEST_F(KcpTransportTest, ASingleRequestCarriesOpcodeAndALengthThatCountsItself) {
  auto t = Established();
  auto message = EnvelopeOfSize(200);
  ASSERT_NE(message, nullptr);
  t->SendMessage(message);
  Step();
  const auto contents = ServerContents();
  ASSERT_EQ(contents.size(), 1u);
  // The length field counts its own 4 bytes plus the payload, 4 + 200 = 204, but not the opcode.
  // Responses differ: there the length is that of the payload alone.
  EXPECT_EQ(contents[0], Join({{3, 4}, Le32(204), Pack(*message)}));
  EXPECT_EQ(contents[0].size(), 1u + 205u);
}

TEST_F(KcpTransportTest, CompressionStartsAtTheThresholdCountingTheHeader) {
  auto t = Established();
  // With 1 opcode byte and 4 length bytes these make 13311 and 13312 bytes in all, and 13312,
  // which is 13 * 1024, is the first size to be compressed.
  for (size_t payload : {size_t{13306}, size_t{13307}}) {
    SCOPED_TRACE(payload);
    Server().messages.clear();
    auto message = EnvelopeOfSize(payload, true);
    ASSERT_NE(message, nullptr);
    t->SendMessage(message);
    // Both sizes need many chunks, so the stream gets half a second to carry them.
    for (int i = 0; i < 5; ++i) Step();
    const auto contents = ServerContents();
    ASSERT_EQ(contents.size(), 1u);
    const Bytes& c = contents[0];  // [Chunk marker][opcode][length][payload]
    const uint32_t length = c[2] | (c[3] << 8) | (c[4] << 16) | (static_cast<uint32_t>(c[5]) << 24);
    const Bytes body(c.begin() + 6, c.end());
    // For a compressed request the length describes the packed body, not the original one.
    EXPECT_EQ(length, body.size() + 4);
    if (payload == 13306) {
      EXPECT_EQ(c[1], 4);
      EXPECT_EQ(body, Pack(*message));
    } else {
      EXPECT_EQ(c[1], 6);
      EXPECT_EQ(Inflate(body), Pack(*message));
    }
  }
}

TEST_F(KcpTransportTest, BatchItemsCarryTheOpcodeWithoutALength) {
  auto t = Established();
  std::vector<QuarnObjectPtr> three = {EnvelopeOfSize(40), EnvelopeOfSize(50), EnvelopeOfSize(60)};
  t->SendBatch(three);
  Step();
  auto contents = ServerContents();
  ASSERT_EQ(contents.size(), 1u);
  Bytes expected = {static_cast<uint8_t>(KcpHeader::Batch)};
  for (const auto& m : three) {
    const Bytes p = Pack(*m);
    const size_t n = p.size() + 1;
    // The size covers opcode and payload, so the 40-byte message starts with 41, 0, 0, 4. All
    // three sizes fit in the first byte.
    expected.insert(expected.end(), {static_cast<uint8_t>(n), 0, 0, 4});
    expected.insert(expected.end(), p.begin(), p.end());
  }
  EXPECT_EQ(contents[0], expected);

  Server().messages.clear();
  t->SendBatch({three[0]});  // one message goes as a single request
  Step();
  contents = ServerContents();
  ASSERT_EQ(contents.size(), 1u);
  // Back to the form of a single request, with a length of 4 + 40 = 44.
  EXPECT_EQ(contents[0], Join({{3, 4}, Le32(44), Pack(*three[0])}));
}

// Puts one bad response after another between good ones. The second reply is only sent in broken
// forms, so id 2 must never show up, while the replies around it must arrive in order.
TEST_F(KcpTransportTest, ResponsesAreDecodedInOrderAndBadOnesAreDroppedAlone) {
  auto t = Established();
  auto reply = [](int id) {
    return Pack(QuarnObject{{"t", "attr.get"}, {"errorCode", "ok"}, {"id", id}});
  };
  const Bytes r1 = reply(1), r2 = reply(2), r3 = reply(3), r4 = reply(4), r5 = reply(5);
  // 0x93 opens a MessagePack array of three: well-formed data, but not the map a response has to
  // be.
  const Bytes notAMap = {0x93, 1, 2, 3};
  const Bytes big = Pack(*EnvelopeOfSize(20000, true));
  const Bytes bigPacked = Deflate(big);
  ASSERT_GT(bigPacked.size(), 1171u);

  Server().Send(KcpHeader::Data, Join({{5}, Le32(static_cast<uint32_t>(r1.size())), r1}));
  // Claims one byte more than it carries. The log line checked below names the full buffer, 1
  // opcode byte and 4 length bytes more than the payload, hence the + 5.
  Server().Send(KcpHeader::Data, Join({{5}, Le32(static_cast<uint32_t>(r2.size()) + 1), r2}));
  Server().Send(KcpHeader::Data, Join({{9, 1, 2, 3}}));  // unknown opcode
  Server().Send(KcpHeader::Data, Join({{6}, Le32(static_cast<uint32_t>(r2.size())), r2}));
  Server().Send(KcpHeader::Data, Join({{5}, Le32(4), notAMap}));
  Server().Send(KcpHeader::Data, Join({{7}, Le32(5), {1, 2, 3, 4, 5}}));  // not DEFLATE
  const Bytes packed3 = Deflate(r3);
  Server().Send(KcpHeader::Data, Join({{7}, Le32(static_cast<uint32_t>(packed3.size())), packed3}));
  // Division rounded up: 2342 bytes make 2 chunks and 2343 make 3. With the 4 header bytes a full
  // chunk has 1175 bytes, exactly one KCP segment.
  const uint8_t chunks = static_cast<uint8_t>((bigPacked.size() + 1170) / 1171);
  for (uint8_t i = 0; i < chunks; ++i) {
    const size_t from = i * 1171u, to = std::min(bigPacked.size(), from + 1171u);
    Server().Send(KcpHeader::CompressedChunk,
                  Join({{40, i, chunks}, Bytes(bigPacked.begin() + from, bigPacked.begin() + to)}));
  }
  Server().Send(KcpHeader::Data, Join({{5}, Le32(static_cast<uint32_t>(r4.size())), r4}));
  // Goes straight to the socket instead of through the server's KCP stream, which still has to be
  // pumped. That is why this reply overtakes all the others.
  sockets.back()->Deliver(Join({{2, 5}, Le32(static_cast<uint32_t>(r5.size())), r5}));
  for (int i = 0; i < 5; ++i) Step();

  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[0]->SafeGetValue<int>("id", 0), 5);  // the unreliable datagram came first
  EXPECT_EQ(received[1]->SafeGetValue<int>("id", 0), 1);
  EXPECT_EQ(received[2]->SafeGetValue<int>("id", 0), 3);
  EXPECT_EQ(received[3]->SafeGetString("s", ""), (*EnvelopeOfSize(20000, true))["s"].GetIf<std::string>()[0]);
  EXPECT_EQ(received[4]->SafeGetValue<int>("id", 0), 4);
  EXPECT_TRUE(logs.Has(LogLevel::Error,
                       "ProcessMessage - Message length ($" + std::to_string(r2.size() + 1) +
                           " bytes) is greater than the buffer size ($" +
                           std::to_string(r2.size() + 5) + " bytes)"));
  EXPECT_TRUE(logs.HasPrefix("ProcessMessage - inflate: "));
  EXPECT_TRUE(t->Connected());
}

// Each attempt uses a new transport, but the shared configuration keeps the position in the
// address list, which goes 1, 2, 0, 1 over the four failures.
TEST_F(KcpTransportTest, AFailedAttemptMovesToTheNextAddressAndWraps) {
  const std::vector<std::pair<std::string, uint16_t>> expected = {
      {"udp1.test", 1001}, {"udp2.test", 1002}, {"udp3.test", 1003}, {"udp1.test", 1001}};
  for (size_t attempt = 0; attempt < expected.size(); ++attempt) {
    SCOPED_TRACE(attempt);
    auto t = MakeTransport();
    t->Connect();
    EXPECT_TRUE(t->Started());
    scheduler->RunPending();
    EXPECT_EQ(sockets.back()->Host(), expected[attempt].first);
    EXPECT_EQ(sockets.back()->Port(), expected[attempt].second);
    EXPECT_EQ(services.analytics->GetTracker("")->ConnectionUrl(),
              expected[attempt].first + ":" + std::to_string(expected[attempt].second));
    sockets.back()->CompleteConnect(false);
    // The failure is reported during CompleteConnect itself, with no step of the clock in between.
    EXPECT_EQ(closed, static_cast<int>(attempt) + 1);
    EXPECT_FALSE(establishedWhenClosed);
    EXPECT_FALSE(t->Started());
    EXPECT_EQ(scheduler->PendingTimers(), 0u);  // the loop stopped
  }
  EXPECT_EQ(logs.Count("Next udp url"), 3u);  // not for the wrap from the third to the first
  EXPECT_EQ(config->UdpUrlIndex(), 1);
  // The position is stored as well as held in memory.
  EXPECT_EQ(services.store.GetInt("com.ostrel.quarn.UdpUrlIndex"), 1);
}

TEST_F(KcpTransportTest, AnUnansweredHandshakeFailsTheAttemptAfterFiveSeconds) {
  auto t = MakeTransport();
  t->Connect();
  scheduler->RunPending();
  sockets.back()->CompleteConnect(true);
  // Keeps the server from answering, so only the time limit can end the attempt.
  Server().blackhole = true;
  // 49 steps reach 4900 ms, just short of the limit, and the next one reaches 5000.
  for (int i = 0; i < 49; ++i) Step();
  EXPECT_EQ(closed, 0);
  Step();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(opened, 0);
  // The connection never opened, so the attempt counts as failed and the next address is chosen.
  EXPECT_EQ(config->UdpUrlIndex(), 1);
}

TEST_F(KcpTransportTest, DisconnectingAnOpenTransportReportsItOnceAndKeepsTheAddress) {
  auto t = Established();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(t->ConnectionEstablished());
  t->Disconnect();
  EXPECT_EQ(closed, 1);
  // The handler still saw the connection as established, and the flag was cleared only afterwards.
  // Code in a close handler can therefore tell a lost connection from a failed attempt.
  EXPECT_TRUE(establishedWhenClosed);
  EXPECT_FALSE(t->ConnectionEstablished());
  EXPECT_FALSE(t->Started());
  EXPECT_EQ(config->UdpUrlIndex(), 0);
  EXPECT_EQ(logs.Count("Next udp url"), 0u);
  // The farewell is already on its way when Disconnect returns, and the server only has to read
  // it.
  Server().Pump(Now());
  ASSERT_FALSE(Server().messages.empty());
  EXPECT_EQ(Server().messages.back(), (Bytes{4}));
  t->Dispose();  // nothing left to report
  EXPECT_EQ(closed, 1);
}

TEST_F(KcpTransportTest, ALostOpenConnectionIsReportedWithoutRotating) {
  auto t = Established();
  Server().Send(KcpHeader::Disconnect);
  Step();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(establishedWhenClosed);
  EXPECT_TRUE(t->ConnectionEstablished());  // unchanged until the next Connect or Disconnect
  EXPECT_FALSE(t->Started());
  // The address had worked, so the next attempt starts with it again.
  EXPECT_EQ(config->UdpUrlIndex(), 0);
  t->SendMessage(EnvelopeOfSize(30));  // no connection: dropped
  const auto lines = logs.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LoggedLine& l) {
    return l.category == "KcpConnection" && l.text == "KCP: received disconnect message";
  }));
  EXPECT_TRUE(logs.Has(LogLevel::Trace, "StopNetworkLoop"));
}

TEST_F(KcpTransportTest, TheNetworkLoopTicksEveryHundredMilliseconds) {
  auto t = Established();
  Server().messages.clear();
  // Taken after the fixture has already spent 100 ms in the handshake step, which is why a ping
  // due at 1000 ms of connection time shows up at 900.
  const uint64_t start = scheduler->NowMs();
  uint64_t pingAt = 0;
  for (int i = 0; i < 120 && pingAt == 0; ++i) {
    Step(10);
    for (const Bytes& m : Server().messages)
      if (m == Bytes{static_cast<uint8_t>(KcpHeader::Ping)}) pingAt = scheduler->NowMs() - start;
  }
  // The first ping leaves 1000 ms after the connection began, on the loop's 100 ms grid: the
  // extra passes that traffic brings (the handshake answer was read as it arrived) do not move it.
  EXPECT_EQ(pingAt % 100, 0u);
  EXPECT_EQ(pingAt, 900u);
}

// The loop wakes on traffic: what a pass produces leaves in that pass, on virtual time.
TEST_F(KcpTransportTest, ASendAndAnArrivalArePassedOnAtOnceNotAtTheNextTick) {
  auto t = Established();
  Step(200);  // quiet: nothing in flight
  Server().Pump(Now());
  Server().datagrams.clear();
  Server().messages.clear();
  // Moves the clock off the 100 ms grid. From here on time stands still, so whatever happens was
  // caused by the traffic and not by a tick.
  scheduler->Advance(37);
  Server().Pump(Now());
  EXPECT_TRUE(Server().datagrams.empty());  // nothing due by itself at 37 ms

  const uint32_t sentAt = Now();
  t->SendMessage(EnvelopeOfSize(30));
  // Runs the work the send has posted without moving the clock.
  scheduler->RunPending();
  Server().Pump(Now());
  ASSERT_EQ(ServerContents().size(), 1u);
  EXPECT_EQ(Now(), sentAt);

  // A reply arriving now is read, decoded and acknowledged now.
  Server().datagrams.clear();
  Bytes reply = Pack(Dictionary{{"t", "test.echo"}, {"errorCode", "ok"}, {"id", 5}});
  Server().Send(KcpHeader::Data, Join({{5}, Le32(static_cast<uint32_t>(reply.size())), reply}));
  // Sends at the current time instead of waiting for the update interval of the server's KCP.
  Server().Kcp().Flush(Now());  // the datagram is delivered
  scheduler->RunPending();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->SafeGetString("t", ""), "test.echo");
  Server().Pump(Now());
  ASSERT_FALSE(Server().datagrams.empty());
  const Bytes& ack = Server().datagrams.front();
  EXPECT_EQ(ack[0], 1);
  // One transport byte comes before the KCP segment, whose command is at offset 4.
  EXPECT_EQ(ack[1 + 4], Kcp::kCmdAck);
  EXPECT_EQ(Now(), sentAt);
}

// Counts socket polls to show that the loop sleeps between ticks. An extra wake-up, for example
// for a retransmission that is not needed, would push the count over the limit.
TEST_F(KcpTransportTest, AnIdleConnectionThatAnswersPingsRunsOnTheHundredMillisecondTick) {
  auto t = Established();
  const int before = sockets.back()->PollCalls();
  size_t pings = 0;
  for (int ms = 0; ms < 10000; ms += 10) {
    Step(10);
    // `pings` remembers how many messages were already looked at, so each ping is answered once.
    for (size_t i = pings; i < Server().messages.size(); ++i)
      if (Server().messages[i] == Bytes{static_cast<uint8_t>(KcpHeader::Ping)}) Server().Send(KcpHeader::Ping);
    pings = Server().messages.size();
    // Lets the answer leave now instead of after the next step.
    Server().Pump(Now());
  }
  EXPECT_TRUE(t->Connected());
  // Each pass polls the socket until it is empty: once, or twice when it read something.
  const int polls = sockets.back()->PollCalls() - before;
  // 100 ticks, and per ping two arrivals (the server's acknowledgement and its pong), each a
  // pass that polls twice. Nothing else: no retransmission falls due.
  EXPECT_GE(polls, 100);
  // Ten seconds bring about 10 pings, each with 2 arrivals of 2 polls, so at most 40 polls come on
  // top of the 100 ticks.
  EXPECT_LE(polls, 100 + 10 * 2 * 2);
}
