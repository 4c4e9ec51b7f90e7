// Interop over 127.0.0.1 with the independent Go peer (kcp-go and a Go MessagePack library):
// our KCP against plain kcp-go, the reliable connection and the client against the peer's
// backend, directly and through its lossy proxy. Real time passes here (the peer runs on its own
// clock); every wait is bounded.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "backend/client/communicator/quarn_client.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/transport/kcp.h"
#include "backend/client/transport/kcp_connection.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Clock = std::chrono::steady_clock;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in a test
// body and before a peer is started.
#define REQUIRE_PEER()                                                    \
  if (PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build"

// 258 gives 02 01 00 00; the shifts make the result independent of the host's byte order.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Virtual time follows real time; due jobs and main-thread work run on this thread.
class RealTimeDriver {
 public:
  // The queue may be null for tests that have no main-thread work. It is not owned, so it must
  // outlive the driver.
  RealTimeDriver(std::shared_ptr<ManualScheduler> scheduler, engine::MainThreadQueue* queue)
      : scheduler_(std::move(scheduler)), queue_(queue) {}

  void Pump() {
    const auto now = Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
    if (ms > 0) {
      // The fraction of a millisecond stays in last_ for the next pump: 2.7 ms advances the clock
      // by 2 and leaves 0.7. Rounding it away would make virtual time run slow against the peer.
      last_ += std::chrono::milliseconds(ms);
      scheduler_->Advance(static_cast<uint64_t>(ms));
    } else {
      scheduler_->RunPending();
    }
    // Comes after the scheduler, so callbacks posted by the jobs just run are delivered in the
    // same pump.
    if (queue_) queue_->Drain();
  }

  // Pumps until pred() holds or timeoutMs of real time passed.
  template <class Pred>
  bool RunUntil(Pred pred, int timeoutMs, std::function<void()> each = nullptr) {
    // The wait is bounded in real time, not virtual time. A condition that is always false turns
    // the call into a pump of fixed length, which the tests use to see that nothing more happens.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      Pump();
      // Runs after Pump, so the hook sees the virtual time just reached.
      if (each) each();
      poll(nullptr, 0, 1);  // waiting for the peer's real clock
    }
    return true;
  }

 private:
  std::shared_ptr<ManualScheduler> scheduler_;
  engine::MainThreadQueue* queue_;
  Clock::time_point last_ = Clock::now();
};

Bytes Pack(const Dictionary& d) {
  Bytes buffer;
  MessagePack::MessagePackSerializerNonAlloc serializer;
  auto span = serializer.Serialize(buffer, d);
  // Copied out while buffer still exists, since the serialized span may point into it.
  return Bytes(span.begin(), span.end());
}

}  // namespace

// Drives a bare Kcp by hand, without scheduler or connection: Update sends, Input takes datagrams
// in and Receive hands out whole messages, which must match what was sent byte for byte and in
// order.
TEST(UdpInterop, OurKcpTalksToPlainKcpGo) {
  REQUIRE_PEER();
  PeerProcess peer({"-mode", "echo-kcp"});
  ASSERT_TRUE(peer.Ready());
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(peer.Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connecting a UDP socket sends nothing; it fixes the address, so send and recv need none and
  // datagrams from elsewhere are not received.
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

  Kcp kcp(KcpSettings{}, [fd](const uint8_t* d, size_t n) { send(fd, d, n, 0); });
  std::vector<Bytes> sent;
  for (uint32_t i = 0; i < 300; ++i) {
    // Sizes run from 1 to at most 1175 bytes: 1 for i = 0, 38 for i = 1, and for i = 32 the
    // product 1184 wraps to 9 and gives 10. Since 37 and 1175 share no factor, all 300 sizes
    // differ, so a lost or swapped message cannot match its neighbour.
    Bytes m(1 + (i * 37) % 1175);
    for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<uint8_t>(i + k);
    // Nothing has called Update yet, so all 300 messages are handed over before the loop starts to
    // drive the protocol.
    kcp.Send(m.data(), m.size());
    sent.push_back(std::move(m));
  }
  const auto start = Clock::now();
  size_t echoed = 0;
  Bytes buffer(4096), datagram(2048);
  while (echoed < sent.size() && Clock::now() - start < std::chrono::seconds(10)) {
    // Kcp gets its clock from the caller, here the milliseconds since the start.
    kcp.Update(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    // Takes every datagram that is waiting; with MSG_DONTWAIT, recv returns -1 once there are
    // none, which ends the loop without blocking.
    for (ssize_t n; (n = recv(fd, datagram.data(), datagram.size(), MSG_DONTWAIT)) > 0;)
      EXPECT_EQ(kcp.Input(datagram.data(), static_cast<size_t>(n)), 0);
    // A single round of input can complete several messages, so this reads on until Receive has no
    // more. The count of echoes is also the index of the message expected next.
    for (int n; (n = kcp.Receive(buffer.data(), buffer.size())) > 0; ++echoed) {
      ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + n), sent[echoed]) << echoed;
    }
    poll(nullptr, 0, 2);
  }
  close(fd);
  EXPECT_EQ(echoed, sent.size());
}

