/*
 * Carries messages between the client and one WebSocket adapter, with three timed chains beside
 * it: sending, heartbeat and connection check. Each chain is a pass that schedules its own
 * successor and ends when its cancellation token is set or the socket is no longer open. Passes
 * and adapter events hold the transport weakly, so a pending one never keeps it alive. Outgoing
 * messages go through the queues to SerializeMessage and the adapter; incoming frames go through
 * OnFrame to DecodeFrame. Where locks nest, lock_ is taken before queuesLock_ or tasksLock_.
 */
#include "backend/client/transport/web_socket_transport.h"

#include <cstring>
#include <exception>
#include <string>

#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/transport/web_socket_library_wrapper.h"

namespace Ostrel::Quarn {

namespace {

// The nested case is caught first because an exception thrown with std::throw_with_nested can also
// match std::exception, which would give the outer text instead of the cause. A null pointer, or
// something that is not a std::exception, ends as "unknown error".
std::string ExceptionText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::nested_exception& nested) {
    try {
      nested.rethrow_nested();
    } catch (const std::exception& inner) {
      return inner.what();
    } catch (...) {
    }
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

// rfind with position 0 can match only at the start, so "payment/x" passes for "payment/" and
// "a/payment/" does not, without a search through the whole text.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

// Shared by the passes of one heartbeat and its ping callbacks. Every StartHeartbeat makes a new
// one, so a late answer to an earlier heartbeat cannot clear the flags of the current one.
struct WebSocketTransport::HeartbeatState {
  explicit HeartbeatState(const IQuarnScheduler* clock) : stopwatch(clock) {}
  std::mutex lock;  // the stopwatch
  QuarnStopwatch stopwatch;
  std::atomic<bool> pinging{false};
  std::atomic<bool> force{false};
};

// The constructor is private, which std::make_shared cannot reach. A shared_ptr must own the
// object because Self() relies on shared_from_this.
std::shared_ptr<WebSocketTransport> WebSocketTransport::Create(
    std::shared_ptr<QuarnConfig> config, std::shared_ptr<QuarnAnalyticsTracker> analytics,
    TransportEnvironment environment) {
  return std::shared_ptr<WebSocketTransport>(
      new WebSocketTransport(std::move(config), std::move(analytics), std::move(environment)));
}

WebSocketTransport::WebSocketTransport(std::shared_ptr<QuarnConfig> config,
                                       std::shared_ptr<QuarnAnalyticsTracker> analytics,
                                       TransportEnvironment environment)
    : Transport(std::move(config), std::move(analytics), std::move(environment),
                "WebSocketTransport") {}

WebSocketTransport::~WebSocketTransport() {
  std::lock_guard tasks(tasksLock_);
  for (auto* source : {&sendTaskCancellation_, &heartbeatCancellation_,
                       &checkConnectionCancellation_}) {
    if (*source) (*source)->Cancel();
  }
}

std::shared_ptr<WebSocketTransport> WebSocketTransport::Self() {
  return std::static_pointer_cast<WebSocketTransport>(shared_from_this());
}

// Hands out a counted copy, so a caller can use the adapter after lock_ is released even if
// Disconnect drops it meanwhile.
std::shared_ptr<WebSocketWrapper> WebSocketTransport::Socket() const {
  std::lock_guard lock(lock_);
  return webSocket_;
}

bool WebSocketTransport::SocketOpen() const {
  auto socket = Socket();
  return socket && socket->IsConnected();
}

// True from Connect on, while the socket may still be opening; Connected asks the socket itself.
bool WebSocketTransport::Started() const { return Socket() != nullptr; }

bool WebSocketTransport::Connected() const { return SocketOpen(); }

// Without a scheduler the job is dropped, so no timed pass follows.
void WebSocketTransport::RunAfter(uint32_t delayMs, Token token, std::function<void()> job) {
  if (environment_.scheduler) environment_.scheduler->RunAfter(delayMs, std::move(token), job);
}

// ---- connecting -------------------------------------------------------------------------

void WebSocketTransport::Connect() {
  const std::string url = config_->GetWebSocketUrl().value_or("");
  Trace("WebSocket Connect to " + url);
  std::shared_ptr<WebSocketWrapper> socket;
  if (environment_.webSockets) {
    socket = environment_.webSockets(config_->WebSocketImplementation);
  } else {
    // The library adapter is the one in use; the platform's own client is not offered here.
    socket = WebSocketLibraryWrapper::Create(environment_.tls,
                                             MakeTransportLog(LoggerFor("WebSocketLibraryWrapper")));
  }
  if (!socket) return;
  // The adapter's handlers hold the transport weakly, since the transport owns the adapter and a
  // strong reference would form a cycle. The raw pointer is only compared, to tell this adapter's
  // events from those of one that was replaced.
  std::weak_ptr<WebSocketTransport> weak = Self();
  const WebSocketWrapper* raw = socket.get();
  socket->SetOnConnectionOpened([weak, raw] {
    if (auto self = weak.lock()) self->OnOpened(raw);
  });
  socket->SetOnConnectionClosed([weak, raw] {
    if (auto self = weak.lock()) self->OnClosed(raw);
  });
  socket->SetProcessMessage([weak, raw](std::vector<uint8_t> frame) {
    if (auto self = weak.lock()) self->OnFrame(raw, std::move(frame));
  });
  {
    // Stored before the connection is opened: OnOpened ignores an adapter that is not the current
    // one. Clearing connected_ lets ClosedSteps see whether this attempt ever opened.
    std::lock_guard lock(lock_);
    connected_ = false;
    webSocket_ = socket;
  }
  auto analytics = analytics_;
  auto open = [socket, analytics, url] {
    if (analytics) analytics->SetConnectionUrl(url);
    socket->Connect(url);
  };
  if (environment_.scheduler) {
    environment_.scheduler->Run(open);
  } else {
    open();
  }
}

// The flag is set before the event is raised, so subscribers already find ConnectionEstablished
// true.
void WebSocketTransport::OnOpened(const WebSocketWrapper* from) {
  if (Socket().get() != from) return;
  connected_ = true;
  Trace("OnWebSocketConnected");
  RaiseConnectionOpened();
}

void WebSocketTransport::OnClosed(const WebSocketWrapper* from) {
  if (Socket().get() != from) return;
  ClosedSteps();
}

// Reached from the adapter's close event and from a connection check that got no pong. Clearing
// loggedIn_ makes the next SetLoggedIn(true) a change again, which starts a new heartbeat. The
// adapter stays in place until Disconnect or the next Connect.
void WebSocketTransport::ClosedSteps() {
  Trace("OnWebSocketClosed");
  loggedIn_ = false;
  // A socket that never opened moves the next attempt on to the next address.
  if (!connected_) config_->NextWebSocketUrl();
  RaiseConnectionClosed();
}

void WebSocketTransport::Disconnect() {
  connected_ = false;
  loggedIn_ = false;
  std::lock_guard lock(lock_);
  StopSendTask();
  StopHeartbeat();
  StopCheckConnection();
  if (webSocket_) {
    // Cleared before disconnecting, so a close requested here does not come back through OnClosed.
    webSocket_->ClearEvents();
    webSocket_->Disconnect();
    webSocket_.reset();
  }
}

// Only the change from false to true starts a heartbeat; reporting the same login twice does not
// restart it. False leaves a running one to end by its token or the closed socket.
void WebSocketTransport::SetLoggedIn(bool value) {
  const bool was = loggedIn_.exchange(value);
  if (value && !was && heartbeatEnabled_) StartHeartbeat();
}

void WebSocketTransport::SetHeartbeatEnabled(bool value) {
  if (heartbeatEnabled_.exchange(value) == value) return;
  if (!value) {
    StopHeartbeat();
  } else if (loggedIn_) {
    StartHeartbeat();
  }
}

// ---- sending ----------------------------------------------------------------------------

void WebSocketTransport::SendMessage(const QuarnObjectPtr& message) {
  if (!message) return;
  // An unset sendMessages_ means no send task was started, while an empty one means it has nothing
  // waiting. The task is started before the message is queued because StartSendTask replaces the
  // queue with an empty one.
  bool start = false;
  {
    std::lock_guard queues(queuesLock_);
    start = !sendMessages_;
  }
  if (start) StartSendTask();
  std::lock_guard queues(queuesLock_);
  if (sendMessages_) sendMessages_->push_back(message);
}

void WebSocketTransport::SendBatch(const std::vector<QuarnObjectPtr>& messages) {
  bool start = false;
  {
    std::lock_guard lock(lock_);
    std::lock_guard queues(queuesLock_);
    // Unlike a single message, a batch may be queued before the start: StartSendTask empties only
    // sendMessages_.
    if (!batchMessages_) batchMessages_.emplace();
    batchMessages_->push_back(messages);
    start = !sendMessages_;
  }
  if (start) StartSendTask();
}

void WebSocketTransport::StartSendTask() {
  Token token;
  {
    std::lock_guard tasks(tasksLock_);
    // The earlier token is cancelled first, so two chains of passes do not drain the same queues.
    if (sendTaskCancellation_) sendTaskCancellation_->Cancel();
    sendTaskCancellation_.emplace();
    token = sendTaskCancellation_->Token();
  }
  {
    std::lock_guard queues(queuesLock_);
    sendMessages_.emplace();
  }
  std::weak_ptr<WebSocketTransport> weak = Self();
  auto pass = [weak, token] {
    if (auto self = weak.lock()) self->SendTaskPass(token);
  };
  if (environment_.scheduler) environment_.scheduler->Run(pass);
}

void WebSocketTransport::StopSendTask() {
  // Called before tasksLock_ is taken, since it locks that same non-recursive mutex itself.
  StopCheckConnection();
  {
    std::lock_guard tasks(tasksLock_);
    if (sendTaskCancellation_) sendTaskCancellation_->Cancel();
    sendTaskCancellation_.reset();
  }
  std::lock_guard queues(queuesLock_);
  sendMessages_.reset();  // what was still queued is dropped
}

// Sends at most one batch, then one single message, and schedules the next pass. With 25 single
// messages waiting, the last leaves on the 25th pass, after 24 waits of 100 ms, or about 2.4 s.
void WebSocketTransport::SendTaskPass(Token token) {
  if (token->load() || !SocketOpen()) return;
  try {
    std::optional<std::vector<QuarnObjectPtr>> batch;
    {
      std::lock_guard queues(queuesLock_);
      if (batchMessages_ && !batchMessages_->empty()) {
        // Taken off the queue under the lock but sent outside it, so callers can queue more during
        // serialization. An item whose sending throws is already removed and is not tried again.
        batch = std::move(batchMessages_->front());
        batchMessages_->pop_front();
      }
    }
    if (batch && !batch->empty()) SendBatchNow(*batch);
    QuarnObjectPtr single;
    {
      std::lock_guard queues(queuesLock_);
      if (sendMessages_ && !sendMessages_->empty()) {
        single = sendMessages_->front();
        sendMessages_->pop_front();
      }
    }
    if (single) SendOne(single);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    Trace("[] SendTask Exception: " + ExceptionText(error));
    if (analytics_) analytics_->TrackError("WebSocket SendTask error", error, nullptr);
    // Stopped only when it is still this task: a new one may have replaced it meanwhile.
    bool current = false;
    {
      std::lock_guard tasks(tasksLock_);
      current = sendTaskCancellation_ && sendTaskCancellation_->Token() == token;
    }
    // Resets the queue as well, so the next SendMessage or SendBatch starts a fresh task.
    if (current) StopSendTask();
    return;
  }
  if (token->load()) return;
  std::weak_ptr<WebSocketTransport> weak = Self();
  RunAfter(kSendTaskIntervalMs, token, [weak, token] {
    if (auto self = weak.lock()) self->SendTaskPass(token);
  });
}

void WebSocketTransport::SendOne(const QuarnObjectPtr& message) {
  // Serialized before lock_ is taken, so compressing a large message does not hold up pings or a
  // disconnect.
  const std::vector<uint8_t> frame = SerializeMessage(*message);
  {
    std::lock_guard lock(lock_);
    if (webSocket_) webSocket_->SendRequest(frame);
  }
  bool drained = false;
  {
    std::lock_guard queues(queuesLock_);
    drained = sendMessages_ && sendMessages_->empty();
  }
  // Only the message that empties the queue arms the check: of three waiting, the third does.
  // Types starting with "payment/" do not arm it.
  if (drained && !StartsWith(message->SafeGetString("t", ""), "payment/")) StartCheckConnection();
}

void WebSocketTransport::SendBatchNow(const std::vector<QuarnObjectPtr>& messages) {
  const std::vector<uint8_t> frame = BuildBatchFrame(messages);
  if (auto socket = Socket()) socket->SendRequest(frame);
}

std::vector<uint8_t> WebSocketTransport::SerializeMessage(const QuarnObject& message) {
  // Held until the frame is copied out, because all calls share one serialization buffer and the
  // serializer returns a view of bytes, not an owned array.
  std::lock_guard slot(messageSerializationSemaphore_);
  std::span<const uint8_t> bytes =
      messageSerializer_.Serialize(messageSerializationBuffer_, 0, message);
  // The limit is inclusive and compares the size before compression. A message packed to 500 bytes
  // gives a 502-byte frame with its two header bytes.
  if (config_->CompressionEnabled &&
      static_cast<int64_t>(bytes.size()) >= config_->MinMessageBytesToCompress) {
    Trace("compress message");
    const std::vector<uint8_t> packed = messageCompressor_.Compress(bytes);
    std::vector<uint8_t> frame(packed.size() + 2);
    frame[0] = COMPRESSED_HEADER[0];
    frame[1] = COMPRESSED_HEADER[1];
    std::memcpy(frame.data() + 2, packed.data(), packed.size());
    return frame;
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Layout: the two header bytes, then for each item a three-byte length and its frame, which may
// itself be compressed. Null messages are skipped; with none left the result is the header alone.
std::vector<uint8_t> WebSocketTransport::BuildBatchFrame(
    const std::vector<QuarnObjectPtr>& messages) {
  std::vector<std::vector<uint8_t>> frames;
  frames.reserve(messages.size());
  size_t total = 2;
  for (const QuarnObjectPtr& message : messages) {
    if (!message) continue;
    frames.push_back(SerializeMessage(*message));
    // 0xFFFFFF, or 16,777,215, is the largest length three bytes hold. The exception gives up the
    // whole batch and, when raised in a send pass, stops the send task.
    if (frames.back().size() > 0xFFFFFF)
      throw std::length_error("a batch item of " + std::to_string(frames.back().size()) +
                              " bytes does not fit its three-byte length");
    total += frames.back().size() + 3;
  }
  std::vector<uint8_t> batch(total);
  batch[0] = BATCH_HEADER[0];
  batch[1] = BATCH_HEADER[1];
  // For frames of 10 and 20 bytes the total is 2 + 13 + 23 = 38. The lengths go to offsets 2 and
  // 15, the data to 5 and 18, and the offset ends at 38.
  size_t at = 2;
  for (const std::vector<uint8_t>& frame : frames) {
    BytesUtil::WriteInt3(batch.data(), at, static_cast<int32_t>(frame.size()));
    std::memcpy(batch.data() + at + 3, frame.data(), frame.size());
    at += frame.size() + 3;
  }
  return batch;
}

// ---- receiving --------------------------------------------------------------------------

void WebSocketTransport::OnFrame(const WebSocketWrapper* from, std::vector<uint8_t> frame) {
  if (Socket().get() != from) return;
  if (frame.size() < 2) return;
  // Any frame of two bytes or more proves the connection alive, whatever it holds. It also moves
  // the next heartbeat ping: a frame at 100,000 ms sets the trigger to 130,000.
  StopCheckConnection();
  Trace("ProcessWebSocketMessage");
  if (heartbeatEnabled_ && environment_.scheduler)
    heartbeatTriggerMs_ = environment_.scheduler->NowMs() +
                          static_cast<uint64_t>(HEARTBEAT_INTERVAL * 1000);
  QueueIncoming(std::move(frame), false,
                [this](std::span<const uint8_t> bytes, bool) { return DecodeFrame(bytes); });
}

QuarnObjectPtr WebSocketTransport::DecodeFrame(std::span<const uint8_t> frame) {
  if (frame.size() < 2) return nullptr;
  std::span<const uint8_t> payload = frame;
  // In MessagePack the byte AA opens a ten-byte string, so an uncompressed message whose root is a
  // map cannot be taken for a compressed one.
  if (frame[0] == COMPRESSED_HEADER[0] && frame[1] == COMPRESSED_HEADER[1])
    payload = messageCompressor_.Decompress(frame.subspan(2));
  Value value = MessagePack::MessagePackDeserializer::Parse(payload);
  return value.AsQuarnObject();
}

// ---- heartbeat --------------------------------------------------------------------------

void WebSocketTransport::StartHeartbeat() {
  Token token;
  {
    std::lock_guard tasks(tasksLock_);
    if (heartbeatCancellation_) heartbeatCancellation_->Cancel();
    heartbeatCancellation_.emplace();
    token = heartbeatCancellation_->Token();
  }
  heartbeatTriggerMs_ = 0;  // the first ping leaves at once
  auto state = std::make_shared<HeartbeatState>(environment_.scheduler.get());
  std::weak_ptr<WebSocketTransport> weak = Self();
  auto pass = [weak, token, state] {
    if (auto self = weak.lock()) self->HeartbeatPass(token, state);
  };
  if (environment_.scheduler) environment_.scheduler->Run(pass);
}

void WebSocketTransport::StopHeartbeat() {
  std::lock_guard tasks(tasksLock_);
  if (heartbeatCancellation_) heartbeatCancellation_->Cancel();
  heartbeatCancellation_.reset();
}

void WebSocketTransport::HeartbeatPass(Token token, std::shared_ptr<HeartbeatState> state) {
  if (token->load() || !SocketOpen() || !environment_.scheduler) return;
  const uint64_t now = environment_.scheduler->NowMs();
  // An adapter that answers false in time clears this flag itself, so this branch serves a ping
  // with no answer at all. One sent at 0 s is marked here at 5 s and repeated at 10 s, ahead of
  // the 30 s trigger.
  if (state->pinging) {
    // Unanswered since the last wake-up: ping again at the next one.
    state->pinging = false;
    state->force = true;
  } else if (state->force || now >= heartbeatTriggerMs_) {
    std::weak_ptr<WebSocketTransport> weak = Self();
    auto analytics = analytics_;
    {
      std::lock_guard lock(lock_);
      // Set before Ping, which may call back at once with false; set afterwards, it would undo
      // that answer. The stopwatch lock is released first for the same reason, as the callback
      // takes it again.
      state->pinging = true;
      {
        std::lock_guard watch(state->lock);
        state->stopwatch.Restart();
      }
      if (webSocket_) {
        webSocket_->Ping([weak, state, analytics](bool pong) {
          state->pinging = false;
          state->force = false;
          uint64_t elapsed = 0;
          {
            std::lock_guard watch(state->lock);
            state->stopwatch.Stop();
            elapsed = state->stopwatch.ElapsedMs();
          }
          // Recorded through its own reference, so the result counts even when the transport is
          // gone. Zero stands for a missing pong.
          if (analytics) analytics->SetPingTime(pong ? static_cast<double>(elapsed) : 0.0);
          auto self = weak.lock();
          if (!self) return;
          if (pong) {
            self->Trace("[WebSocketTransport] Heartbeat pong " + std::to_string(elapsed) + " ms");
          } else {
            self->Trace("[WebSocketTransport] Heartbeat pong NOT RECEIVED");
          }
        });
      }
    }
    heartbeatTriggerMs_ = now + static_cast<uint64_t>(HEARTBEAT_INTERVAL * 1000);
    Trace("[WebSocketTransport]] Heartbeat ping");
  }
  if (token->load()) return;
  std::weak_ptr<WebSocketTransport> weak = Self();
  RunAfter(HEARTBEAT_TASK_DELAY, token, [weak, token, state] {
    if (auto self = weak.lock()) self->HeartbeatPass(token, state);
  });
}

// ---- connection check -------------------------------------------------------------------

void WebSocketTransport::StartCheckConnection() {
  // Before login no check runs. Each new check cancels the one before, so the 5 s count from the
  // latest arming.
  if (!loggedIn_) return;
  Token token;
  {
    std::lock_guard tasks(tasksLock_);
    if (checkConnectionCancellation_) checkConnectionCancellation_->Cancel();
    checkConnectionCancellation_.emplace();
    token = checkConnectionCancellation_->Token();
  }
  badConnection_ = false;
  checkPingOutstanding_ = false;
  std::weak_ptr<WebSocketTransport> weak = Self();
  RunAfter(CHECK_CONNECTION_TIMEOUT, token, [weak, token] {
    auto self = weak.lock();
    if (!self || token->load()) return;
    // Only a suspicion so far: a pong or a received frame withdraws it.
    self->badConnection_ = true;
    self->Trace("[] CheckConnectionTask - Bad connection detected");
    self->CheckConnectionStep(token);
  });
}

void WebSocketTransport::StopCheckConnection() {
  {
    std::lock_guard tasks(tasksLock_);
    if (checkConnectionCancellation_) checkConnectionCancellation_->Cancel();
    checkConnectionCancellation_.reset();
  }
  badConnection_ = false;
}

// Runs every 100 ms while the suspicion stands, but the outstanding flag allows one ping at a
// time; the other steps just wait for its answer.
void WebSocketTransport::CheckConnectionStep(Token token) {
  if (!SocketOpen() || !badConnection_) return;
  if (token->load()) {
    badConnection_ = false;
    return;
  }
  if (!checkPingOutstanding_) {
    std::weak_ptr<WebSocketTransport> weak = Self();
    std::lock_guard lock(lock_);
    // Set before Ping because the answer may come inside the call. The callback then locks lock_
    // again on the same thread, which works because that mutex is recursive.
    checkPingOutstanding_ = true;
    if (webSocket_) {
      const WebSocketWrapper* socket = webSocket_.get();
      webSocket_->Ping([weak, token, socket](bool pong) {
        auto self = weak.lock();
        if (!self) return;
        self->checkPingOutstanding_ = false;
        if (pong) {
          self->badConnection_ = false;
          self->Trace("[] CheckConnectionTask - pong received");
          return;
        }
        self->Trace("[] CheckConnectionTask - pong NOT received");
        // A check that was stopped meanwhile, or a socket replaced, decides nothing.
        if (token->load() || self->Socket().get() != socket) return;
        if (self->SocketOpen()) {
          self->Trace("[] CheckConnectionTask - Disconnect detected");
          // The flag for an outstanding ping is already down, so without this stop the next step
          // would ping again and could report the same loss twice.
          self->StopCheckConnection();  // decided: no further check pings
          self->ClosedSteps();
        }
      });
    }
  }
  if (!SocketOpen() || !badConnection_ || token->load()) return;
  std::weak_ptr<WebSocketTransport> weak = Self();
  RunAfter(kCheckPingWaitMs, token, [weak, token] {
    if (auto self = weak.lock()) self->CheckConnectionStep(token);
  });
}

}  // namespace Ostrel::Quarn
