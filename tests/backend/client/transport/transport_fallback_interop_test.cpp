// The client alone (no communicator) falling back from reliable UDP to WebSocket and to HTTP
// against the Go peer over 127.0.0.1, with the built-in transports and verified TLS. Real time
// passes here; every wait is bounded.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "backend/client/communicator/quarn_client.h"
#include "backend/client/context/quarn_config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/client/transport/web_peer.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Clock = std::chrono::steady_clock;

namespace {

// Also the text that ExpectNoSecretsLogged searches the logs for, so both uses must share this
// constant.
constexpr const char* kClientKey = "client-abcdefghijkl";

class FallbackTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the bodies can use web
  // without checking it.
  void SetUp() override {
    if (!WebPeer::Available()) GTEST_SKIP() << "no Go test peer in this build";
    web = std::make_unique<WebPeer>();
    ASSERT_TRUE(web->Ready());
  }

  // UDP at a port where nobody answers, then the given WebSocket and HTTP addresses.
  void MakeClient(const std::string& wss, const std::string& http) {
    config = std::make_shared<QuarnConfig>("", services.For(""));
    config->Initialize({"proj", kClientKey, QuarnProjectMode::Dev},
                       std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                           {"quarnUdpHost", "127.0.0.1"},
                           {"quarnUdpPort", web->stallPort},  // a TCP listener: no UDP there
                           {"quarnWssUrl", wss},
                           {"quarnHttpUrl", http}}));
    QuarnClient::Environment env;
    // The client's jobs and timers go to the manual scheduler, so nothing given to it runs until
    // RunUntil pumps.
    env.transport.scheduler = scheduler;
    env.transport.loggers = [this](const std::string& c) { return logs.For(c); };
    // The client verifies certificates against the peer's own CA file, so the local TLS ports can
    // pass without any change to the system's trust store.
    env.transport.tls.caFile = web->CaFile();
    env.runner = services.runner;
    // The tests read ConnectionUrl from the tracker of this same empty name, so the two names must
    // stay equal.
    env.analytics = services.analytics->GetTracker("");
    client = QuarnClient::Create(config, env);
    client->ConnectionOpened.Add([this] { ++opened; });
    client->ConnectionClosed.Add([this] { ++closed; });
    client->UdpConnectionFailed.Add([this] { ++udpFailed; });
    client->MessageReceived.Add(
        [this](const std::string& t, const std::string&, const QuarnObjectPtr&, int32_t) {
          got.push_back(t);
        });
  }

  // Virtual time follows real time; due jobs and main-thread work run on this thread.
  template <class Pred>
  bool RunUntil(Pred pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so a result that arrives in the last pass still
    // counts as success.
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      const auto now = Clock::now();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count();
      if (ms > 0) {
        // Only whole milliseconds are taken off, and the remainder counts towards the next pass:
        // after 1.6 ms the clock advances by 1 and 0.6 ms is kept. Setting last_ to now would lose
        // that fraction each time and let virtual time fall behind.
        last_ += std::chrono::milliseconds(ms);
        scheduler->Advance(static_cast<uint64_t>(ms));
      } else {
        scheduler->RunPending();
      }
      // Drained after the scheduler, so main-thread work posted by the jobs just run is handled
      // before the condition is tested again.
      services.queue.Drain();
      // With no descriptors, poll is just a 1 ms sleep that gives the peer time to answer.
      poll(nullptr, 0, 1);
    }
    return true;
  }

  std::string Wss(const char* kind) {
    // The same string serves as the client's setting and as the address expected in the tracker,
    // so both come from this one helper.
    return WebPeer::Url("wss", "127.0.0.1", web->tlsPorts[kind], "/wss_16000/");
  }

  void ExpectNoSecretsLogged() {
    for (const LoggedLine& line : logs.Lines()) {
      EXPECT_EQ(line.text.find(kClientKey), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("peer-token"), std::string::npos) << line.text;
    }
  }

  // Members are destroyed in reverse order, so the client goes before the logs and the services it
  // was given. The logger callback captures this fixture and needs logs to be alive.
  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::unique_ptr<WebPeer> web;
  std::shared_ptr<QuarnConfig> config;
  std::shared_ptr<QuarnClient> client;
  int opened = 0, closed = 0, udpFailed = 0;
  std::vector<std::string> got;
  // Starts when the fixture is built, so the first pass of RunUntil also advances virtual time by
  // what it took to start the peer.
  Clock::time_point last_ = Clock::now();
};

