/*
 * Takes a run from connection to merged progress. StartWork subscribes through InitServer, which
 * also starts the server's communicator; a login leads to OnLogin, then WaitUserID, which records
 * the user id and calls UpdateUserData to request the attributes. The reply returns as the
 * server's PlayerInfoUpdated event and ends in the login merge. The handler ids and weak pointers
 * kept here let Unsubscribe undo the registrations before a restart or on destruction.
 */
#include "backend/data/gamelink/network.h"

#include <string>

#include "backend/client/auth/auth_binding.h"
#include "backend/data/gamelink/login_merge.h"
#include "backend/data/gamelink/server.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/config/firebase/firebase_helper.h"
#include "foundation/message/invariant.h"
#include "game/services/analytics_tracker.h"
#include "game/shell/app_config.h"

namespace Ostrel::Quarn::GameLink {

namespace {
std::string Decimal(int64_t value) {
  std::string text;
  Invariant::AppendInt64(text, value);
  return text;
}
engine::PreferenceStore& GamePrefs() { return engine::Engine::Current().Module<engine::Platform>().Prefs(); }
}  // namespace

void Network::OnCreate() {
  // Number texts never depend on the process locale here (std::to_chars/from_chars), so the
  // switch to the invariant culture changes nothing else.
  GetWorld().KeepAcrossScenes(GetNode());
}

void Network::OnDestroy() {
  Unsubscribe();
  SceneSingleton<Network>::OnDestroy();
}

void Network::Unsubscribe() {
  // InstanceOrNull avoids creating a Server during teardown; expired weak pointers below are
  // skipped, as there is no object left to detach from.
  if (Server* server = Server::InstanceOrNull()) server->PlayerInfoUpdated.Remove(onPlayerInfo_);
  if (auto auth = auth_.lock()) auth->LoginSucceeded.Remove(onLogin_);
  if (auto communicator = communicator_.lock()) communicator->ConnectionFailed.Remove(onFailed_);
  onPlayerInfo_ = onLogin_ = onFailed_ = 0;
}

void Network::StartWork() {
  InitServer();
  engine::Ref<Network> self(this);
  engine::Engine& eng = GetEngine();
  eng.Module<engine::Platform>().App().RequestAdvertisingId(
      [self, &eng](const std::string& id, bool, const std::string&) {
        // id is a reference the caller owns, so the posted task carries its own copy. self is
        // tested when that task runs, because the component may be gone by then.
        std::string copy = id;
        eng.GetMainThread().Post([self, copy] {
          if (self) AnalyticsTracker::Instance().SetUserProperty("advertisingId", Value(copy));
        });
      });
}

void Network::InitServer() {
  // A second start would otherwise leave the old handlers registered beside the new ones.
  Unsubscribe();
  Server& server = Server::Instance();
  engine::Ref<Network> self(this);
  onPlayerInfo_ = server.PlayerInfoUpdated.Add("Network.OnPlayerInfoUpdated", [self](const QuarnObjectPtr& data) {
    if (self) self->OnPlayerInfoUpdated(data);
  });
  // StartCommunicator sets server.Quarn, so the auth and communicator subscriptions have to follow
  // it.
  server.StartCommunicator();
  if (const auto& auth = server.Quarn->Auth()) {
    onLogin_ = auth->LoginSucceeded.Add("Network.OnLogin", [self] {
      if (self) self->OnLogin();
    });
    auth_ = auth;
  }
  const auto& communicator = server.Quarn->Communicator();
  onFailed_ = communicator->ConnectionFailed.Add("Network.OnConnectionFailed", [self](bool willRetry) {
    if (self) self->OnConnectionFailed(willRetry);
  });
  communicator_ = communicator;
}

void Network::OnLogin() {
  // The handler removes itself, so a later login on the same auth object doesn't repeat these
  // steps until InitServer subscribes again.
  if (auto auth = auth_.lock()) auth->LoginSucceeded.Remove(onLogin_);
  onLogin_ = 0;
  AnalyticsTracker::Instance().TrackServerLogin("success", "n/a");
  StartRoutine(WaitUserID());
}

engine::Routine Network::WaitUserID() {
  co_await engine::NextFrame{};
  Server* server = Server::InstanceOrNull();
  if (!server || !server->Quarn || !server->Quarn->Auth()) co_return;
  const auto& auth = server->Quarn->Auth();
  const int32_t userId = auth->UserID();
  engine::PreferenceStore& prefs = GamePrefs();
  const int stored = prefs.GetInt("UserId", 0);
  // Compared before SetInt overwrites it: a stored 15 and a login as 20 reports a change, while 0
  // means no id was saved yet.
  if (stored != 0 && stored != userId) AnalyticsTracker::Instance().TrackChangeUser(userId);
  prefs.SetInt("UserId", userId);
  engine::Log("Logged in, userID = " + Decimal(userId));
  AnalyticsTracker::Instance().SetUserId(Decimal(userId));
  engine::Log("Авторизация завершена");
  if (auth->JustRegistered()) {
    engine::Log("Новая регистрация");
    if (AppConfig::Exists() && AppConfig::Instance().Fetched()) Framework::FirebaseHelper::LogEvent("first_session");
  }
  UpdateUserData();
}

void Network::UpdateUserData() {
  Server* server = Server::InstanceOrNull();
  if (!server || !server->Quarn || !server->Player) return;
  const auto& communicator = server->Quarn->Communicator();
  // Without a live, logged-in connection the request is dropped, not queued.
  if (!communicator || !communicator->Connected() || !communicator->LoggedIn()) return;
  engine::Log("Запрашиваем данные пользователя");
  server->Player->Update();
}

void Network::OnConnectionFailed(bool willRetry) {
  if (!willRetry) engine::Log("Connection failed");
}

void Network::OnPlayerInfoUpdated(const QuarnObjectPtr&) {
  Server* server = Server::InstanceOrNull();
  if (!server || !server->Quarn || !server->Quarn->TypedApi()) return;
  // The server raises this event with null data, so the values come from the typed API;
  // ProcessingLogin goes by reference so the merge step can clear it.
  GameLink::OnPlayerInfoUpdated(server->Quarn->TypedApi()->UserAttr().Attributes(), ProcessingLogin);
}

}  // namespace Ostrel::Quarn::GameLink
