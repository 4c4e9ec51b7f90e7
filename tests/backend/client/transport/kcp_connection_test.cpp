/*
 * Takes one client connection through its life on a hand-moved clock, with a fake UDP socket below
 * it and a fake server as its peer, so timeouts and retransmissions need no real waiting. The
 * fixture wires these together and records callbacks and log lines; a test connects, authenticates
 * if it needs to, then steps the loop. In a step the server writes, the connection reads and
 * writes, and the server reads, so a message can be checked in the turn that sent it. The expected
 * bytes pin the wire format: a channel byte opens a datagram, and a header byte opens a reliable
 * message.
 */
#include "backend/client/transport/kcp_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/backend/client/transport/fake_udp.h"

using Ostrel::Quarn::KcpChannel;
using Ostrel::Quarn::KcpConnection;
using Ostrel::Quarn::KcpHeader;
using Ostrel::Quarn::TransportLogLevel;
using namespace OstrelTest;
using State = KcpConnection::KcpState;

namespace {

// The values repeat only after 256 bytes, and the chunk size of 1171 is no multiple of that, so
// swapped or shifted pieces fail a comparison. The seed tells payloads of equal size apart.
Bytes Pattern(size_t n, uint8_t seed = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Received {
  Bytes data;
  KcpChannel channel;
  bool compressed;
};

class KcpConnectionTest : public ::testing::Test {
 protected:
  // server is built from *socket, so socket must stay declared above it: members are initialised
  // in declaration order, whatever this list says. The lambdas read the fields when called, so
  // changing now is enough to move the connection's clock.
  KcpConnectionTest() : server(*socket) {
    connection = KcpConnection::Create(
        [this] { return socket; }, [this] { return now; },
        [this](TransportLogLevel level, const std::string& text) {
          logs.push_back({level, text});
        });
    connection->OnAuthenticated = [this] { ++authenticated; };
    connection->OnDisconnected = [this] { ++disconnected; };
    connection->OnData = [this](std::span<const uint8_t> d, KcpChannel c, bool z) {
      received.push_back({Bytes(d.begin(), d.end()), c, z});
    };
  }

  uint32_t ServerNow() const { return static_cast<uint32_t>(now); }

  // Stops at Connected: the handshake has reached the server, which has not answered. 3000 is the
  // silence limit in ms once authenticated, 5000 the one before that.
  void Connect() {
    connection->Connect("backend.test", 10666, 3000, 5000);
    socket->CompleteConnect(true);
    server.Pump(ServerNow());
  }

  // On return the clock stands 100 ms after the connection began, which the timing tests count on.
  // Earlier messages are dropped so that a test sees only its own. A failed ASSERT leaves this
  // helper alone; the calling test goes on.
  void ConnectAndAuthenticate() {
    Connect();
    server.Send(KcpHeader::Handshake);
    Step();
    ASSERT_EQ(connection->State(), State::Authenticated);
    server.messages.clear();
  }

  // One turn of the network loop after `ms` milliseconds, with the server answering.
  void Step(uint64_t ms = 100) {
    // The clock moves first, so both sides see the same time. The first Pump puts the server's
    // answers on the socket for TickIncoming; the last hands the server what TickOutgoing wrote.
    now += ms;
    server.Pump(ServerNow());
    connection->TickIncoming();
    connection->TickOutgoing();
    server.Pump(ServerNow());
  }

  // Messages the server got with the given header.
  std::vector<Bytes> ServerGot(KcpHeader header) const {
    std::vector<Bytes> out;
    for (const Bytes& m : server.messages)
      if (!m.empty() && m[0] == static_cast<uint8_t>(header)) out.push_back(m);
    return out;
  }

  bool Logged(TransportLogLevel level, const std::string& text) const {
    for (const auto& [l, t] : logs)
      if (l == level && t == text) return true;
    return false;
  }
  size_t CountLogged(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : logs) n += line.second == text;
    return n;
  }

  uint64_t now = 5'000'000;
  std::shared_ptr<FakeUdpSocket> socket = std::make_shared<FakeUdpSocket>();
  FakeServer server;
  std::shared_ptr<KcpConnection> connection;
  std::vector<std::pair<TransportLogLevel, std::string>> logs;
  std::vector<Received> received;
  int authenticated = 0;
  int disconnected = 0;
};

}  // namespace

