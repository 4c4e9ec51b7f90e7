/*
 * Carries object messages over one KcpConnection at a time: it packs them into frames that start
 * with an opcode, unpacks the replies, and drives the connection through jobs given to the
 * scheduler. Connect creates the connection and starts the loop; each pass ticks it, then arms a
 * readable callback and a timer that lead to the next pass, while a send wakes the loop early.
 * lock_ guards the current connection and the loop's token, loopLock_ the pass and timer state;
 * they are taken one after the other, not nested. Losing the connection stops the loop and frees
 * the slot before the closed event is raised.
 */
#include "backend/client/transport/kcp_transport.h"

#include <cstring>
#include <string>

#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"

namespace Ostrel::Quarn {

// The object must be owned by a shared_ptr: Connect and the loop call shared_from_this, which
// throws without one.
std::shared_ptr<KcpTransport> KcpTransport::Create(std::shared_ptr<QuarnConfig> config,
                                                   std::shared_ptr<QuarnAnalyticsTracker> analytics,
                                                   TransportEnvironment environment) {
  return std::shared_ptr<KcpTransport>(
      new KcpTransport(std::move(config), std::move(analytics), std::move(environment)));
}

KcpTransport::KcpTransport(std::shared_ptr<QuarnConfig> config,
                           std::shared_ptr<QuarnAnalyticsTracker> analytics,
                           TransportEnvironment environment)
    : Transport(std::move(config), std::move(analytics), std::move(environment), "KcpTransport") {}

// Queued passes and timers hold weak references, so they don't delay destruction; those that run
// later find no object and do nothing.
KcpTransport::~KcpTransport() {
  std::lock_guard lock(lock_);
  if (networkLoopCancellation_) networkLoopCancellation_->Cancel();
}

bool KcpTransport::Started() const {
  std::lock_guard lock(lock_);
  return kcpConnection_ != nullptr;
}

// Works on a copy of the pointer, so lock_ is not held while the connection takes its own lock.
bool KcpTransport::Connected() const {
  std::shared_ptr<KcpConnection> connection = ConnectionForTesting();
  return connection && connection->Connected();
}

std::shared_ptr<KcpConnection> KcpTransport::ConnectionForTesting() const {
  std::lock_guard lock(lock_);
  return kcpConnection_;
}

// ---- connecting -------------------------------------------------------------------------

void KcpTransport::Connect() {
  std::weak_ptr<KcpTransport> weak =
      std::static_pointer_cast<KcpTransport>(shared_from_this());
  {
    std::lock_guard lock(lock_);
    // A second call is a no-op until ConnectionLost or Disconnect has emptied kcpConnection_.
    if (kcpConnection_) return;
    connectionEstablished_ = false;
    UdpSocketFactory sockets = environment_.udpSockets;
    if (!sockets) {
      auto scheduler = environment_.scheduler;
      TransportLog socketLog = MakeTransportLog(LoggerFor("UdpSocketWrapper"));
      // The factory captures its own copies of the scheduler and log rather than this, so it does
      // not depend on the transport's lifetime. Without a scheduler the socket gets an empty
      // runner.
      sockets = [scheduler, socketLog] {
        BackgroundRunner runner;
        if (scheduler) runner = [scheduler](std::function<void()> job) { scheduler->Run(job); };
        return std::static_pointer_cast<IUdpSocket>(UdpSocketWrapper::Create(runner, socketLog));
      };
    }
    auto scheduler = environment_.scheduler;
    auto connection = KcpConnection::Create(
        sockets, [scheduler] { return scheduler ? scheduler->NowMs() : 0; },
        MakeTransportLog(LoggerFor("KcpConnection")));
    // Serves as an identity only and is compared, not dereferenced. Capturing the shared_ptr in
    // the connection's own handlers would make the connection own itself, and a strong reference
    // to the transport would close a cycle through kcpConnection_.
    const KcpConnection* raw = connection.get();
    connection->OnAuthenticated = [weak, raw] {
      if (auto self = weak.lock()) self->OnConnected(raw);
    };
    connection->OnData = [weak](std::span<const uint8_t> data, KcpChannel, bool compressed) {
      if (auto self = weak.lock()) self->OnData(data, compressed);
    };
    connection->OnDisconnected = [weak, raw] {
      if (auto self = weak.lock()) self->OnDisconnected(raw);
    };
    kcpConnection_ = connection;
  }

  auto connect = [weak] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<KcpConnection> connection;
    std::string host;
    uint16_t port = 0;
    {
      std::lock_guard lock(self->lock_);
      connection = self->kcpConnection_;
      // The job may run after a Disconnect has already dropped the connection; then there is
      // nothing left to open.
      if (!connection) return;
      if (std::optional<UdpAddress> address = self->config_->GetUdpAddress()) {
        host = address->Host;
        port = address->Port;
      }
      if (self->analytics_) self->analytics_->SetConnectionUrl(host + ":" + std::to_string(port));
    }
    // Outside the lock: a failure may be reported back at once, on this thread.
    connection->Connect(host, port, kTimeoutMs, kAuthenticationTimeoutMs);
  };
  // With a scheduler the opening runs as a job; without one it runs on the caller's thread, and
  // WakeNetworkLoop then queues no passes.
  if (environment_.scheduler) {
    environment_.scheduler->Run(connect);
  } else {
    connect();
  }
  StartNetworkLoop();
}

