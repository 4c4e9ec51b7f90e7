/*
 * Exercises the component that runs the connection: its single instance, the events it raises for
 * messages, its seconds timer and its delayed restart. The tests call the connection callbacks
 * themselves and move time by hand. StartCommunicator has to come first where a test needs the
 * context or the module list.
 */
#include "backend/data/gamelink/server.h"

#include <gtest/gtest.h>

#include "backend/data/gamelink/game_link.h"
#include "backend/data/gamelink/network.h"
#include "engine/core/log.h"
#include "game/services/platform_services.h"
#include "tests/backend/data/gamelink/gamelink_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;
using GameLink::Server;

class ServerTest : public OstrelTest::GameLinkFixture {
 protected:
  ServerTest() {
    GameLink::Install();
    GameLink::InstallNetwork();
  }
  ~ServerTest() override {
    engine_->GetWorld().DestroyAll();
    GameLink::ResetStatics();
  }
  // Seconds of real (unscaled) time, a frame at a time.
  void RunRealSeconds(double seconds) {
    // Only the real clock moves; the frame itself gets a game time of 0. Rounding in t can add a
    // frame: ten additions of 0.1 stay just below 1.0, so 1.0 runs eleven frames. Limits checked
    // with this need more than one frame of margin.
    for (double t = 0; t < seconds; t += 0.1) {
      engine_->GetClock().AdvanceRealTime(0.1);
      engine_->Step(0);
    }
  }
};

TEST_F(ServerTest, AccessorMakesOneInstanceOnANodeNamedAfterTheTypeAndASecondOneStandsDown) {
  engine::LogCapture log;
  Server& server = Server::Instance();
  EXPECT_EQ(&Server::Instance(), &server);
  EXPECT_EQ(server.GetNode().Name(), "Server");
  EXPECT_EQ(engine_->GetWorld().FindAll<Server>().size(), 1u);

  // The second component stays on its node but disables itself, and the accessor keeps returning
  // the first.
  Server& second = engine_->GetWorld().CreateNode("Other").Add<Server>();
  EXPECT_FALSE(second.Enabled());
  EXPECT_EQ(&Server::Instance(), &server);
  EXPECT_TRUE(log.Contains("There is more than one objects of singletone type 'Server on the scene'"));

  // Both components survive a scene change; destroying the instance clears it.
  engine_->GetWorld().DestroyScene(engine_->GetWorld().ActiveScene());
  engine_->Step(0);
  EXPECT_EQ(Server::InstanceOrNull(), &server);
  engine_->GetWorld().Destroy(server.GetNode());
  engine_->Step(0);
  // InstanceOrNull is needed here, as Instance() would create a new component and hide that the
  // old one was cleared.
  EXPECT_EQ(Server::InstanceOrNull(), nullptr);
}

TEST_F(ServerTest, MessagesReachTheEventsAndTheTimerRunsOnlyWhileConnected) {
  Server& server = Server::Instance();
  server.StartCommunicator();
  ASSERT_NE(server.Quarn, nullptr);
  EXPECT_EQ(server.Quarn, Api::QuarnApiContext::GetInstance("", false));
  ASSERT_EQ(server.Modules()->size(), 1u);
  EXPECT_EQ(server.Modules()->front(), server.Player);

  std::vector<std::string> order;
  int gameSeen = 0;
  int gameRefused = 0;
  // ::Server is the game's own class with static events, not the GameLink component. Its handlers
  // capture locals of this test, so they are removed by hand below; left in place they would refer
  // to dead variables.
  auto gameView = ::Server::DataReceived.Add([&] { ++gameSeen; });
  auto gameMoney = ::Server::NotEnoughMoney.Add([&] { ++gameRefused; });
  server.DataReceived.Add("t", [&](const QuarnObjectPtr&) { order.push_back("data"); });
  server.NotEnoughMoney.Add("t", [&](const QuarnObjectPtr&) { order.push_back("money"); });

  // Every message raises the data event, and a "notEnoughMoney" status raises the money event
  // after it. Two messages therefore give data, data, money, and the game's counters reach 2 and
  // 1.
  server.ProcessQuarnMessage("attr.getAll", "ok", nullptr, 1);
  server.ProcessQuarnMessage("shop.buy", "notEnoughMoney", nullptr, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"data", "data", "money"}));
  EXPECT_EQ(gameSeen, 2);
  EXPECT_EQ(gameRefused, 1);
  ::Server::DataReceived.Remove(gameView);
  ::Server::NotEnoughMoney.Remove(gameMoney);

  // The timer: a tick at once, then one a second on the communicator's scheduler.
  server.OnConnectionSucceeded();
  EXPECT_TRUE(server.SecondsTimerRunning());
  scheduler_->RunPending();
  server.OnConnectionFailed(true);
  EXPECT_FALSE(server.SecondsTimerRunning());
}