TEST_F(KcpConnectionTest, TheHandshakeLeavesAtOnceAndItsAnswerAuthenticates) {
  connection->Connect("backend.test", 10666, 3000, 5000);
  EXPECT_EQ(socket->Host(), "backend.test");
  EXPECT_EQ(socket->Port(), 10666);
  EXPECT_EQ(connection->State(), State::Disconnected);
  socket->CompleteConnect(true);
  EXPECT_EQ(connection->State(), State::Connected);
  // Connected() means authenticated, not the Connected state, so it stays false until the
  // handshake is answered.
  EXPECT_FALSE(connection->Connected());
  server.Pump(ServerNow());
  ASSERT_EQ(server.datagrams.size(), 1u);  // before any tick of the loop
  EXPECT_EQ(server.datagrams[0][0], 1);    // reliable channel
  ASSERT_EQ(server.messages, (std::vector<Bytes>{{1}}));

  server.Send(KcpHeader::Handshake);
  Step();
  EXPECT_EQ(connection->State(), State::Authenticated);
  EXPECT_TRUE(connection->Connected());
  EXPECT_EQ(authenticated, 1);
  EXPECT_TRUE(Logged(TransportLogLevel::Trace, "KcpState.Connected"));
  EXPECT_TRUE(Logged(TransportLogLevel::Trace, "KCP: received handshake"));
  connection->Connect("other", 1, 3000, 5000);  // a second Connect does nothing
  EXPECT_EQ(socket->ConnectCalls(), 1);
}

TEST_F(KcpConnectionTest, ReliableMessagesGoWholeOrInChunks) {
  struct Case {
    size_t size;
    std::vector<size_t> chunkData;  // empty: one Data message
  };
  // A whole message is one header byte plus payload within 1176 bytes, so 1175 is the largest
  // payload that needs no split. A chunk has four header bytes and at most 1171 of data: 1176
  // becomes 1171 + 5, 2342 fills two chunks with no empty third, and 2343 leaves 1 byte for a
  // third.
  const Case cases[] = {{1, {}},
                        {1175, {}},
                        {1176, {1171, 5}},
                        {2342, {1171, 1171}},
                        {2343, {1171, 1171, 1}}};
  ConnectAndAuthenticate();
  // Only chunked messages use up an id, so the two whole ones leave this at 0 and the first
  // chunked one carries 1.
  uint8_t expectedId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    server.messages.clear();
    const Bytes data = Pattern(c.size, static_cast<uint8_t>(c.size));
    connection->SendData(data, KcpChannel::Reliable);
    Step();
    if (c.chunkData.empty()) {
      ASSERT_EQ(server.messages.size(), 1u);
      EXPECT_EQ(server.messages[0], Concat({{3}, data}));
      continue;
    }
    ++expectedId;
    ASSERT_EQ(server.messages.size(), c.chunkData.size());
    Bytes joined;
    for (size_t i = 0; i < c.chunkData.size(); ++i) {
      const Bytes& m = server.messages[i];
      ASSERT_EQ(m.size(), 4 + c.chunkData[i]);
      EXPECT_EQ(m[0], static_cast<uint8_t>(KcpHeader::Chunk));
      EXPECT_EQ(m[1], expectedId);
      EXPECT_EQ(m[2], i);
      EXPECT_EQ(m[3], c.chunkData.size());
      joined.insert(joined.end(), m.begin() + 4, m.end());
    }
    EXPECT_EQ(joined, data);
  }
}

TEST_F(KcpConnectionTest, ChunkedMessageIdsStartAtOneAndWrapToZero) {
  ConnectAndAuthenticate();
  const Bytes data = Pattern(1176);
  std::vector<uint8_t> ids;
  for (int i = 0; i < 256; ++i) {
    connection->SendData(data, KcpChannel::Reliable);
    if (i % 32 == 31) Step();
  }
  Step();
  // Index 0 picks one chunk per message, which gives the ids in sending order. The id is one byte,
  // raised before use: message 1 gets 1, message 255 gets 255, and message 256 wraps to 0.
  for (const Bytes& m : ServerGot(KcpHeader::Chunk))
    if (m[2] == 0) ids.push_back(m[1]);
  ASSERT_EQ(ids.size(), 256u);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids[254], 255);
  EXPECT_EQ(ids.back(), 0);
}