TEST_F(FallbackTest, AnUnansweredUdpFallsBackToWebSocketWhoseLoginStartsTheHeartbeat) {
  MakeClient(Wss("good"), WebPeer::Url("http", "127.0.0.1", web->plainPort, "/"));
  client->Connect();
  ASSERT_TRUE(RunUntil([&] { return opened == 1; }, 15000));
  EXPECT_TRUE(client->WebSocketConnected());
  EXPECT_EQ(udpFailed, 1);
  // Giving up on UDP must show as UdpConnectionFailed alone; no connection was open yet, so
  // ConnectionClosed stays silent.
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(services.analytics->GetTracker("")->ConnectionUrl(), Wss("good"));

  client->SendRequest("user.login", nullptr);
  ASSERT_TRUE(RunUntil([&] { return !got.empty(); }, 5000));
  EXPECT_EQ(got[0], "user.login");
  EXPECT_TRUE(client->LoggedIn());
  ASSERT_TRUE(RunUntil([&] { return logs.HasPrefix("[WebSocketTransport] Heartbeat pong "); },
                       5000));
  EXPECT_EQ(logs.Count("[WebSocketTransport]] Heartbeat ping"), 1u);
  // The wanted prefix also matches a line that goes on with "NOT", so that longer prefix has to be
  // ruled out separately.
  EXPECT_TRUE(logs.HasPrefix("[WebSocketTransport] Heartbeat pong ") &&
              !logs.HasPrefix("[WebSocketTransport] Heartbeat pong NOT"));

  client->SendRequest("test.echo", nullptr);
  ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }, 5000));
  // The peer's own record has to show that the echo came in over the WebSocket; a reply alone
  // would not tell which transport carried it.
  bool viaWss = false;
  for (const std::string& line : web->process->Lines())
    viaWss |= line.rfind("RECV ", 0) == 0 && line.find("\"via\":\"wss\"") != std::string::npos &&
              line.find("test.echo") != std::string::npos;
  EXPECT_TRUE(viaWss);
  client->Disconnect(false);
  ExpectNoSecretsLogged();
}

TEST_F(FallbackTest, WhenWebSocketIsRefusedTooTheClientGoesOnToHttp) {
  // The HTTP address uses the port whose certificate the client accepts, while the WebSocket
  // address uses the "unknownca" one. Only the WebSocket step is meant to fail.
  const std::string http = WebPeer::Url("https", "localhost", web->tlsPorts["good"], "/game/");
  MakeClient(Wss("unknownca"), http);
  client->Connect();
  ASSERT_TRUE(RunUntil([&] { return opened == 1; }, 20000));
  EXPECT_TRUE(client->HttpClientConnected());
  EXPECT_EQ(udpFailed, 1);
  // HTTP leaves the tracker's address as the WebSocket attempt set it.
  EXPECT_EQ(services.analytics->GetTracker("")->ConnectionUrl(), Wss("unknownca"));

  client->SendRequest("user.login", nullptr);
  // Sent without waiting for the login reply. The checks below still demand that the replies keep
  // this order and that the echo carries the bearer token.
  client->SendRequest("test.echo", nullptr);
  ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }, 5000));
  EXPECT_EQ(got, (std::vector<std::string>{"user.login", "test.echo"}));
  // The whole line is compared, so the method, the path under /game/ and the token must all be
  // right.
  bool authorised = false;
  for (const std::string& line : web->process->Lines())
    authorised |= line == "HTTP POST /game/api/v1/request/test.echo auth=Bearer peer-token";
  EXPECT_TRUE(authorised);
  client->Disconnect(false);
  ExpectNoSecretsLogged();
}

}  // namespace
