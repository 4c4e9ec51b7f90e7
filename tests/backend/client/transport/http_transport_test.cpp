// The HTTP transport against the Go peer's HTTP side over 127.0.0.1, plain and TLS. Exchanges
// run when the test runs the scheduler's jobs; real time passes; every wait is bounded.

#include "backend/client/transport/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/client/context/quarn_config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/client/transport/web_peer.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the smallest message the tests need: the type ends up in the request path, and the id
// comes back in the answer, where the fixture records it as "type#id".
QuarnObjectPtr Message(const std::string& type, int id) {
  return std::make_shared<QuarnObject>(
      std::initializer_list<Dictionary::Entry>{{"t", type}, {"id", id}});
}

// Connects an HttpTransport to a running peer and records what its handlers report. Sending only
// queues work; the exchange happens on whichever thread calls RunPending, so once that call
// returns in a single-threaded test the counters and the received list can be checked without
// further waiting.
class HttpPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests may use
    // web without checking it.
    if (!WebPeer::Available()) GTEST_SKIP() << "no Go test peer in this build";
    web = std::make_unique<WebPeer>();
    ASSERT_TRUE(web->Ready());
    config = std::make_shared<QuarnConfig>("", services.For(""));
    environment.scheduler = scheduler;
    environment.loggers = [this](const std::string& c) { return logs.For(c); };
    // Makes the transport accept certificates issued by the peer's own test CA, which the https
    // cases rely on.
    environment.tls.caFile = web->CaFile();
  }

  std::shared_ptr<HttpTransport> MakeTransport(const std::string& address) {
    config->ServerHttpUrl = address;
    auto t = HttpTransport::Create(config, services.analytics->GetTracker(""), environment);
    t->SetConnectionOpenedHandler([this](const std::shared_ptr<Transport>&) { ++opened; });
    t->SetConnectionClosedHandler([this](const std::shared_ptr<Transport>& which) {
      ++closed;
      // Sampled inside the callback, because the transport's own flag may have changed by the time
      // the test looks. It tells a connection that was lost from one that never came about.
      establishedWhenClosed = which->ConnectionEstablished();
    });
    t->SetMessageReceivedHandler([this](const QuarnObjectPtr& m) {
      // Needed by the test that runs the scheduler from several threads, where answers can arrive
      // on different ones.
      std::lock_guard lock(receivedLock);
      received.push_back(m->SafeGetString("t", "") + "#" + ToInvariantString((*m)["id"]));
    });
    return t;
  }

  std::string Plain(const std::string& path) {
    return WebPeer::Url("http", "127.0.0.1", web->plainPort, path);
  }

  // Expects exactly one opening, so a test that connects again must first set opened back to 0.
  std::shared_ptr<HttpTransport> Connected(const std::string& path = "/game/") {
    auto t = MakeTransport(Plain(path));
    t->Connect();
    scheduler->RunPending();
    EXPECT_EQ(opened, 1);
    return t;
  }

  // The peer's "HTTP ..." journal lines so far.
  std::vector<std::string> Requests() {
    // The journal covers the peer's whole life, so tests note its size beforehand and index from
    // there.
    std::vector<std::string> lines;
    for (const std::string& l : web->process->Lines())
      if (l.rfind("HTTP ", 0) == 0) lines.push_back(l);
    return lines;
  }
  // Looks only at lines that have already arrived, so a false result speaks for the exchanges
  // finished so far.
  bool PeerReported(const std::string& prefix) {
    for (const std::string& l : web->process->Lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  ContextServices services;
  std::shared_ptr<QuarnConfig> config;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  TransportEnvironment environment;
  std::unique_ptr<WebPeer> web;
  int opened = 0;
  int closed = 0;
  bool establishedWhenClosed = false;
  std::mutex receivedLock;
  std::vector<std::string> received;
};

TEST_F(HttpPeerTest, TheAddressPathDecidesWhereTheHandshakeAndTheRequestsGo) {
  struct Case {
    std::string path, handshake, request;
  };
  // The handshake page is resolved like a relative link: "/game" loses its last segment and gives
  // "/test_connect.html", while "/game/" is kept and gives "/game/test_connect.html". Request
  // paths are appended to the address, so both forms give the same one.
  for (const Case& c : {Case{"/game", "/test_connect.html", "/game/api/v1/request/test.echo"},
                        Case{"/game/", "/game/test_connect.html", "/game/api/v1/request/test.echo"}}) {
    SCOPED_TRACE(c.path);
    opened = 0;
    // Taken before connecting, so the handshake is at index before and the POST at before + 1.
    const size_t before = Requests().size();
    auto t = Connected(c.path);
    EXPECT_TRUE(t->Started());
    EXPECT_TRUE(t->ConnectionEstablished());
    t->SendMessage(Message("test.echo", 5));
    scheduler->RunPending();
    const auto lines = Requests();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before], "HTTP GET " + c.handshake + " auth=-");
    EXPECT_EQ(lines[before + 1], "HTTP POST " + c.request + " auth=-");
    // A fatal check, because back() on an empty vector is undefined.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), "test.echo#5");
    EXPECT_TRUE(logs.HasPrefix(">>> response test.echo (200 OK) "));
  }
  EXPECT_FALSE(PeerReported("ERROR"));
}

