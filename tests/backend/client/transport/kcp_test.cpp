/*
 * Drives KCP endpoints with clock values chosen by the test and checks the datagrams they emit and
 * the messages they deliver. Most tests hold one endpoint in a recorder: they queue messages or
 * feed hand-built segments, call Update or Flush so that output appears, and then decode the
 * recorded datagrams. The delivery, window and round-trip tests instead join two endpoints by
 * simulated links and step both on a shared virtual clock. No real time passes, so exact send
 * times and timeouts can be asserted.
 */
#include "backend/client/transport/kcp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "tests/backend/client/transport/kcp_test_support.h"

using Ostrel::Quarn::Kcp;
using Ostrel::Quarn::KcpSettings;
using namespace OstrelTest;

namespace {

// One endpoint whose output is recorded.
struct Recorder {
  // The output callback holds a pointer to this recorder, so a Recorder must stay where it was
  // built; a copy or move would leave the callback writing into the old object.
  explicit Recorder(KcpSettings settings = {})
      : kcp(settings, [this](const uint8_t* d, size_t n) { out.emplace_back(d, d + n); }) {}

  // Decodes everything recorded since `out` was last cleared, in sending order. A test that wants
  // only the segments of one update has to clear `out` before it.
  std::vector<WireSegment> AllSegments() const {
    std::vector<WireSegment> all;
    for (const Bytes& d : out)
      for (WireSegment& s : ParseDatagram(d)) all.push_back(std::move(s));
    return all;
  }
  // Returns the result code of Input unchanged: 0 for an accepted datagram, one of the kInput
  // codes otherwise.
  int Feed(const Bytes& d) { return kcp.Input(d.data(), d.size()); }
  int Feed(const WireSegment& s) { return Feed(EncodeSegment(s)); }

  // Declared before `kcp` so that it exists before the endpoint that writes to it and is destroyed
  // after it.
  std::vector<Bytes> out;
  Kcp kcp;
};

// The step of 31 is odd, so the pattern repeats only after 256 bytes. A full fragment of 1175
// bytes is not a multiple of 256, so swapped or repeated fragments would change the joined bytes.
Bytes Fill(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31);
  return b;
}

// Message i of the delivery runs: its length cycles over 1..1176 and its bytes encode i.
Bytes MessageFor(uint32_t i) {
  // Message 0 has 1 byte and message 1 has 1 + 7919 % 1176 = 864. The factor shares no divisor
  // with 1176, so 1176 messages in a row take every length once, including 1176 itself, which
  // needs two fragments. The leading 1 keeps out empty messages, which Send refuses.
  const size_t length = 1 + (static_cast<size_t>(i) * 7919u) % 1176u;
  Bytes b(length);
  // Byte k takes byte k % 4 of i, lowest first, and adds k. Message 258 (0x102) starts 2, 2, 2, 3
  // and goes on with 6.
  for (size_t k = 0; k < length; ++k) b[k] = static_cast<uint8_t>((i >> (8 * (k % 4))) + k);
  return b;
}

}  // namespace

// Compares raw bytes instead of decoded fields, which pins the field order and the little-endian
// layout: 1000 is 0x03E8 and goes out as e8 03. The datagram is 24 header bytes plus 5 of data.
TEST(KcpWire, OneMessageIsOneSegmentWithTheFullHeader) {
  Recorder r;
  const Bytes data = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(r.kcp.Send(data.data(), data.size()), 0);
  r.kcp.Update(1000);
  ASSERT_EQ(r.out.size(), 1u);
  const Bytes expected = {0,    0,    0, 0,     // conv
                          81,                     // push
                          0,                      // last fragment
                          0x00, 0x10,             // window 4096
                          0xe8, 0x03, 0, 0,     // ts 1000
                          0,    0,    0, 0,     // sn
                          0,    0,    0, 0,     // una
                          5,    0,    0, 0,     // len
                          'h',  'e',  'l', 'l', 'o'};
  EXPECT_EQ(r.out[0], expected);
}

