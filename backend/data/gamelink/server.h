#pragma once
// Server: holds the default API context, starts the communicator and restarts it 3 seconds
// after every failure (without limit), keeps the game-side server modules and passes every
// server message on. Kept across scenes: the shop, the ad controller and UserData reach it
// through its accessor after scene changes.
//
// Main thread, except the seconds timer: its ticks run on the communicator's scheduler and walk
// a snapshot of the module list, taken under a lock, while the main thread may replace it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/client/context/quarn_scheduler.h"
#include "backend/data/api/quarn_api.h"
#include "backend/data/gamelink/scene_singleton.h"
#include "engine/core/routine.h"

namespace Ostrel::Quarn::GameLink {

class Server;

class ServerModule {
 public:
  explicit ServerModule(Server& server) : server_(&server) {}
  virtual ~ServerModule() = default;
  Server& GetServer() const { return *server_; }

  virtual void OnResponse(const std::string& /*messageType*/, const std::string& /*errorCode*/,
                          const QuarnObjectPtr& /*data*/) {}
  virtual void OnSecondsTimerTick() {}

 private:
  Server* server_;
};

class PlayerModule : public ServerModule {
 public:
  using ServerModule::ServerModule;
  // Asks for every attribute of the user; an "ok" reply raises the server's PlayerInfoUpdated.
  void Update();
  void OnResponse(const std::string& messageType, const std::string& errorCode, const QuarnObjectPtr& data) override;
};

class Server : public SceneSingleton<Server> {
 public:
  using ModuleList = std::vector<std::shared_ptr<ServerModule>>;
  using DataEvent = QuarnNamedEvent<const QuarnObjectPtr&>;

  // A login, with the user id as decimal text.
  static inline QuarnNamedEvent<const std::string&> LoggedIn;
  DataEvent DataReceived;
  DataEvent PlayerInfoUpdated;
  DataEvent NotEnoughMoney;

  std::shared_ptr<Api::QuarnApiContext> Quarn;
  std::shared_ptr<PlayerModule> Player;
  std::shared_ptr<const ModuleList> Modules() const;

  void StartCommunicator();
  bool SecondsTimerRunning() const { return timer_ != nullptr; }
  bool ReconnectPending() const { return reconnectPending_; }

  // The handlers (public for tests).
  void OnConnectionSucceeded();
  void OnConnectionFailed(bool willRestore);
  void ProcessQuarnMessage(const std::string& messageType, const std::string& errorCode, const QuarnObjectPtr& data,
                           int32_t requestId);
  void OnLoginSucceeded();

  static void Raise(const DataEvent& event, const QuarnObjectPtr& data);
  static void ResetStatics();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  struct ModulesHolder {
    std::mutex lock;
    std::shared_ptr<const ModuleList> list = std::make_shared<const ModuleList>();
  };

  void AddQuarnListener();
  void RemoveQuarnListener();
  void StartSecondsTimer();
  void StopSecondsTimer();
  engine::Routine Reconnect();
  engine::Routine WaitADInitilized();

  std::shared_ptr<ModulesHolder> modules_ = std::make_shared<ModulesHolder>();
  std::unique_ptr<CancellationSource> timer_;
  engine::RoutineId reconnect_;
  bool reconnectPending_ = false;

  std::weak_ptr<QuarnCommunicator> listenedCommunicator_;
  std::weak_ptr<PlatformAuthSubsystem> listenedAuth_;
  uint64_t onSucceeded_ = 0, onFailed_ = 0, onMessage_ = 0, onLogin_ = 0;
};

}  // namespace Ostrel::Quarn::GameLink
