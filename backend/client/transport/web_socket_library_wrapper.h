#pragma once

// WebSocketLibraryWrapper: the WebSocket adapter over Boost.Beast, on TLS ("wss://") or plain
// TCP ("ws://"). Each connection runs on its own I/O thread, which raises the events; one read
// stays pending from open to close (pongs are seen only then) and writes leave one at a time.
// TLS always verifies the server's chain and host name (see TlsSettings).
//
// Disconnect never waits for the I/O thread: the connection closes in the background, and the
// adapter may be dropped from inside its own events.

#include <memory>
#include <mutex>
#include <string>

#include "backend/client/transport/tls_settings.h"
#include "backend/client/transport/transport_log.h"
#include "backend/client/transport/web_socket_wrapper.h"

namespace Ostrel::Quarn {

class WebSocketLibraryWrapper : public WebSocketWrapper,
                                public std::enable_shared_from_this<WebSocketLibraryWrapper> {
 public:
  // How long a ping waits for its pong before it answers false. Kept under the heartbeat's
  // 5000 ms wake-up, so every heartbeat ping is settled before the next wake-up (an unanswered
  // one sets PingTime to zero and the next ping follows the 30 s trigger), and the connection
  // check declares a silent connection lost about 9 s after a send (5 s, then this wait).
  static constexpr uint32_t kPongTimeoutMs = 4000;
  // The largest incoming message; a longer one the server announces closes the connection
  // before anything is allocated for it.
  static constexpr size_t kReadMessageMax = 16 * 1024 * 1024;

  static std::shared_ptr<WebSocketLibraryWrapper> Create(TlsSettings tls, TransportLog log);
  ~WebSocketLibraryWrapper() override;

  bool AutoPing() const override { return false; }
  void Connect(const std::string& url) override;
  void Disconnect() override;
  void SendRequest(const std::vector<uint8_t>& bytes) override;
  void SendRequest(std::span<const uint8_t> data) override;
  void Ping(PingCallback callback) override;
  bool IsConnected() const override;

  class Session;  // one connection (internal)

  // Called by the connection on its I/O thread.
  void OnSessionOpened(const Session* from);
  void OnSessionClosed(const Session* from, const std::string& reason, bool timedOut);
  void OnSessionMessage(const Session* from, std::vector<uint8_t> bytes);
  void OnSessionError(const std::string& details);

 private:
  WebSocketLibraryWrapper(TlsSettings tls, TransportLog log);
  void Trace(const std::string& text) const;

  TlsSettings tls_;
  TransportLog log_;
  mutable std::mutex lock_;
  std::shared_ptr<Session> webSocket_;
};

}  // namespace Ostrel::Quarn