// A fragment carries at most 1175 bytes, the 1199-byte datagram limit less the 24-byte header. The
// lengths sit on both sides of each boundary: 2350 gives exactly two full pieces with no empty
// third, while 2351 gives 1175, 1175 and 1.
TEST(KcpWire, MessagesSplitIntoCountingDownFragments) {
  struct Case {
    size_t length;
    std::vector<uint32_t> pieces;  // segment lengths in order
  };
  const Case cases[] = {
      {1, {1}}, {1175, {1175}}, {1176, {1175, 1}}, {2350, {1175, 1175}}, {2351, {1175, 1175, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Recorder r;
    const Bytes data = Fill(c.length, 3);
    ASSERT_EQ(r.kcp.Send(data.data(), data.size()), 0);
    r.kcp.Update(0);
    const auto segs = r.AllSegments();
    // Fatal, because the loop below indexes `pieces` by segment number.
    ASSERT_EQ(segs.size(), c.pieces.size());
    Bytes joined;
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_EQ(segs[i].sn, i);
      // The number tells how many fragments still follow, so three pieces carry 2, 1, 0 and the
      // last one of any message carries 0.
      EXPECT_EQ(segs[i].frg, segs.size() - 1 - i);
      EXPECT_EQ(segs[i].len, c.pieces[i]);
      joined.insert(joined.end(), segs[i].data.begin(), segs[i].data.end());
    }
    EXPECT_EQ(joined, data);
    for (const Bytes& d : r.out) EXPECT_LE(d.size(), 1199u);
  }
}

// Each small message takes 24 + 10 = 34 bytes, so three share a datagram of 102. Adding the full
// segment would pass 1199, so it starts a datagram of its own.
TEST(KcpWire, SegmentsShareDatagramsUpToTheMtu) {
  Recorder r;
  for (int i = 0; i < 3; ++i) {
    const Bytes small = Fill(10, static_cast<uint8_t>(i));
    r.kcp.Send(small.data(), small.size());
  }
  const Bytes full = Fill(1175, 9);
  r.kcp.Send(full.data(), full.size());
  r.kcp.Update(0);
  ASSERT_EQ(r.out.size(), 2u);
  EXPECT_EQ(r.out[0].size(), 3u * 34u);
  EXPECT_EQ(r.out[1].size(), 1199u);
}

TEST(KcpWire, SendRefusesEmptyAndOversizedMessages) {
  Recorder r;
  // The fragment number is one byte, so a message can count down from 255 at most: 256 pieces of
  // 1175 bytes, 300800 in all.
  const Bytes most(256 * 1175);
  EXPECT_EQ(r.kcp.Send(most.data(), 0), Kcp::kSendEmpty);
  EXPECT_EQ(r.kcp.Send(most.data(), most.size()), 0);
  const Bytes over(256 * 1175 + 1);
  EXPECT_EQ(r.kcp.Send(over.data(), over.size()), Kcp::kSendTooLarge);
  // The queue counts fragments, not messages. Still 256 here, it also shows that neither refused
  // message left a piece behind.
  EXPECT_EQ(r.kcp.SendQueueCount(), 256u);
}

// The acknowledgement carries the sender's own 777 back, not the local clock of 1000, so the
// sender can measure the round trip. Its una of 1 names the next number expected.
TEST(KcpWire, AcknowledgementEchoesTheTimestampAndTellsTheFreeWindow) {
  Recorder r;
  ASSERT_EQ(r.Feed(Push(0, {1, 2, 3}, 0, 777)), 0);
  r.kcp.Update(1000);
  const auto segs = r.AllSegments();
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].cmd, Kcp::kCmdAck);
  EXPECT_EQ(segs[0].sn, 0u);
  EXPECT_EQ(segs[0].ts, 777u);
  EXPECT_EQ(segs[0].una, 1u);
  EXPECT_EQ(segs[0].wnd, 4095u);  // the unread message occupies one slot
  EXPECT_EQ(r.kcp.PeekSize(), 3);
}

// Many messages of every size through a link that loses, duplicates and reorders.
struct DeliveryCase {
  double loss;
  // 0xFFFFF000 lies 4096 ms before the wrap, so at 10 ms a step the 32-bit clock passes zero in
  // step 410, in the middle of the run.
  uint64_t start;  // the clock's starting point; one case crosses the 32-bit wrap
};

class KcpDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(KcpDelivery, EveryMessageArrivesOnceAndInOrder) {
  constexpr uint32_t kMessages = 10000;
  LinkFaults faults;
  faults.drop = GetParam().loss;
  faults.duplicate = 0.05;
  faults.delay = 20;
  faults.jitter = 40;
  KcpPair pair(1234, faults, {}, GetParam().start);

  uint32_t sent = 0, received = 0;
  Bytes buffer(2000);
  int steps = 0;
  // The step limit, 200 seconds of virtual time, turns a stalled stream into a failed count
  // instead of an endless loop.
  while (received < kMessages && steps < 20000) {
    // Keeps the sender busy without queueing all messages at once. The sum counts segments and is
    // checked before each Send, so a two-fragment message can take it from 1499 to 1501.
    while (sent < kMessages && pair.a->SendQueueCount() + pair.a->SendBufferCount() < 1500) {
      const Bytes m = MessageFor(sent++);
      ASSERT_EQ(pair.a->Send(m.data(), m.size()), 0);
    }
    pair.Step();
    ++steps;
    // Drains all complete messages before the next step. Since no test message is empty, a
    // positive result is a message and anything else ends the loop.
    for (int n; (n = pair.b->Receive(buffer.data(), buffer.size())) > 0;) {
      // The expected content depends only on how many messages came before, so a lost, repeated or
      // swapped one shows up at once: a second copy of message 0 would have 1 byte where 864 are
      // expected.
      const Bytes expected = MessageFor(received);
      ASSERT_EQ(static_cast<size_t>(n), expected.size()) << "message " << received;
      ASSERT_EQ(0, std::memcmp(buffer.data(), expected.data(), expected.size()))
          << "message " << received;
      ++received;
    }
    ASSERT_EQ(pair.a->State(), 0);
  }
  EXPECT_EQ(received, kMessages);
  EXPECT_EQ(pair.inputErrors, 0);
  EXPECT_EQ(pair.b->PeekSize(), Kcp::kReceiveNone);
  // Makes sure the lossy cases really lost something; without this the test could pass on a clean
  // link.
  if (GetParam().loss > 0) {
    EXPECT_GT(pair.ab.Dropped(), 0u);
  }
}

// Adding 0.5 before the cast rounds the percentage, which a plain cast would cut off. The names
// have to differ from each other and hold only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Loss, KcpDelivery,
                         ::testing::Values(DeliveryCase{0.0, 0}, DeliveryCase{0.10, 0xFFFFF000u},
                                           DeliveryCase{0.30, 0}),
                         [](const ::testing::TestParamInfo<DeliveryCase>& p) {
                           // "Loss10PercentClockWraps": the case's loss and whether the clock wraps
                           return "Loss" + std::to_string(static_cast<int>(p.param.loss * 100 + 0.5)) +
                                  "Percent" + (p.param.start != 0 ? "ClockWraps" : "");
                         });

// Nothing ever answers, so the one segment is sent again and again until the endpoint gives up
// after 40 transmissions. Clearing `out` before each update ties any push found to the current
// time.
TEST(KcpDeadLink, StateTurnsAfterTheLimitOfTransmissions) {
  Recorder r;
  const Bytes m = {42};
  r.kcp.Send(m.data(), m.size());
  std::vector<uint32_t> sendTimes;
  uint32_t now = 0;
  for (; now < 4'000'000 && r.kcp.State() == 0; now += 10) {
    r.out.clear();
    r.kcp.Update(now);
    for (const WireSegment& s : r.AllSegments())
      if (s.cmd == Kcp::kCmdPush) sendTimes.push_back(now);
  }
  ASSERT_EQ(r.kcp.State(), -1);
  EXPECT_EQ(sendTimes.size(), 40u);
  // Waits grow by half each time (200, 300, 450, ...), capped at the maximum timeout.
  for (size_t i = 2; i < sendTimes.size(); ++i) {
    // Three send times give two neighbouring gaps, hence the start at index 2.
    const uint32_t previous = sendTimes[i - 1] - sendTimes[i - 2];
    const uint32_t gap = sendTimes[i] - sendTimes[i - 1];
    // A gap may not shrink until the cap is reached. There the 10 ms grid of the updates can shift
    // a measured gap either way, so both bounds leave 10 ms of room.
    EXPECT_GE(gap, std::min<uint32_t>(previous, Kcp::kRtoMax - 10)) << i;
    EXPECT_LE(gap, Kcp::kRtoMax + 10) << i;
  }
  EXPECT_EQ(sendTimes[1] - sendTimes[0], 200u);
}