void KcpTransport::StartNetworkLoop() {
  Trace("StartNetworkLoop");
  std::shared_ptr<const std::atomic<bool>> token;
  {
    std::lock_guard lock(lock_);
    // Each loop has its own token. Cancelling the old one stops its remaining passes, timers and
    // readable callbacks from driving the new loop.
    if (networkLoopCancellation_) networkLoopCancellation_->Cancel();
    networkLoopCancellation_.emplace();
    token = networkLoopCancellation_->Token();
  }
  {
    std::lock_guard loop(loopLock_);
    // A pass still queued under the old token returns without ticking, so its flag must not keep
    // the new loop from queueing its first pass.
    passQueued_ = false;
    passAgain_ = false;
    loopOrigin_ = environment_.scheduler ? environment_.scheduler->NowMs() : 0;
  }
  WakeNetworkLoop(token);
}

void KcpTransport::StopNetworkLoop() {
  Trace("StopNetworkLoop");
  {
    std::lock_guard lock(lock_);
    if (networkLoopCancellation_) networkLoopCancellation_->Cancel();
    networkLoopCancellation_.reset();
  }
  std::lock_guard loop(loopLock_);
  if (timerCancellation_) timerCancellation_->Cancel();
  timerCancellation_.reset();
}

void KcpTransport::WakeNetworkLoop() {
  std::shared_ptr<const std::atomic<bool>> token;
  {
    std::lock_guard lock(lock_);
    if (!networkLoopCancellation_) return;
    token = networkLoopCancellation_->Token();
  }
  WakeNetworkLoop(std::move(token));
}

// Merges wake-ups so that at most one further pass is pending. If ten sends arrive before the
// queued pass starts, the first queues it and the other nine return at passQueued_; if they arrive
// while a pass runs, they set passAgain_ and one more pass follows.
void KcpTransport::WakeNetworkLoop(std::shared_ptr<const std::atomic<bool>> cancelled) {
  if (cancelled->load() || !environment_.scheduler) return;
  {
    std::lock_guard loop(loopLock_);
    if (passRunning_) {
      passAgain_ = true;
      return;
    }
    if (passQueued_) return;
    passQueued_ = true;
  }
  std::weak_ptr<KcpTransport> weak = std::static_pointer_cast<KcpTransport>(shared_from_this());
  // Called with loopLock_ released, because the pass takes that lock itself and a scheduler could
  // run the job at once.
  environment_.scheduler->Run([weak, cancelled] {
    if (auto self = weak.lock()) self->NetworkLoopPass(cancelled);
  });
}

