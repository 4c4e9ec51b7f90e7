/*
 * Keeps one logical connection alive on top of a QuarnClient and tells its owners how it fares.
 * InitClient creates the client once, subscribes to its events and connects; from then on those
 * events drive the code. An opened connection resets the retry counter, while a closed one leads
 * through OnConnectionFailed either to a delayed InitClient or, after the last attempt or a
 * deliberate Disconnect, to a final failure that disposes the pending requests. Incoming messages
 * update the room state before they are passed on. The object must be owned by a shared_ptr, and
 * Dispose ends its use.
 */
#include "backend/client/communicator/quarn_communicator.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "backend/client/communicator/communicator_request.h"
#include "backend/client/context/main_thread_wait.h"
#include "backend/client/context/package_info.h"
#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_constants.h"
#include "backend/client/context/quarn_services.h"

namespace Ostrel::Quarn {

namespace {

using ::Ostrel::Logging::LogLevel;

// Searching backwards from position 0 can only match at the start, so "room.join" has the prefix
// "room." while "chat.room." does not, and the rest of the text is never scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The atomic counter gives communicators created at the same moment on different threads different
// seeds.
uint64_t NextCommunicatorSeed() {
  static std::atomic<uint64_t> counter{0};
  return 0x51ed270b27cb3f1dULL + counter.fetch_add(1);
}

}  // namespace

// ---- descriptor -------------------------------------------------------------------------

bool SameValueObject(const Value& first, const Value& second) {
  // The lines below dereference the second value's alternative without a test, so they rely on
  // this check having passed.
  if (first.Kind() != second.Kind()) return false;
  const auto& a = first.storage();
  const auto& b = second.storage();
  // Bytes, lists, dictionaries and convertables are compared by pointer: two separate lists with
  // equal contents are not the same. Other kinds fall through to Equals.
  if (const auto* p = std::get_if<BytesPtr>(&a)) return *p == *std::get_if<BytesPtr>(&b);
  if (const auto* p = std::get_if<ListPtr>(&a)) return *p == *std::get_if<ListPtr>(&b);
  if (const auto* p = std::get_if<DictionaryPtr>(&a)) return *p == *std::get_if<DictionaryPtr>(&b);
  if (const auto* p = std::get_if<ConvertablePtr>(&a)) return *p == *std::get_if<ConvertablePtr>(&b);
  return first.Equals(second);
}

// A subset test: each key of Data must be present with the same value, and extra keys in the
// argument are ignored. Data {a: 1} matches {a: 1, b: 2}, but {a: 1, b: 2} does not match {a: 1}.
// When either side has no data, the type alone decides.
bool QuarnRequestDescriptor::Matches(const std::string& messageType,
                                     const QuarnObjectPtr& data) const {
  if (messageType != MessageType) return false;
  if (!Data || !data) return true;
  for (const auto& [key, value] : *Data) {
    const Value* held = data->Find(key);
    if (!held || !SameValueObject(value, *held)) return false;
  }
  return true;
}

// ---- construction -----------------------------------------------------------------------

std::shared_ptr<QuarnCommunicator> QuarnCommunicator::Create(std::shared_ptr<QuarnConfig> config,
                                                             Environment environment) {
  return std::shared_ptr<QuarnCommunicator>(
      new QuarnCommunicator(std::move(config), std::move(environment)));
}

QuarnCommunicator::QuarnCommunicator(std::shared_ptr<QuarnConfig> config, Environment environment)
    : config_(std::move(config)),
      environment_(std::move(environment)),
      ownRandom_(NextCommunicatorSeed()) {
  // Must come before instanceId_ is drawn below, which already uses this function.
  if (!environment_.random)
    environment_.random = [this](int32_t lo, int32_t hi) { return ownRandom_.Range(lo, hi); };
  scheduler_ = environment_.client.transport.scheduler;
  runner_ = environment_.client.runner;
  analytics_ = environment_.client.analytics;
  if (QuarnServices::IsInitialized()) {
    if (!runner_) runner_ = QuarnServices::MainThreadRunnerPtr();
    if (!analytics_) analytics_ = QuarnServices::Analytics().GetTracker(config_->ContextId());
  }
  // Written back so that the client built later from this environment uses the same runner and
  // tracker.
  environment_.client.runner = runner_;
  environment_.client.analytics = analytics_;
  logger_ = CreateLogger("QuarnCommunicator");
  instanceId_ = environment_.random(0, INT32_MAX);
  Log(LogLevel::Trace, std::string("PACKAGE VERSION: ") + PackageInfo::VERSION_NAME);
}

// Stops only the pending restore wait. Disposing requests and raising PreDestroy are left to
// Dispose.
QuarnCommunicator::~QuarnCommunicator() {
  if (delayedInitCancellation_) delayedInitCancellation_->Cancel();
}

// The environment's logger factory wins over the shared log service. With neither, the result is
// null and Log drops the text.
std::shared_ptr<::Ostrel::Logging::ILogger> QuarnCommunicator::CreateLogger(
    const std::string& category) const {
  if (environment_.client.transport.loggers) return environment_.client.transport.loggers(category);
  if (QuarnServices::IsInitialized())
    if (auto service = QuarnServices::Locator()->LogService()) return service->GetLogger(category);
  return nullptr;
}

void QuarnCommunicator::Log(LogLevel level, const std::string& text) const {
  if (logger_ && logger_->IsEnabled(level)) LogText(*logger_, level, text);
}

// Creates the list on first use. DisposeRequests takes the list away, so don't hold the returned
// reference across it.
QuarnCommunicator::RequestList& QuarnCommunicator::Requests() {
  if (!requests_) requests_ = std::make_shared<RequestList>();
  return *requests_;
}

std::optional<std::string> QuarnCommunicator::ConnectionId() const {
  if (!client_) return std::nullopt;
  return client_->ConnectionId();
}

// An error in a handler is written to the trace log with the handler's name.
template <class... Args>
void QuarnCommunicator::RaiseEvent(const QuarnNamedEvent<Args...>& event, Args... args) {
  event.Raise(
      [this](const std::string& handler, const std::string& error) {
        Log(LogLevel::Trace, Tag() + "RaiseEvent - Error in the handler " + handler + ": " + error);
      },
      args...);
}

// ---- starting and stopping --------------------------------------------------------------

void QuarnCommunicator::Start() { InitClient(); }

// The reset matters as much as the cancel: OnConnectionFailed schedules a new wait only while this
// member is empty.
void QuarnCommunicator::CancelRestoreWait() {
  if (!delayedInitCancellation_) return;
  delayedInitCancellation_->Cancel();
  delayedInitCancellation_.reset();
}

void QuarnCommunicator::InitClient() {
  // Also needed when the delayed wait itself calls this, because it clears the finished wait and
  // lets the next failure schedule another.
  CancelRestoreWait();
  if (client_ && client_->LoggedIn()) {
    Log(LogLevel::Warning, Tag() + "InitClient - already logged in");
    return;
  }
  if (!client_) {
    client_ = QuarnClient::Create(config_, environment_.client);
    // The handlers hold weak references, since strong ones would form a cycle with the client this
    // object owns.
    std::weak_ptr<QuarnCommunicator> weak = weak_from_this();
    // Unsubscribe removes these by index, so the order here must stay the same as there.
    clientSubscriptions_ = {
        client_->ConnectionOpened.Add([weak] {
          if (auto self = weak.lock()) self->OnClientConnectionOpened();
        }),
        client_->ConnectionClosed.Add([weak] {
          if (auto self = weak.lock()) self->OnClientConnectionClosed();
        }),
        client_->UdpConnectionFailed.Add([weak] {
          if (auto self = weak.lock()) self->OnClientUdpConnectionFailed();
        }),
        client_->MessageReceived.Add([weak](const std::string& type, const std::string& code,
                                            const QuarnObjectPtr& data, int32_t id) {
          if (auto self = weak.lock()) self->OnClientMessageReceived(type, code, data, id);
        }),
    };
  }
  auto client = client_;
  std::lock_guard lock(clientLock_);
  if (!client->Connected()) {
    // Cleared before connecting, otherwise a failure of this attempt would count as a deliberate
    // disconnect and not be retried.
    disconnecting_ = false;
    client->Connect();
    if (analytics_ && analytics_->ConnectionEventsEnabled())
      analytics_->TrackEvent("Communicator Start Connection");
  }
}

void QuarnCommunicator::Disconnect() {
  Log(LogLevel::Trace, Tag() + "Disconnect");
  roomJoined_.reset();
  // Set before the client disconnects, because its ConnectionClosed event leads to
  // OnConnectionFailed, which reads this flag to choose the final path over a retry.
  disconnecting_ = true;
  CancelRestoreWait();
  if (auto client = client_; client && client->Connected()) client->Disconnect();
}

// Does nothing unless all four subscriptions are present, so a repeated call is harmless.
void QuarnCommunicator::Unsubscribe() {
  if (!client_ || clientSubscriptions_.size() != 4) return;
  client_->ConnectionOpened.Remove(clientSubscriptions_[0]);
  client_->ConnectionClosed.Remove(clientSubscriptions_[1]);
  client_->UdpConnectionFailed.Remove(clientSubscriptions_[2]);
  client_->MessageReceived.Remove(clientSubscriptions_[3]);
  clientSubscriptions_.clear();
}

// Unsubscribing comes first so that the disconnect does not come back as a connection failure. The
// local reference keeps the object alive if a PreDestroy handler releases its last owner, and
// exceptions from that event are swallowed so that the client is still released.
void QuarnCommunicator::Dispose() {
  // Once: a second call would raise PreDestroy again to owners that may be gone.
  if (disposed_) return;
  disposed_ = true;
  auto keep = shared_from_this();
  Log(LogLevel::Trace, Tag() + "Dispose");
  Unsubscribe();
  Disconnect();
  DisposeRequests();
  try {
    RaiseEvent(PreDestroy);
  } catch (...) {
  }
  client_.reset();
}

void QuarnCommunicator::DisposeRequests() {
  Log(LogLevel::Trace, Tag() + "DisposeRequests");
  if (!requests_) return;
  // The list is moved out before the loop, so a request added through Requests() during a Dispose
  // goes into a new list and does not disturb the iteration.
  auto list = std::move(requests_);
  requests_.reset();
  for (const auto& request : *list) request->Dispose();
}

// Matching requests are collected first, so the loop that disposes them does not depend on
// requests_ staying unchanged.
void QuarnCommunicator::DisposeRoomRequests() {
  Log(LogLevel::Trace, Tag() + "DisposeRoomRequests");
  if (!requests_) return;
  RequestList room;
  for (const auto& request : *requests_)
    if (StartsWith(request->MessageType, "room.")) room.push_back(request);
  for (const auto& request : room) request->Dispose();
}

// ---- the client's events ----------------------------------------------------------------

void QuarnCommunicator::OnClientConnectionOpened() {
  Log(LogLevel::Trace, Tag() + "Client connection opened");
  // Each successful connection restores the full number of attempts for the next loss.
  restoreConnectionAttempt_ = 0;
  disconnecting_ = false;
  if (analytics_) analytics_->SetConnectionEventsEnabled(true);
  TrackConnected();
  RaiseEvent(ConnectionSucceeded);
}

void QuarnCommunicator::OnClientConnectionClosed() {
  Log(LogLevel::Trace,
      Tag() + "[" + (client_ ? client_->ConnectionId() : std::string()) + "] Client connection closed");
  // Empty means that no join result is known, as opposed to false, which records a refused join or
  // a dead room.
  roomJoined_.reset();
  // Tracked before OnConnectionFailed, which switches connection events off for the retries. The
  // first loss is therefore reported and repeated failures are not.
  TrackDisconnected();
  OnConnectionFailed();
}

// Only tracks the failure. Restoring starts from ConnectionClosed alone.
void QuarnCommunicator::OnClientUdpConnectionFailed() { TrackDisconnectedUdp(); }

// Room state changes before MessageReceived is raised, so handlers already see the new value. An
// ALREADY_IN_ROOM reply counts as joined, yet it is still tracked as a code other than OK.
void QuarnCommunicator::OnClientMessageReceived(const std::string& messageType,
                                                const std::string& errorCode,
                                                const QuarnObjectPtr& data, int32_t requestId) {
  auto keep = shared_from_this();
  if (messageType == QuarnMessageTypes::ROOM_JOIN) {
    if (errorCode == QuarnErrorCodes::OK || errorCode == QuarnErrorCodes::ALREADY_IN_ROOM) {
      roomJoined_ = true;
    } else {
      roomJoined_ = false;
      DisposeRoomRequests();
    }
  } else if (messageType == QuarnMessageTypes::ROOM_DEAD) {
    roomJoined_ = false;
    DisposeRoomRequests();
  }
  if (!MessageReceived.Empty())
    RaiseEvent<const std::string&, const std::string&, const QuarnObjectPtr&, int32_t>(
        MessageReceived, messageType, errorCode, data, requestId);
  if (errorCode != QuarnErrorCodes::OK && analytics_)
    analytics_->TrackErrorCodeNotOk(messageType, errorCode, data);
}

// ---- failure and restore ----------------------------------------------------------------

void QuarnCommunicator::OnConnectionFailed() {
  auto keep = shared_from_this();
  if (restoreConnectionAttempt_ >= RestoreConnectionAttempts || disconnecting_) {
    // Without a listener the requests stay for a later connection.
    if (!ConnectionFailed.Empty()) {
      RaiseEvent(ConnectionFailed, false);
      DisposeRequests();
    }
    return;
  }
  RaiseEvent(ConnectionFailed, true);
  ++restoreConnectionAttempt_;
  Log(LogLevel::Trace,
      Tag() + "Attempt to restore connection " + std::to_string(restoreConnectionAttempt_));
  if (analytics_) analytics_->SetConnectionEventsEnabled(false);
  // At most one wait is pending; a failure during it still counts as an attempt.
  if (!delayedInitCancellation_) {
    delayedInitCancellation_.emplace();
    WaitAndInitClient();
  }
}

// The delay is a random part plus one fixed step per attempt, so the second attempt waits the
// random part plus twice RETRY_INIT_CLIENT_DELAY, within the limits. The caller must have set
// delayedInitCancellation_, whose token is read here.
void QuarnCommunicator::WaitAndInitClient() {
  Log(LogLevel::Trace, Tag() + "WaitAndInitClient - start delay");
  int32_t delay = environment_.random(0, RETRY_INIT_CLIENT_RANDOM_DELAY) +
                  restoreConnectionAttempt_ * RETRY_INIT_CLIENT_DELAY;
  delay = std::min(delay, RETRY_INIT_CLIENT_MAX_DELAY);
  // Applied last, so the minimum wins over the maximum. The unsigned cast below relies on it not
  // being negative.
  delay = std::max(delay, RETRY_INIT_CLIENT_MIN_DELAY);
  if (!scheduler_ || !runner_) return;
  auto token = delayedInitCancellation_->Token();
  // A weak reference, so a pending wait does not prolong the communicator's life.
  std::weak_ptr<QuarnCommunicator> weak = weak_from_this();
  RunOnMainThreadAfter(*scheduler_, runner_, static_cast<uint32_t>(delay), token, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->Log(LogLevel::Trace, self->Tag() + "WaitAndInitClient - delay finished");
    self->InitClient();
  });
}