TEST(KcpWindow, AStalledReaderMakesTheSenderProbe) {
  KcpSettings settings;
  settings.receiveWindow = 64;
  settings.sendWindow = 64;
  LinkFaults faults;
  faults.delay = 5;
  KcpPair pair(7, faults, settings);
  std::vector<uint64_t> asks, tells;
  // Watch what a sends; b's tells travel the other way.
  pair.a = std::make_unique<Kcp>(settings, [&](const uint8_t* d, size_t n) {
    for (const WireSegment& s : ParseDatagram(Bytes(d, d + n)))
      if (s.cmd == Kcp::kCmdWindowAsk) asks.push_back(pair.now);
    pair.ab.Send(pair.now, d, n);
  });
  pair.b = std::make_unique<Kcp>(settings, [&](const uint8_t* d, size_t n) {
    for (const WireSegment& s : ParseDatagram(Bytes(d, d + n)))
      if (s.cmd == Kcp::kCmdWindowTell) tells.push_back(pair.now);
    pair.ba.Send(pair.now, d, n);
  });

  for (uint32_t i = 0; i < 200; ++i) {
    const Bytes m = MessageFor(i);
    pair.a->Send(m.data(), m.size());
  }
  // b does not read: its queue fills, its window closes, a stops and starts probing.
  uint64_t closedAt = 0;
  // Long enough for two probes: the first comes 7000 ms after the window closes and the second
  // 10500 ms, half as much again, after the first.
  while (pair.now < 30000) {
    pair.Step();
    if (closedAt == 0 && pair.a->RemoteWindow() == 0) closedAt = pair.now;
  }
  ASSERT_NE(closedAt, 0u);
  EXPECT_EQ(pair.b->ReceiveQueueCount(), 64u);
  ASSERT_GE(asks.size(), 2u);
  // closedAt is read after Step has moved the clock on, while probes are stamped before that, and
  // both fall on the 10 ms grid. The 30 ms tolerance covers this.
  EXPECT_NEAR(static_cast<double>(asks[0] - closedAt), 7000.0, 30.0);
  EXPECT_NEAR(static_cast<double>(asks[1] - asks[0]), 10500.0, 30.0);
  EXPECT_EQ(tells.size(), asks.size());  // every ask is answered
  EXPECT_EQ(pair.a->State(), 0);

  // Reading opens the window; b tells a at once and the rest flows.
  Bytes buffer(2000);
  uint32_t received = 0;
  const size_t tellsBefore = tells.size();
  for (int steps = 0; received < 200 && steps < 2000; ++steps) {
    // Reading comes before the step, so the room it frees can be announced in the update that
    // follows.
    for (int n; (n = pair.b->Receive(buffer.data(), buffer.size())) > 0;) {
      ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + n), MessageFor(received));
      ++received;
    }
    pair.Step();
  }
  EXPECT_EQ(received, 200u);
  EXPECT_GT(tells.size(), tellsBefore);
}

TEST(KcpRetransmit, FastResendComesBeforeTheTimeout) {
  Recorder a, b;
  uint32_t now = 0;
  // Clears the sender's record after handing it over, so nothing is delivered twice. Callers that
  // want to look at the segments must do so before calling it.
  auto deliver = [](Recorder& from, Recorder& to) {
    for (const Bytes& d : from.out) to.Feed(d);
    from.out.clear();
  };
  const Bytes m = {1};
  a.kcp.Send(m.data(), 1);
  a.kcp.Update(now);
  ASSERT_EQ(a.out.size(), 1u);
  a.out.clear();  // sn 0 is lost
  uint32_t resentAt = 0;
  // At 10 ms sn 1 goes out and is acknowledged, at 20 ms sn 2. Both acknowledgements skip sn 0, so
  // the update at 30 ms sends it again.
  for (int i = 1; i <= 5 && resentAt == 0; ++i) {
    now += 10;
    a.kcp.Send(m.data(), 1);
    a.kcp.Update(now);
    for (const WireSegment& s : a.AllSegments())
      if (s.sn == 0) resentAt = now;
    deliver(a, b);
    b.kcp.Update(now);
    deliver(b, a);
  }
  // Two later acknowledgements trigger the resend, long before the 200 ms timeout.
  EXPECT_EQ(resentAt, 30u);
}

