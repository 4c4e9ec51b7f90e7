#pragma once

// End to end against the Go test peer: a default context with the game's five restore attempts,
// logged in over whichever transport the peer lets through, with a steady stream of numbered
// requests whose callbacks are recorded, and the invariants every case checks (nothing
// acknowledged is lost, one callback per request, nothing sent twice, in-flight requests fail
// clearly, the live request list is clean after recovery). The peer runs on fixed ports so that a
// killed peer can start again where the client looks for it; faults come from the peer and its
// proxies (UDP, and TCP for WebSocket and HTTP). Real time passes (the peer has its own clock) and
// the client's virtual clock follows it in steps of 1 ms, so that the restore waits can be read
// off it to the millisecond; every wait is bounded.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/communicator/communicator_request.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "tests/backend/client/auth/auth_test_support.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/context/services_factory.h"

namespace OstrelTest::E2E {

using Clock = std::chrono::steady_clock;
using Ostrel::Quarn::QuarnContext;

constexpr const char* kClientKey = "client-e2e-key";

// With CI=true a missing peer fails the test: CI cannot pass without the proof.
inline bool PeerAvailable() {
  if (!PeerProcess::Binary().empty()) return true;
  if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
    ADD_FAILURE() << "CI needs the Go test peer (install Go, see tools/install-deps.sh)";
  return false;
}

// A port the system has just handed out and taken back.
inline uint16_t FreePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

enum class Via { Udp, WebSocket, Http };

struct Tracked {
  int n = 0;
  std::string type;
  std::shared_ptr<Ostrel::Quarn::AbstractCommunicatorRequest> request;
  Clock::time_point created;
  bool createdLoggedIn = false;
  std::vector<std::string> codes;
  Clock::time_point answered;
};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() {
    udpPort = FreePort(SOCK_DGRAM);
    accounts = std::filesystem::temp_directory_path() /
               ("ostrel-e2e-accounts-" + std::to_string(getpid()) + "-" + std::to_string(udpPort) + ".json");
    std::filesystem::remove(accounts);
    proxyPort = FreePort(SOCK_DGRAM);
    wsPort = FreePort(SOCK_STREAM);
    QuarnContext::ResetStatics();
    Ostrel::Quarn::QuarnServices::ResetStatics();
    Ostrel::Quarn::QuarnServices::Initialize(std::make_shared<ContextServicesFactory>(services));
    services.analytics->SetTracker(sink);
    identities->deviceId = "e2e-device-1";
    Ostrel::Quarn::IAuthIdentitySources::Install(identities);
    QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      Ostrel::Quarn::QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler;
      env.client.transport.loggers = [this](const std::string& c) { return logs.For(c); };
      return env;
    });
  }

  ~EndToEnd() override {
    if (HasFailure()) {
      // What the client and the peer said, for the failure's story.
      const auto lines = logs.Lines();
      for (size_t i = lines.size() > 2000 ? lines.size() - 2000 : 0; i < lines.size(); ++i)
        std::fprintf(stderr, "client: [%s] %s\n", lines[i].category.c_str(), lines[i].text.c_str());
      const auto& j = Journal();
      for (size_t i = j.size() > 60 ? j.size() - 60 : 0; i < j.size(); ++i)
        std::fprintf(stderr, "peer: %s\n", j[i].substr(0, 300).c_str());
    }
    for (const auto& context : QuarnContext::All()) {
      if (context->Auth()) context->Auth()->StopWaits();
      context->Dispose();
    }
    Run([] { return false; }, 100);
    QuarnContext::ResetStatics();
    Ostrel::Quarn::QuarnServices::ResetStatics();
    Ostrel::Quarn::IAuthIdentitySources::ResetStatics();
    std::filesystem::remove(accounts);
    std::filesystem::remove(accounts.string() + ".tmp");
  }

  // ---- the peer ---------------------------------------------------------------------------

  void StartPeer(bool udpOff = false, bool wsOff = false) {
    std::vector<std::string> args = {"-mode", "backend", "-udp-port", std::to_string(udpPort),
                                     "-ws-port", std::to_string(wsPort), "-accounts", accounts.string(),
                                     "-client-key", kClientKey};
    if (udpOff) args.push_back("-udp-off");
    if (wsOff) args.push_back("-ws-off");
    peer = std::make_unique<PeerProcess>(args);
    ASSERT_TRUE(peer->Ready());
    ASSERT_TRUE(peer->WaitFor("WS ", 5000));
    peerSeen = 0;
  }
  // The UDP proxy in front of the backend (the client then talks to it).
  void StartProxy(double drop, double dup, int jitter) {
    proxy = std::make_unique<PeerProcess>(std::vector<std::string>{
        "-mode", "proxy", "-target", "127.0.0.1:" + std::to_string(udpPort), "-udp-port",
        std::to_string(proxyPort), "-seed", "5", "-drop", std::to_string(drop), "-dup",
        std::to_string(dup), "-jitter", std::to_string(jitter)});
    ASSERT_TRUE(proxy->Ready());
  }
  // The TCP proxy in front of the WebSocket and HTTP listener (the client then talks to it).
  void StartTcpProxy() {
    tcpProxy = std::make_unique<PeerProcess>(std::vector<std::string>{
        "-mode", "tcp-proxy", "-target", "127.0.0.1:" + std::to_string(wsPort)});
    ASSERT_TRUE(tcpProxy->Ready());
  }
  void KillPeer() {
    Journal();
    peer->Kill();
    peer.reset();
  }
  void Command(const std::string& line, const std::string& done) {
    peer->Send(line);
    ASSERT_TRUE(peer->WaitFor(done, 3000)) << line;
    Journal();
  }

  // The peer's lines so far, kept across its restarts.
  const std::vector<std::string>& Journal() {
    if (peer) {
      const auto& lines = peer->Lines();
      for (; peerSeen < lines.size(); ++peerSeen) journal.push_back(lines[peerSeen]);
    }
    return journal;
  }
  // RECV envelopes by type, with the stream's number when it carries one.
  std::vector<std::pair<std::string, int>> Received() {
    std::vector<std::pair<std::string, int>> out;
    for (const std::string& line : Journal()) {
      if (line.rfind("RECV ", 0) != 0) continue;
      const auto j = nlohmann::json::parse(line.substr(5), nullptr, false);
      if (j.is_discarded()) continue;
      const auto& env = j["env"];
      const std::string t = env.value("t", "");
      int n = 0;
      if (env.contains("data") && env["data"].is_object()) {
        const auto& d = env["data"];
        if (d.contains("n") && d["n"].is_number_integer()) n = d["n"].get<int>();
        if (d.contains("e2e") && d["e2e"].is_number_integer()) n = d["e2e"].get<int>();
      }
      out.emplace_back(t, n);
    }
    return out;
  }
  size_t Count(const std::string& type) {
    size_t n = 0;
    for (const auto& [t, number] : Received()) n += t == type;
    return n;
  }

  // ---- the client -------------------------------------------------------------------------

  uint16_t ClientUdpPort() const { return proxy ? proxyPort : udpPort; }
  uint16_t ClientTcpPort() const { return tcpProxy ? tcpProxy->Port() : wsPort; }

  void StartContext() {
    context = QuarnContext::GetInstance("", true);
    context->Config()->Initialize(
        {"proj", kClientKey, Ostrel::Quarn::QuarnProjectMode::Dev},
        std::make_shared<Ostrel::QuarnObject>(std::initializer_list<Ostrel::Dictionary::Entry>{
            {"quarnUdpHost", "127.0.0.1"},
            {"quarnUdpPort", ClientUdpPort()},
            {"quarnHttpUrl", "http://127.0.0.1:" + std::to_string(ClientTcpPort()) + "/"}}));
    // Plain WebSocket on loopback (the configuration takes only wss:// addresses from outside).
    context->Config()->ServerWebSocketUrls = {"ws://127.0.0.1:" + std::to_string(ClientTcpPort()) + "/wss_16000/"};
    last = Clock::now();  // virtual time starts with the client
    auto communicator = context->Communicator();
    communicator->RestoreConnectionAttempts = 5;  // the game's
    context->Auth()->LoginSucceeded.Add("E2E.OnLogin", [this] {
      ++logins;
      userIds.push_back(context->Auth()->UserID());
    });
    communicator->ConnectionSucceeded.Add("E2E.OnConnected", [this] { ++connected; });
    communicator->ConnectionFailed.Add("E2E.OnFailed", [this](bool willRetry) {
      failures.push_back({Clock::now(), willRetry});
      // A restore wait starts now, on the virtual clock; Run sees when it ends.
      if (willRetry && !openRestore)
        openRestore = RestoreWait{context->Communicator()->RestoreConnectionAttempt() + 1, scheduler->NowMs(), 0};
      // What was in flight must fail clearly within a second.
      for (const auto& t : tracked)
        if (willRetry && t->request->RequestId() != 0 && t->codes.empty()) inFlightAtLoss.push_back({t, Clock::now()});
    });
    communicator->Start();
  }

  // Virtual time follows real time; due jobs and main-thread work run on this thread. With
  // `stream`, a numbered request goes out every 100 ms (echoes and attribute writes by turns).
  template <class Pred>
  bool Run(Pred pred, int timeoutMs, bool stream = false) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      const auto now = Clock::now();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      if (ms > 0) {
        last += std::chrono::milliseconds(ms);
        // One millisecond at a time, with the main thread's work after each: what a timer hands
        // to the main thread runs at the timer's own virtual time.
        for (int64_t step = 0; step < ms; ++step) {
          scheduler->Advance(1);
          services.queue.Drain();
          WatchRestore();
        }
      } else {
        scheduler->RunPending();
        services.queue.Drain();
        WatchRestore();
      }
      Journal();
      if (proxy) proxy->Lines();
      if (tcpProxy) tcpProxy->Lines();
      if (stream && context && now - lastStream >= std::chrono::milliseconds(100)) {
        lastStream = now;
        Stream();
      }
      poll(nullptr, 0, 1);
    }
    return true;
  }
  // Runs for `ms` of real time.
  void RunFor(int ms, bool stream = true) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    Run([&] { return Clock::now() >= until; }, ms + 1000, stream);
  }

  void Stream() {
    auto t = std::make_shared<Tracked>();
    t->n = ++streamed;
    t->type = t->n % 2 ? "test.echo" : "attr.setMulti";
    auto data = std::make_shared<Ostrel::QuarnObject>(std::initializer_list<Ostrel::Dictionary::Entry>{
        {t->type == "test.echo" ? "n" : "e2e", t->n}});
    t->created = Clock::now();
    t->createdLoggedIn = context->Communicator() && context->Communicator()->LoggedIn();
    t->request = context->CreateRequest(t->type, data);
    std::weak_ptr<Tracked> weak = t;
    t->request->Request([weak](const std::string& code, const Ostrel::QuarnObjectPtr&) {
      if (auto self = weak.lock()) {
        self->codes.push_back(code);
        self->answered = Clock::now();
      }
    });
    tracked.push_back(t);
  }

  // A pending restore wait that is over: its length on the virtual clock.
  void WatchRestore() {
    if (!openRestore || !context || !context->Communicator() || context->Communicator()->RestorePending()) return;
    openRestore->waitedMs = scheduler->NowMs() - openRestore->startMs;
    restoreWaits.push_back(*openRestore);
    openRestore.reset();
  }

  bool AllAnswered() {
    for (const auto& t : tracked)
      if (t->codes.empty() && !t->request->IsDisposed()) return false;
    return true;
  }

  // The invariants of every case.
  void CheckInvariants() {
    SCOPED_TRACE("invariants");
    std::map<std::pair<std::string, int>, int> seen;
    for (const auto& key : Received())
      if (key.second > 0) ++seen[key];
    for (const auto& t : tracked) {
      SCOPED_TRACE(t->type + " #" + std::to_string(t->n));
      EXPECT_LE(t->codes.size(), 1u) << "two callbacks";
      const int times = seen[{t->type, t->n}];
      EXPECT_LE(times, 1) << "the server saw it twice";
      if (!t->codes.empty() && t->codes[0] == "ok") {
        EXPECT_EQ(times, 1) << "acknowledged but lost";
      }
    }
    // Every restore waited inside the window of its attempt: 500-999 ms for the first, 500 ms
    // more for each later one.
    for (const auto& w : restoreWaits) {
      SCOPED_TRACE("restore attempt " + std::to_string(w.attempt));
      EXPECT_GE(w.waitedMs, 500u * static_cast<uint64_t>(w.attempt));
      EXPECT_LE(w.waitedMs, 500u * static_cast<uint64_t>(w.attempt) + 499u);
    }
    for (const auto& [t, at] : inFlightAtLoss) {
      SCOPED_TRACE(t->type + " #" + std::to_string(t->n) + " in flight at a loss");
      ASSERT_FALSE(t->codes.empty());
      if (t->codes[0] != "ok") {
        EXPECT_EQ(t->codes[0], "notReady");
        EXPECT_LE(t->answered - at, std::chrono::milliseconds(1000));
      }
    }
  }
  // After recovery and a quiet spell: the live list holds only requests still waiting.
  void CheckLiveListClean() {
    if (!context->Communicator()) return;
    for (const auto& request : context->Communicator()->Requests()) {
      for (const auto& t : tracked)
        if (t->request == request) {
          EXPECT_TRUE(t->codes.empty()) << "answered #" << t->n << " still listed";
        }
    }
  }
  // Codes of the stream's requests, counted.
  std::map<std::string, int> Codes() {
    std::map<std::string, int> out;
    for (const auto& t : tracked) out[t->codes.empty() ? "-" : t->codes[0]]++;
    return out;
  }
  std::vector<std::string> ConnectionTypes() {
    std::vector<std::string> out;
    for (const auto& call : sink->Calls())
      if (call.what == "TrackEvent" && call.properties &&
          Ostrel::QuarnObject::SafeGetString(call.properties.get(), "event_type", "") == "Communicator Connected")
        out.push_back(Ostrel::QuarnObject::SafeGetString(call.properties.get(), "connection_type", ""));
    return out;
  }
  std::string Transport() {
    auto client = context->Communicator() ? context->Communicator()->Client() : nullptr;
    if (!client) return "none";
    if (client->UdpClientConnected()) return "udp";
    if (client->WebSocketConnected()) return "websocket";
    if (client->HttpClientConnected()) return "http";
    return "none";
  }

  std::filesystem::path accounts;
  uint16_t udpPort = 0, proxyPort = 0, wsPort = 0;
  ContextServices services;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::shared_ptr<FakeIdentities> identities = std::make_shared<FakeIdentities>();
  std::unique_ptr<PeerProcess> peer, proxy, tcpProxy;
  size_t peerSeen = 0;
  std::vector<std::string> journal;
  std::shared_ptr<QuarnContext> context;
  int logins = 0, connected = 0, streamed = 0;
  std::vector<int32_t> userIds;
  struct Failure {
    Clock::time_point at;
    bool willRetry;
  };
  std::vector<Failure> failures;
  struct RestoreWait {
    int32_t attempt;   // 1 for the first restore after a connection
    uint64_t startMs;  // virtual time of the ConnectionFailed(true)
    uint64_t waitedMs; // until the wait ended and the communicator began to connect again
  };
  std::optional<RestoreWait> openRestore;
  std::vector<RestoreWait> restoreWaits;
  std::vector<std::pair<std::shared_ptr<Tracked>, Clock::time_point>> inFlightAtLoss;
  std::vector<std::shared_ptr<Tracked>> tracked;
  Clock::time_point last = Clock::now(), lastStream = Clock::now();
};

}  // namespace OstrelTest::E2E