TEST_F(HttpPeerTest, BatchesAreOnePostAndBothResponseFormsRaiseEveryAnswerInOrder) {
  auto t = Connected();
  for (const char* form : {"list", "object"}) {
    SCOPED_TRACE(form);
    ASSERT_TRUE(web->Command(std::string("http form ") + form));
    received.clear();
    // Counted after the connection is made, so the only new journal line is the batch itself:
    // three messages, one POST.
    const size_t before = Requests().size();
    t->SendBatch({Message("a.one", 1), Message("a.two", 2), Message("a.three", 3)});
    scheduler->RunPending();
    const auto lines = Requests();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines[before], "HTTP POST /game/api/v1/request/server.batch auth=-");
    EXPECT_EQ(received, (std::vector<std::string>{"a.one#1", "a.two#2", "a.three#3"}));
  }
  // A push waiting for this client comes inside the next reply's list.
  ASSERT_TRUE(web->Command("http push news.flash"));
  received.clear();
  t->SendMessage(Message("b.one", 4));
  scheduler->RunPending();
  // The push is raised after the answer that carried it, through the same message handler.
  EXPECT_EQ(received, (std::vector<std::string>{"b.one#4", "news.flash#0"}));
  EXPECT_FALSE(PeerReported("ERROR"));  // the peer checks the batch id -100 and the body type
}

