/*
 * Runs the game's side of the backend connection: start, restart, module updates and event
 * forwarding. StartCommunicator takes the API context, applies the configuration, attaches the
 * listeners and publishes the module list. Success starts the timer, whose ticks reach the modules
 * through the scheduler; failure stops it and begins Reconnect, which ends by calling
 * StartCommunicator again. Incoming messages go to the modules first, then to this class's events
 * and the game layer's.
 */
#include "backend/data/gamelink/server.h"

#include <utility>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_config_extention.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "foundation/message/invariant.h"
#include "game/meta/prefs.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "game/services/platform_services.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"

namespace Ostrel::Quarn::GameLink {

namespace {

void ReportHandlerError(const std::string& name, const std::string& error) {
  engine::LogError("[Server] Error in the handler " + name + ": " + error);
}

// The deployment's table servers as the configuration names them: a JSON list of base URLs,
// or a single URL. Without the value the built-in URLs stay.
void ApplyTablesPath(const AppConfig& config) {
  const std::string text = config.GetConfigValue<std::string>("tables_path", "");
  if (text.empty()) return;
  auto list = std::make_shared<List>();
  // The first character decides the form. A list such as ["a","b"] is wrapped as
  // {"tables_path":["a","b"]} to make it an object; any other text becomes a list with one entry.
  if (text.front() == '[') {
    QuarnObjectPtr parsed;
    try {
      parsed = QuarnObject::FromStandardJSONString("{\"tables_path\":" + text + "}");
    } catch (const std::exception& e) {
      engine::LogError(std::string("[Server] tables_path is not a JSON list: ") + e.what());
      return;
    }
    TablesConfig::Init(parsed);
    return;
  }
  list->push_back(Value(text));
  TablesConfig::Init(std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"tables_path", Value(list)}}));
}

// Runs the modules once, then queues itself again, so one chain's ticks don't overlap. The weak
// scheduler lets the chain end when the scheduler is gone; a null module list skips the work but
// keeps the chain going.
void Tick(std::weak_ptr<IQuarnScheduler> scheduler, std::shared_ptr<const std::atomic<bool>> stopped,
          std::function<std::shared_ptr<const Server::ModuleList>()> snapshot) {
  // Catches a tick that was already queued when the timer was cancelled.
  if (stopped->load()) return;
  if (auto modules = snapshot())
    for (const auto& module : *modules) module->OnSecondsTimerTick();
  if (auto s = scheduler.lock())
    s->RunAfter(1000, stopped, [scheduler, stopped, snapshot] { Tick(scheduler, stopped, snapshot); });
}

}  // namespace

void PlayerModule::Update() {
  engine::Log("Запрос обновления данных");
  // The reply may arrive after the server component is gone; the Ref then tests false and the
  // reply is dropped.
  engine::Ref<Server> server(GetServer());
  QuarnApi::UserAttr().GetAll([server](const std::string& errorCode, Api::UserAttributes&) {
    if (errorCode != "ok" || !server) return;
    Server::Raise(server->PlayerInfoUpdated, nullptr);
  });
}

void PlayerModule::OnResponse(const std::string& messageType, const std::string&, const QuarnObjectPtr&) {
  if (messageType == "user.login") return;  // nothing to do with the login reply here
}

std::shared_ptr<const Server::ModuleList> Server::Modules() const {
  // The lock guards the pointer copy alone. Callers iterate without it, because StartCommunicator
  // swaps in a new list and doesn't alter one already published.
  std::lock_guard lock(modules_->lock);
  return modules_->list;
}

void Server::Raise(const DataEvent& event, const QuarnObjectPtr& data) { event.Raise(&ReportHandlerError, data); }

void Server::ResetStatics() {
  SceneSingleton<Server>::ResetStatics();
  if (auto list = LoggedIn.Snapshot())
    for (const auto& entry : *list) LoggedIn.Remove(entry.id);
}

void Server::OnCreate() {
  SingletonCreationStep();
  // A duplicate was disabled by the creation step and isn't kept across scenes.
  if (Enabled()) GetWorld().KeepAcrossScenes(GetNode());
}

void Server::OnDestroy() {
  RemoveQuarnListener();
  StopSecondsTimer();
  SceneSingleton<Server>::OnDestroy();
}

void Server::StartCommunicator() {
  // Number texts here never depend on the process locale (std::to_chars/from_chars), so the
  // invariant culture needs no switch.
  Quarn = Api::QuarnApiContext::Default();
  AppConfig& config = AppConfig::Instance();
  QuarnConfigExtention::InitializeQuarnConfig(config, *Quarn->Config());
  ApplyTablesPath(config);
  // A restart comes through here too. Removal uses the remembered objects, not Quarn, so it
  // detaches from the previous communicator even though Quarn may already point to another
  // context.
  RemoveQuarnListener();
  AddQuarnListener();
  const auto& communicator = Quarn->Communicator();
  communicator->RestoreConnectionAttempts = 5;
  communicator->Start();
  {
    auto list = std::make_shared<ModuleList>();
    Player = std::make_shared<PlayerModule>(*this);
    list->push_back(Player);
    std::lock_guard lock(modules_->lock);
    modules_->list = std::move(list);
  }
  UserData::Instance().Initialize();
}