void KcpTransport::NetworkLoopPass(std::shared_ptr<const std::atomic<bool>> cancelled) {
  {
    std::lock_guard loop(loopLock_);
    // Cleared before the cancellation check, so that a cancelled pass does not leave the flag set
    // and block later wake-ups.
    passQueued_ = false;
    if (cancelled->load()) return;
    if (passRunning_) {
      passAgain_ = true;
      return;
    }
    // Only one pass ticks at a time; the connection keeps its timeout, ping and chunk state for
    // the network loop alone. A wake-up from here on is recorded in passAgain_.
    passRunning_ = true;
    passAgain_ = false;
  }
  // This copy keeps the connection alive through both ticks even when a callback raised inside
  // them ends in ConnectionLost and resets the member.
  std::shared_ptr<KcpConnection> connection = ConnectionForTesting();
  if (connection) {
    try {
      connection->TickIncoming();
      connection->TickOutgoing();
    } catch (const std::exception& e) {
      {
        std::lock_guard loop(loopLock_);
        // Cleared before ConnectionLost, whose closed event may lead to a new Connect. With the
        // flag still set, the new loop's first wake-up would only set passAgain_, which this path
        // returns without reading.
        passRunning_ = false;
      }
      Trace(std::string("NetworkLoop - Exception: ") + e.what());
      if (analytics_) analytics_->TrackError("NetworkLoop error", std::current_exception(), nullptr);
      ConnectionLost();
      return;
    }
  }
  bool again = false;
  {
    std::lock_guard loop(loopLock_);
    passRunning_ = false;
    again = passAgain_;
    passAgain_ = false;
  }
  // A callback during the ticks may have stopped or replaced the loop; arming it again would keep
  // an ended loop going.
  if (cancelled->load() || !environment_.scheduler) return;
  if (again) {
    WakeNetworkLoop(cancelled);
    return;
  }
  ArmNetworkLoop(cancelled, connection);
}

// After a pass: the next one when a datagram arrives, or at the earlier of the idle tick and
// KCP's next due time. The idle ticks keep the loop's 100 ms grid from its start, so an extra
// pass never moves a silence or ping check later than the plain 100 ms rhythm had it.
void KcpTransport::ArmNetworkLoop(const std::shared_ptr<const std::atomic<bool>>& cancelled,
                                  const std::shared_ptr<KcpConnection>& connection) {
  std::weak_ptr<KcpTransport> weak = std::static_pointer_cast<KcpTransport>(shared_from_this());
  if (connection) {
    // The callback fires once, so every pass that reaches this point registers it anew.
    // passRunning_ is already false here, so a datagram that is waiting now queues a pass
    // directly.
    connection->NotifyReadable([weak, cancelled] {
      if (auto self = weak.lock()) self->WakeNetworkLoop(cancelled);
    });
  }
  const uint64_t now = environment_.scheduler->NowMs();
  uint64_t origin = 0;
  {
    std::lock_guard loop(loopLock_);
    origin = loopOrigin_;
  }
  // The next grid point strictly after now. With origin 1000, now 1250 and a 100 ms interval: 250
  // / 100 + 1 = 3, so due is 1300; at exactly 1300 it is 1400. The first branch keeps the unsigned
  // subtraction from wrapping. A KCP due time of 1262 would then win over 1300, while one of 1240
  // is already past and is raised to 1251.
  uint64_t due = now < origin ? origin
                              : origin + ((now - origin) / kNetworkLoopIntervalMs + 1) * kNetworkLoopIntervalMs;
  if (connection)
    if (std::optional<uint64_t> kcpDue = connection->NextDueMs()) due = std::min(due, *kcpDue);
  // At least a millisecond on: a pass that left work due now has a wake of its own coming.
  due = std::max(due, now + 1);
  std::shared_ptr<const std::atomic<bool>> timerToken;
  {
    std::lock_guard loop(loopLock_);
    // Extra passes within one grid step usually compute the same due time, so the pending timer is
    // kept. A different time cancels it, leaving one live timer rather than one for each pass.
    if (timerCancellation_ && !timerCancellation_->IsCancellationRequested() && timerDue_ == due) return;
    if (timerCancellation_) timerCancellation_->Cancel();
    timerCancellation_.emplace();
    timerDue_ = due;
    timerToken = timerCancellation_->Token();
  }
  environment_.scheduler->RunAfter(static_cast<uint32_t>(due - now), timerToken, [weak, cancelled] {
    if (auto self = weak.lock()) self->WakeNetworkLoop(cancelled);
  });
}