// Runs a KcpConnection against the peer with no client above it. The callbacks only count events
// and collect replies; each test pumps through driver, with Loop as the hook that ticks the
// connection.
class UdpPeerTest : public ::testing::Test {
 protected:
  std::shared_ptr<KcpConnection> MakeConnection() {
    auto conn = KcpConnection::Create(
        [this] {
          // The socket gets a way to post jobs to the manual scheduler, so what it posts runs on
          // the test's thread during a pump and the counters need no lock.
          return UdpSocketWrapper::Create(
              [this](std::function<void()> job) { scheduler->Run(std::move(job)); }, nullptr);
        },
        [this] { return scheduler->NowMs(); }, nullptr);
    conn->OnAuthenticated = [this] { ++authenticated; };
    conn->OnDisconnected = [this] { ++disconnected; };
    conn->OnData = [this](std::span<const uint8_t> d, KcpChannel, bool) {
      // Copied, so the reply stays valid after the callback returns.
      replies.emplace_back(d.begin(), d.end());
    };
    return conn;
  }

  // The network loop: a tick every 100 ms of real time.
  std::function<void()> Loop(const std::shared_ptr<KcpConnection>& conn) {
    return [this, conn] {
      // lastTick_ starts at 0 and the manual clock at 1,000,000, so the first pass ticks at once.
      // After a long gap there is one tick, not one for each 100 ms missed.
      if (scheduler->NowMs() - lastTick_ >= 100) {
        lastTick_ = scheduler->NowMs();
        conn->Tick();
      }
    };
  }

  static Bytes Request(const std::string& type, int id, int64_t n) {
    QuarnObject env{{"t", type}, {"id", id}, {"data", std::make_shared<QuarnObject>(
                                                       std::initializer_list<Dictionary::Entry>{{"n", n}})}};
    const Bytes payload = Pack(env);
    Bytes content = {4};
    // The length counts its own four bytes but not the leading 4: a 20-byte payload gives 4, then
    // 24 as 18 00 00 00, then the payload, 25 bytes in all.
    const Bytes length = Le32(static_cast<uint32_t>(payload.size() + 4));
    content.insert(content.end(), length.begin(), length.end());
    content.insert(content.end(), payload.begin(), payload.end());
    return content;
  }

  static QuarnObjectPtr Decode(const Bytes& reply) {
    EXPECT_GE(reply.size(), 5u);
    EXPECT_EQ(reply[0], 5);
    // The payload starts at offset 5, past the leading byte and the four length bytes. The result
    // may be null, so callers check it before use.
    return MessagePack::MessagePackDeserializer::Parse(std::span(reply).subspan(5)).AsQuarnObject();
  }

  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  // Built from scheduler, which therefore has to be declared before it. No main-thread queue is
  // needed at this level.
  RealTimeDriver driver{scheduler, nullptr};
  int authenticated = 0, disconnected = 0;
  std::vector<Bytes> replies;
  uint64_t lastTick_ = 0;
};

