#pragma once

// WebSocketClientWrapper: the WebSocket adapter over the platform's own synchronous WebSocket
// client. Opening, a send loop and a receive loop run on the scheduler (50 ms apart); received
// pieces are gathered in one growing message buffer; every event is raised on the main thread
// through the runner. It never pings (Ping answers false). The configuration can select it;
// nothing in the game does.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/transport/transport_log.h"
#include "backend/client/transport/web_socket_wrapper.h"

namespace Ostrel::Quarn {

class IMainThreadRunner;

// The platform's synchronous WebSocket client, as the adapter needs it. Failures throw.
class IPlatformWebSocketClient {
 public:
  enum class State { None, Connecting, Open, Closed };
  struct Received {
    size_t count = 0;
    bool endOfMessage = false;
    bool close = false;
  };
  virtual ~IPlatformWebSocketClient() = default;
  // Opens within timeoutMs (throws when it does not); a cancelled token ends the wait early.
  virtual void Connect(const std::string& url, uint32_t timeoutMs,
                       std::shared_ptr<const std::atomic<bool>> cancelled) = 0;
  // Sends one whole binary message.
  virtual void Send(std::span<const uint8_t> message) = 0;
  // Receives into the segment.
  virtual Received Receive(std::span<uint8_t> segment) = 0;
  virtual void Close(uint16_t status, const std::string& reason) = 0;
  virtual State GetState() const = 0;
};
using PlatformWebSocketClientFactory = std::function<std::shared_ptr<IPlatformWebSocketClient>()>;

class WebSocketClientWrapper : public WebSocketWrapper,
                               public std::enable_shared_from_this<WebSocketClientWrapper> {
 public:
  static constexpr uint32_t kLoopDelayMs = 50;

  static std::shared_ptr<WebSocketClientWrapper> Create(
      int32_t receiveBufferSize, int32_t messageBufferSize,
      std::shared_ptr<IMainThreadRunner> runner, std::shared_ptr<IQuarnScheduler> scheduler,
      PlatformWebSocketClientFactory clients, TransportLog log);
  ~WebSocketClientWrapper() override;

  void Dispose() override;
  bool AutoPing() const override { return true; }
  void Connect(const std::string& url) override;
  void Disconnect() override;
  void SendRequest(const std::vector<uint8_t>& bytes) override;
  void SendRequest(std::span<const uint8_t> data) override;
  void Ping(PingCallback callback) override { callback(false); }
  bool IsConnected() const override;

  size_t MessageBufferSize() const;

 private:
  using Token = std::shared_ptr<const std::atomic<bool>>;
  WebSocketClientWrapper(int32_t receiveBufferSize, int32_t messageBufferSize,
                         std::shared_ptr<IMainThreadRunner> runner,
                         std::shared_ptr<IQuarnScheduler> scheduler,
                         PlatformWebSocketClientFactory clients, TransportLog log);

  std::shared_ptr<IPlatformWebSocketClient> Client() const;
  void StartConnection(const std::string& url, Token token);
  void SendPass(Token token);
  void ReceivePass(Token token);
  void HandleClose(const std::string& reason);
  void OnMainThread(const std::function<void()>& action);
  void Trace(const std::string& text) const;

  std::shared_ptr<IMainThreadRunner> mainThreadRunner_;
  std::shared_ptr<IQuarnScheduler> scheduler_;
  PlatformWebSocketClientFactory clients_;
  TransportLog log_;

  mutable std::mutex lock_;
  std::shared_ptr<IPlatformWebSocketClient> webSocket_;
  std::optional<CancellationSource> cancellation_;

  std::mutex sendSemaphore_;
  std::mutex readSemaphore_;
  std::vector<uint8_t> receiveBuffer_;
  mutable std::mutex messageLock_;
  std::vector<uint8_t> receiveMessageBuffer_;
  size_t messageLength_ = 0;
  std::mutex queueLock_;
  std::deque<std::vector<uint8_t>> sendQueue_;
};

}  // namespace Ostrel::Quarn
