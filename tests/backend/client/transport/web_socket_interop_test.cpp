// The Beast WebSocket adapter against the Go peer's WebSocket side (gorilla/websocket) over
// 127.0.0.1, plain and TLS, with a CA and server certificates the peer makes for this run.
// Real time passes here; every wait is bounded.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include "backend/client/transport/web_socket_library_wrapper.h"
#include "foundation/message/message_pack.h"
#include "foundation/message/quarn_object.h"
#include "tests/backend/client/transport/web_peer.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Clock = std::chrono::steady_clock;

namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body. It
// has to come before any use of the peer, since SetUp leaves web and peer null when there is no
// peer binary.
#define REQUIRE_PEER() \
  if (PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build"

Bytes Pack(const Dictionary& d) {
  Bytes buffer;
  MessagePack::MessagePackSerializerNonAlloc serializer;
  auto span = serializer.Serialize(buffer, d);
  return Bytes(span.begin(), span.end());
}

// The predicate runs before the deadline is looked at, so a timeout of 0 still gives it a try.
// poll with no descriptors is a plain 5 ms sleep, so a change can be noticed that much late.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    poll(nullptr, 0, 5);
  }
  return true;
}

// What one adapter raised and logged; filled on the adapter's I/O thread.
struct Observed {
  // Guards the fields below, which the adapter's callbacks write while the test thread reads. The
  // accessors lock for a single read, so code that touches messages or lines directly has to take
  // the lock itself.
  std::mutex mutex;
  int opened = 0;
  int closed = 0;
  std::vector<Bytes> messages;
  std::vector<std::string> lines;

  int Opened() {
    std::lock_guard lock(mutex);
    return opened;
  }
  int Closed() {
    std::lock_guard lock(mutex);
    return closed;
  }
  size_t Messages() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
  bool Logged(const std::string& text) {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  bool LoggedPrefix(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
};

class WebSocketPeerTest : public ::testing::Test {
 protected:
  // With no peer binary the members keep their defaults and each test skips itself. A failed
  // ASSERT_TRUE here is fatal, so GoogleTest does not run the test body on a half-started peer.
  void SetUp() override {
    if (!WebPeer::Available()) return;
    web = std::make_unique<WebPeer>();
    ASSERT_TRUE(web->Ready());
    peer = web->process.get();
    certs = web->CaFile();
    wsPort = web->plainPort;
    stallPort = web->stallPort;
    wssPorts = web->tlsPorts;
  }

  // The callbacks keep a reference to seen, so callers declare the Observed before the adapter and
  // it is destroyed after it. Without trustTestCa, caFile keeps its default and the test CA is not
  // handed over.
  std::shared_ptr<WebSocketLibraryWrapper> Adapter(Observed& seen, bool trustTestCa = true) {
    TlsSettings tls;
    if (trustTestCa) tls.caFile = certs;
    auto adapter = WebSocketLibraryWrapper::Create(tls, [&seen](TransportLogLevel,
                                                                const std::string& text) {
      std::lock_guard lock(seen.mutex);
      seen.lines.push_back(text);
    });
    adapter->SetOnConnectionOpened([&seen] {
      std::lock_guard lock(seen.mutex);
      ++seen.opened;
    });
    adapter->SetOnConnectionClosed([&seen] {
      std::lock_guard lock(seen.mutex);
      ++seen.closed;
    });
    adapter->SetProcessMessage([&seen](std::vector<uint8_t> bytes) {
      std::lock_guard lock(seen.mutex);
      seen.messages.push_back(std::move(bytes));
    });
    return adapter;
  }

  std::string Url(const char* scheme, const std::string& host, int port) {
    return std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/wss_16000/";
  }

  // Pings and waits (bounded) for the answer.
  static std::optional<bool> PingAndWait(WebSocketLibraryWrapper& adapter, int timeoutMs) {
    // -1 means no answer yet, 0 a false pong and 1 a true one. The shared pointer keeps the value
    // alive for a callback that comes after the wait has given up; nullopt marks that case, apart
    // from an answered false.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    adapter.Ping([answer](bool pong) { *answer = pong ? 1 : 0; });
    if (!WaitUntil([&] { return answer->load() >= 0; }, timeoutMs)) return std::nullopt;
    return answer->load() == 1;
  }

  std::unique_ptr<WebPeer> web;
  PeerProcess* peer = nullptr;
  std::string certs;
  int wsPort = 0;
  int stallPort = 0;
  std::map<std::string, int> wssPorts;
};

TEST_F(WebSocketPeerTest, OpensEchoesAndPingsOverPlainAndVerifiedTls) {
  REQUIRE_PEER();
  const std::vector<std::string> urls = {Url("ws", "127.0.0.1", wsPort),
                                         Url("wss", "127.0.0.1", wssPorts["good"]),
                                         Url("wss", "localhost", wssPorts["good"])};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    Observed seen;
    auto adapter = Adapter(seen);
    adapter->Connect(url);
    ASSERT_TRUE(WaitUntil([&] { return seen.Opened() == 1; }, 5000));
    EXPECT_TRUE(adapter->IsConnected());

    auto data = std::make_shared<QuarnObject>();
    // 300 characters are past the 255 that MessagePack's one-byte string length can hold, so the
    // echo needs a longer length form.
    data->Set("text", std::string(300, 'e'));
    adapter->SendRequest(
        Pack(QuarnObject({{"t", "test.echo"}, {"id", 7}, {"data", Value(data)}})));
    ASSERT_TRUE(WaitUntil([&] { return seen.Messages() == 1; }, 5000));
    QuarnObjectPtr reply;
    {
      std::lock_guard lock(seen.mutex);
      reply = MessagePack::MessagePackDeserializer::Parse(seen.messages[0]).AsQuarnObject();
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->SafeGetString("t", ""), "test.echo");
    EXPECT_EQ(ToInvariantString(reply->operator[]("id")), "7");

    EXPECT_EQ(PingAndWait(*adapter, 5000), std::optional<bool>(true));

    // Our own Disconnect raises nothing.
    adapter->Disconnect();
    EXPECT_FALSE(adapter->IsConnected());
    // A stray close event would arrive on another thread, so it gets 200 ms to show up before the
    // count is read.
    poll(nullptr, 0, 200);
    EXPECT_EQ(seen.Closed(), 0);
  }
}

TEST_F(WebSocketPeerTest, CertificatesThatDoNotVerifyAreAFailedOpening) {
  REQUIRE_PEER();
  struct Case {
    std::string url;
    bool trustTestCa;
  };
  // The last row uses the certificate that opens fine in the test above, so the trust setting
  // alone makes it fail.
  const std::vector<Case> cases = {
      {Url("wss", "127.0.0.1", wssPorts["wronghost"]), true},
      {Url("wss", "127.0.0.1", wssPorts["expired"]), true},
      {Url("wss", "127.0.0.1", wssPorts["unknownca"]), true},
      // The system store does not know the test CA.
      {Url("wss", "127.0.0.1", wssPorts["good"]), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Observed seen;
    auto adapter = Adapter(seen, c.trustTestCa);
    adapter->Connect(c.url);
    ASSERT_TRUE(WaitUntil([&] { return seen.Closed() == 1; }, 5000));
    EXPECT_EQ(seen.Opened(), 0);
    EXPECT_FALSE(adapter->IsConnected());
    EXPECT_TRUE(seen.LoggedPrefix("OnWebSocketClosed: "));
    poll(nullptr, 0, 100);
    EXPECT_EQ(seen.Closed(), 1);  // once
  }
}

TEST_F(WebSocketPeerTest, AnOpeningThatNeverCompletesClosesAfterFiveSeconds) {
  REQUIRE_PEER();
  Observed seen;
  auto adapter = Adapter(seen);
  EXPECT_EQ(PingAndWait(*adapter, 0), std::optional<bool>(false));  // not open: at once
  const auto start = Clock::now();
  adapter->Connect(Url("ws", "127.0.0.1", stallPort));
  // The 8000 ms wait is longer than the 6500 ms bound below, so a somewhat late close fails on the
  // measured time and not as a missing event. The lower bound leaves 100 ms of slack under five
  // seconds.
  ASSERT_TRUE(WaitUntil([&] { return seen.Closed() == 1; }, 8000));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, 4900);
  EXPECT_LE(took, 6500);
  EXPECT_EQ(seen.Opened(), 0);
  EXPECT_TRUE(seen.Logged("WaitForConnection - Connection timed out"));
  EXPECT_TRUE(seen.Logged("OnWebSocketClosed: WebSocketWrapper - Connection timed out"));
}

TEST_F(WebSocketPeerTest, AnUnansweredPingAnswersFalseAfterItsWaitAndAServerCloseIsReported) {
  REQUIRE_PEER();
  Observed seen;
  auto adapter = Adapter(seen);
  adapter->Connect(Url("ws", "127.0.0.1", wsPort));
  ASSERT_TRUE(WaitUntil([&] { return seen.Opened() == 1; }, 5000));
  // The peer must have reported the connection before it gets a command, and its DONE line must be
  // read before the ping, or the ping could go out while the peer still answers.
  ASSERT_TRUE(peer->WaitFor("WS_OPEN", 5000));
  peer->Send("ws noping on");
  ASSERT_TRUE(peer->WaitFor("DONE ws", 5000));
  const auto start = Clock::now();
  // 6000 has to exceed kPongTimeoutMs; otherwise the wait would end first and give nullopt instead
  // of the adapter's own false.
  EXPECT_EQ(PingAndWait(*adapter, 6000), std::optional<bool>(false));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, static_cast<long>(WebSocketLibraryWrapper::kPongTimeoutMs) - 100);
  EXPECT_TRUE(adapter->IsConnected());  // a missing pong alone closes nothing here