TEST_F(UdpPeerTest, HandshakePingRepliesAndAServerDisconnect) {
  REQUIRE_PEER();
  PeerProcess peer({"-mode", "backend"});
  ASSERT_TRUE(peer.Ready());
  auto conn = MakeConnection();
  conn->Connect("127.0.0.1", peer.Port(), 3000, 5000);
  ASSERT_TRUE(driver.RunUntil([&] { return authenticated == 1; }, 3000, Loop(conn)));
  EXPECT_TRUE(conn->Connected());

  // The ping time stays 0 until a round trip has been measured, so the wait for a positive value
  // shows that a ping was answered.
  ASSERT_TRUE(driver.RunUntil([&] { return conn->PingTime() > 0; }, 3000, Loop(conn)));
  EXPECT_LT(conn->PingTime(), 1000u);  // a 100 ms loop on both sides of loopback

  // The number is larger than 32 bits can hold, so it comes back whole only if both sides keep
  // 64-bit integers.
  conn->SendData(Request("test.echo", 7, 123456789012LL), KcpChannel::Reliable);
  ASSERT_TRUE(driver.RunUntil([&] { return !replies.empty(); }, 3000, Loop(conn)));
  auto reply = Decode(replies[0]);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->SafeGetValue<int>("id", 0), 7);
  EXPECT_EQ(reply->SafeGetString("errorCode", ""), "ok");
  EXPECT_EQ(reply->Item("data").AsQuarnObject()->SafeGetValue<int64_t>("n", 0), 123456789012LL);

  peer.Send("disconnect");
  ASSERT_TRUE(driver.RunUntil([&] { return disconnected > 0; }, 3000, Loop(conn)));
  // The wait ends at the first notice; a second one raised in the same pump would already show
  // here.
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(conn->State(), KcpConnection::KcpState::Disconnected);
}

TEST_F(UdpPeerTest, AKilledPeerIsNoticedAfterAboutThreeSeconds) {
  REQUIRE_PEER();
  PeerProcess peer({"-mode", "backend"});
  ASSERT_TRUE(peer.Ready());
  auto conn = MakeConnection();
  conn->Connect("127.0.0.1", peer.Port(), 3000, 5000);
  ASSERT_TRUE(driver.RunUntil([&] { return authenticated == 1; }, 3000, Loop(conn)));
  // Waits for an answered ping, so the connection is known to be exchanging traffic when the peer
  // is killed.
  ASSERT_TRUE(driver.RunUntil([&] { return conn->PingTime() > 0; }, 3000, Loop(conn)));
  peer.Kill();
  const auto killed = Clock::now();
  // The wait is longer than the 5500 ms allowed below, so a slow detection fails with the measured
  // time and not merely as a time-out.
  ASSERT_TRUE(driver.RunUntil([&] { return disconnected > 0; }, 8000, Loop(conn)));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
  // The lower bound rules out a disconnect that comes at once: the connection has to wait through
  // a time of silence first.
  EXPECT_GE(ms, 2500);
  EXPECT_LE(ms, 5500);
}

TEST_F(UdpPeerTest, AThousandMessagesArriveInOrderThroughTwentyPercentLoss) {
  REQUIRE_PEER();
  PeerProcess backend({"-mode", "backend", "-quiet"});
  ASSERT_TRUE(backend.Ready());
  // The client talks only to the proxy, which passes traffic on to the backend. The fixed seed is
  // for its loss, duplication and jitter.
  PeerProcess proxy({"-mode", "proxy", "-target", "127.0.0.1:" + std::to_string(backend.Port()),
                     "-seed", "5", "-drop", "0.2", "-dup", "0.02", "-jitter", "20"});
  ASSERT_TRUE(proxy.Ready());
  auto conn = MakeConnection();
  conn->Connect("127.0.0.1", proxy.Port(), 3000, 5000);
  ASSERT_TRUE(driver.RunUntil([&] { return authenticated == 1; }, 5000, Loop(conn)));
  // All thousand are handed over before the next pump, so the connection has to hold the backlog
  // and send it as acknowledgements come in.
  for (int i = 1; i <= 1000; ++i) conn->SendData(Request("test.echo", i, i), KcpChannel::Reliable);
  // A disconnect ends the wait too, so a broken connection fails at once and not after 40 seconds.
  ASSERT_TRUE(driver.RunUntil([&] { return replies.size() >= 1000 || disconnected > 0; }, 40000,
                              Loop(conn)));
  ASSERT_EQ(replies.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    auto reply = Decode(replies[static_cast<size_t>(i)]);
    ASSERT_NE(reply, nullptr);
    // Ids start at 1, so reply 0 must carry 1 and reply 999 must carry 1000. A duplicate or a swap
    // would shift an id away from its index.
    ASSERT_EQ(reply->SafeGetValue<int>("id", 0), i + 1);
  }
  EXPECT_EQ(disconnected, 0);
}