// Ignores an event from a connection that is no longer the current one.
void KcpTransport::OnConnected(const KcpConnection* from) {
  if (ConnectionForTesting().get() != from) return;
  connectionEstablished_ = true;
  Trace("OnUdpClientConnected");
  RaiseConnectionOpened();
}

// After ConnectionLost the slot is empty or holds a successor, so a late event from the old
// connection fails this comparison and cannot close the new one.
void KcpTransport::OnDisconnected(const KcpConnection* from) {
  if (ConnectionForTesting().get() != from) return;
  ConnectionLost();
}

// The order matters because the closed handler may call Connect at once: the slot must be empty or
// Connect returns early, the address must already have advanced, and stopping the loop after the
// event would stop the new one. A connection that had opened keeps its address for the next
// attempt.
void KcpTransport::ConnectionLost() {
  Trace("OnUdpClientDisconnected");
  StopNetworkLoop();
  {
    std::lock_guard lock(lock_);
    kcpConnection_.reset();
  }
  if (!connectionEstablished_) {
    // The attempt never opened: the next attempt goes to the next address.
    if (config_->NextUdpUrl()) Trace("Next udp url");
  }
  RaiseConnectionClosed();
}

void KcpTransport::Disconnect() {
  // The member stays set during the connection's Disconnect, since OnDisconnected drops events
  // from any connection that is not current. Resetting it first would lose the closed event.
  std::shared_ptr<KcpConnection> connection = ConnectionForTesting();
  if (connection) {
    // Raises the disconnected handler (and so ConnectionClosedHandler) from inside, unless the
    // connection had already ended.
    connection->Disconnect();
    std::lock_guard lock(lock_);
    // The closed handler may have connected again by now; the comparison keeps that new connection
    // in place.
    if (kcpConnection_ == connection) kcpConnection_.reset();
  }
  connectionEstablished_ = false;
}

// ---- receiving --------------------------------------------------------------------------

void KcpTransport::OnData(std::span<const uint8_t> data, bool compressed) {
  Trace("OnUdpClientDataReceived");
  if (data.empty()) return;
  const auto opcode = static_cast<KcpOpCode>(data[0]);
  // Messages with another opcode are dropped without a log line. Below, either the connection's
  // flag or the opcode is enough to mark the data as compressed.
  if (opcode != KcpOpCode::QuarnResponse && opcode != KcpOpCode::QuarnResponseCompressed) return;
  // The connection reuses its buffers once this call returns: the bytes become ours first.
  QueueIncoming(std::vector<uint8_t>(data.begin(), data.end()),
                compressed || opcode == KcpOpCode::QuarnResponseCompressed,
                [this](std::span<const uint8_t> bytes, bool packed) {
                  return ReadMessage(bytes, packed);
                });
}

// Expects one opcode byte, a four-byte little-endian length and the payload. Length bytes 2C 01 00
// 00 mean 300, so the segment needs at least 305 bytes; anything beyond the stated length is
// ignored. Returns null for a frame that is too short.
QuarnObjectPtr KcpTransport::ReadMessage(std::span<const uint8_t> segment, bool compressed) {
  if (segment.size() < 5) {
    LogError("ProcessMessage - Message of " + std::to_string(segment.size()) +
             " bytes has no length field");
    return nullptr;
  }
  const int32_t length = static_cast<int32_t>(
      static_cast<uint32_t>(segment[1]) | (static_cast<uint32_t>(segment[2]) << 8) |
      (static_cast<uint32_t>(segment[3]) << 16) | (static_cast<uint32_t>(segment[4]) << 24));
  const auto available = static_cast<int64_t>(segment.size()) - 5;
  // A length with its top bit set turns negative in the cast and is refused here, before it could
  // become a huge size_t.
  if (length < 0 || available < length) {
    LogError("ProcessMessage - Message length ($" + std::to_string(length) +
             " bytes) is greater than the buffer size ($" + std::to_string(segment.size()) +
             " bytes)");
    return nullptr;
  }
  std::span<const uint8_t> payload = segment.subspan(5, static_cast<size_t>(length));
  if (compressed) payload = messageCompressor_.Decompress(payload);
  Value value = MessagePack::MessagePackDeserializer::Parse(payload);
  return value.AsQuarnObject();
}

// ---- sending ----------------------------------------------------------------------------