TEST_F(KcpConnectionTest, UnreliableMessagesGoStraightToTheSocket) {
  ConnectAndAuthenticate();
  // Drops what authentication sent, so the next TakeSent holds this send alone. No Step follows,
  // because the datagram leaves inside SendData.
  socket->TakeSent();
  connection->SendData(Pattern(1175), KcpChannel::Unreliable);
  const auto sent = socket->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // One channel byte plus 1175 of data, with no message header. This channel does not split, so
  // one byte more is refused with a warning.
  EXPECT_EQ(sent[0].size(), 1176u);
  EXPECT_EQ(sent[0][0], 2);
  connection->SendData(Pattern(1176), KcpChannel::Unreliable);
  EXPECT_TRUE(socket->TakeSent().empty());
  EXPECT_TRUE(Logged(TransportLogLevel::Warning,
                     "KcpConnection: message size is larger than MTU. This is not supported by "
                     "unreliable channel."));
}

TEST_F(KcpConnectionTest, BatchesGroupItemsUpToTheMessageLimit) {
  ConnectAndAuthenticate();
  // The spans only view the items, which live in the parameter until the lambda returns. The
  // result is a copy, because the next batch clears the server's list.
  auto batch = [&](std::vector<Bytes> items) {
    std::vector<std::span<const uint8_t>> spans(items.begin(), items.end());
    server.messages.clear();
    connection->SendBatchReliable(spans);
    Step();
    return server.messages;
  };
  // A batch is header 7, then the items, each behind a 3-byte little-endian length; 600 is 0x258,
  // hence 58 02 00. Together they need 1 + 603 + 603 = 1207 bytes, over 1176, so the second item
  // opens a new message.
  const Bytes a = Pattern(600, 1), b = Pattern(600, 2);
  EXPECT_EQ(batch({a, b}),
            (std::vector<Bytes>{Concat({{7, 0x58, 0x02, 0}, a}), Concat({{7, 0x58, 0x02, 0}, b})}));
  EXPECT_EQ(CountLogged("KcpConnection - SendBatchReliable: batch size is larger than MTU"), 1u);

  // The big item would need 1 + 3 + 1200 = 1204 bytes even alone, so it goes out as chunks of 1171
  // + 29 without a length prefix. The small one follows in a normal batch, which keeps the order.
  const Bytes big = Pattern(1200, 3), small = Pattern(10, 4);
  const auto mixed = batch({big, small});
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0][0], static_cast<uint8_t>(KcpHeader::Chunk));
  EXPECT_EQ(mixed[0].size(), 4u + 1171u);
  EXPECT_EQ(mixed[1][0], static_cast<uint8_t>(KcpHeader::Chunk));
  EXPECT_EQ(mixed[1].size(), 4u + 29u);
  EXPECT_EQ(mixed[2], Concat({{7, 10, 0, 0}, small}));

  // These fit in 1 + 4 + 23 + 303 = 331 bytes and share one message. 300 is 0x12c, so its length
  // shows the byte order: 2c 01 00.
  const Bytes x = Pattern(1, 5), y = Pattern(20, 6), z = Pattern(300, 7);
  EXPECT_EQ(batch({x, y, z}),
            (std::vector<Bytes>{Concat({{7, 1, 0, 0}, x, {20, 0, 0}, y, {0x2c, 0x01, 0}, z})}));

  // The largest item that fits a batch alone: 1 + 3 + 1172 = 1176.
  const Bytes edge = Pattern(1172, 8);
  EXPECT_EQ(batch({edge}), (std::vector<Bytes>{Concat({{7, 0x94, 0x04, 0}, edge})}));

  EXPECT_TRUE(batch({}).empty());
  EXPECT_TRUE(Logged(TransportLogLevel::Warning, "KcpConnection: tried sending empty batch"));
}