// The whole client against the peer's backend.
TEST(UdpClientInterop, RequestsBatchesPushesBigRepliesAndTheServerClosing) {
  REQUIRE_PEER();
  PeerProcess peer({"-mode", "backend"});
  ASSERT_TRUE(peer.Ready());
  ContextServices services;
  auto scheduler = std::make_shared<ManualScheduler>();
  // This driver gets the queue, since the client's events arrive through the main-thread runner
  // and would wait there undrained.
  RealTimeDriver driver(scheduler, &services.queue);
  auto config = std::make_shared<QuarnConfig>("", services.For(""));
  config->Initialize({"proj", "client-abcdefghijkl", QuarnProjectMode::Dev},
                     std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                         {"quarnUdpHost", "127.0.0.1"}, {"quarnUdpPort", peer.Port()}}));
  QuarnClient::Environment env;
  env.transport.scheduler = scheduler;
  env.runner = services.runner;
  env.analytics = services.analytics->GetTracker("");
  auto client = QuarnClient::Create(config, env);
  int opened = 0, closed = 0;
  std::vector<std::tuple<std::string, std::string, QuarnObjectPtr, int>> got;
  std::thread::id mainThread = std::this_thread::get_id();
  client->ConnectionOpened.Add([&] { ++opened; });
  client->ConnectionClosed.Add([&] { ++closed; });
  client->MessageReceived.Add([&](const std::string& t, const std::string& e,
                                  const QuarnObjectPtr& d, int32_t id) {
    // The queue is drained by the thread that runs the test, so an event raised straight from a
    // network thread would show up here.
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    got.emplace_back(t, e, d, id);
  });

  client->Connect();
  ASSERT_TRUE(driver.RunUntil([&] { return opened == 1; }, 3000));
  EXPECT_TRUE(client->UdpClientConnected());

  client->SendRequest("user.login", nullptr);
  ASSERT_TRUE(driver.RunUntil([&] { return got.size() == 1; }, 3000));
  EXPECT_TRUE(client->LoggedIn());
  EXPECT_EQ(client->ConnectionId(), "4242");

  client->SendRequest("test.echo", std::make_shared<QuarnObject>(
                                       std::initializer_list<Dictionary::Entry>{{"n", 1}}));
  // One echo goes out before the batch and three inside it; the checks below expect their replies
  // to form one sequence.
  client->SetBatchMode(true);
  for (int n = 2; n <= 4; ++n)
    client->SendRequest("test.echo", std::make_shared<QuarnObject>(
                                         std::initializer_list<Dictionary::Entry>{{"n", n}}));
  client->SetBatchMode(false);
  ASSERT_TRUE(driver.RunUntil([&] { return got.size() == 5; }, 3000));
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(std::get<0>(got[static_cast<size_t>(i)]), "test.echo");
    EXPECT_EQ(std::get<2>(got[static_cast<size_t>(i)])->SafeGetValue<int>("n", 0), i);
    // got[0] is the login, which took id 1, so the echoes carry ids 2 to 5: the reply at index 3
    // has n = 3 and id 4. Batched requests get ids of their own.
    EXPECT_EQ(std::get<3>(got[static_cast<size_t>(i)]), i + 1);
  }

  peer.Send("push attr.changed");
  ASSERT_TRUE(driver.RunUntil([&] { return got.size() == 6; }, 3000));
  EXPECT_EQ(std::get<0>(got[5]), "attr.changed");
  // A push answers no request, so it is delivered with id 0.
  EXPECT_EQ(std::get<3>(got[5]), 0);

  client->SendRequest("test.big", nullptr);
  ASSERT_TRUE(driver.RunUntil([&] { return got.size() == 7; }, 5000));
  EXPECT_EQ(std::get<2>(got[6])->SafeGetString("blob", "").size(), 20000u);

  // What the peer decoded with its own MessagePack library.
  std::vector<std::string> received;
  for (const std::string& line : peer.Lines())
    if (line.rfind("RECV ", 0) == 0) received.push_back(line);
  // The login, four echoes and test.big make six. The batched echoes count one by one, and the
  // push came from the peer, so it is not among them.
  ASSERT_EQ(received.size(), 6u);
  // The client key goes out with the first request only; the loop below makes sure that no later
  // one repeats it.
  EXPECT_NE(received[0].find("\"ckey\":\"client-abcdefghijkl\""), std::string::npos);
  for (size_t i = 1; i < received.size(); ++i)
    EXPECT_EQ(received[i].find("ckey"), std::string::npos) << received[i];

  peer.Send("disconnect");
  ASSERT_TRUE(driver.RunUntil([&] { return closed > 0; }, 3000));
  // Pumps for another 300 ms so that a second ConnectionClosed would have time to arrive before
  // the count is checked.
  driver.RunUntil([] { return false; }, 300);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(client->Connected());
}

