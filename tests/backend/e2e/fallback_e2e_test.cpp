// The transport order and its fallback against the Go peer: UDP blocked, then WebSocket blocked
// too, then both back with one HTTP failure. One scenario, each step checked for the transport in
// use, its analytics event, one login per connection with the stored account and the same user.

#include "tests/backend/e2e/e2e_support.h"

using namespace OstrelTest;
using namespace OstrelTest::E2E;

TEST_F(EndToEnd, TheTransportOrderFallsBackAndComesBackWithTheStoredAccount) {
  if (!PeerAvailable()) GTEST_SKIP() << "no Go test peer in this build";
  StartPeer(/*udpOff=*/true);
  ASSERT_FALSE(HasFatalFailure());
  int udpFailed = 0;
  StartContext();
  context->Communicator()->Client()->UdpConnectionFailed.Add([&] { ++udpFailed; });

  // 1. UDP blocked from the start: WebSocket after the handshake time-out, logged in there.
  const auto began = Clock::now();
  ASSERT_TRUE(Run([&] { return logins == 1; }, 12000, true));
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(4900));
  EXPECT_EQ(Transport(), "websocket");
  EXPECT_EQ(udpFailed, 1);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(context->Config()->UdpUrlIndex(), 0);  // one address: the rotation wraps to it
  EXPECT_EQ(Count("auth.registerAndLogin"), 1u);
  const int32_t user = userIds.at(0);
  RunFor(1000);

  // 2. WebSocket blocked too: lost, a restore after 500-999 ms, UDP (5 s), WebSocket refused,
  //    HTTP, and a login with the stored account there.
  Command("ws off", "DONE");
  ASSERT_TRUE(Run([&] { return !failures.empty(); }, 3000, true));
  EXPECT_TRUE(failures[0].willRetry);
  ASSERT_TRUE(Run([&] { return logins == 2; }, 20000, true));
  EXPECT_EQ(Transport(), "http");
  ASSERT_EQ(restoreWaits.size(), 1u);  // its window is checked with the invariants
  EXPECT_EQ(restoreWaits[0].attempt, 1);
  EXPECT_EQ(Count("user.login"), 1u);
  EXPECT_GE(udpFailed, 2);
  bool refused = false, bearer = false;
  for (const std::string& line : Journal()) {
    refused |= line.rfind("WS_REFUSED", 0) == 0;
    bearer |= line.rfind("HTTP POST /api/v1/request/test.echo auth=Bearer ", 0) == 0;
  }
  RunFor(1500);
  for (const std::string& line : Journal()) bearer |= line.rfind("HTTP POST /api/v1/request/", 0) == 0 && line.find("auth=Bearer ") != std::string::npos;
  EXPECT_TRUE(refused);
  EXPECT_TRUE(bearer);

  // 3. Both back, HTTP answers 503 once: lost again, the next restore opens UDP.
  Command("udp on", "DONE udp");
  Command("ws on", "DONE");
  Command("http fail 503", "DONE http");
  ASSERT_TRUE(Run([&] { return failures.size() >= 2; }, 5000, true));
  ASSERT_TRUE(Run([&] { return logins == 3; }, 10000, true));
  EXPECT_EQ(Transport(), "udp");
  // HTTP had opened, so the counter started again: a first attempt's wait once more.
  ASSERT_EQ(restoreWaits.size(), 2u);
  EXPECT_EQ(restoreWaits[1].attempt, 1);
  EXPECT_EQ(Count("user.login"), 2u);
  EXPECT_EQ(Count("auth.registerAndLogin"), 1u);  // never registered again
  for (int32_t id : userIds) EXPECT_EQ(id, user);
  EXPECT_EQ(ConnectionTypes(), (std::vector<std::string>{"websocket", "websocket", "udp"}));

  RunFor(1000);
  ASSERT_TRUE(Run([&] { return AllAnswered(); }, 5000));
  CheckInvariants();
  CheckLiveListClean();
}