TEST_F(HttpPeerTest, TheLoginTokenAuthorisesLaterRequestsUntilTheDisconnect) {
  for (const char* where : {"data", "top"}) {
    SCOPED_TRACE(where);
    opened = 0;
    ASSERT_TRUE(web->Command(std::string("http token ") + where));
    auto t = Connected();
    t->SendMessage(Message("user.login", 1));
    t->SendMessage(Message("attr.get", 2));
    // Both messages were queued before anything ran, yet the second carries the token from the
    // first one's answer. The header is therefore chosen when an exchange runs, not when
    // SendMessage is called.
    scheduler->RunPending();
    auto lines = Requests();
    // Guards the size() - 2 below, which would wrap around on an unsigned size.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "HTTP POST /game/api/v1/request/user.login auth=-");
    EXPECT_EQ(lines.back(), "HTTP POST /game/api/v1/request/attr.get auth=Bearer peer-token");

    // A login answer with an empty token leaves the header as it was.
    ASSERT_TRUE(web->Command("http token empty"));
    t->SendMessage(Message("user.login", 3));
    t->SendMessage(Message("attr.get", 4));
    scheduler->RunPending();
    EXPECT_EQ(Requests().back(), "HTTP POST /game/api/v1/request/attr.get auth=Bearer peer-token");

    t->Disconnect();
    // The closed handler has run by the time Disconnect returns; no scheduler pass is needed.
    EXPECT_EQ(closed, 1);
    closed = 0;
    t->Connect();
    scheduler->RunPending();
    // The same transport object connects again, and neither its handshake nor its next request
    // carries the old token.
    EXPECT_EQ(Requests().back(), "HTTP GET /game/test_connect.html auth=-");
    t->SendMessage(Message("attr.get", 5));
    scheduler->RunPending();
    EXPECT_EQ(Requests().back(), "HTTP POST /game/api/v1/request/attr.get auth=-");
    t->Disconnect();
    closed = 0;
  }
  // The secrets never reach the log.
  for (const LoggedLine& line : logs.Lines()) {
    EXPECT_EQ(line.text.find("peer-token"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("Authorization"), std::string::npos) << line.text;
  }
}

TEST_F(HttpPeerTest, TooManyRequestsKeepsTheTransportOtherStatusesCloseIt) {
  auto t = Connected();
  ASSERT_TRUE(web->Command("http status 429"));
  t->SendMessage(Message("attr.get", 1));
  scheduler->RunPending();
  EXPECT_TRUE(t->Connected());
  EXPECT_EQ(closed, 0);
  // The refused request produces no message for the handler; only the log shows what became of it.
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(logs.HasPrefix(">>> response attr.get (429 TooManyRequests)"));

  ASSERT_TRUE(web->Command("http status 503"));
  t->SendMessage(Message("attr.get", 2));
  scheduler->RunPending();
  EXPECT_FALSE(t->Connected());
  EXPECT_EQ(closed, 1);
  // The handler still saw the connection as established, while the next check finds it cleared:
  // the flag drops only after the closed handler has been called.
  EXPECT_TRUE(establishedWhenClosed);
  EXPECT_FALSE(t->ConnectionEstablished());
  EXPECT_TRUE(logs.HasPrefix(">>> response attr.get (503 ServiceUnavailable)"));
}

TEST_F(HttpPeerTest, AHandshakeThatFailsClosesAsNeverEstablished) {
  struct Case {
    std::string name, address, command;
  };
  // The first case fails on the HTTP status the peer is told to send. The others need no command,
  // because their port presents a certificate that the client must reject.
  const std::vector<Case> cases = {
      {"404", Plain("/"), "http handshake 404"},
      {"wrong host", WebPeer::Url("https", "127.0.0.1", web->tlsPorts["wronghost"], "/"), ""},
      {"expired", WebPeer::Url("https", "127.0.0.1", web->tlsPorts["expired"], "/"), ""},
      {"unknown CA", WebPeer::Url("https", "127.0.0.1", web->tlsPorts["unknownca"], "/"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.command.empty()) {
      ASSERT_TRUE(web->Command(c.command));
    }
    opened = closed = 0;
    // Preset to the opposite of the expected value, so the check below passes only if the handler
    // really wrote false.
    establishedWhenClosed = true;
    auto t = MakeTransport(c.address);
    t->Connect();
    scheduler->RunPending();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(establishedWhenClosed);
    EXPECT_FALSE(t->Started());
    if (!c.command.empty()) {
      // The peer keeps a commanded status, so it is put back before the next case.
      ASSERT_TRUE(web->Command("http handshake 200"));
    }
  }
  // The test CA's good certificate, by address and by name.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    opened = 0;
    auto t = MakeTransport(WebPeer::Url("https", host, web->tlsPorts["good"], "/"));
    t->Connect();
    scheduler->RunPending();
    EXPECT_EQ(opened, 1);
    t->SendMessage(Message("test.echo", 9));
    scheduler->RunPending();
    EXPECT_EQ(received.back(), "test.echo#9");
  }
}

TEST_F(HttpPeerTest, AStalledExchangeFailsAtTheTimeOutAndClosesTheTransport) {
  auto t = Connected();
  // The stall is longer than the upper bound checked below, so the exchange can end in that window
  // only through the client's own time-out and not through a late answer.
  ASSERT_TRUE(web->Command("http stall 20000"));
  t->SendMessage(Message("attr.get", 1));
  const auto start = Clock::now();
  // The exchange runs on this thread, so the call blocks for the whole time-out and its duration
  // is what gets measured.
  scheduler->RunPending();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, HttpClient::kTotalTimeoutMs - 100);
  EXPECT_LE(took, HttpClient::kTotalTimeoutMs + 3000);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(establishedWhenClosed);
  bool errorLogged = false;
  for (const LoggedLine& line : logs.Lines())
    errorLogged |= line.level == Logging::LogLevel::Error;
  EXPECT_TRUE(errorLogged);
}

TEST_F(HttpPeerTest, ExchangesAskedForFromManyThreadsGoOneAtATimeInOrder) {
  auto t = Connected();
  std::vector<std::thread> workers;
  // Holds the workers back until all three exist, so that they really compete for the queue.
  std::atomic<bool> go{false};
  // Senders queue in turn; three threads then run the queued work at once.
  for (int i = 1; i <= 8; ++i) t->SendMessage(Message("test.echo", i));
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      while (!go) std::this_thread::yield();
      scheduler->RunPending();
    });
  go = true;
  for (auto& w : workers) w.join();
  // Picks up anything still queued after the workers have returned.
  scheduler->RunPending();
  std::vector<std::string> expected;
  for (int i = 1; i <= 8; ++i) expected.push_back("test.echo#" + std::to_string(i));
  // Comparing the whole list catches a lost, repeated or reordered answer, whichever thread ran
  // the exchange.
  EXPECT_EQ(received, expected);
  // The answers' order alone would not reveal two exchanges in flight together, so the peer's own
  // overlap report is checked as well.
  EXPECT_FALSE(PeerReported("ERROR http overlap"));
}

}  // namespace
