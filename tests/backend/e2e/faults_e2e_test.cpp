// Faults over each transport (UDP alone; UDP blocked, so WebSocket; UDP and WebSocket blocked, so
// HTTP) against the Go peer: loss with reordering and duplication, a killed server, a blackhole
// (the UDP proxy's for UDP, the TCP proxy's stall for WebSocket and HTTP) and restarts with and
// without the accounts. Each case its own test; the invariants of
// e2e_support.h are checked in every one.

#include <fstream>

#include "tests/backend/e2e/e2e_support.h"

using namespace OstrelTest;
using namespace OstrelTest::E2E;

namespace {

enum class Fault { Loss10, Loss30, KilledAndLeftDown, Blackhole, RestartKeepingAccounts, RestartLosingAccounts };

struct Case {
  const char* name;
  Via via;
  Fault fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* ViaName(Via via) {
  switch (via) {
    case Via::Udp: return "udp";
    case Via::WebSocket: return "websocket";
    case Via::Http: return "http";
  }
  return "?";
}

class Faults : public EndToEnd, public ::testing::WithParamInterface<Case> {
 protected:
  bool UdpOff() const { return GetParam().via != Via::Udp; }
  bool WsOff() const { return GetParam().via == Via::Http; }

  // Started, logged in over the case's transport, with the stream running a moment.
  void Up(double drop = 0, double dup = 0, int jitter = 0, bool withProxy = false, bool withTcpProxy = false) {
    StartPeer(UdpOff(), WsOff());
    if (withProxy) StartProxy(drop, dup, jitter);
    if (withTcpProxy) StartTcpProxy();
    StartContext();
    ASSERT_TRUE(Run([&] { return logins == 1; }, 20000, true));
    ASSERT_EQ(Transport(), ViaName(GetParam().via));
    RunFor(500);
  }
  void Finish() {
    ASSERT_TRUE(Run([&] { return AllAnswered(); }, 8000));
    CheckInvariants();
    CheckLiveListClean();
    // What was asked while no login stood waited and went out after the next one: answered
    // "ok", unless it was still in flight when a later connection was lost.
    for (const auto& t : tracked) {
      if (t->createdLoggedIn || t->codes.empty() || t->codes[0] == "ok") continue;
      bool atALoss = false;
      for (const auto& f : failures)
        atALoss |= t->answered + std::chrono::milliseconds(1000) >= f.at &&
                   t->answered <= f.at + std::chrono::milliseconds(1000);
      EXPECT_TRUE(atALoss) << t->type << " #" << t->n << " made while disconnected: " << t->codes[0];
    }
  }
};

TEST_P(Faults, Run) {
  if (!PeerAvailable()) GTEST_SKIP() << "no Go test peer in this build";
  const Case c = GetParam();
  switch (c.fault) {
    case Fault::Loss10:
    case Fault::Loss30: {
      Up(c.fault == Fault::Loss10 ? 0.1 : 0.3, 0.05, 20, true);
      ASSERT_FALSE(HasFatalFailure());
      RunFor(6000);
      EXPECT_TRUE(failures.empty()) << "a disconnect under loss";
      Finish();
      for (const auto& [code, n] : Codes()) EXPECT_EQ(code, "ok") << n << " requests";
      break;
    }
    case Fault::KilledAndLeftDown: {
      Up();
      ASSERT_FALSE(HasFatalFailure());
      KillPeer();
      const auto killed = Clock::now();
      ASSERT_TRUE(Run([&] { return !failures.empty(); }, 6000, true));
      const auto noticed = failures[0].at - killed;
      if (c.via == Via::Udp) {
        EXPECT_GE(noticed, std::chrono::milliseconds(2500));
        EXPECT_LE(noticed, std::chrono::milliseconds(4500));
      } else if (c.via == Via::WebSocket) {
        EXPECT_LE(noticed, std::chrono::milliseconds(1000));
      }
      // Five restores, then it gives up for good; what waits is disposed without a callback.
      ASSERT_TRUE(Run([&] { return !failures.back().willRetry; }, 75000, true));
      EXPECT_EQ(failures.size(), 6u);
      for (size_t i = 0; i + 1 < failures.size(); ++i) {
        EXPECT_TRUE(failures[i].willRetry);
      }
      // The five waits, one per attempt; CheckInvariants holds each to its window.
      ASSERT_EQ(restoreWaits.size(), 5u);
      for (size_t i = 0; i < restoreWaits.size(); ++i) EXPECT_EQ(restoreWaits[i].attempt, static_cast<int32_t>(i + 1));
      bool disposedLine = false;
      for (const auto& line : logs.Lines()) disposedLine |= line.text.find("DisposeRequests") != std::string::npos;
      EXPECT_TRUE(disposedLine);
      for (const auto& t : tracked) {
        if (t->codes.empty() && t->created < failures.back().at) {
          EXPECT_TRUE(t->request->IsDisposed()) << "#" << t->n;
        }
      }
      CheckInvariants();
      // Started again, a new Start connects and logs in with the stored account.
      StartPeer(UdpOff(), WsOff());
      ASSERT_FALSE(HasFatalFailure());
      context->Communicator()->Start();
      ASSERT_TRUE(Run([&] { return logins == 2; }, 20000, true));
      EXPECT_EQ(Count("user.login"), 1u);
      Finish();
      break;
    }
    case Fault::Blackhole: {
      if (c.via != Via::Udp) {
        // A 5 s stall of every TCP connection: the connection stays, the requests wait it out.
        Up(0, 0, 0, false, true);
        ASSERT_FALSE(HasFatalFailure());
        // What waited for the login is answered first (the WebSocket sends one message per
        // 100 ms), so that the stream's replies come without delay before the stall.
        ASSERT_TRUE(Run([&] { return AllAnswered(); }, 10000));
        RunFor(500);
        tcpProxy->Send("stall 5");
        ASSERT_TRUE(tcpProxy->WaitFor("DONE stall", 3000));
        const size_t before = tracked.size();
        const auto stallEnded = [&] {
          for (const std::string& line : tcpProxy->Lines())
            if (line == "STALL_END") return true;
          return false;
        };
        ASSERT_TRUE(Run(stallEnded, 7000, true));
        RunFor(1500);
        EXPECT_TRUE(failures.empty()) << "lost in a blackhole";
        EXPECT_EQ(logins, 1);
        EXPECT_EQ(connected, 1);
        EXPECT_EQ(Transport(), ViaName(c.via));
        Finish();
        for (const auto& [code, n] : Codes()) EXPECT_EQ(code, "ok") << n << " requests";
        // Slower: what was asked as the stall began was answered only after it.
        ASSERT_GT(tracked.size(), before);
        EXPECT_GE(tracked[before]->answered - tracked[before]->created, std::chrono::milliseconds(4000));
        break;
      }
      Up(0, 0, 0, true);
      ASSERT_FALSE(HasFatalFailure());
      proxy->Send("blackhole on");
      ASSERT_TRUE(proxy->WaitFor("DONE blackhole", 3000));
      const auto from = Clock::now();
      ASSERT_TRUE(Run([&] { return !failures.empty() || Clock::now() - from > std::chrono::seconds(5); }, 6000, true));
      EXPECT_FALSE(failures.empty()) << "UDP is lost after about 3 s of silence";
      if (!failures.empty()) {
        EXPECT_LE(failures[0].at - from, std::chrono::milliseconds(4500));
      }
      RunFor(static_cast<int>(5000 - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count()));
      proxy->Send("blackhole off");
      ASSERT_TRUE(proxy->WaitFor("DONE blackhole", 3000));
      ASSERT_TRUE(Run([&] { return logins >= 2; }, 25000, true));
      EXPECT_EQ(Transport(), "udp");
      RunFor(1000);
      Finish();
      break;
    }
    case Fault::RestartKeepingAccounts:
    case Fault::RestartLosingAccounts: {
      Up();
      ASSERT_FALSE(HasFatalFailure());
      KillPeer();
      if (c.fault == Fault::RestartLosingAccounts) std::ofstream(accounts) << "{}";
      StartPeer(UdpOff(), WsOff());
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(Run([&] { return logins == 2; }, 30000, true));
      if (c.fault == Fault::RestartKeepingAccounts) {
        EXPECT_EQ(Count("user.login"), 1u);
        EXPECT_EQ(Count("auth.registerAndLogin"), 1u);
        EXPECT_EQ(userIds[1], userIds[0]);
      } else {
        EXPECT_EQ(Count("auth.registerAndLogin"), 2u);  // "noSuchUser": registered again
        EXPECT_TRUE(context->Auth()->JustRegistered());
      }
      RunFor(1000);
      Finish();
      break;
    }
  }
}

const Case kCases[] = {
    {"UdpLoss10", Via::Udp, Fault::Loss10},
    {"UdpLoss30", Via::Udp, Fault::Loss30},
    {"UdpKilled", Via::Udp, Fault::KilledAndLeftDown},
    {"WebSocketKilled", Via::WebSocket, Fault::KilledAndLeftDown},
    {"HttpKilled", Via::Http, Fault::KilledAndLeftDown},
    {"UdpBlackhole", Via::Udp, Fault::Blackhole},
    {"WebSocketBlackhole", Via::WebSocket, Fault::Blackhole},
    {"HttpBlackhole", Via::Http, Fault::Blackhole},
    {"UdpRestartKeepingAccounts", Via::Udp, Fault::RestartKeepingAccounts},
    {"UdpRestartLosingAccounts", Via::Udp, Fault::RestartLosingAccounts},
    {"WebSocketRestartKeepingAccounts", Via::WebSocket, Fault::RestartKeepingAccounts},
    {"WebSocketRestartLosingAccounts", Via::WebSocket, Fault::RestartLosingAccounts},
    {"HttpRestartKeepingAccounts", Via::Http, Fault::RestartKeepingAccounts},
    {"HttpRestartLosingAccounts", Via::Http, Fault::RestartLosingAccounts},
};

INSTANTIATE_TEST_SUITE_P(Transports, Faults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