// ---- analytics --------------------------------------------------------------------------

void QuarnCommunicator::TrackConnected() {
  if (!analytics_) return;
  auto p = std::make_shared<QuarnObject>();
  if (client_ && client_->UdpClientConnected()) {
    p->Set("connection_type", "udp");
    p->Set("connection_time", analytics_->UdpConnectionTime());
    p->Set("connection_url", analytics_->ConnectionUrl());
  } else {
    const double established = analytics_->ConnectionEstablishmentTime();
    const double tcp = analytics_->WebSocketTcpClientConnectionTime();
    const double ssl = analytics_->WebSocketSslAuthenticateTime();
    const double upgrade = analytics_->WebSocketHandshakeTime();
    p->Set("connection_type", "websocket");
    p->Set("connection_time", established);
    p->Set("connection_url", analytics_->ConnectionUrl());
    p->Set("ws tcp client connection", tcp);
    p->Set("ws ssl auth", ssl);
    p->Set("ws upgrade request", upgrade);
    // The time the three measured phases leave unexplained: 900 in total with 200, 300 and 250
    // gives 150. Without a measured total it is 0 rather than a negative number.
    p->Set("ws misc", established > 0 ? established - tcp - ssl - upgrade : 0.0);
  }
  analytics_->TrackEvent("Communicator Connected", p);
}

