#pragma once

// KcpTransport: the client's envelopes over the reliable UDP connection. Each MessagePack
// envelope travels behind a one-byte opcode and, for single messages, a four-byte length;
// large ones are compressed; several go together as a batch. A network loop drives the
// connection: a pass (TickIncoming, then TickOutgoing) runs at least every 100 ms, and at once
// when a datagram arrives, when a send hands the connection data and when KCP has a
// retransmission or probe due, so an exchange never waits for the idle tick. Passes never
// overlap. Responses are decoded off the loop; a connection that never got its handshake
// answered moves the configuration on to the next UDP address.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "backend/client/transport/kcp_connection.h"
#include "backend/client/transport/transport.h"

namespace Ostrel::Quarn {

enum class KcpOpCode : uint8_t {
  None = 0,
  AuthenticationRequest = 1,
  AuthenticationResponse = 2,
  Authenticated = 3,
  QuarnRequest = 4,
  QuarnResponse = 5,
  QuarnRequestCompressed = 6,
  QuarnResponseCompressed = 7,
  Heartbeat = 200,
};

class KcpTransport : public Transport {
 public:
  static constexpr uint32_t kNetworkLoopIntervalMs = 100;
  static constexpr int32_t kTimeoutMs = 3000;
  static constexpr int32_t kAuthenticationTimeoutMs = 5000;

  // Create through Create: the transport is shared with its loop and its callbacks.
  static std::shared_ptr<KcpTransport> Create(std::shared_ptr<QuarnConfig> config,
                                              std::shared_ptr<QuarnAnalyticsTracker> analytics,
                                              TransportEnvironment environment);
  ~KcpTransport() override;

  bool Started() const override;
  bool Connected() const override;
  bool ConnectionEstablished() const override { return connectionEstablished_.load(); }
  void Connect() override;
  void Disconnect() override;
  void SendMessage(const QuarnObjectPtr& message) override;
  void SendBatch(const std::vector<QuarnObjectPtr>& messages) override;

  // The wire forms, for tests and tools. Serialize writes into the shared buffer (hold the
  // serialization slot while the result is in use).
  std::span<const uint8_t> SerializeMessage(const QuarnObject& message, bool writeLength);
  QuarnObjectPtr ReadMessage(std::span<const uint8_t> segment, bool compressed);

  std::shared_ptr<KcpConnection> ConnectionForTesting() const;

 private:
  KcpTransport(std::shared_ptr<QuarnConfig> config,
               std::shared_ptr<QuarnAnalyticsTracker> analytics, TransportEnvironment environment);

  void StartNetworkLoop();
  void StopNetworkLoop();
  void NetworkLoopPass(std::shared_ptr<const std::atomic<bool>> cancelled);
  // Asks for a pass as soon as possible (coalesced with one that is queued or running).
  void WakeNetworkLoop(std::shared_ptr<const std::atomic<bool>> cancelled);
  void WakeNetworkLoop();
  void ArmNetworkLoop(const std::shared_ptr<const std::atomic<bool>>& cancelled,
                      const std::shared_ptr<KcpConnection>& connection);
  void OnConnected(const KcpConnection* from);
  void OnDisconnected(const KcpConnection* from);
  void OnData(std::span<const uint8_t> data, bool compressed);
  void ConnectionLost();

  mutable std::recursive_mutex lock_;
  std::shared_ptr<KcpConnection> kcpConnection_;
  std::optional<CancellationSource> networkLoopCancellation_;
  std::atomic<bool> connectionEstablished_{false};

  // The loop's pass state, under loopLock_.
  std::mutex loopLock_;
  bool passRunning_ = false;
  bool passQueued_ = false;
  bool passAgain_ = false;
  std::optional<CancellationSource> timerCancellation_;
  uint64_t timerDue_ = 0;
  uint64_t loopOrigin_ = 0;  // the idle ticks fall on loopOrigin_ + k * 100 ms
};

}  // namespace Ostrel::Quarn