// Runs 4 seconds of virtual time with one 100-byte message every 50 ms. Reading on each step keeps
// the receive window open, and the content of the messages does not matter.
TEST(KcpRtt, TheTimeoutFollowsTheMeasuredRoundTrip) {
  LinkFaults faults;
  faults.delay = 40;
  KcpPair pair(3, faults);
  Bytes buffer(2000);
  for (int i = 0; i < 400; ++i) {
    if (i % 5 == 0) pair.a->Send(buffer.data(), 100);
    pair.Step();
    while (pair.b->Receive(buffer.data(), buffer.size()) > 0) {
    }
  }
  // 80 ms on the wire; input is stamped with the clock of the last update, up to 10 ms early.
  EXPECT_GE(pair.a->SmoothedRtt(), 70u);
  EXPECT_LE(pair.a->SmoothedRtt(), 90u);
  // The timeout may come down from its starting 200 ms as samples arrive, but never below the
  // round trip itself, or segments would be resent while their acknowledgement is still on the
  // way.
  EXPECT_GE(pair.a->RetransmissionTimeout(), pair.a->SmoothedRtt());
  EXPECT_LE(pair.a->RetransmissionTimeout(), 200u);
}

// Outside input must never crash, corrupt state or stall the stream.
TEST(KcpHostileInput, MalformedDatagramsAreRefused) {
  const Bytes good = EncodeSegment(Push(0, {7, 7}));
  WireSegment foreign = Push(0, {1});
  foreign.conv = 9;
  Bytes lying = EncodeSegment(Push(0, {1, 2, 3}));
  lying[20] = 100;  // claims 100 data bytes, carries 3
  Bytes huge = EncodeSegment(Push(0, {1}));
  // The largest 32-bit length. A bounds check that added the header in 32 bits would wrap, 24 +
  // 0xFFFFFFFF giving 23, and let it through.
  huge[20] = huge[21] = huge[22] = huge[23] = 0xFF;
  WireSegment unknown = Push(0, {1});
  unknown.cmd = 99;
  // A complete segment followed by 5 stray bytes. The segment counts although the datagram as a
  // whole is reported as truncated, so its 2 bytes can be delivered.
  Bytes goodThenCut = good;
  goodThenCut.insert(goodThenCut.end(), {1, 2, 3, 4, 5});

  struct Case {
    const char* name;
    Bytes datagram;
    int result;
    int deliverable;  // PeekSize afterwards
  };
  // The short case has 23 bytes, one less than a header. The foreign one carries conversation 9
  // where the endpoint uses 0.
  const Case cases[] = {
      {"empty", {}, Kcp::kInputTruncated, Kcp::kReceiveNone},
      {"short", Bytes(good.begin(), good.begin() + 23), Kcp::kInputTruncated,
       Kcp::kReceiveNone},
      {"foreign conversation", EncodeSegment(foreign), Kcp::kInputConversation,
       Kcp::kReceiveNone},
      {"length beyond the data", lying, Kcp::kInputLength, Kcp::kReceiveNone},
      {"length near 2^32", huge, Kcp::kInputLength, Kcp::kReceiveNone},
      {"unknown command", EncodeSegment(unknown), Kcp::kInputCommand, Kcp::kReceiveNone},
      {"good segment, cut-off header", goodThenCut, Kcp::kInputTruncated, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    EXPECT_EQ(r.kcp.Input(c.datagram.data(), c.datagram.size()), c.result);
    EXPECT_EQ(r.kcp.PeekSize(), c.deliverable);
    EXPECT_EQ(r.kcp.MalformedCount(), 1u);
    r.kcp.Update(0);
    // Only the good segment is acknowledged.
    EXPECT_EQ(r.AllSegments().size(), c.deliverable > 0 ? 1u : 0u);
    // After the last case this is a duplicate of sn 0, which is accepted without an error as well.
    EXPECT_EQ(r.kcp.Input(good.data(), good.size()), 0);  // and the endpoint still works
  }
}

TEST(KcpHostileInput, LyingAcknowledgementsKeepTheSendWindowSound) {
  Recorder r;
  const Bytes m = {5, 5};
  for (int i = 0; i < 3; ++i) r.kcp.Send(m.data(), m.size());
  r.kcp.Update(100);
  ASSERT_EQ(r.kcp.SendBufferCount(), 3u);

  WireSegment ack;
  ack.cmd = Kcp::kCmdAck;
  // Left at 0, the field would report a closed window, and the message sent at the end would have
  // to wait.
  ack.wnd = 4096;
  ack.sn = 1000;  // never sent
  ack.ts = 5000;  // from the future: no round-trip sample
  EXPECT_EQ(r.Feed(ack), 0);
  EXPECT_EQ(r.kcp.SendBufferCount(), 3u);
  ack.sn = 1;
  EXPECT_EQ(r.Feed(ack), 0);
  EXPECT_EQ(r.kcp.SendBufferCount(), 2u);
  // An acknowledgement from the future still releases its segment but must not feed the timeout:
  // 100 - 5000 is no round trip.
  EXPECT_EQ(r.kcp.RetransmissionTimeout(), Kcp::kRtoDefault);
  ack.sn = 1;
  // More than half of the 32-bit range ahead, so in wrap-around order it lies behind the current
  // numbers. It releases nothing, and neither does the repeated sn 1.
  ack.una = 0x80000010u;  // far outside the sequence space in use
  EXPECT_EQ(r.Feed(ack), 0);
  EXPECT_EQ(r.kcp.SendBufferCount(), 2u);
  ack.una = 1000;  // beyond what was sent: acknowledges at most everything
  EXPECT_EQ(r.Feed(ack), 0);
  EXPECT_EQ(r.kcp.SendBufferCount(), 0u);

  // New messages continue the sequence.
  r.out.clear();
  r.kcp.Send(m.data(), m.size());
  r.kcp.Update(200);
  const auto segs = r.AllSegments();
  ASSERT_EQ(segs.size(), 1u);
  // Numbering goes on from the three segments really sent, not from the 1000 the peer claimed.
  EXPECT_EQ(segs[0].sn, 3u);
}

TEST(KcpHostileInput, BrokenMessagesAreDroppedAndTheStreamGoesOn) {
  Recorder r;
  EXPECT_EQ(r.Feed(Push(0, {})), 0);               // empty message: nothing to deliver
  EXPECT_EQ(r.Feed(Push(1, {'a', 'b'}, 2)), 0);    // says two more fragments follow...
  EXPECT_EQ(r.Feed(Push(2, {'c', 'd'}, 0)), 0);    // ...but the next one is a whole message
  EXPECT_EQ(r.Feed(Push(3, {'e'}, 0)), 0);
  EXPECT_EQ(r.Feed(Push(0x10000000u, {'x'})), 0);  // far outside the window: ignored
  EXPECT_EQ(r.Feed(Push(3 + 4095, {'y'})), 0);     // last slot of the window: buffered

  Bytes buffer(16);
  // The unfinished message at sn 1 never surfaces: it is discarded as a whole, and the first read
  // already returns the one behind it.
  ASSERT_EQ(r.kcp.Receive(buffer.data(), buffer.size()), 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 2), (Bytes{'c', 'd'}));
  ASSERT_EQ(r.kcp.Receive(buffer.data(), buffer.size()), 1);
  EXPECT_EQ(buffer[0], 'e');
  EXPECT_EQ(r.kcp.Receive(buffer.data(), buffer.size()), Kcp::kReceiveNone);
  // This is sn 4098, which waits because 4 to 4097 have not come.
  EXPECT_EQ(r.kcp.ReceiveBufferCount(), 1u);
  EXPECT_EQ(r.kcp.MalformedCount(), 1u);

  r.kcp.Update(0);
  size_t acks = 0;
  for (const WireSegment& s : r.AllSegments()) acks += s.cmd == Kcp::kCmdAck;
  // These are 0, 1, 2, 3 and 4098. Broken messages are acknowledged too; otherwise the peer would
  // keep resending them.
  EXPECT_EQ(acks, 5u);  // all but the one outside the window
}