TEST_F(KcpConnectionTest, SendsAreRefusedWhileDisconnectedOrEmpty) {
  connection->SendData(Pattern(5), KcpChannel::Reliable);
  EXPECT_TRUE(Logged(TransportLogLevel::Warning, "KcpConnection: tried sending while disconnected"));
  ConnectAndAuthenticate();
  // An empty payload must not leave as a bare header: the connection itself treats a Data message
  // without a body as a fault and disconnects.
  connection->SendData({}, KcpChannel::Reliable);
  EXPECT_TRUE(Logged(TransportLogLevel::Warning, "KcpConnection: tried sending empty message"));
  Step();
  EXPECT_TRUE(ServerGot(KcpHeader::Data).empty());
}

TEST_F(KcpConnectionTest, PingsLeaveEverySecondAndTheirAnswerSetsPingTime) {
  Connect();  // no handshake answer yet: pings go out anyway
  std::vector<uint64_t> pingTimes;
  const uint64_t start = now;
  for (int i = 0; i < 25; ++i) {
    Step();
    for (size_t k = 0; k < ServerGot(KcpHeader::Ping).size(); ++k) pingTimes.push_back(now - start);
    server.messages.clear();
  }
  EXPECT_EQ(pingTimes, (std::vector<uint64_t>{1000, 2000}));

  server.Send(KcpHeader::Ping);
  Step(30);
  EXPECT_EQ(connection->PingTime(), 530u);  // 2500 + 30 since the ping at 2000
  EXPECT_EQ(connection->State(), State::Connected);

  server.Send(KcpHeader::Data, {1});
  Step();
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_TRUE(Logged(TransportLogLevel::Warning,
                     "KCP: received invalid header Data while Connected. Disconnecting the "
                     "connection."));
  EXPECT_EQ(disconnected, 1);
}

TEST_F(KcpConnectionTest, SilenceBeforeTheHandshakeAnswerEndsAfterFiveSeconds) {
  connection->Connect("backend.test", 10666, 3000, 5000);
  socket->CompleteConnect(true);
  server.blackhole = true;
  // 49 steps reach 4900 ms. The next makes it exactly 5000 and ends the connection, so reaching
  // the limit already counts as a timeout.
  for (int i = 0; i < 49; ++i) Step();
  EXPECT_EQ(connection->State(), State::Connected);
  Step();  // 5000 ms after the connection began
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_TRUE(Logged(TransportLogLevel::Warning,
                     "KCP: Connection timed out after not receiving any message for 5000ms. "
                     "Disconnecting."));
  EXPECT_EQ(disconnected, 1);
}

TEST_F(KcpConnectionTest, AfterTheHandshakeSilenceWaitsForThreeUnansweredPings) {
  ConnectAndAuthenticate();
  server.blackhole = true;
  // The handshake answer came at 100 ms, so these steps lead to 1000 and 3100. The silence has
  // then reached its 3000 limit, but one unanswered ping is not enough to give up.
  Step(900);   // the first ping leaves 1000 ms after the start
  Step(2100);  // 3000 ms after the handshake answer, with one ping outstanding
  EXPECT_TRUE(Logged(TransportLogLevel::Trace, "KCP: HandleTimeout - Waiting for ping 1"));
  EXPECT_EQ(connection->State(), State::Authenticated);
  int ticks = 0;
  while (connection->State() == State::Authenticated && ticks < 100) {
    Step();
    ++ticks;
  }
  EXPECT_TRUE(Logged(TransportLogLevel::Trace, "KCP: HandleTimeout - Waiting for ping 2"));
  EXPECT_TRUE(Logged(TransportLogLevel::Warning,
                     "KCP: Connection timed out after not receiving any message for 3000ms. "
                     "Disconnecting."));
  EXPECT_EQ(ticks, 11);  // more pings at 3100 and 4100; three outstanding at 4200
  EXPECT_EQ(disconnected, 1);
}