std::span<const uint8_t> KcpTransport::SerializeMessage(const QuarnObject& message,
                                                        bool writeLength) {
  // Reserves room for the prefix: the opcode, plus four length bytes if asked for. The returned
  // span points into the shared buffer, so the caller must hold messageSerializationSemaphore_
  // until it has sent or copied the bytes.
  const int offset = writeLength ? 5 : 1;
  std::span<const uint8_t> result =
      messageSerializer_.Serialize(messageSerializationBuffer_, offset, message);
  // The threshold is compared with the whole frame, prefix included, while only the payload after
  // it is compressed.
  if (config_->CompressionEnabled &&
      static_cast<int64_t>(result.size()) >= config_->MinMessageBytesToCompress) {
    Trace("compress message");
    const std::vector<uint8_t> packed = messageCompressor_.Compress(result.subspan(offset));
    // Packed data can be longer than its input, so the buffer may have to grow. Resizing may move
    // the storage and leave result dangling, but packed is a separate copy.
    if (messageSerializationBuffer_.size() < offset + packed.size())
      messageSerializationBuffer_.resize(offset + packed.size());
    messageSerializationBuffer_[0] = static_cast<uint8_t>(KcpOpCode::QuarnRequestCompressed);
    if (writeLength)
      BytesUtil::WriteInt(messageSerializationBuffer_.data(), 1,
                          static_cast<int32_t>(packed.size() + 4));
    std::memcpy(messageSerializationBuffer_.data() + offset, packed.data(), packed.size());
    return {messageSerializationBuffer_.data(), offset + packed.size()};
  }
  messageSerializationBuffer_[0] = static_cast<uint8_t>(KcpOpCode::QuarnRequest);
  // The outgoing length counts its own four bytes: a 100-byte payload makes a 105-byte frame with
  // 104 in the field. ReadMessage, in contrast, reads a length that covers the payload alone.
  if (writeLength)
    BytesUtil::WriteInt(messageSerializationBuffer_.data(), 1,
                        static_cast<int32_t>(result.size() - 1));
  return {messageSerializationBuffer_.data(), result.size()};
}

void KcpTransport::SendMessage(const QuarnObjectPtr& message) {
  if (!message) return;
  // Held through SendData because the bytes still live in the shared buffer, which the next
  // serialization overwrites.
  std::lock_guard slot(messageSerializationSemaphore_);
  try {
    std::span<const uint8_t> bytes = SerializeMessage(*message, true);
    // Without a connection the message is dropped; nothing is kept for a later one.
    if (auto connection = ConnectionForTesting()) connection->SendData(bytes, KcpChannel::Reliable);
  } catch (const std::exception& e) {
    LogError(std::string("SendMessage - the message was not sent: ") + e.what());
    return;
  }
  WakeNetworkLoop();  // the bytes leave in the next pass, now
}

void KcpTransport::SendBatch(const std::vector<QuarnObjectPtr>& messages) {
  // A single message goes out as an ordinary frame with a length field; the items of a batch carry
  // just the opcode before their payload.
  if (messages.size() == 1) {
    SendMessage(messages.front());
    return;
  }
  std::vector<std::vector<uint8_t>> items;
  items.reserve(messages.size());
  {
    std::lock_guard slot(messageSerializationSemaphore_);
    try {
      for (const QuarnObjectPtr& message : messages) {
        if (!message) continue;
        std::span<const uint8_t> bytes = SerializeMessage(*message, false);
        // Each item is copied because the next SerializeMessage reuses the buffer. One message
        // that throws abandons the whole batch, as nothing has been sent yet.
        items.emplace_back(bytes.begin(), bytes.end());
      }
    } catch (const std::exception& e) {
      LogError(std::string("SendBatch - the batch was not sent: ") + e.what());
      return;
    }
  }
  // These views point into items, which must stay alive and unchanged until SendBatchReliable
  // returns. The semaphore is already free, since the copies no longer need the shared buffer.
  std::vector<std::span<const uint8_t>> spans(items.begin(), items.end());
  if (auto connection = ConnectionForTesting()) connection->SendBatchReliable(spans);
  WakeNetworkLoop();
}

}  // namespace Ostrel::Quarn
