#pragma once

// Request objects: one server call each. A request waits until the connection (or the login)
// is ready, joins an equal request already in flight when its type may merge, sends itself
// through the client, matches its reply among the communicator's messages, re-sends after
// "serviceOffline", and calls its callback at most once, on the main thread.
//
// The communicator's live list holds the requests; the communicator and the login subsystem
// hold only weak references to them through their subscriptions. Everything here runs on the
// main thread. Make requests with Create: the constructor alone does not register them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/logging/logging.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class AuthSubsystem;
class QuarnCommunicator;

using ResponseHandler = std::function<void(const std::string& errorCode, const QuarnObjectPtr& data)>;

class AbstractCommunicatorRequest : public std::enable_shared_from_this<AbstractCommunicatorRequest> {
 public:
  static constexpr int32_t RETRIES_COUNT = 3;
  static constexpr uint32_t RETRY_DELAY_MS = 1000;
  // The data of every callback a request raises itself (one shared empty object).
  static const QuarnObjectPtr EMPTY_DATA;

  virtual ~AbstractCommunicatorRequest() = default;
  AbstractCommunicatorRequest(const AbstractCommunicatorRequest&) = delete;
  AbstractCommunicatorRequest& operator=(const AbstractCommunicatorRequest&) = delete;

  // Ignored once sent; otherwise keeps the callback (may be empty) and sends.
  void Request(ResponseHandler callback);
  void Request(QuarnObjectPtr data, ResponseHandler callback);
  // Leaves the live list and every subscription and forgets the callback; twice is harmless.
  virtual void Dispose();
  // Same type and content-equal data (the subclasses also want the same class).
  virtual bool Equals(const AbstractCommunicatorRequest& other) const;

  int32_t RequestId() const { return requestId_; }
  bool Sent() const { return sent_; }
  bool WaitingForResponse() const { return waitingForResponse_; }
  bool IsDisposed() const { return !HasCommunicator(); }

  std::string MessageType;
  QuarnObjectPtr Data;

 protected:
  AbstractCommunicatorRequest(const std::shared_ptr<QuarnCommunicator>& communicator,
                              std::string messageType, QuarnObjectPtr data,
                              const char* loggerCategory);
  // Adds a made request to its communicator's live list.
  static void Register(const std::shared_ptr<AbstractCommunicatorRequest>& request);

  virtual bool CheckCommunicatorValid() const;
  virtual bool CheckCommunicatorReady() const;
  virtual void OnCommunicatorReady();
  virtual void OnWillReconnect();
  virtual void OnMessageReceived(const std::string& messageType, const std::string& errorCode,
                                 const QuarnObjectPtr& data, int32_t requestId);

  void SendStep();
  void DoSendRequest();
  void InvokeCallback(const std::string& errorCode, const QuarnObjectPtr& data);
  void OnConnectionClosed(bool willRetry);

  std::shared_ptr<QuarnCommunicator> Communicator() const;
  bool HasCommunicator() const { return Communicator() != nullptr; }
  bool HasCallback() const { return static_cast<bool>(callback_); }

  void SubscribeConnectionSucceeded();
  void SubscribeConnectionFailed();
  void SubscribeMessageReceived();
  void RemoveConnectionSucceeded();
  void RemoveMessageReceived();

  void Trace(const std::string& text) const;
  void TraceBase(const std::string& text) const;

  bool waitingForResponse_ = false;
  int32_t requestId_ = 0;

 private:
  std::weak_ptr<QuarnCommunicator> communicator_;
  bool hasCommunicator_ = false;
  ResponseHandler callback_;
  int32_t retriesLeft_ = RETRIES_COUNT;
  bool sent_ = false;
  std::optional<uint64_t> succeededSubscription_, failedSubscription_, messageSubscription_;
  std::shared_ptr<::Ostrel::Logging::ILogger> baseLogger_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
};

// A call that needs a logged-in user: waits for the login subsystem's LoginSucceeded, and
// holds "room." requests back until the server room is joined.
class QuarnCommunicatorRequest : public AbstractCommunicatorRequest {
 public:
  static std::shared_ptr<QuarnCommunicatorRequest> Create(
      const std::shared_ptr<QuarnCommunicator>& communicator,
      const std::shared_ptr<AuthSubsystem>& authSubsystem, std::string messageType,
      QuarnObjectPtr data);

  void Dispose() override;
  bool Equals(const AbstractCommunicatorRequest& other) const override;
  bool WaitingForRoomJoined = false;

 protected:
  QuarnCommunicatorRequest(const std::shared_ptr<QuarnCommunicator>& communicator,
                           const std::shared_ptr<AuthSubsystem>& authSubsystem,
                           std::string messageType, QuarnObjectPtr data);
  bool CheckCommunicatorValid() const override;
  bool CheckCommunicatorReady() const override;
  void OnCommunicatorReady() override;
  void OnWillReconnect() override;
  void OnMessageReceived(const std::string& messageType, const std::string& errorCode,
                         const QuarnObjectPtr& data, int32_t requestId) override;

 private:
  void RemoveLoginSucceeded();
  std::weak_ptr<AuthSubsystem> authSubsystem_;
  std::optional<uint64_t> loginSubscription_;
};

// A call of the login flows: ready once connected.
class UnauthorizedRequest : public AbstractCommunicatorRequest {
 public:
  static std::shared_ptr<UnauthorizedRequest> Create(
      const std::shared_ptr<QuarnCommunicator>& communicator, std::string messageType,
      QuarnObjectPtr data);
  bool Equals(const AbstractCommunicatorRequest& other) const override;

 protected:
  UnauthorizedRequest(const std::shared_ptr<QuarnCommunicator>& communicator,
                      std::string messageType, QuarnObjectPtr data);
};

}  // namespace Ostrel::Quarn