TEST(KcpHostileInput, AMessageTooBigForTheBufferStaysUntilReadProperly) {
  Recorder r;
  r.Feed(Push(0, Fill(10, 1)));
  Bytes small(4), big(10);
  // The failed read consumes nothing, so a retry with enough room gets the whole message.
  EXPECT_EQ(r.kcp.Receive(small.data(), small.size()), Kcp::kReceiveBufferTooSmall);
  EXPECT_EQ(r.kcp.Receive(big.data(), big.size()), 10);
  EXPECT_EQ(big, Fill(10, 1));
}

TEST(KcpQueues, CountsAndClearingTheSendQueue) {
  KcpSettings settings;
  settings.sendWindow = 4;
  Recorder r(settings);
  const Bytes m = {1};
  for (int i = 0; i < 10; ++i) r.kcp.Send(m.data(), 1);
  EXPECT_EQ(r.kcp.SendQueueCount(), 10u);
  r.kcp.Update(0);
  EXPECT_EQ(r.kcp.SendBufferCount(), 4u);
  EXPECT_EQ(r.kcp.SendQueueCount(), 6u);
  // Drops only what has not gone out. The four segments in flight stay, since their numbers are in
  // use and the receiver would wait for them forever.
  r.kcp.ClearSendQueue();
  EXPECT_EQ(r.kcp.SendQueueCount(), 0u);
  EXPECT_EQ(r.kcp.SendBufferCount(), 4u);

  r.Feed(Push(1, {9}));  // out of order: waits in the receive buffer
  EXPECT_EQ(r.kcp.ReceiveBufferCount(), 1u);
  EXPECT_EQ(r.kcp.ReceiveQueueCount(), 0u);
  // Fills the gap, so both segments move on to the receive queue together.
  r.Feed(Push(0, {8}));
  EXPECT_EQ(r.kcp.ReceiveBufferCount(), 0u);
  EXPECT_EQ(r.kcp.ReceiveQueueCount(), 2u);
}

