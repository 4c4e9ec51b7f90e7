#pragma once

// Transport: what the three transports (reliable UDP, WebSocket, HTTP) have in common: the
// three handlers the client sets, the virtual operations in a fixed order, the shared
// serialization buffer with its one-at-a-time discipline, ordered one-at-a-time decoding of
// incoming messages, and the message compressor.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/transport/quarn_message_compressor.h"
#include "backend/client/transport/tls_settings.h"
#include "backend/client/transport/transport_log.h"
#include "backend/client/transport/udp_socket.h"
#include "foundation/logging/logging.h"
#include "foundation/message/message_pack.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {

class QuarnConfig;
class QuarnAnalyticsTracker;
class WebSocketWrapper;
enum class WebSocketImplementations : int32_t;

// Makes the WebSocket adapter of the chosen implementation.
using WebSocketWrapperFactory =
    std::function<std::shared_ptr<WebSocketWrapper>(WebSocketImplementations implementation)>;

// What a transport runs on. Empty members take the shared services' defaults.
struct TransportEnvironment {
  std::shared_ptr<IQuarnScheduler> scheduler;
  // Loggers by category; empty: the shared log service, or no logging before it exists.
  std::function<std::shared_ptr<::Ostrel::Logging::ILogger>(const std::string&)> loggers;
  // The UDP socket under the reliable connection; empty: a real socket.
  UdpSocketFactory udpSockets;
  // The WebSocket adapter; empty: the adapter the configuration selects.
  WebSocketWrapperFactory webSockets;
  // Whom the TLS connections trust (the game leaves it empty: the system store).
  TlsSettings tls;
};

// A transport log function writing to a logger (Trace, Warning and Error levels).
TransportLog MakeTransportLog(std::shared_ptr<::Ostrel::Logging::ILogger> logger);

class Transport : public std::enable_shared_from_this<Transport> {
 public:
  using Handler = std::function<void(const std::shared_ptr<Transport>& transport)>;
  using MessageHandler = std::function<void(const QuarnObjectPtr& message)>;

  static constexpr size_t kSerializationBufferSize = 10240;

  Transport(std::shared_ptr<QuarnConfig> config, std::shared_ptr<QuarnAnalyticsTracker> analytics,
            TransportEnvironment environment, const std::string& loggerCategory);
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Disconnects, then clears the three handlers.
  void Dispose();
  // Under way (the client does not start it again).
  virtual bool Started() const { return false; }
  // Messages can be sent now.
  virtual bool Connected() const { return false; }
  // The connection opened during this attempt.
  virtual bool ConnectionEstablished() const { return false; }
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void SendMessage(const QuarnObjectPtr& message) = 0;
  virtual void SendBatch(const std::vector<QuarnObjectPtr>& messages) = 0;

  void SetConnectionOpenedHandler(Handler handler);
  void SetConnectionClosedHandler(Handler handler);
  void SetMessageReceivedHandler(MessageHandler handler);

 protected:
  void RaiseConnectionOpened();
  void RaiseConnectionClosed();
  void RaiseMessageReceived(const QuarnObjectPtr& message);

  bool TraceEnabled() const;
  void Trace(const std::string& text) const;
  void LogError(const std::string& text) const;
  std::shared_ptr<::Ostrel::Logging::ILogger> LoggerFor(const std::string& category) const;

  // Queues received bytes for decoding; the decoder runs on the scheduler, one message at a
  // time and in arrival order, and raises MessageReceivedHandler for each map it yields.
  using Decoder = std::function<QuarnObjectPtr(std::span<const uint8_t> bytes, bool compressed)>;
  void QueueIncoming(std::vector<uint8_t> bytes, bool compressed, Decoder decoder);

  std::shared_ptr<QuarnConfig> config_;
  std::shared_ptr<QuarnAnalyticsTracker> analytics_;
  TransportEnvironment environment_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;

  QuarnMessageCompressor messageCompressor_;  // inflating only under messageProcessing_
  MessagePack::MessagePackSerializerNonAlloc messageSerializer_;
  Bytes messageSerializationBuffer_;
  std::mutex messageSerializationSemaphore_;  // held while the shared buffer is in use
  std::mutex messageProcessingSemaphore_;     // held while one message is decoded

 private:
  void DrainIncoming();

  mutable std::mutex handlersLock_;
  Handler connectionOpenedHandler_;
  Handler connectionClosedHandler_;
  MessageHandler messageReceivedHandler_;

  struct Incoming {
    std::vector<uint8_t> bytes;
    bool compressed;
    Decoder decoder;
  };
  std::mutex incomingLock_;
  std::vector<Incoming> incoming_;
  bool draining_ = false;
};

}  // namespace Ostrel::Quarn
