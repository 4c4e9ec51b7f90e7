#pragma once

// QuarnClient: the connection client of one context. It chooses the transport (reliable UDP,
// then WebSocket, then HTTP, each only when configured), wraps every request in the envelope
// {"t", "data", "id"}, numbers the requests, adds the client key before login and the debug
// id, sends in batches when asked, recognises the login reply, reports replies that do not
// come, and hands every event and incoming message to the main thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/client/communicator/quarn_event.h"
#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/transport/transport.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class IMainThreadRunner;
class QuarnAnalyticsTracker;
class QuarnConfig;

class QuarnClient : public std::enable_shared_from_this<QuarnClient> {
 public:
  static constexpr int32_t QUARN_VERSION = 6;
  static constexpr size_t MAX_BATCH_SIZE = 5;
  static constexpr uint64_t RESPONSE_MONITORING_MAX_DELAY = 3000;
  static constexpr uint32_t kResponseMonitoringIntervalMs = 1000;

  enum class TransportKind { None, Udp, WebSocket, Http };

  using TransportFactory = std::function<std::shared_ptr<Transport>(
      std::shared_ptr<QuarnConfig>, std::shared_ptr<QuarnAnalyticsTracker>, TransportEnvironment)>;

  // What the client works with. Empty members take the shared services (runner, tracker,
  // loggers) or the built-in UDP transport; a transport kind without a factory is skipped.
  struct Environment {
    TransportEnvironment transport;  // its scheduler is required
    std::shared_ptr<IMainThreadRunner> runner;
    std::shared_ptr<QuarnAnalyticsTracker> analytics;
    TransportFactory udp;
    TransportFactory webSocket;
    TransportFactory http;
  };

  using MessageReceivedHandler = std::function<void(
      const std::string& messageType, const std::string& errorCode, const QuarnObjectPtr& data,
      int32_t requestId)>;

  static std::shared_ptr<QuarnClient> Create(std::shared_ptr<QuarnConfig> config,
                                             Environment environment);
  ~QuarnClient();
  QuarnClient(const QuarnClient&) = delete;
  QuarnClient& operator=(const QuarnClient&) = delete;

  void Connect();
  void Disconnect() { Disconnect(true); }
  // Ends the current connection; with raiseEvent, ConnectionClosed follows once for a
  // connection that this call ended (none when there was no transport left to end).
  void Disconnect(bool raiseEvent);

  // The request id, or 0 when nothing was sent.
  int32_t SendRequest(const std::string& messageType, const QuarnObjectPtr& data);
  int32_t SendRequest(const QuarnObjectPtr& message);

  bool BatchMode() const { return batchMode_.load(); }
  void SetBatchMode(bool value);

  bool Connected() const;
  bool LoggedIn() const { return loggedIn_.load() && Connected(); }
  bool UdpClientConnected() const { return Connected() && Kind() == TransportKind::Udp; }
  bool WebSocketConnected() const { return Connected() && Kind() == TransportKind::WebSocket; }
  bool HttpClientConnected() const { return Connected() && Kind() == TransportKind::Http; }
  std::string ConnectionId() const;
  uint64_t CurrentRequestElapsedMs() const;

  QuarnEvent<> ConnectionOpened;
  QuarnEvent<> ConnectionClosed;
  QuarnEvent<> LoginSucceeded;
  QuarnEvent<const std::string&> LoginFailed;
  QuarnEvent<> UdpConnectionFailed;
  QuarnEvent<const std::string&, const std::string&, const QuarnObjectPtr&, int32_t>
      MessageReceived;

  // The transport in use (tests).
  std::shared_ptr<Transport> CurrentTransport() const;

 private:
  QuarnClient(std::shared_ptr<QuarnConfig> config, Environment environment);

  TransportKind Kind() const;
  bool StartNextTransport();
  void StartTransport(TransportKind kind);
  void OnOpened(const std::shared_ptr<Transport>& transport, TransportKind kind);
  void OnClosed(const std::shared_ptr<Transport>& transport, TransportKind kind);
  // Takes the current transport away (only when it is `expected`, unless that is null).
  std::shared_ptr<Transport> DetachTransport(const Transport* expected);
  void EndConnection(const std::shared_ptr<Transport>& transport);
  void RaiseConnectionClosed();
  void ProcessMessage(const QuarnObjectPtr& message);
  void HandleLoginReply(const std::string& errorCode, const QuarnObjectPtr& data);
  void SingleSend(const QuarnObjectPtr& message);
  void FlushBatch();

  template <class... Args>
  void RaiseGuarded(QuarnEvent<Args...>& event, std::function<void(const std::string&)> onError,
                    Args... args);

  void RecordMonitoringItem(int32_t requestId, const std::string& messageType);
  void RemoveMonitoringItem(int32_t requestId, const std::string& messageType);
  void StartResponseMonitoring();
  void StopResponseMonitoring();
  void ResponseMonitoringPass(std::shared_ptr<const std::atomic<bool>> cancelled);

  bool TraceEnabled() const;
  void Trace(const std::string& text) const;

  std::shared_ptr<QuarnConfig> config_;
  Environment environment_;
  std::shared_ptr<IMainThreadRunner> mainThreadRunner_;
  std::shared_ptr<QuarnAnalyticsTracker> analytics_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;

  mutable std::recursive_mutex lock_;  // the transport, its kind, the factory queue, stopwatches
  std::shared_ptr<Transport> transport_;
  TransportKind kind_ = TransportKind::None;
  std::deque<TransportKind> transportFactoriesQueue_;
  QuarnStopwatch connectionStopwatch_;
  bool connectionStopwatchExists_ = false;
  std::optional<QuarnStopwatch> serverReactionStopwatch_;

  std::atomic<bool> loggedIn_{false};
  std::string connectionId_;  // under lock_
  std::atomic<int32_t> requestId_{0};

  std::atomic<bool> batchMode_{false};
  std::mutex batchLock_;
  std::optional<std::deque<QuarnObjectPtr>> batchedRequests_;  // under batchLock_

  struct ResponseMonitoringItem {
    uint64_t time;
    std::string message_type;
  };
  std::mutex monitoringLock_;
  std::optional<std::map<int32_t, ResponseMonitoringItem>> responseMonitoringItems_;
  std::optional<QuarnStopwatch> responseMonitoringStopwatch_;
  std::optional<CancellationSource> responseMonitoringCancellation_;
};

// A copy of a message for log lines, with secrets (client key, passwords, tokens) replaced by
// a short fingerprint.
std::string RedactedJson(const QuarnObjectPtr& message, bool standard);

}  // namespace Ostrel::Quarn
