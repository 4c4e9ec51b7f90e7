/*
 * Turns a blocking platform client into an event-driven connection by running its steps as
 * scheduler tasks under one cancellation token per connection. Connect replaces the token and
 * leads to StartConnection, which starts two self-rescheduling chains, SendPass and ReceivePass.
 * The chains hold the wrapper weakly and carry their own token, so they stop once it is cancelled
 * or the wrapper is gone. HandleClose disconnects before it reports. lock_ guards the current
 * client and token; queueLock_ and messageLock_ guard the outgoing queue and the message being
 * assembled.
 */
#include "backend/client/transport/web_socket_client_wrapper.h"

#include <cstring>
#include <exception>

#include "backend/client/context/shared_services.h"

namespace Ostrel::Quarn {

// The result must be owned by a shared_ptr, because Connect and HandleClose call weak_from_this
// and shared_from_this.
std::shared_ptr<WebSocketClientWrapper> WebSocketClientWrapper::Create(
    int32_t receiveBufferSize, int32_t messageBufferSize,
    std::shared_ptr<IMainThreadRunner> runner, std::shared_ptr<IQuarnScheduler> scheduler,
    PlatformWebSocketClientFactory clients, TransportLog log) {
  return std::shared_ptr<WebSocketClientWrapper>(
      new WebSocketClientWrapper(receiveBufferSize, messageBufferSize, std::move(runner),
                                 std::move(scheduler), std::move(clients), std::move(log)));
}

// Sizes are clamped, not rejected: a receive size of 0 becomes 1, so a read has room for a byte,
// and a negative message size becomes 0 because ReceivePass grows that buffer on demand.
WebSocketClientWrapper::WebSocketClientWrapper(int32_t receiveBufferSize,
                                               int32_t messageBufferSize,
                                               std::shared_ptr<IMainThreadRunner> runner,
                                               std::shared_ptr<IQuarnScheduler> scheduler,
                                               PlatformWebSocketClientFactory clients,
                                               TransportLog log)
    : mainThreadRunner_(std::move(runner)),
      scheduler_(std::move(scheduler)),
      clients_(std::move(clients)),
      log_(std::move(log)),
      receiveBuffer_(static_cast<size_t>(std::max(receiveBufferSize, 1))),
      receiveMessageBuffer_(static_cast<size_t>(std::max(messageBufferSize, 0))) {}

WebSocketClientWrapper::~WebSocketClientWrapper() {
  std::lock_guard lock(lock_);
  if (cancellation_) cancellation_->Cancel();
}

void WebSocketClientWrapper::Trace(const std::string& text) const {
  if (log_) log_(TransportLogLevel::Trace, text);
}

void WebSocketClientWrapper::OnMainThread(const std::function<void()>& action) {
  if (mainThreadRunner_) {
    mainThreadRunner_->RunInMainThread(action);
  } else {
    action();
  }
}

// Hands out a counted copy, so callers can make blocking calls without holding lock_ and the
// client outlives a concurrent Disconnect.
std::shared_ptr<IPlatformWebSocketClient> WebSocketClientWrapper::Client() const {
  std::lock_guard lock(lock_);
  return webSocket_;
}

bool WebSocketClientWrapper::IsConnected() const {
  auto client = Client();
  return client && client->GetState() == IPlatformWebSocketClient::State::Open;
}

size_t WebSocketClientWrapper::MessageBufferSize() const {
  std::lock_guard lock(messageLock_);
  return receiveMessageBuffer_.size();
}

void WebSocketClientWrapper::Dispose() {
  WebSocketWrapper::Dispose();
  std::lock_guard lock(lock_);
  webSocket_.reset();
}

void WebSocketClientWrapper::Connect(const std::string& url) {
  Disconnect();
  Token token;
  {
    std::lock_guard lock(lock_);
    // Each connection gets a fresh token, captured by value below, so tasks left from an earlier
    // connection keep seeing their own cancelled one.
    cancellation_.emplace();
    token = cancellation_->Token();
  }
  std::weak_ptr<WebSocketClientWrapper> weak = weak_from_this();
  auto start = [weak, url, token] {
    if (auto self = weak.lock()) self->StartConnection(url, token);
  };
  if (scheduler_) {
    scheduler_->Run(start);
  } else {
    start();
  }
}

void WebSocketClientWrapper::StartConnection(const std::string& url, Token token) {
  std::shared_ptr<IPlatformWebSocketClient> client = clients_ ? clients_() : nullptr;
  {
    std::lock_guard lock(lock_);
    // Check and store share one lock with Disconnect: either the cancellation is seen here, or
    // Disconnect finds the stored client and drops it.
    if (token->load()) return;
    webSocket_ = client;
  }
  try {
    if (!client) throw std::runtime_error("no platform WebSocket client");
    client->Connect(url, CONNECTION_TIMEOUT, token);
  } catch (const std::exception& e) {
    Trace(std::string("Connection failed: ") + e.what());
    // A cancelled token means this attempt was already given up; HandleClose here could tear down
    // the connection that replaced it.
    if (!token->load()) HandleClose(e.what());
    return;
  }
  if (token->load()) return;
  if (client->GetState() != IPlatformWebSocketClient::State::Open) {
    Trace("Connection failed");
    HandleClose("Connection failed");
    return;
  }
  std::weak_ptr<WebSocketClientWrapper> weak = weak_from_this();
  if (scheduler_) {
    scheduler_->Run([weak, token] {
      if (auto self = weak.lock()) self->SendPass(token);
    });
    scheduler_->Run([weak, token] {
      if (auto self = weak.lock()) self->ReceivePass(token);
    });
  }
  OnMainThread([this] { RaiseConnectionOpened(); });
}

void WebSocketClientWrapper::HandleClose(const std::string& reason) {
  Trace("[WebSocketWrapper] OnWebSocketClosed: " + reason);
  auto self = shared_from_this();  // the owner may drop us from inside the event
  // Disconnecting first means a closed handler sees IsConnected as false, and a Connect it makes
  // is not undone afterwards.
  Disconnect();
  OnMainThread([self] { self->RaiseConnectionClosed(); });
}

void WebSocketClientWrapper::Disconnect() {
  std::lock_guard lock(lock_);
  if (cancellation_) cancellation_->Cancel();
  cancellation_.reset();
  webSocket_.reset();
}

void WebSocketClientWrapper::SendRequest(const std::vector<uint8_t>& bytes) {
  SendRequest(std::span<const uint8_t>(bytes));
}

void WebSocketClientWrapper::SendRequest(std::span<const uint8_t> data) {
  if (!IsConnected()) return;
  std::lock_guard lock(queueLock_);
  sendQueue_.emplace_back(data.begin(), data.end());
}

// Empties the whole queue in one pass, then books the next, so three messages queued during a 50
// ms pause go out back to back.
void WebSocketClientWrapper::SendPass(Token token) {
  auto client = Client();
  if (token->load() || !client || client->GetState() != IPlatformWebSocketClient::State::Open)
    return;
  try {
    std::lock_guard slot(sendSemaphore_);
    for (;;) {
      std::vector<uint8_t> next;
      {
        // Held only for the pop, so SendRequest does not wait for a blocking Send. The message has
        // left the queue by then, so one whose Send throws is not retried.
        std::lock_guard lock(queueLock_);
        if (sendQueue_.empty()) break;
        next = std::move(sendQueue_.front());
        sendQueue_.pop_front();
      }
      client->Send(next);
    }
  } catch (const std::exception& e) {
    if (!token->load()) HandleClose(std::string("Send exception: ") + e.what());
    return;
  }
  std::weak_ptr<WebSocketClientWrapper> weak = weak_from_this();
  scheduler_->RunAfter(kLoopDelayMs, token, [weak, token] {
    if (auto self = weak.lock()) self->SendPass(token);
  });
}

// Reads one piece and appends it at messageLength_. With a 4-byte receive buffer, a 10-byte
// message can arrive as 4, 4 and 2: the length goes 4, 8, 10, then a copy is taken and it returns
// to 0. The first two passes leave partial set and rerun at once; the third waits 50 ms.
void WebSocketClientWrapper::ReceivePass(Token token) {
  auto client = Client();
  if (token->load() || !client || client->GetState() != IPlatformWebSocketClient::State::Open)
    return;
  bool partial = false;
  std::optional<std::vector<uint8_t>> message;
  try {
    std::lock_guard slot(readSemaphore_);
    const IPlatformWebSocketClient::Received got = client->Receive(receiveBuffer_);
    if (got.close) {
      client->Close(1000, "Server disconnected");
      HandleClose("Server disconnected");
      return;
    }
    // Receive may return after cancellation; bytes of the old connection must not join the shared
    // message buffer.
    if (token->load()) return;
    const size_t count = std::min(got.count, receiveBuffer_.size());
    std::lock_guard lock(messageLock_);
    const size_t needed = messageLength_ + count;
    if (receiveMessageBuffer_.size() < needed) receiveMessageBuffer_.resize(needed);
    std::memcpy(receiveMessageBuffer_.data() + messageLength_, receiveBuffer_.data(), count);
    messageLength_ = needed;
    if (got.endOfMessage) {
      // The buffer does not shrink, so its tail can hold bytes of an earlier, longer message;
      // messageLength_ marks the real end. An empty message still engages the optional and is
      // raised.
      message.emplace(receiveMessageBuffer_.begin(),
                      receiveMessageBuffer_.begin() + static_cast<std::ptrdiff_t>(messageLength_));
      messageLength_ = 0;
    }
    partial = messageLength_ > 0;
  } catch (const std::exception& e) {
    if (!token->load()) HandleClose(std::string("Receive exception: ") + e.what());
    return;
  }
  if (message && HasProcessMessage()) {
    auto self = shared_from_this();
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::move(*message));
    OnMainThread([self, bytes] { self->RaiseProcessMessage(std::move(*bytes)); });
  }
  std::weak_ptr<WebSocketClientWrapper> weak = weak_from_this();
  auto next = [weak, token] {
    if (auto self = weak.lock()) self->ReceivePass(token);
  };
  if (partial) {
    scheduler_->Run(next);
  } else {
    scheduler_->RunAfter(kLoopDelayMs, token, next);
  }
}

}  // namespace Ostrel::Quarn