// No ping has left before the jump, so the three-ping rule cannot be met, and a separate limit has
// to end the connection within this one turn.
TEST_F(KcpConnectionTest, ALongStallEndsASilentConnectionAtOnce) {
  ConnectAndAuthenticate();
  server.blackhole = true;
  Step(300000);  // the loop stalled: no ping for longer than the pingless limit
  EXPECT_EQ(connection->State(), State::Disconnected);
}

TEST_F(KcpConnectionTest, AnyDatagramCountsAsTraffic) {
  ConnectAndAuthenticate();
  server.blackhole = true;
  for (int i = 0; i < 100; ++i) {
    // The first byte is the channel, and 3 is not one the connection knows, so the datagram is
    // dropped with a warning. One every 1000 ms still restarts the 3000 ms silence limit, and the
    // link outlives 10 seconds without a valid message.
    if (i % 10 == 0) socket->Deliver({3, 1, 2});
    Step();
  }
  EXPECT_EQ(connection->State(), State::Authenticated);
  EXPECT_TRUE(Logged(TransportLogLevel::Warning, "Invalid KCP channel header: 3"));
}

TEST_F(KcpConnectionTest, ServerDataReachesTheOwner) {
  ConnectAndAuthenticate();
  server.Send(KcpHeader::Data, {9, 8, 7});
  socket->Deliver({2, 4, 5});
  Step();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].data, (Bytes{4, 5}));  // the unreliable datagram is read first
  EXPECT_EQ(received[0].channel, KcpChannel::Unreliable);
  EXPECT_EQ(received[1].data, (Bytes{9, 8, 7}));
  EXPECT_EQ(received[1].channel, KcpChannel::Reliable);
  EXPECT_FALSE(received[1].compressed);
}

TEST_F(KcpConnectionTest, ServerChunksAreRebuiltAsAResponse) {
  ConnectAndAuthenticate();
  // 2000 bytes split into 1171 and 829. The three bytes ahead of each part are id, index and
  // count. Both rounds use id 9, so a finished message must not keep its id occupied.
  const Bytes payload = Pattern(2000, 42);
  for (KcpHeader header : {KcpHeader::Chunk, KcpHeader::CompressedChunk}) {
    received.clear();
    server.Send(header, Concat({{9, 0, 2}, Bytes(payload.begin(), payload.begin() + 1171)}));
    server.Send(header, Concat({{9, 1, 2}, Bytes(payload.begin() + 1171, payload.end())}));
    Step();
    ASSERT_EQ(received.size(), 1u);
    // The owner gets a five-byte prefix, 5 and the total length in four little-endian bytes (2000
    // is 0x7d0), then the payload just as it arrived. Compressed chunks are flagged, not unpacked.
    EXPECT_EQ(received[0].data, Concat({{5, 0xd0, 0x07, 0, 0}, payload}));
    EXPECT_EQ(received[0].compressed, header == KcpHeader::CompressedChunk);
  }
  EXPECT_EQ(connection->State(), State::Authenticated);
}

