/*
 * Checks how the network component reacts to a login and to the attribute reply. StartWork on the
 * game's side creates it and connects it to the server's events; the tests then call the login
 * handler or raise the event themselves.
 */
#include "backend/data/gamelink/network.h"

#include <gtest/gtest.h>

#include "backend/client/auth/auth_binding.h"
#include "backend/data/gamelink/game_link.h"
#include "backend/data/gamelink/server.h"
#include "engine/core/log.h"
#include "tests/backend/data/gamelink/gamelink_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;

class NetworkTest : public OstrelTest::GameLinkFixture {
 protected:
  NetworkTest() {
    GameLink::Install();
    GameLink::InstallNetwork();
  }
  ~NetworkTest() override {
    // The components are destroyed while the engine and GameLink's hooks still exist.
    engine_->GetWorld().DestroyAll();
    GameLink::ResetStatics();
  }
};

TEST_F(NetworkTest, TheFirstLoginRecordsTheUserAndLaterLoginsDoNotComeBack) {
  engine::LogCapture log;
  Prefs().SetInt("UserId", 0);
  ::Network::Instance().StartWork();
  GameLink::Network& network = GameLink::Network::Instance();
  GameLink::Server& server = GameLink::Server::Instance();
  const auto& auth = server.Quarn->Auth();
  ASSERT_NE(auth, nullptr);
  // Counted after StartWork, so the network's own handler is included and its removal shows as one
  // less.
  const size_t handlers = auth->LoginSucceeded.Count();

  auth->SetUserID(77);
  network.OnLogin();
  EXPECT_EQ(auth->LoginSucceeded.Count(), handlers - 1);  // the first login only
  engine_->StepFrames(2);
  EXPECT_EQ(Prefs().GetInt("UserId", -1), 77);
  EXPECT_TRUE(log.Contains("Logged in, userID = 77"));
  EXPECT_TRUE(log.Contains("Авторизация завершена"));
  EXPECT_FALSE(log.Contains("Новая регистрация"));
  // Not connected: no attribute request.
  EXPECT_FALSE(log.Contains("Запрашиваем данные пользователя"));
}

TEST_F(NetworkTest, TheAttributeReplyRunsTheMergeOnceThroughTheServersEvent) {
  Prefs().SetInt("MaxLevel", 12);
  ::Network::Instance().StartWork();
  Game::Load();
  GameLink::Network& network = GameLink::Network::Instance();
  GameLink::Server& server = GameLink::Server::Instance();
  ServerReply({{"maxLevel", 40}});
  // Nothing here calls the merge directly; the best level of 40 shows that the network listens to
  // this event.
  GameLink::Server::Raise(server.PlayerInfoUpdated, nullptr);
  EXPECT_FALSE(network.ProcessingLogin);
  EXPECT_EQ(Game::MaxLevel, 40);

  // A merge that throws is reported by the event's guard and stays pending.
  network.ProcessingLogin = true;
  engine::LogCapture log;
  ServerReply({{"maxLevel", 30}});
  // Added after the reply, whose change from 40 to 30 would already trigger it. The merge then
  // raises 30 back to the local 40 and hits the throw, which Raise logs without passing it on.
  Attributes().maxLevel().ValueChanged.Add([](const int32_t&, const int32_t&) { throw std::runtime_error("boom"); });
  GameLink::Server::Raise(server.PlayerInfoUpdated, nullptr);
  EXPECT_TRUE(network.ProcessingLogin);
  EXPECT_TRUE(log.Contains("Network.OnPlayerInfoUpdated"));
}

}  // namespace
