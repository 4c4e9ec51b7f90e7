#pragma once

// QuarnCommunicator: owns the connection of one context. It creates the client once and starts
// it, restores a lost or failed connection a number of times with a randomised back-off, keeps
// the server room state, holds the live request objects and the mergeable request types, and
// raises ConnectionSucceeded, ConnectionFailed(willRetry), MessageReceived and PreDestroy on the
// main thread, each handler in its own guard.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/client/communicator/quarn_client.h"
#include "backend/client/communicator/quarn_event.h"
#include "backend/client/communicator/quarn_request_descriptor.h"
#include "backend/client/context/quarn_scheduler.h"
#include "engine/core/random.h"

namespace Ostrel::Quarn {

class AbstractCommunicatorRequest;

class QuarnCommunicator : public std::enable_shared_from_this<QuarnCommunicator> {
 public:
  static constexpr int32_t RETRY_INIT_CLIENT_DELAY = 500;
  static constexpr int32_t RETRY_INIT_CLIENT_MIN_DELAY = 500;
  static constexpr int32_t RETRY_INIT_CLIENT_MAX_DELAY = 10000;
  static constexpr int32_t RETRY_INIT_CLIENT_RANDOM_DELAY = 500;

  // A whole number in [minInclusive, maxExclusive).
  using RandomSource = std::function<int32_t(int32_t minInclusive, int32_t maxExclusive)>;

  struct Environment {
    // The client's environment; its scheduler is required and also times the restore wait.
    QuarnClient::Environment client;
    // Empty: a source of this communicator's own, seeded from its construction order.
    RandomSource random;
  };

  using RequestList = std::vector<std::shared_ptr<AbstractCommunicatorRequest>>;

  static std::shared_ptr<QuarnCommunicator> Create(std::shared_ptr<QuarnConfig> config,
                                                   Environment environment);
  ~QuarnCommunicator();
  QuarnCommunicator(const QuarnCommunicator&) = delete;
  QuarnCommunicator& operator=(const QuarnCommunicator&) = delete;

  int32_t InstanceId() const { return instanceId_; }
  // Null until the first Start, then the same client until Dispose.
  std::shared_ptr<QuarnClient> Client() const { return client_; }

  bool AllowRequestsToWaitForLogin = true;
  int32_t RestoreConnectionAttempts = 3;
  int32_t RestoreConnectionAttempt() const { return restoreConnectionAttempt_; }

  // The live requests in creation order (the list is made on first use).
  RequestList& Requests();
  std::shared_ptr<RequestList> RequestsIfAny() const { return requests_; }
  // Read requests whose equal copies may share one envelope.
  std::vector<QuarnRequestDescriptor> MergeableRequestTypes;

  void Start();
  void Disconnect();
  // Ends everything and raises PreDestroy; a second call does nothing.
  void Dispose();
  void DisposeRequests();
  void DisposeRoomRequests();

  bool Connected() const { return client_ && client_->Connected(); }
  bool LoggedIn() const { return client_ && client_->LoggedIn(); }
  // The room state while logged in; no value otherwise.
  std::optional<bool> RoomJoined() const { return LoggedIn() ? roomJoined_ : std::nullopt; }
  // The room state as recorded (requests read it).
  std::optional<bool> RoomState() const { return roomJoined_; }
  std::optional<std::string> ConnectionId() const;
  uint64_t CurrentRequestElapsed() const { return client_ ? client_->CurrentRequestElapsedMs() : 0; }
  bool BatchMode() const { return client_ && client_->BatchMode(); }
  void SetBatchMode(bool value) {
    if (client_) client_->SetBatchMode(value);
  }

  QuarnNamedEvent<> ConnectionSucceeded;
  QuarnNamedEvent<bool> ConnectionFailed;
  QuarnNamedEvent<const std::string&, const std::string&, const QuarnObjectPtr&, int32_t>
      MessageReceived;
  QuarnNamedEvent<> PreDestroy;

  // What the requests and the login flows work with.
  const std::shared_ptr<QuarnConfig>& Config() const { return config_; }
  const std::shared_ptr<IQuarnScheduler>& Scheduler() const { return scheduler_; }
  const std::shared_ptr<IMainThreadRunner>& Runner() const { return runner_; }
  const std::shared_ptr<QuarnAnalyticsTracker>& Analytics() const { return analytics_; }
  std::shared_ptr<::Ostrel::Logging::ILogger> CreateLogger(const std::string& category) const;
  // Whether a restore wait is pending (tests).
  bool RestorePending() const { return delayedInitCancellation_.has_value(); }

 private:
  QuarnCommunicator(std::shared_ptr<QuarnConfig> config, Environment environment);

  void InitClient();
  void OnClientConnectionOpened();
  void OnClientConnectionClosed();
  void OnClientUdpConnectionFailed();
  void OnClientMessageReceived(const std::string& messageType, const std::string& errorCode,
                               const QuarnObjectPtr& data, int32_t requestId);
  void OnConnectionFailed();
  void WaitAndInitClient();
  void CancelRestoreWait();
  void Unsubscribe();
  void TrackConnected();
  void TrackDisconnected();
  void TrackDisconnectedUdp();

  template <class... Args>
  void RaiseEvent(const QuarnNamedEvent<Args...>& event, Args... args);

  void Log(::Ostrel::Logging::LogLevel level, const std::string& text) const;
  std::string Tag() const { return "(" + std::to_string(instanceId_) + ") "; }

  std::shared_ptr<QuarnConfig> config_;
  Environment environment_;
  std::shared_ptr<IQuarnScheduler> scheduler_;
  std::shared_ptr<IMainThreadRunner> runner_;
  std::shared_ptr<QuarnAnalyticsTracker> analytics_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  engine::Random ownRandom_;
  int32_t instanceId_ = 0;

  std::shared_ptr<QuarnClient> client_;
  std::vector<uint64_t> clientSubscriptions_;  // opened, closed, UDP failed, message
  int32_t restoreConnectionAttempt_ = 0;
  std::shared_ptr<RequestList> requests_;
  std::optional<bool> roomJoined_;
  bool disconnecting_ = false;
  bool disposed_ = false;
  std::recursive_mutex clientLock_;
  std::optional<CancellationSource> delayedInitCancellation_;
};

}  // namespace Ostrel::Quarn