// Each of these ends the connection, with its log line.
TEST(KcpConnectionFaults, BadInputFromTheServerDisconnects) {
  // inject runs when the connection is Connected if beforeHandshake is set, otherwise
  // Authenticated. The log text must match in full, together with its level.
  struct Case {
    const char* name;
    std::function<void(FakeServer&, FakeUdpSocket&)> inject;
    bool beforeHandshake;
    TransportLogLevel level;
    std::string log;
  };
  // The size cases sit one past a limit: 1201 against 1200 for a datagram, and 1176 of data plus a
  // header byte, 1177, against 1176 for a message. The short chunk has id, index and count but no
  // data.
  const std::vector<Case> cases = {
      {"datagram over 1200 bytes", [](FakeServer&, FakeUdpSocket& s) { s.Deliver(Bytes(1201, 1)); },
       false, TransportLogLevel::Error,
       "KCP ClientConnection: message of size 1201 does not fit into buffer of size 1200. The "
       "excess was silently dropped. Disconnecting."},
      {"message over 1176 bytes",
       [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Data, Bytes(1176, 1)); }, false,
       TransportLogLevel::Warning,
       "KCP: possible allocation attack for msgSize 1177 > buffer 1176. Disconnecting the "
       "connection."},
      {"empty data", [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Data); }, false,
       TransportLogLevel::Warning,
       "KCP: received empty Data message while Authenticated. Disconnecting the connection."},
      {"short chunk", [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Chunk, {1, 0, 1}); },
       false, TransportLogLevel::Warning,
       "KCP: received empty Chunk message while Authenticated. Disconnecting the connection."},
      {"chunk index outside its message",
       [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Chunk, {1, 3, 2, 7}); }, false,
       TransportLogLevel::Error, "KcpConnection: chunk 3 of 2 with 1 bytes falls outside its message"},
      {"chunk count zero",
       [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Chunk, {1, 0, 0, 7}); }, false,
       TransportLogLevel::Error, "KcpConnection: chunk 0 of 0 with 1 bytes falls outside its message"},
      {"repeated chunks claiming more than the message holds",
       [](FakeServer& f, FakeUdpSocket&) {
         // The first chunk is accepted and leaves the message half built. The second makes 1 + 3 +
         // 1172 = 1176 bytes, which passes the message limit, so it is the chunk check that has to
         // refuse it.
         f.Send(KcpHeader::Chunk, Concat({{1, 0, 2}, Bytes(1171, 1)}));
         f.Send(KcpHeader::Chunk, Concat({{1, 0, 2}, Bytes(1172, 1)}));
       },
       false, TransportLogLevel::Error,
       "KcpConnection: chunk 0 of 2 with 1172 bytes falls outside its message"},
      {"handshake while authenticated",
       [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Handshake); }, false,
       TransportLogLevel::Warning,
       "KCP: received invalid header Handshake while Authenticated. Disconnecting the connection."},
      {"unknown header before the handshake",
       [](FakeServer& f, FakeUdpSocket&) { f.Send(static_cast<KcpHeader>(9)); }, true,
       TransportLogLevel::Warning,
       "KCP: received invalid header 9 while Connected. Disconnecting the connection."},
      {"unreliable before the handshake",
       [](FakeServer&, FakeUdpSocket& s) { s.Deliver({2, 1}); }, true, TransportLogLevel::Warning,
       "KCP: received unreliable message in state Connected. Disconnecting the connection."},
      {"server disconnect", [](FakeServer& f, FakeUdpSocket&) { f.Send(KcpHeader::Disconnect); },
       false, TransportLogLevel::Trace, "KCP: received disconnect message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t now = 1000;
    auto socket = std::make_shared<FakeUdpSocket>();
    FakeServer server(*socket);
    std::vector<std::pair<TransportLogLevel, std::string>> logs;
    auto connection = KcpConnection::Create(
        [&] { return socket; }, [&] { return now; },
        [&](TransportLogLevel l, const std::string& t) { logs.push_back({l, t}); });
    int disconnected = 0, data = 0;
    connection->OnDisconnected = [&] { ++disconnected; };
    connection->OnData = [&](std::span<const uint8_t>, KcpChannel, bool) { ++data; };
    auto step = [&] {
      now += 100;
      server.Pump(static_cast<uint32_t>(now));
      connection->Tick();
      server.Pump(static_cast<uint32_t>(now));
    };
    connection->Connect("h", 1, 3000, 5000);
    socket->CompleteConnect(true);
    server.Pump(static_cast<uint32_t>(now));
    if (!c.beforeHandshake) {
      server.Send(KcpHeader::Handshake);
      step();
      ASSERT_EQ(connection->State(), State::Authenticated);
    }
    c.inject(server, *socket);
    step();
    EXPECT_EQ(connection->State(), State::Disconnected);
    EXPECT_EQ(disconnected, 1);
    // Bad input must not reach the owner, not even the unreliable byte that arrives before
    // authentication.
    EXPECT_EQ(data, 0);
    EXPECT_NE(std::find(logs.begin(), logs.end(), std::make_pair(c.level, c.log)), logs.end());
    EXPECT_TRUE(socket->Disposed());
    step();
    EXPECT_EQ(disconnected, 1);
  }
}