// Silent while connection events are off, which is the case between a failure that is retried and
// the next opened connection.
void QuarnCommunicator::TrackDisconnected() {
  if (!analytics_ || !analytics_->ConnectionEventsEnabled()) return;
  auto p = std::make_shared<QuarnObject>();
  p->Set("connection_id", client_ ? client_->ConnectionId() : std::string());
  p->Set("connection_url", analytics_->ConnectionUrl());
  p->Set("ws tcp client connection", analytics_->WebSocketTcpClientConnectionTime());
  p->Set("ws ssl auth", analytics_->WebSocketSslAuthenticateTime());
  p->Set("ws upgrade request", analytics_->WebSocketHandshakeTime());
  // A missing reason is sent as an explicit null, so the key is present in every such event.
  if (auto reason = analytics_->WebSocketDisconnectReason())
    p->Set("ws disconnect reason", *reason);
  else
    p->Set("ws disconnect reason", nullptr);
  analytics_->TrackEvent("Communicator Disconnected", p);
}

void QuarnCommunicator::TrackDisconnectedUdp() {
  if (!analytics_ || !analytics_->ConnectionEventsEnabled()) return;
  auto p = std::make_shared<QuarnObject>();
  p->Set("connection_type", "udp");
  p->Set("connection_time", analytics_->UdpConnectionTime());
  p->Set("connection_url", analytics_->ConnectionUrl());
  analytics_->TrackEvent("Communicator Disconnected UDP", p);
}

}  // namespace Ostrel::Quarn