  peer->Send("ws close");
  ASSERT_TRUE(WaitUntil([&] { return seen.Closed() == 1; }, 5000));
  EXPECT_FALSE(adapter->IsConnected());
  EXPECT_TRUE(seen.Logged("OnWebSocketClosed: peer closes")) << [&] {
    std::lock_guard lock(seen.mutex);
    std::string all;
    for (const auto& l : seen.lines) all += l + "\n";
    return all;
  }();
}

TEST_F(WebSocketPeerTest, AnAdapterDroppedFromInsideItsCloseEventStaysSound) {
  REQUIRE_PEER();
  Observed seen;
  auto adapter = Adapter(seen);
  std::atomic<bool> dropped{false};
  std::mutex holder;
  // This replaces the handler that Adapter installed, so seen.closed no longer counts and dropped
  // is the signal to wait for.
  adapter->SetOnConnectionClosed([&] {
    std::lock_guard lock(holder);
    // The test's reference goes away while the adapter is still calling this handler, so the
    // adapter must stay alive by other means until the call returns.
    adapter.reset();  // the owner lets go on the adapter's own thread
    dropped = true;
  });
  adapter->Connect(Url("ws", "127.0.0.1", wsPort));
  ASSERT_TRUE(WaitUntil([&] { return seen.Opened() == 1; }, 5000));
  peer->Send("ws close");
  ASSERT_TRUE(WaitUntil([&] { return dropped.load(); }, 5000));
  // dropped is set while the handler still holds the mutex, so taking it here waits for the
  // handler's block to finish before adapter is read.
  std::lock_guard lock(holder);
  EXPECT_EQ(adapter, nullptr);
}

}  // namespace