TEST(KcpSettingsCheck, UnusableSettingsAreRefused) {
  KcpSettings tiny;
  // As large as the header alone, which leaves no byte for data.
  tiny.mtu = 24;
  EXPECT_THROW(Kcp(tiny, nullptr), std::invalid_argument);
  KcpSettings closed;
  closed.receiveWindow = 0;
  EXPECT_THROW(Kcp(closed, nullptr), std::invalid_argument);
}

// NextDue gives an absolute time on the caller's clock, or nothing when the endpoint can sleep.
// Flush sends at the time it is given, without waiting for the update interval.
TEST(KcpDue, NextDueFollowsWhatIsInFlightAndAFlushAtATimeSendsAtOnce) {
  std::vector<Bytes> out;
  Kcp a({}, [&](const uint8_t* d, size_t n) { out.emplace_back(d, d + n); });
  EXPECT_FALSE(a.NextDue(0).has_value());  // before the first update
  a.Update(1000);
  EXPECT_FALSE(a.NextDue(1003).has_value());  // idle: nothing due, ever
  const Bytes msg = {1, 2, 3};
  ASSERT_EQ(a.Send(msg.data(), msg.size()), 0);
  EXPECT_EQ(a.NextDue(1003), 1003u);  // unsent data the window allows
  a.Flush(1003);                      // not on the 10 ms interval, sent all the same
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(a.NextDue(1004), 1003u + Kcp::kRtoDefault);  // its retransmission
  // A time already past is reported as the current one, so a caller that subtracts its clock gets
  // zero and not a negative wait.
  EXPECT_EQ(a.NextDue(1003 + Kcp::kRtoDefault + 5), 1003u + Kcp::kRtoDefault + 5);  // overdue: now
  // The receiver owes an acknowledgement at once; once it arrives nothing is due on either end.
  std::vector<Bytes> acks;
  Kcp c({}, [&](const uint8_t* d, size_t n) { acks.emplace_back(d, d + n); });
  c.Update(1010);
  c.Input(out[0].data(), out[0].size());
  EXPECT_EQ(c.NextDue(1011), 1011u);  // an acknowledgement to send
  c.Flush(1011);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_FALSE(c.NextDue(1012).has_value());
  // The acknowledgement takes the segment out of flight, and the pending retransmission goes with
  // it.
  a.Input(acks[0].data(), acks[0].size());
  EXPECT_FALSE(a.NextDue(1012).has_value());
}