TEST_F(KcpConnectionTest, DisconnectTellsTheServerAtOnce) {
  ConnectAndAuthenticate();
  connection->Disconnect();
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_EQ(disconnected, 1);
  EXPECT_TRUE(socket->Disposed());
  server.Pump(ServerNow());  // no tick needed: the message was flushed
  EXPECT_EQ(ServerGot(KcpHeader::Disconnect).size(), 1u);
  EXPECT_TRUE(Logged(TransportLogLevel::Trace, "KCP Connection: Disconnected."));
  connection->Disconnect();
  EXPECT_EQ(disconnected, 1);
}

TEST_F(KcpConnectionTest, AFailedSendEndsTheConnectionWithoutADisconnectMessage) {
  ConnectAndAuthenticate();
  socket->FailSends();
  connection->SendData(Pattern(10), KcpChannel::Reliable);
  Step();
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_EQ(disconnected, 1);
  // The socket can no longer carry a farewell, so none may arrive, and the log line of an orderly
  // Disconnect stays out too.
  EXPECT_TRUE(ServerGot(KcpHeader::Disconnect).empty());
  EXPECT_FALSE(Logged(TransportLogLevel::Trace, "KCP Connection: Disconnected."));
}

TEST_F(KcpConnectionTest, AFailedConnectReportsOnce) {
  connection->Connect("nowhere.test", 10666, 3000, 5000);
  // OnDisconnected fires although the connection was never up, so an owner learns of a failed
  // attempt through the same callback. Later turns and an explicit Disconnect must not repeat it.
  socket->CompleteConnect(false);
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_EQ(disconnected, 1);
  Step();
  connection->Disconnect();
  EXPECT_EQ(disconnected, 1);
}

TEST_F(KcpConnectionTest, ChokedQueuesClearTheSendQueueAndDisconnect) {
  ConnectAndAuthenticate();
  server.blackhole = true;
  // No turn runs in between, so all 10000 messages wait in the send queue, one entry each as 10
  // bytes need no split. The next turn checks the total before moving any to the send buffer,
  // hence snd_buf=0, and exactly 10000 is already too many.
  for (int i = 0; i < 10000; ++i) connection->SendData(Pattern(10), KcpChannel::Reliable);
  Step();
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_EQ(connection->Queues().sendQueue, 0u);
  bool found = false;
  // rfind at position 0 tests for a prefix, so the text after it may differ.
  for (const auto& [level, text] : logs)
    found |= level == TransportLogLevel::Warning &&
             text.rfind(
                 "KCP: disconnecting connection because it can't process data fast enough.\n"
                 "Queue total 10000>10000. rcv_queue=0 snd_queue=10000 rcv_buf=0 snd_buf=0\n"
                 "* Try to Enable NoDelay",
                 0) == 0;
  EXPECT_TRUE(found);
}

TEST_F(KcpConnectionTest, ADeadLinkDisconnects) {
  ConnectAndAuthenticate();
  server.blackhole = true;
  int ticks = 0;
  // Retransmission waits grow to a minute; a tick a second keeps the run short.
  while (connection->State() == State::Authenticated && ticks < 4000) {
    socket->Deliver({3});  // keeps the silence timeout away
    Step(1000);
    ++ticks;
  }
  EXPECT_EQ(connection->State(), State::Disconnected);
  EXPECT_TRUE(Logged(TransportLogLevel::Warning,
                     "KCP Connection dead_link detected: a message was retransmitted 40 times "
                     "without ack. Disconnecting."));
}

TEST_F(KcpConnectionTest, TheOwnerMayDropTheConnectionFromItsCallback) {
  ConnectAndAuthenticate();
  std::weak_ptr<KcpConnection> weak = connection;
  connection->OnDisconnected = [this] { connection.reset(); };
  server.Send(KcpHeader::Disconnect);
  // Step would not do here: it calls TickOutgoing through connection, which is empty once the
  // callback has run.
  now += 100;
  server.Pump(ServerNow());
  // Taken beforehand because the member is reset during the call. The connection must keep itself
  // alive until TickIncoming returns and let go then, or weak would not have expired.
  KcpConnection* raw = connection.get();
  raw->TickIncoming();  // the only owner lets go inside; the call must still finish safely
  EXPECT_TRUE(weak.expired());
}
