#pragma once

// KcpConnection: the client end of the backend's reliable-UDP link. Every datagram starts with
// a channel byte (1: KCP data of conversation 0, 2: one unreliable message); every reliable
// message starts with a header byte (KcpHeader). On top of KCP it adds the handshake, a ping
// every second, silence timeouts, chunking of long messages and their reassembly, batches of
// short ones, and disconnection on a dead link or overlong queues.
//
// Threads: the network loop calls TickIncoming / TickOutgoing, other threads send. One
// re-entrant lock guards KCP, the socket and the buffers; the three callbacks are raised with
// the lock released, on the thread that noticed the event, and OnDisconnected at most once.
// Create the object through Create (shared ownership): the owner may drop it from inside a
// callback.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/client/transport/kcp.h"
#include "backend/client/transport/transport_log.h"
#include "backend/client/transport/udp_socket.h"

namespace Ostrel::Quarn {

enum class KcpChannel : uint8_t { Reliable = 1, Unreliable = 2 };

enum class KcpHeader : uint8_t {
  None = 0,
  Handshake = 1,
  Ping = 2,
  Data = 3,
  Disconnect = 4,
  Chunk = 5,
  CompressedChunk = 6,
  Batch = 7,
};

class KcpConnection : public std::enable_shared_from_this<KcpConnection> {
 public:
  enum class KcpState : int32_t { Connected = 0, Authenticated = 1, Disconnected = 2 };

  static constexpr size_t CHANNEL_HEADER_SIZE = 1;
  static constexpr uint32_t PING_INTERVAL = 1000;
  static constexpr uint32_t MAX_PINGLESS_INTERVAL = 298000;
  static constexpr uint32_t KCP_SEND_WINDOW_SIZE = 4096;
  static constexpr uint32_t KCP_RECEIVE_WINDOW_SIZE = 4096;
  static constexpr size_t QUEUE_DISCONNECT_THRESHOLD = 10000;
  static constexpr size_t MAX_KCP_MESSAGE_SIZE = 1176;
  static constexpr size_t CHUNK_DATA_SIZE = 1171;
  static constexpr size_t UnreliableMaxMessageSize = 1199;
  static constexpr size_t SOCKET_BUFFER_SIZE = 1200;
  static constexpr uint32_t KCP_MTU = 1199;
  static constexpr uint32_t KCP_DEAD_LINK = 40;
  static constexpr size_t MAX_CHUNKS = 255;

  // Monotonic milliseconds (the engine clock's real time in the game, virtual in tests).
  using Clock = std::function<uint64_t()>;
  using DataHandler = std::function<void(std::span<const uint8_t> data, KcpChannel channel,
                                         bool compressed)>;

  static std::shared_ptr<KcpConnection> Create(UdpSocketFactory socketFactory, Clock clock,
                                               TransportLog log);
  ~KcpConnection();

  KcpConnection(const KcpConnection&) = delete;
  KcpConnection& operator=(const KcpConnection&) = delete;

  // Set before Connect.
  std::function<void()> OnAuthenticated;
  DataHandler OnData;  // the data is valid only during the call
  std::function<void()> OnDisconnected;

  void Connect(const std::string& host, uint16_t port, int32_t timeout,
               int32_t authenticationTimeout);
  void Disconnect();
  void SendData(std::span<const uint8_t> data, KcpChannel channel);
  void SendBatchReliable(const std::vector<std::span<const uint8_t>>& items);

  void TickIncoming();
  // Flushes KCP at the current time: what a send queued and the acknowledgements of what was
  // read leave now, not at KCP's next interval.
  void TickOutgoing();
  void Tick() {
    TickIncoming();
    TickOutgoing();
  }

  // When KCP next has something to do without new input (the connection's clock, ms), or
  // nothing while no data is in flight or queued.
  std::optional<uint64_t> NextDueMs() const;
  // Calls `onReadable` once, from any thread, when a datagram waits to be read (at once when
  // one waits already). Without a socket nothing is called.
  void NotifyReadable(std::function<void()> onReadable);

  // The socket is connected and the handshake was answered.
  bool Connected() const;
  KcpState State() const { return state_.load(); }
  uint32_t PingTime() const { return pingTime_.load(); }
  void SetPingTime(uint32_t value) { pingTime_.store(value); }

  // The KCP queues, for diagnostics and tests.
  struct QueueCounts {
    size_t receiveQueue = 0, sendQueue = 0, receiveBuffer = 0, sendBuffer = 0;
  };
  QueueCounts Queues() const;

 private:
  struct ChunkedMessageItem {
    std::vector<uint8_t> buffer;  // the first five bytes are kept for the rebuilt prefix
    size_t length = 0;
  };

  KcpConnection(UdpSocketFactory socketFactory, Clock clock, TransportLog log);

  void Log(TransportLogLevel level, const std::string& text) const;
  uint32_t Now() const;

  void OnSocketConnected(const IUdpSocket* from);
  void OnSocketDisconnected(const IUdpSocket* from);
  void MarkDisconnected();
  void RaisePending();

  void SendReliableLocked(KcpHeader header, std::span<const uint8_t> content);
  void SendDataNoRaise(std::span<const uint8_t> data, KcpChannel channel);
  void SendUnreliable(std::span<const uint8_t> data);
  void SocketSendLocked(KcpChannel channel, const uint8_t* data, size_t length);
  void SendBatchMessageLocked(const std::vector<std::span<const uint8_t>>& items, size_t first,
                              size_t end, size_t gathered);

  void TickIncomingBody();
  void SocketReceive();
  void RawInput(const uint8_t* buffer, size_t length);
  bool ReceiveNextReliable(KcpHeader& header, std::span<const uint8_t>& content);
  void HandleTimeout(uint32_t now);
  void HandleDeadLink();
  void HandleChoked();
  void HandleReliableData(std::span<const uint8_t> content);
  void HandleReliableChunk(std::span<const uint8_t> content, bool compressed);

  UdpSocketFactory socketFactory_;
  Clock clock_;
  TransportLog log_;

  mutable std::recursive_mutex lock_;
  std::shared_ptr<IUdpSocket> socket_;
  std::unique_ptr<Kcp> kcp_;
  std::atomic<KcpState> state_{KcpState::Disconnected};
  std::atomic<uint32_t> pingTime_{0};
  std::atomic<uint64_t> refStart_{0};
  std::atomic<bool> disconnectRaised_{false};
  std::atomic<bool> disconnectPending_{false};

  int32_t timeout_ = 0;
  int32_t authenticationTimeout_ = 0;

  // Touched by the network loop only.
  uint32_t lastReceiveTime_ = 0;
  uint32_t lastPingTime_ = 0;
  uint32_t pingsCount_ = 0;
  std::map<uint8_t, ChunkedMessageItem> chunkedMessages_;

  uint8_t chunkedMessageId_ = 0;  // under lock_
  std::vector<uint8_t> socketReceiveBuffer_;
  std::vector<uint8_t> socketSendBuffer_;
  std::vector<uint8_t> kcpReceiveBuffer_;
  std::vector<uint8_t> kcpSendBuffer_;
  std::vector<uint8_t> chunkBuffer_;
  std::vector<uint8_t> batchBuffer_;
};

// The header's name as log lines show it; a value without a name shows as its number.
std::string KcpHeaderName(uint8_t header);
std::string KcpStateName(KcpConnection::KcpState state);

}  // namespace Ostrel::Quarn
