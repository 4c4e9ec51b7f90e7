#pragma once
// Network: starts the backend connection when the start-up routine asks for it, reacts to the
// first login of the run (records the user id, asks for the user's attributes) and merges the
// server's progress into the local one once per run. Kept across scenes. Main thread.

#include <cstdint>
#include <memory>

#include "backend/data/gamelink/scene_singleton.h"
#include "engine/core/routine.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {
class PlatformAuthSubsystem;
class QuarnCommunicator;
}

namespace Ostrel::Quarn::GameLink {

class Network : public SceneSingleton<Network> {
 public:
  // True until the login merge has run.
  bool ProcessingLogin = true;

  // Returns at once; the connection goes on in the background.
  void StartWork();
  void StartAuth() { InitServer(); }

  // The handlers (public for tests).
  void OnLogin();
  void OnConnectionFailed(bool willRetry);
  void OnPlayerInfoUpdated(const QuarnObjectPtr& data);
  void UpdateUserData();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  void InitServer();
  void Unsubscribe();
  engine::Routine WaitUserID();

  uint64_t onPlayerInfo_ = 0, onLogin_ = 0, onFailed_ = 0;
  std::weak_ptr<PlatformAuthSubsystem> auth_;
  std::weak_ptr<QuarnCommunicator> communicator_;
};

}  // namespace Ostrel::Quarn::GameLink
