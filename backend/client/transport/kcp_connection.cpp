/*
 * Runs a message connection over a UDP socket, where the first byte of a datagram selects the
 * plain unreliable channel or the Kcp stream. Connecting queues a Handshake, and the peer's
 * Handshake, read in TickIncoming, makes the connection Authenticated. After that the owner keeps
 * calling TickIncoming to read, check timeouts and deliver, and TickOutgoing to flush what the
 * send methods queued. lock_ guards the socket, kcp_ and the send buffers. A loss is marked under
 * the lock, while OnDisconnected is raised by RaisePending once the lock is released.
 */
#include "backend/client/transport/kcp_connection.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace Ostrel::Quarn {

namespace {

// Signed distance that survives the wrap: 5 against 0xFFFFFFFB gives 10. It holds while the two
// times lie less than 2^31 ms apart.
int32_t Diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Lowest byte first: 258 is written as 2, 1, 0, 0.
void PutLe32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The byte may come straight from the peer, so a value outside the table is printed as a number.
// The order of the names must follow the header values.
std::string KcpHeaderName(uint8_t header) {
  static const char* const kNames[] = {"None", "Handshake",  "Ping",           "Data",
                                       "Disconnect", "Chunk", "CompressedChunk", "Batch"};
  if (header < 8) return kNames[header];
  return std::to_string(header);
}

std::string KcpStateName(KcpConnection::KcpState state) {
  switch (state) {
    case KcpConnection::KcpState::Connected:
      return "Connected";
    case KcpConnection::KcpState::Authenticated:
      return "Authenticated";
    case KcpConnection::KcpState::Disconnected:
      return "Disconnected";
  }
  return std::to_string(static_cast<int32_t>(state));
}

// Shared ownership is required, because the methods call shared_from_this and the socket callbacks
// hold a weak pointer.
std::shared_ptr<KcpConnection> KcpConnection::Create(UdpSocketFactory socketFactory, Clock clock,
                                                     TransportLog log) {
  return std::shared_ptr<KcpConnection>(
      new KcpConnection(std::move(socketFactory), std::move(clock), std::move(log)));
}

KcpConnection::KcpConnection(UdpSocketFactory socketFactory, Clock clock, TransportLog log)
    : socketFactory_(std::move(socketFactory)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      socketReceiveBuffer_(SOCKET_BUFFER_SIZE),
      socketSendBuffer_(SOCKET_BUFFER_SIZE) {}

// The socket is taken out under the lock but disposed after it, so a callback made by Dispose does
// not run with lock_ held. No OnDisconnected is raised from here.
KcpConnection::~KcpConnection() {
  std::shared_ptr<IUdpSocket> socket;
  {
    std::lock_guard lock(lock_);
    socket = std::move(socket_);
  }
  if (socket) socket->Dispose();
}

// Runs on the calling thread and often with lock_ held, so the log function must not wait for
// another thread that needs this connection.
void KcpConnection::Log(TransportLogLevel level, const std::string& text) const {
  if (log_) log_(level, text);
}

// Milliseconds since refStart_, cut to 32 bits. The value wraps after about 49.7 days, which is
// why times are compared through Diff and not with a plain less-than.
uint32_t KcpConnection::Now() const {
  return static_cast<uint32_t>(clock_() - refStart_.load());
}

// ---- connecting -------------------------------------------------------------------------

void KcpConnection::Connect(const std::string& host, uint16_t port, int32_t timeout,
                            int32_t authenticationTimeout) {
  std::shared_ptr<IUdpSocket> socket;
  {
    std::lock_guard lock(lock_);
    // While a socket is held, a further Connect is ignored and the timeouts of the first call stay
    // in force.
    if (socket_) return;
    state_ = KcpState::Disconnected;
    timeout_ = timeout;
    // Zero or a negative value selects the general timeout for the handshake phase as well.
    authenticationTimeout_ = authenticationTimeout > 0 ? authenticationTimeout : timeout;
    socket_ = socketFactory_ ? socketFactory_() : nullptr;
    // Without a socket the attempt ends as a disconnect, and the RaisePending at the end reports
    // it to the owner.
    if (!socket_) MarkDisconnected();
    socket = socket_;
  }
  if (socket) {
    // Outside the lock: a socket may report back at once, on this thread.
    std::weak_ptr<KcpConnection> weak = weak_from_this();
    const IUdpSocket* from = socket.get();
    socket->Connect(
        host, port,
        [weak, from] {
          if (auto self = weak.lock()) self->OnSocketConnected(from);
        },
        [weak, from] {
          if (auto self = weak.lock()) self->OnSocketDisconnected(from);
        });
  }
  RaisePending();
}

void KcpConnection::OnSocketConnected(const IUdpSocket* from) {
  auto keepAlive = shared_from_this();
  {
    std::lock_guard lock(lock_);
    // Ignores a callback from a socket this connection no longer holds, and a late success after
    // the disconnect was already recorded.
    if (socket_.get() != from || disconnectRaised_) return;
    KcpSettings settings;
    // Kcp::Input refuses segments with a different conversation number, so both ends must use the
    // same one.
    settings.conversation = 0;
    settings.noDelay = true;
    settings.interval = 10;
    settings.fastResend = 2;
    settings.sendWindow = KCP_SEND_WINDOW_SIZE;
    settings.receiveWindow = KCP_RECEIVE_WINDOW_SIZE;
    settings.mtu = KCP_MTU;
    settings.deadLink = KCP_DEAD_LINK;
    // Capturing this is enough because kcp_ belongs to the connection and cannot outlive it. The
    // callback runs inside Kcp's flushes, which are made with lock_ held, as SocketSendLocked
    // needs.
    kcp_ = std::make_unique<Kcp>(settings, [this](const uint8_t* data, size_t length) {
      SocketSendLocked(KcpChannel::Reliable, data, length);
    });
    kcpReceiveBuffer_.assign(MAX_KCP_MESSAGE_SIZE, 0);
    kcpSendBuffer_.assign(MAX_KCP_MESSAGE_SIZE, 0);
    // Half-built chunked messages must not mix with chunks that arrive on the new stream.
    chunkedMessages_.clear();
    state_ = KcpState::Connected;

    Log(TransportLogLevel::Trace, "KcpState.Connected");
    // Connection time starts at zero here, before anything is flushed with Now().
    refStart_ = clock_();
    // This only queues the handshake. The TickOutgoing below sends it, and its first Flush with a
    // time also starts Kcp's clock.
    SendReliableLocked(KcpHeader::Handshake, {});
  }
  TickOutgoing();
}

void KcpConnection::OnSocketDisconnected(const IUdpSocket* from) {
  auto keepAlive = shared_from_this();
  {
    std::lock_guard lock(lock_);
    // Disconnect empties socket_ before disposing, so the callback its own Dispose may cause stops
    // here.
    if (socket_.get() != from) return;
    MarkDisconnected();
  }
  RaisePending();
}

// Only records the loss, since callers hold lock_ and the handler must not run under it. The
// exchange lets just the first caller set the pending flag, and nothing here clears
// disconnectRaised_, so the event is reported once.
void KcpConnection::MarkDisconnected() {
  state_ = KcpState::Disconnected;
  if (!disconnectRaised_.exchange(true)) disconnectPending_ = true;
}

void KcpConnection::RaisePending() {
  // The exchange claims the event, so of several threads arriving here together one calls the
  // handler.
  if (!disconnectPending_.exchange(false)) return;
  // The handler may release the owner's last reference, and the object must survive until the call
  // returns.
  auto keepAlive = shared_from_this();
  if (OnDisconnected) OnDisconnected();
}

// An open socket is not enough: the result stays false until the peer's handshake has arrived.
bool KcpConnection::Connected() const {
  std::lock_guard lock(lock_);
  return socket_ && socket_->Connected() && state_ == KcpState::Authenticated;
}

KcpConnection::QueueCounts KcpConnection::Queues() const {
  // HandleChoked calls this with lock_ already held, so the mutex has to be recursive.
  std::lock_guard lock(lock_);
  QueueCounts counts;
  if (kcp_) {
    counts.receiveQueue = kcp_->ReceiveQueueCount();
    counts.sendQueue = kcp_->SendQueueCount();
    counts.receiveBuffer = kcp_->ReceiveBufferCount();
    counts.sendBuffer = kcp_->SendBufferCount();
  }
  return counts;
}

// ---- disconnecting ----------------------------------------------------------------------

void KcpConnection::Disconnect() {
  auto keepAlive = shared_from_this();
  {
    std::lock_guard lock(lock_);
    // A second call, or one from inside the OnDisconnected handler, returns here because the state
    // is already set.
    if (state_ == KcpState::Disconnected) return;
    if (socket_ && socket_->Connected() && kcp_) {
      try {
        // A single attempt to tell the peer. The message leaves only if the send window has room,
        // and nothing will resend it once the socket is gone.
        SendReliableLocked(KcpHeader::Disconnect, {});
        kcp_->Flush();
      } catch (...) {
        // The peer learns of the end by the silence instead.
      }
    }
    Log(TransportLogLevel::Trace, "KCP Connection: Disconnected.");
    MarkDisconnected();
  }
  // The socket is still held while the handler runs, so a Connect made from there returns at once.
  RaisePending();
  std::shared_ptr<IUdpSocket> socket;
  {
    std::lock_guard lock(lock_);
    // Of two threads arriving here only one receives the socket; the other gets null and skips
    // Dispose.
    socket = std::move(socket_);
  }
  if (socket) socket->Dispose();
}

// ---- sending ----------------------------------------------------------------------------

void KcpConnection::SendReliableLocked(KcpHeader header, std::span<const uint8_t> content) {
  // The extra byte is the header placed in front of the content. The caller holds lock_, which
  // also protects the shared kcpSendBuffer_. The message is merely queued and leaves with the next
  // flush; a failure is logged and not returned.
  const size_t length = content.size() + 1;
  if (!kcp_) return;
  if (kcpSendBuffer_.size() < length) {
    Log(TransportLogLevel::Error, "SendReliable failed. Message length (" +
                                      std::to_string(length) +
                                      " bytes) is greater than the buffer size (" +
                                      std::to_string(kcpSendBuffer_.size()) + ")");
    return;
  }
  kcpSendBuffer_[0] = static_cast<uint8_t>(header);
  if (!content.empty()) std::memcpy(kcpSendBuffer_.data() + 1, content.data(), content.size());
  const int result = kcp_->Send(kcpSendBuffer_.data(), length);
  if (result < 0)
    Log(TransportLogLevel::Warning, "Send failed with error=" + std::to_string(result) +
                                        " for content with length=" +
                                        std::to_string(content.size()));
}

void KcpConnection::SocketSendLocked(KcpChannel channel, const uint8_t* data, size_t length) {
  // A datagram that does not fit with its channel byte is dropped without a log entry.
  if (!socket_ || length + 1 > socketSendBuffer_.size()) return;
  socketSendBuffer_[0] = static_cast<uint8_t>(channel);
  std::memcpy(socketSendBuffer_.data() + 1, data, length);
  // A failed send has disposed the socket: the connection is lost, without a Disconnect
  // message. The event is raised once the lock is released.
  if (!socket_->Send(socketSendBuffer_.data(), length + 1)) MarkDisconnected();
}

void KcpConnection::SendUnreliable(std::span<const uint8_t> data) {
  // Unreliable data is never split, so an oversized message is refused here. Otherwise it goes to
  // the socket at once, without waiting for a flush. A failed send is only marked; SendData raises
  // the event afterwards.
  if (data.size() > UnreliableMaxMessageSize) {
    Log(TransportLogLevel::Error, "Failed to send unreliable message of size " +
                                      std::to_string(data.size()) +
                                      " because it's larger than UnreliableMaxMessageSize=" +
                                      std::to_string(UnreliableMaxMessageSize));
    return;
  }
  std::lock_guard lock(lock_);
  SocketSendLocked(KcpChannel::Unreliable, data.data(), data.size());
}

void KcpConnection::SendData(std::span<const uint8_t> data, KcpChannel channel) {
  auto keepAlive = shared_from_this();
  SendDataNoRaise(data, channel);
  RaisePending();
}

// Separate from SendData so that SendBatchReliable can call it with lock_ held without the
// disconnect handler running under the lock.
void KcpConnection::SendDataNoRaise(std::span<const uint8_t> data, KcpChannel channel) {
  if (state_ == KcpState::Disconnected) {
    Log(TransportLogLevel::Warning, "KcpConnection: tried sending while disconnected");
    return;
  }
  if (data.empty()) {
    Log(TransportLogLevel::Warning, "KcpConnection: tried sending empty message");
    return;
  }
  // One byte is reserved for the header. On the unreliable channel SendUnreliable then applies its
  // own limit.
  if (data.size() + 1 <= MAX_KCP_MESSAGE_SIZE) {
    if (channel == KcpChannel::Reliable) {
      std::lock_guard lock(lock_);
      SendReliableLocked(KcpHeader::Data, data);
    } else {
      SendUnreliable(data);
    }
  } else if (channel == KcpChannel::Reliable) {
    // Rounds up. If a chunk held 1000 bytes, a message of 2500 would need three, carrying 1000,
    // 1000 and 500.
    const size_t count = (data.size() + CHUNK_DATA_SIZE - 1) / CHUNK_DATA_SIZE;
    if (count > MAX_CHUNKS) {
      // The count travels in one byte; a wrapped count would corrupt the message on arrival.
      Log(TransportLogLevel::Error, "KcpConnection: message of " + std::to_string(data.size()) +
                                        " bytes needs more than 255 chunks; dropped");
    } else {
      // Held over the whole loop, because chunkBuffer_ is shared and the chunks of one message
      // should enter the stream together.
      std::lock_guard lock(lock_);
      chunkBuffer_.resize(3 + CHUNK_DATA_SIZE);
      // A chunk starts with message id, index and count, one byte each. The id wraps from 255 to
      // 0; the receiver groups chunks by it.
      chunkBuffer_[0] = ++chunkedMessageId_;
      chunkBuffer_[2] = static_cast<uint8_t>(count);
      for (size_t i = 0; i < count; ++i) {
        const size_t offset = i * CHUNK_DATA_SIZE;
        const size_t piece = std::min(CHUNK_DATA_SIZE, data.size() - offset);
        chunkBuffer_[1] = static_cast<uint8_t>(i);
        std::memcpy(chunkBuffer_.data() + 3, data.data() + offset, piece);
        // The span ends with the piece, so a short last chunk does not carry leftovers of the
        // previous one.
        SendReliableLocked(KcpHeader::Chunk, std::span(chunkBuffer_.data(), piece + 3));
      }
    }
  } else {
    Log(TransportLogLevel::Warning,
        "KcpConnection: message size is larger than MTU. This is not supported by unreliable "
        "channel.");
  }
}

void KcpConnection::SendBatchMessageLocked(const std::vector<std::span<const uint8_t>>& items,
                                           size_t first, size_t end, size_t gathered) {
  // gathered must be the sum of size plus three over the items from first up to, but not
  // including, end, since the writes below rely on it. Items of 2 and 5 bytes need 5 + 8 = 13.
  // Each gets a three-byte little-endian length in front.
  batchBuffer_.resize(gathered);
  size_t pos = 0;
  for (size_t i = first; i < end; ++i) {
    const size_t n = items[i].size();
    batchBuffer_[pos] = static_cast<uint8_t>(n);
    batchBuffer_[pos + 1] = static_cast<uint8_t>(n >> 8);
    batchBuffer_[pos + 2] = static_cast<uint8_t>(n >> 16);
    if (n > 0) std::memcpy(batchBuffer_.data() + pos + 3, items[i].data(), n);
    pos += n + 3;
  }
  SendReliableLocked(KcpHeader::Batch, std::span(batchBuffer_.data(), gathered));
}

void KcpConnection::SendBatchReliable(const std::vector<std::span<const uint8_t>>& items) {
  auto keepAlive = shared_from_this();
  if (state_ == KcpState::Disconnected) {
    Log(TransportLogLevel::Warning, "KcpConnection: tried sending while disconnected");
    return;
  }
  if (items.empty()) {
    Log(TransportLogLevel::Warning, "KcpConnection: tried sending empty batch");
    return;
  }
  {
    std::lock_guard lock(lock_);
    // first marks the start of the open batch and gathered its size so far, length prefixes
    // included. Items are packed in order until the next one would not fit.
    size_t first = 0;
    size_t gathered = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      const size_t n = items[i].size();
      // Three of the four bytes are the item's length prefix and one is the message header. If the
      // limit were 100, a batch of 60 and an item of 40 would reach 104, so the batch is sent and
      // the item opens a new one at 43.
      if (gathered + n + 4 > MAX_KCP_MESSAGE_SIZE) {
        Log(TransportLogLevel::Warning,
            "KcpConnection - SendBatchReliable: batch size is larger than MTU");
        if (gathered > 0) SendBatchMessageLocked(items, first, i, gathered);
        // Too large even for a batch of its own, the item goes out as a Data message or as chunks.
        // The open batch was sent just before, so the order of items is kept. This call locks
        // lock_ a second time.
        if (n + 4 > MAX_KCP_MESSAGE_SIZE) {
          SendDataNoRaise(items[i], KcpChannel::Reliable);
          first = i + 1;
          gathered = 0;
        } else {
          first = i;
          gathered = n + 3;
        }
      } else {
        gathered += n + 3;
      }
    }
    if (gathered > 0) SendBatchMessageLocked(items, first, items.size(), gathered);
  }
  // Called after the lock is released, as the handler may call back into the connection.
  RaisePending();
}

// ---- receiving --------------------------------------------------------------------------

void KcpConnection::TickIncoming() {
  auto keepAlive = shared_from_this();
  try {
    TickIncomingBody();
  } catch (const std::exception& e) {
    Log(TransportLogLevel::Error, e.what());
    Disconnect();
  }
  RaisePending();
}

void KcpConnection::TickIncomingBody() {
  // The socket is drained first, so the timeout check below sees the newest arrival time. The
  // state is read again after each step that may disconnect.
  SocketReceive();
  {
    std::lock_guard lock(lock_);
    if (state_ == KcpState::Disconnected || !kcp_) return;
  }
  const uint32_t now = Now();
  HandleTimeout(now);
  if (state_ == KcpState::Disconnected) return;
  HandleDeadLink();
  if (state_ == KcpState::Disconnected) return;
  // pingsCount_ counts pings sent since anything was last received; HandleTimeout uses it to judge
  // the silence.
  if (Diff(now, lastPingTime_ + PING_INTERVAL) >= 0) {
    {
      std::lock_guard lock(lock_);
      SendReliableLocked(KcpHeader::Ping, {});
    }
    lastPingTime_ = now;
    ++pingsCount_;
  }
  HandleChoked();
  if (state_ == KcpState::Disconnected) return;

  KcpHeader header = KcpHeader::None;
  std::span<const uint8_t> content;
  // If a handler disconnects without returning here, the messages that remain are still taken out,
  // and the Disconnected case ignores them.
  while (ReceiveNextReliable(header, content)) {
    if (header == KcpHeader::Ping) {
      // Time from our own last ping to this tick, so it is no finer than the tick rate. The ping
      // itself gets no answer.
      pingTime_ = now - lastPingTime_;
      continue;
    }
    // Obeyed in either state, which is why it is tested ahead of the switch.
    if (header == KcpHeader::Disconnect) {
      Log(TransportLogLevel::Trace, "KCP: received disconnect message");
      Disconnect();
      return;
    }
    // Read anew for each message, so data that follows the handshake in the same tick is already
    // handled as Authenticated.
    switch (state_.load()) {
      case KcpState::Authenticated:
        switch (header) {
          case KcpHeader::Data:
            HandleReliableData(content);
            break;
          case KcpHeader::Chunk:
            HandleReliableChunk(content, false);
            break;
          case KcpHeader::CompressedChunk:
            HandleReliableChunk(content, true);
            break;
          case KcpHeader::Handshake:
            Log(TransportLogLevel::Warning,
                "KCP: received invalid header " + KcpHeaderName(static_cast<uint8_t>(header)) +
                    " while Authenticated. Disconnecting the connection.");
            Disconnect();
            break;
          // Headers without a case of their own, Batch among them, are ignored without ending the
          // connection.
          default:
            break;
        }
        break;
      case KcpState::Connected:
        if (header == KcpHeader::Handshake) {
          Log(TransportLogLevel::Trace, "KCP: received handshake");
          // Set before the callback, so the handler already sees the connection as authenticated.
          state_ = KcpState::Authenticated;
          if (OnAuthenticated) OnAuthenticated();
        } else {
          Log(TransportLogLevel::Warning,
              "KCP: received invalid header " + KcpHeaderName(static_cast<uint8_t>(header)) +
                  " while Connected. Disconnecting the connection.");
          Disconnect();
          return;
        }
        break;
      case KcpState::Disconnected:
        break;
    }
  }
}

void KcpConnection::SocketReceive() {
  for (;;) {
    int received;
    {
      // The lock covers only the socket access. It is released before RawInput, which may call the
      // owner's OnData.
      std::lock_guard lock(lock_);
      if (!socket_ || state_ == KcpState::Disconnected) return;
      if (!socket_->Poll()) return;
      received = socket_->Receive(socketReceiveBuffer_.data(), socketReceiveBuffer_.size());
    }
    // A receive error ends this round only; if nothing more arrives, the timeout ends the
    // connection later.
    if (received == IUdpSocket::kReceiveError) return;
    if (received == IUdpSocket::kReceiveClosed) {
      Disconnect();
      return;
    }
    // A size above the buffer means the datagram was cut. The cast also turns an unexpected
    // negative result into a huge number, which is caught here too.
    if (static_cast<size_t>(received) > socketReceiveBuffer_.size()) {
      Log(TransportLogLevel::Error, "KCP ClientConnection: message of size " +
                                        std::to_string(received) +
                                        " does not fit into buffer of size " +
                                        std::to_string(socketReceiveBuffer_.size()) +
                                        ". The excess was silently dropped. Disconnecting.");
      Disconnect();
      return;
    }
    RawInput(socketReceiveBuffer_.data(), static_cast<size_t>(received));
  }
}

void KcpConnection::RawInput(const uint8_t* buffer, size_t length) {
  // An empty datagram has no channel byte, and it does not count as a sign of life.
  if (length == 0) return;
  const uint8_t channel = buffer[0];
  if (channel == static_cast<uint8_t>(KcpChannel::Unreliable)) {
    if (state_ == KcpState::Authenticated) {
      // The span points into the socket buffer and is valid only during the call, as the next
      // datagram overwrites it. Unreliable messages have no KcpHeader byte.
      if (OnData) OnData(std::span(buffer + 1, length - 1), KcpChannel::Unreliable, false);
    } else {
      Log(TransportLogLevel::Warning, "KCP: received unreliable message in state " +
                                          KcpStateName(state_) +
                                          ". Disconnecting the connection.");
      Disconnect();
    }
  } else if (channel == static_cast<uint8_t>(KcpChannel::Reliable)) {
    std::lock_guard lock(lock_);
    if (kcp_) {
      // A faulty datagram is only logged. Segments Kcp did not accept stay unacknowledged, so the
      // peer sends them again.
      const int result = kcp_->Input(buffer + 1, length - 1);
      if (result != 0)
        Log(TransportLogLevel::Warning, "KCP Input failed with error=" + std::to_string(result) +
                                            " for buffer with length=" +
                                            std::to_string(length - 1));
    }
  } else {
    Log(TransportLogLevel::Warning, "Invalid KCP channel header: " + std::to_string(channel));
  }
  // Reached by every non-empty datagram, so one with an unknown channel or a failed Input also
  // restarts the silence timer.
  lastReceiveTime_ = Now();
  pingsCount_ = 0;
}

bool KcpConnection::ReceiveNextReliable(KcpHeader& header, std::span<const uint8_t>& content) {
  int size;
  {
    std::lock_guard lock(lock_);
    if (!kcp_) return false;
    size = kcp_->PeekSize();
  }
  // Covers both no complete message and a size of zero, so at least the header byte is present
  // below.
  if (size <= 0) return false;
  // Checked before the copy. Receive would refuse the message but leave it at the head of the
  // queue, blocking those behind it.
  if (static_cast<size_t>(size) > kcpReceiveBuffer_.size()) {
    Log(TransportLogLevel::Warning, "KCP: possible allocation attack for msgSize " +
                                        std::to_string(size) + " > buffer " +
                                        std::to_string(kcpReceiveBuffer_.size()) +
                                        ". Disconnecting the connection.");
    Disconnect();
    return false;
  }
  int received;
  {
    std::lock_guard lock(lock_);
    received = kcp_->Receive(kcpReceiveBuffer_.data(), kcpReceiveBuffer_.size());
  }
  if (received < 0) {
    Log(TransportLogLevel::Warning,
        "Receive failed with error=" + std::to_string(received) + ". closing connection.");
    Disconnect();
    return false;
  }
  header = static_cast<KcpHeader>(kcpReceiveBuffer_[0]);
  // A view into kcpReceiveBuffer_ without the header byte. The next call overwrites it, so each
  // message must be handled before another is fetched.
  content = std::span<const uint8_t>(kcpReceiveBuffer_.data() + 1, static_cast<size_t>(received - 1));
  lastReceiveTime_ = Now();
  pingsCount_ = 0;
  return true;
}

void KcpConnection::HandleTimeout(uint32_t now) {
  const bool authenticated = state_ == KcpState::Authenticated;
  // Until the handshake arrives, the authentication timeout applies instead of the general one.
  const int32_t limit = authenticated ? timeout_ : authenticationTimeout_;
  if (Diff(now, lastReceiveTime_ + static_cast<uint32_t>(limit)) < 0) return;
  // After the limit has passed, an authenticated peer is still kept while at most two pings have
  // gone out since its last sign of life and the latest ping is recent. Silence after so few
  // pings, for instance when this side was not ticking, does not yet end the connection.
  if (authenticated && pingsCount_ <= 2 && Diff(now, lastPingTime_ + MAX_PINGLESS_INTERVAL) < 0) {
    Log(TransportLogLevel::Trace,
        "KCP: HandleTimeout - Waiting for ping " + std::to_string(pingsCount_));
    return;
  }
  Log(TransportLogLevel::Warning, "KCP: Connection timed out after not receiving any message for " +
                                      std::to_string(limit) + "ms. Disconnecting.");
  Disconnect();
}

void KcpConnection::HandleDeadLink() {
  bool dead;
  {
    std::lock_guard lock(lock_);
    // Kcp sets this during a flush once a segment reaches the limit and does not reset it, so the
    // next incoming tick still finds it.
    dead = kcp_ && kcp_->State() == -1;
  }
  if (!dead) return;
  Log(TransportLogLevel::Warning,
      "KCP Connection dead_link detected: a message was retransmitted " +
          std::to_string(KCP_DEAD_LINK) + " times without ack. Disconnecting.");
  Disconnect();
}

void KcpConnection::HandleChoked() {
  QueueCounts q;
  {
    std::lock_guard lock(lock_);
    if (!kcp_) return;
    q = Queues();
    // Adds up both directions, so an owner that reads too slowly counts as much as a network that
    // sends too slowly.
    const size_t total = q.receiveQueue + q.sendQueue + q.receiveBuffer + q.sendBuffer;
    if (total < QUEUE_DISCONNECT_THRESHOLD) return;
    Log(TransportLogLevel::Warning,
        "KCP: disconnecting connection because it can't process data fast enough.\n"
        "Queue total " +
            std::to_string(total) + ">" + std::to_string(QUEUE_DISCONNECT_THRESHOLD) +
            ". rcv_queue=" + std::to_string(q.receiveQueue) +
            " snd_queue=" + std::to_string(q.sendQueue) +
            " rcv_buf=" + std::to_string(q.receiveBuffer) +
            " snd_buf=" + std::to_string(q.sendBuffer) +
            "\n"
            "* Try to Enable NoDelay, decrease INTERVAL, disable Congestion Window (= enable "
            "NOCWND!), increase SEND/RECV WINDOW or compress data.\n"
            "* Or perhaps the network is simply too slow on our end, or on the other end.\n");
    // With the backlog gone, the Disconnect message queued next stands at the front and can leave
    // at once if the window has room.
    kcp_->ClearSendQueue();
  }
  Disconnect();
}

void KcpConnection::HandleReliableData(std::span<const uint8_t> content) {
  Log(TransportLogLevel::Trace, "HandleReliableData");
  // A Data message must carry at least one byte after its header; SendData refuses empty messages
  // likewise.
  if (content.empty()) {
    Log(TransportLogLevel::Warning,
        "KCP: received empty Data message while Authenticated. Disconnecting the connection.");
    Disconnect();
    return;
  }
  if (OnData) OnData(content, KcpChannel::Reliable, false);
}

void KcpConnection::HandleReliableChunk(std::span<const uint8_t> content, bool compressed) {
  Log(TransportLogLevel::Trace, "HandleReliableChunk");
  // Three bytes of id, index and count plus at least one byte of data.
  if (content.size() < 4) {
    Log(TransportLogLevel::Warning,
        "KCP: received empty Chunk message while Authenticated. Disconnecting the connection.");
    Disconnect();
    return;
  }
  const uint8_t id = content[0];
  const size_t index = content[1];
  const size_t count = content[2];
  const std::span<const uint8_t> data = content.subspan(3);

  auto it = chunkedMessages_.find(id);
  if (it == chunkedMessages_.end()) {
    ChunkedMessageItem item;
    // Sized by the count in the first chunk to arrive, with five bytes in front for the prefix
    // written at the end. Later chunks are checked against this size, whatever count they state.
    item.buffer.resize(count * CHUNK_DATA_SIZE + 5);
    it = chunkedMessages_.emplace(id, std::move(item)).first;
  }
  ChunkedMessageItem& item = it->second;
  const size_t offset = 5 + index * CHUNK_DATA_SIZE;
  // Outside input: a chunk must land inside its message, and the rebuilt message inside the
  // buffer (repeated chunks could otherwise claim more bytes than it holds).
  if (offset + data.size() > item.buffer.size() || item.length + data.size() + 5 > item.buffer.size())
    throw std::out_of_range("KcpConnection: chunk " + std::to_string(index) + " of " +
                            std::to_string(count) + " with " + std::to_string(data.size()) +
                            " bytes falls outside its message");
  std::memcpy(item.buffer.data() + offset, data.data(), data.size());
  item.length += data.size();
  // Only the last chunk may be short, so the message is complete once it holds more than count - 1
  // full chunks. If a chunk held 1000 bytes, three chunks of a 2500-byte message would wait at
  // 2000 and finish at 2500, in any order of arrival. The zero test keeps count - 1 from wrapping.
  if (count == 0 || item.length <= (count - 1) * CHUNK_DATA_SIZE) return;

  item.buffer[0] = 5;
  PutLe32(item.buffer.data() + 1, static_cast<uint32_t>(item.length));
  // Moved out and erased before the callback, so the id is free again and the data stays valid
  // even if the handler causes the map to be cleared.
  ChunkedMessageItem done = std::move(item);
  chunkedMessages_.erase(it);
  // Unlike plain Data, the delivered span includes the five-byte prefix. The compressed flag is
  // passed on, and nothing is unpacked here.
  if (OnData) OnData(std::span(done.buffer.data(), done.length + 5), KcpChannel::Reliable, compressed);
}

// ---- clock ------------------------------------------------------------------------------

std::optional<uint64_t> KcpConnection::NextDueMs() const {
  std::lock_guard lock(lock_);
  if (state_ == KcpState::Disconnected || !kcp_) return std::nullopt;
  const uint32_t now = Now();
  // Covers only Kcp's own work. Pings and timeouts are checked in TickIncoming, so the owner must
  // keep calling that as well.
  const std::optional<uint32_t> due = kcp_->NextDue(now);
  if (!due) return std::nullopt;
  // Turns the 32-bit connection time back into the owner's clock. NextDue does not return a time
  // before now, so the difference cannot wrap.
  return refStart_.load() + now + static_cast<uint32_t>(*due - now);
}

void KcpConnection::NotifyReadable(std::function<void()> onReadable) {
  std::shared_ptr<IUdpSocket> socket;
  {
    std::lock_guard lock(lock_);
    // The copy keeps the socket alive if another thread disconnects meanwhile. The call is made
    // outside the lock, and without a socket the callback is dropped.
    socket = socket_;
  }
  if (socket) socket->NotifyReadable(std::move(onReadable));
}

void KcpConnection::TickOutgoing() {
  auto keepAlive = shared_from_this();
  try {
    // Declared inside the try block, so the lock is released before the catch runs and Disconnect
    // can raise its event without it.
    std::lock_guard lock(lock_);
    // Flushes whether or not the interval has passed. A failed socket send only marks the loss
    // here, and the RaisePending below reports it.
    if (state_ != KcpState::Disconnected && kcp_) kcp_->Flush(Now());
  } catch (const std::exception& e) {
    Log(TransportLogLevel::Error, e.what());
    Disconnect();
  }
  RaisePending();
}

}  // namespace Ostrel::Quarn