TEST(UdpClientInterop, BadRepliesAreDroppedAloneAndALateReplyIsReportedOnce) {
  REQUIRE_PEER();
  PeerProcess peer({"-mode", "backend"});
  ASSERT_TRUE(peer.Ready());
  ContextServices services;
  auto sink = std::make_shared<RecordingSink>();
  // The sink records the analytics calls, which are searched for the missing-response event at the
  // end.
  services.analytics->SetTracker(sink);
  auto scheduler = std::make_shared<ManualScheduler>();
  RealTimeDriver driver(scheduler, &services.queue);
  RecordingLogs logs;
  auto config = std::make_shared<QuarnConfig>("", services.For(""));
  config->Initialize({"proj", "client-abcdefghijkl", QuarnProjectMode::Dev},
                     std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                         {"quarnUdpHost", "127.0.0.1"}, {"quarnUdpPort", peer.Port()}}));
  QuarnClient::Environment env;
  env.transport.scheduler = scheduler;
  env.transport.loggers = [&logs](const std::string& c) { return logs.For(c); };
  env.runner = services.runner;
  env.analytics = services.analytics->GetTracker("");
  auto client = QuarnClient::Create(config, env);
  int opened = 0;
  std::vector<std::pair<std::string, int>> got;
  client->ConnectionOpened.Add([&] { ++opened; });
  client->MessageReceived.Add([&](const std::string& t, const std::string&, const QuarnObjectPtr&,
                                  int32_t id) { got.emplace_back(t, id); });
  client->Connect();
  ASSERT_TRUE(driver.RunUntil([&] { return opened == 1; }, 3000));

  // The good push goes out after the four malformed messages, so its arrival shows that the client
  // still reads on after them.
  for (const char* kind : {"length", "notamap", "deflate", "opcode"}) peer.Send(std::string("bad ") + kind);
  peer.Send("push attr.changed");
  ASSERT_TRUE(driver.RunUntil([&] { return !got.empty(); }, 3000));
  // Gives a malformed message that was wrongly accepted time to be delivered as well.
  driver.RunUntil([] { return false; }, 300);
  ASSERT_EQ(got.size(), 1u);  // only the push; the malformed ones were dropped
  EXPECT_EQ(got[0].first, "attr.changed");
  EXPECT_TRUE(logs.HasPrefix("ProcessMessage - Message length ($"));
  EXPECT_TRUE(logs.HasPrefix("ProcessMessage - inflate: "));
  EXPECT_TRUE(client->Connected());

  peer.Send("script attr.get ok 3500");
  // The script has to be in place before attr.get is sent, or the delay would not apply to it.
  ASSERT_TRUE(peer.WaitFor("DONE script", 2000));
  // Read just before the request that starts the monitor. No pump runs in between, so both see the
  // same virtual time and the phase below lines up with the passes.
  const uint64_t monitorStart = scheduler->NowMs();
  client->SendRequest("test.echo", nullptr);  // starts the response monitor (a pass a second)
  ASSERT_TRUE(driver.RunUntil([&] { return got.size() == 2; }, 3000));
  // Sent 600 ms into a monitor second: the pass 3400 ms later finds it missing, and the reply,
  // 3500 ms after the server has it, comes after that pass.
  ASSERT_TRUE(driver.RunUntil(
      [&] {
        // Sending anywhere in this window works: at phase 600 the fourth pass comes 3400 ms later,
        // at 699 it comes 3301 ms later, both at least 100 ms before the reply. If a slow pump
        // jumps over the window, the next second offers it again.
        const uint64_t phase = (scheduler->NowMs() - monitorStart) % 1000;
        return phase >= 600 && phase < 700;
      },
      3000));
  const int late = client->SendRequest("attr.get", nullptr);
  ASSERT_TRUE(driver.RunUntil([&] { return got.size() == 3; }, 6000));
  // Being reported as missing does not discard the reply: it is still delivered, with the id of
  // its request.
  EXPECT_EQ(got[2], std::make_pair(std::string("attr.get"), late));
  size_t notFound = 0;
  for (const auto& c : sink->Calls())
    if (c.what == "TrackEvent" &&
        *c.properties->operator[]("event_type").GetIf<std::string>() == "Response not found")
      ++notFound;
  // Exactly one event: the pass reports the request once, and the reply that comes later adds no
  // second report.
  EXPECT_EQ(notFound, 1u);
  client->Disconnect(false);
}
