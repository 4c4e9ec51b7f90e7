#pragma once

// WebSocketTransport: the client's envelopes as binary WebSocket frames of MessagePack, large
// ones raw-DEFLATE compressed behind AA BB, several together behind AA BC. A send task drains
// the queues every 100 ms (at most one batch and one single message a pass). Once logged in, a
// heartbeat pings after 30 s without a ping or a received frame, and each single send arms a
// connection check that pings when nothing came back within 5 s; a missing pong counts as a
// lost connection. The timed work runs on the scheduler and its clock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "backend/client/transport/transport.h"
#include "backend/client/transport/web_socket_wrapper.h"

namespace Ostrel::Quarn {

class WebSocketTransport : public Transport {
 public:
  static constexpr double HEARTBEAT_INTERVAL = 30.0;       // s
  static constexpr uint32_t HEARTBEAT_TASK_DELAY = 5000;    // ms
  static constexpr uint32_t CHECK_CONNECTION_TIMEOUT = 5000;  // ms
  static constexpr uint32_t kSendTaskIntervalMs = 100;
  static constexpr uint32_t kCheckPingWaitMs = 100;
  static constexpr uint8_t COMPRESSED_HEADER[2] = {0xAA, 0xBB};
  static constexpr uint8_t BATCH_HEADER[2] = {0xAA, 0xBC};

  static std::shared_ptr<WebSocketTransport> Create(
      std::shared_ptr<QuarnConfig> config, std::shared_ptr<QuarnAnalyticsTracker> analytics,
      TransportEnvironment environment);
  ~WebSocketTransport() override;

  bool Started() const override;
  bool Connected() const override;
  bool ConnectionEstablished() const override { return connected_.load(); }
  void Connect() override;
  void Disconnect() override;
  void SendMessage(const QuarnObjectPtr& message) override;
  void SendBatch(const std::vector<QuarnObjectPtr>& messages) override;

  bool HeartbeatEnabled() const { return heartbeatEnabled_.load(); }
  void SetHeartbeatEnabled(bool value);
  // The client reports a successful login on this connection.
  void SetLoggedIn(bool value);
  bool BadConnection() const { return badConnection_.load(); }
  void SetBadConnection(bool value) { badConnection_ = value; }

  // The wire forms (tests, tools).
  std::vector<uint8_t> SerializeMessage(const QuarnObject& message);
  std::vector<uint8_t> BuildBatchFrame(const std::vector<QuarnObjectPtr>& messages);
  QuarnObjectPtr DecodeFrame(std::span<const uint8_t> frame);

 private:
  WebSocketTransport(std::shared_ptr<QuarnConfig> config,
                     std::shared_ptr<QuarnAnalyticsTracker> analytics,
                     TransportEnvironment environment);

  using Token = std::shared_ptr<const std::atomic<bool>>;
  std::shared_ptr<WebSocketTransport> Self();
  std::shared_ptr<WebSocketWrapper> Socket() const;
  bool SocketOpen() const;
  void RunAfter(uint32_t delayMs, Token token, std::function<void()> job);

  void OnOpened(const WebSocketWrapper* from);
  void OnClosed(const WebSocketWrapper* from);
  void ClosedSteps();
  void OnFrame(const WebSocketWrapper* from, std::vector<uint8_t> frame);

  void StartSendTask();
  void StopSendTask();
  void SendTaskPass(Token token);
  void SendOne(const QuarnObjectPtr& message);
  void SendBatchNow(const std::vector<QuarnObjectPtr>& messages);

  struct HeartbeatState;
  void StartHeartbeat();
  void StopHeartbeat();
  void HeartbeatPass(Token token, std::shared_ptr<HeartbeatState> state);

  void StartCheckConnection();
  void StopCheckConnection();
  void CheckConnectionStep(Token token);

  mutable std::recursive_mutex lock_;  // single sends, ping requests, batches, disconnection
  std::shared_ptr<WebSocketWrapper> webSocket_;

  std::mutex queuesLock_;
  std::optional<std::deque<QuarnObjectPtr>> sendMessages_;
  std::optional<std::deque<std::vector<QuarnObjectPtr>>> batchMessages_;

  std::atomic<bool> connected_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> heartbeatEnabled_{true};
  std::atomic<bool> badConnection_{false};
  std::atomic<bool> checkPingOutstanding_{false};
  std::atomic<uint64_t> heartbeatTriggerMs_{0};

  std::mutex tasksLock_;
  std::optional<CancellationSource> sendTaskCancellation_;
  std::optional<CancellationSource> heartbeatCancellation_;
  std::optional<CancellationSource> checkConnectionCancellation_;
};

}  // namespace Ostrel::Quarn
