/*
 * Holds what the transports share: logger lookup, the three client handlers and the ordered
 * decoding of received bytes. QueueIncoming appends bytes with their decoder and starts a drain
 * when none is active; DrainIncoming then decodes message by message and hands each result to the
 * message handler. The draining flag keeps this to one drain at a time, which preserves arrival
 * order. Handlers and queue have separate locks, and neither is held while a handler or decoder
 * runs.
 */
#include "backend/client/transport/transport.h"

#include <deque>

#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_services.h"

namespace Ostrel::Quarn {

TransportLog MakeTransportLog(std::shared_ptr<::Ostrel::Logging::ILogger> logger) {
  if (!logger) return nullptr;
  return [logger](TransportLogLevel level, const std::string& text) {
    using ::Ostrel::Logging::LogLevel;
    const LogLevel mapped = level == TransportLogLevel::Trace     ? LogLevel::Trace
                            : level == TransportLogLevel::Warning ? LogLevel::Warning
                                                                  : LogLevel::Error;
    LogText(*logger, mapped, text);
  };
}

Transport::Transport(std::shared_ptr<QuarnConfig> config,
                     std::shared_ptr<QuarnAnalyticsTracker> analytics,
                     TransportEnvironment environment, const std::string& loggerCategory)
    : config_(std::move(config)),
      analytics_(std::move(analytics)),
      environment_(std::move(environment)),
      messageSerializationBuffer_(kSerializationBufferSize) {
  logger_ = LoggerFor(loggerCategory);
}

Transport::~Transport() = default;

std::shared_ptr<::Ostrel::Logging::ILogger> Transport::LoggerFor(
    const std::string& category) const {
  // A given factory decides alone: if it returns null, the shared service is not asked and logging
  // stays off.
  if (environment_.loggers) return environment_.loggers(category);
  if (QuarnServices::IsInitialized()) {
    auto service = QuarnServices::Locator()->LogService();
    if (service) return service->GetLogger(category);
  }
  return nullptr;
}

bool Transport::TraceEnabled() const {
  return logger_ && logger_->IsEnabled(::Ostrel::Logging::LogLevel::Trace);
}

void Transport::Trace(const std::string& text) const {
  if (logger_) LogText(*logger_, ::Ostrel::Logging::LogLevel::Trace, text);
}

void Transport::LogError(const std::string& text) const {
  if (logger_) LogText(*logger_, ::Ostrel::Logging::LogLevel::Error, text);
}

void Transport::Dispose() {
  // Comes first so that a close raised during Disconnect still finds its handler. A raise that has
  // already copied a handler can still call it after the clearing.
  Disconnect();
  std::lock_guard lock(handlersLock_);
  connectionOpenedHandler_ = nullptr;
  connectionClosedHandler_ = nullptr;
  messageReceivedHandler_ = nullptr;
}

void Transport::SetConnectionOpenedHandler(Handler handler) {
  std::lock_guard lock(handlersLock_);
  connectionOpenedHandler_ = std::move(handler);
}

void Transport::SetConnectionClosedHandler(Handler handler) {
  std::lock_guard lock(handlersLock_);
  connectionClosedHandler_ = std::move(handler);
}

void Transport::SetMessageReceivedHandler(MessageHandler handler) {
  std::lock_guard lock(handlersLock_);
  messageReceivedHandler_ = std::move(handler);
}

void Transport::RaiseConnectionOpened() {
  Handler handler;
  {
    std::lock_guard lock(handlersLock_);
    // Called from a copy after the lock is released: a handler that sets handlers or disposes the
    // transport would otherwise block on this non-recursive mutex.
    handler = connectionOpenedHandler_;
  }
  if (handler) handler(shared_from_this());
}

void Transport::RaiseConnectionClosed() {
  Handler handler;
  {
    std::lock_guard lock(handlersLock_);
    handler = connectionClosedHandler_;
  }
  if (handler) handler(shared_from_this());
}

void Transport::RaiseMessageReceived(const QuarnObjectPtr& message) {
  MessageHandler handler;
  {
    std::lock_guard lock(handlersLock_);
    handler = messageReceivedHandler_;
  }
  if (handler) handler(message);
}

void Transport::QueueIncoming(std::vector<uint8_t> bytes, bool compressed, Decoder decoder) {
  bool start = false;
  {
    std::lock_guard lock(incomingLock_);
    incoming_.push_back({std::move(bytes), compressed, std::move(decoder)});
    if (!draining_) draining_ = start = true;
  }
  if (!start) return;
  // A scheduled drain does not keep the transport alive; once the transport is gone, it does
  // nothing.
  std::weak_ptr<Transport> weak = weak_from_this();
  auto drain = [weak] {
    if (auto self = weak.lock()) self->DrainIncoming();
  };
  if (environment_.scheduler) {
    environment_.scheduler->Run(std::move(drain));
  } else {
    // Decodes on the caller's thread before returning; a handler that queues more only appends,
    // and the running loop takes it up.
    drain();
  }
}

void Transport::DrainIncoming() {
  for (;;) {
    std::vector<Incoming> batch;
    {
      std::lock_guard lock(incomingLock_);
      if (incoming_.empty()) {
        // The emptiness check and the flag reset share one lock, so bytes added just after start a
        // new drain instead of being stranded.
        draining_ = false;
        return;
      }
      batch.swap(incoming_);
    }
    for (Incoming& item : batch) {
      QuarnObjectPtr message;
      {
        std::lock_guard slot(messageProcessingSemaphore_);
        try {
          message = item.decoder(item.bytes, item.compressed);
        } catch (const std::exception& e) {
          // message stays null, so a failed decode raises nothing and the loop goes on with the
          // next item.
          LogError(std::string("ProcessMessage - ") + e.what());
        }
      }
      // Raised after the slot is released, still in arrival order.
      if (message) RaiseMessageReceived(message);
    }
  }
}

}  // namespace Ostrel::Quarn