TEST_F(ServerTest, EveryFailureRestartsThreeRealSecondsLaterAndALaterFailureReplacesTheWait) {
  engine::LogCapture log;
  Server& server = Server::Instance();
  server.StartCommunicator();
  engine_->GetClock().SetTimeScale(0);  // an advertisement stops game time, not the wait

  // The first wait would end at 3.0 s. The failure at 1.5 s moves the end to 4.5 s, so nothing has
  // happened at 3.5 s and the restart is there at about 4.7 s.
  server.OnConnectionFailed(true);
  RunRealSeconds(1.5);
  server.OnConnectionFailed(false);
  RunRealSeconds(2.0);  // 3.5 s after the first failure, 2 s after the second
  EXPECT_EQ(log.Count("Reconnect"), 0u);
  EXPECT_TRUE(server.ReconnectPending());
  auto modulesBefore = server.Modules();
  RunRealSeconds(1.2);
  EXPECT_EQ(log.Count("Reconnect"), 1u);
  EXPECT_NE(server.Modules(), modulesBefore);  // started again: a new module list

  // A connection that stands before the wait is over cancels the restart.
  server.OnConnectionFailed(true);
  RunRealSeconds(1.0);
  server.OnConnectionSucceeded();
  EXPECT_FALSE(server.ReconnectPending());
  auto modulesConnected = server.Modules();
  // Goes past the end of the cancelled wait, so a restart that was still pending would show up in
  // the log count.
  RunRealSeconds(3.0);
  EXPECT_EQ(log.Count("Reconnect"), 1u);
  EXPECT_EQ(server.Modules(), modulesConnected);
}

TEST_F(ServerTest, RestartsLeaveOneSetOfSyncersListening) {
  Server& server = Server::Instance();
  // Each start sets up the syncers again. A single listener afterwards means that the earlier ones
  // were detached, so one server change is not handled several times.
  for (int start = 0; start < 4; ++start) server.StartCommunicator();
  auto list = Attributes().charLevel().ValueChanged.Snapshot();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(UserData::Instance().CharLevel().Value(), 1);
}

TEST_F(ServerTest, StartWorkThroughTheGameSeamStartsTheConnectionAndKeepsNetworkAcrossScenes) {
  ::Network::Instance().StartWork();
  // Looked up without creating, so a non-null result proves that StartWork made the component.
  GameLink::Network* network = GameLink::Network::InstanceOrNull();
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->ProcessingLogin);
  ASSERT_NE(Server::InstanceOrNull(), nullptr);
  EXPECT_NE(Server::InstanceOrNull()->Quarn, nullptr);
  engine_->GetWorld().DestroyScene(engine_->GetWorld().ActiveScene());
  engine_->Step(0);
  EXPECT_EQ(GameLink::Network::InstanceOrNull(), network);
  EXPECT_EQ(engine_->GetWorld().FindAll<GameLink::Network>().size(), 1u);
}

}  // namespace
