#pragma once

// WebSocketWrapper: what the WebSocket transport needs of a WebSocket client: connect to a URL
// within CONNECTION_TIMEOUT, send binary frames, ping with a yes/no answer, report whether the
// socket is open, and three events (opened, closed, a whole binary message received).
// OnConnectionClosed comes once for each close the adapter detects itself, never for
// Disconnect. Events may be raised on the adapter's own threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace Ostrel::Quarn {

class WebSocketWrapper {
 public:
  static constexpr uint32_t CONNECTION_TIMEOUT = 5000;  // ms an opening may take

  using Action = std::function<void()>;
  using MessageAction = std::function<void(std::vector<uint8_t> bytes)>;
  using PingCallback = std::function<void(bool pong)>;

  WebSocketWrapper() = default;
  virtual ~WebSocketWrapper() = default;
  WebSocketWrapper(const WebSocketWrapper&) = delete;
  WebSocketWrapper& operator=(const WebSocketWrapper&) = delete;

  // Clears the three events, then disconnects: raises nothing.
  virtual void Dispose();
  virtual bool AutoPing() const = 0;
  virtual void Connect(const std::string& url) = 0;
  virtual void Disconnect() = 0;
  virtual void SendRequest(const std::vector<uint8_t>& bytes) = 0;
  virtual void SendRequest(std::span<const uint8_t> data) = 0;
  // Calls back with whether a pong came; at once with false while not open.
  virtual void Ping(PingCallback callback) = 0;
  virtual bool IsConnected() const = 0;
  bool Connected() const { return IsConnected(); }

  // The events; set or cleared from any thread.
  void SetOnConnectionOpened(Action action);
  void SetOnConnectionClosed(Action action);
  void SetProcessMessage(MessageAction action);
  void ClearEvents();

 protected:
  void RaiseConnectionOpened();
  void RaiseConnectionClosed();
  void RaiseProcessMessage(std::vector<uint8_t> bytes);
  bool HasProcessMessage() const;

 private:
  mutable std::mutex eventsLock_;
  Action onConnectionOpened_;
  Action onConnectionClosed_;
  MessageAction processMessage_;
};

}  // namespace Ostrel::Quarn