void Server::AddQuarnListener() {
  const auto& communicator = Quarn->Communicator();
  engine::Ref<Server> self(this);
  onSucceeded_ = communicator->ConnectionSucceeded.Add("Server.OnConnectionSucceeded", [self] {
    if (self) self->OnConnectionSucceeded();
  });
  onFailed_ = communicator->ConnectionFailed.Add("Server.OnConnectionFailed", [self](bool willRestore) {
    if (self) self->OnConnectionFailed(willRestore);
  });
  onMessage_ = communicator->MessageReceived.Add(
      "Server.ProcessQuarnMessage",
      [self](const std::string& type, const std::string& code, const QuarnObjectPtr& data, int32_t id) {
        if (self) self->ProcessQuarnMessage(type, code, data, id);
      });
  listenedCommunicator_ = communicator;
  if (const auto& auth = Quarn->Auth()) {
    onLogin_ = auth->LoginSucceeded.Add("Server.OnLoginSucceeded", [self] {
      if (self) self->OnLoginSucceeded();
    });
    listenedAuth_ = auth;
  }
}

// Zeroed ids and emptied pointers make a second call do nothing.
void Server::RemoveQuarnListener() {
  if (auto communicator = listenedCommunicator_.lock()) {
    communicator->ConnectionSucceeded.Remove(onSucceeded_);
    communicator->ConnectionFailed.Remove(onFailed_);
    communicator->MessageReceived.Remove(onMessage_);
  }
  if (auto auth = listenedAuth_.lock()) auth->LoginSucceeded.Remove(onLogin_);
  onSucceeded_ = onFailed_ = onMessage_ = onLogin_ = 0;
  listenedCommunicator_.reset();
  listenedAuth_.reset();
}

void Server::OnConnectionSucceeded() {
  // A restart still waiting would tear the standing connection down again.
  if (reconnect_) StopRoutine(reconnect_);
  reconnect_ = {};
  reconnectPending_ = false;
  engine::Log("[Server] OnConnectionSucceeded");
  StartSecondsTimer();
  StartRoutine(WaitADInitilized());
}

void Server::OnConnectionFailed(bool) {
  // A repeated failure restarts the wait, leaving one pending restart instead of several.
  if (reconnect_) StopRoutine(reconnect_);
  reconnect_ = {};
  reconnectPending_ = false;
  engine::Log("[Server] OnConnectionFailed");
  // timer_ is set after a successful connection, so failed retries after a loss aren't counted as
  // further disconnects. The check has to come before StopSecondsTimer clears it.
  if (timer_) AnalyticsTracker::Instance().TrackServerDisconnect();
  StopSecondsTimer();
  reconnectPending_ = true;
  reconnect_ = StartRoutine(Reconnect());
}

engine::Routine Server::Reconnect() {
  Quarn = Api::QuarnApiContext::GetInstance(nullptr, true);
  co_await engine::WaitRealSeconds{3};  // real time: an advertisement stops game time
  engine::LogError("Reconnect");
  // Cleared first, so a connection event raised inside StartCommunicator doesn't stop the routine
  // that is still running.
  reconnect_ = {};
  reconnectPending_ = false;
  StartCommunicator();
}

// Polls once a frame until an ad service exists. Rewarded ads load either way; the banner and
// interstitial need the preference to be 0, which a missing key also gives.
engine::Routine Server::WaitADInitilized() {
  while (AdController::AdService() == nullptr) co_await engine::NextFrame{};
  IAdService* ads = AdController::AdService();
  ads->Rewarded().Load();
  const int noAds = engine::Engine::Current().Module<engine::Platform>().Prefs().GetInt(Prefs::NO_ADVERTISEMENTS, 0);
  if (noAds == 0) {
    ads->Banner().Show();
    ads->Interstitial().Load();
  }
}

void Server::StartSecondsTimer() {
  if (timer_ || !Quarn || !Quarn->Communicator()) return;
  std::shared_ptr<IQuarnScheduler> scheduler = Quarn->Communicator()->Scheduler();
  if (!scheduler) return;
  timer_ = std::make_unique<CancellationSource>();
  // The tick holds the module list weakly, so it can outlive this component and then gets null.
  std::weak_ptr<ModulesHolder> holder = modules_;
  std::function<std::shared_ptr<const ModuleList>()> snapshot = [holder]() -> std::shared_ptr<const ModuleList> {
    auto h = holder.lock();
    if (!h) return nullptr;
    std::lock_guard lock(h->lock);
    return h->list;
  };
  std::weak_ptr<IQuarnScheduler> weak = scheduler;
  auto stopped = timer_->Token();
  scheduler->Run([weak, stopped, snapshot] { Tick(weak, stopped, snapshot); });
}

void Server::StopSecondsTimer() {
  // Ticks hold the token of their own source, so a timer started later can't revive the cancelled
  // chain.
  if (timer_) timer_->Cancel();
  timer_.reset();
}

void Server::ProcessQuarnMessage(const std::string& messageType, const std::string& errorCode,
                                 const QuarnObjectPtr& data, int32_t) {
  if (auto modules = Modules())
    for (const auto& module : *modules) module->OnResponse(messageType, errorCode, data);
  Raise(DataReceived, data);
  ::Server::DataReceived.Invoke();
  if (errorCode == "notEnoughMoney") {
    Raise(NotEnoughMoney, data);
    ::Server::NotEnoughMoney.Invoke();
  }
}

void Server::OnLoginSucceeded() {
  if (!Quarn || !Quarn->Auth()) return;
  // The id text is built just when a listener exists on either side; both sides get the same
  // decimal string.
  const bool gameListens = !::Server::LoggedIn.Empty();
  if (LoggedIn.Empty() && !gameListens) return;
  std::string id;
  Invariant::AppendInt64(id, Quarn->Auth()->UserID());
  LoggedIn.Raise(&ReportHandlerError, id);
  ::Server::LoggedIn.Invoke(id);
}

}  // namespace Ostrel::Quarn::GameLink
