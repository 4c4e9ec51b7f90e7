/*
 * Keeps one connection to the server, trying UDP, WebSocket and HTTP in that order as the
 * configuration allows, and moves messages over whichever opens. Outgoing requests get an id, and
 * before login the client key, then go out singly or in a batch; incoming messages pass through
 * ProcessMessage, which updates login state and raises events on the main thread. Connection state
 * is guarded by lock_, the batch queue by batchLock_ and the list of unanswered requests by
 * monitoringLock_. A connection ends in two steps, DetachTransport and then EndConnection, so that
 * two paths reporting the same end do not both announce it.
 */
#include "backend/client/communicator/quarn_client.h"

#include <openssl/evp.h>

#include <array>
#include <exception>

#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_constants.h"
#include "backend/client/context/quarn_services.h"
#include "backend/client/transport/http_transport.h"
#include "backend/client/transport/kcp_transport.h"
#include "backend/client/transport/web_socket_transport.h"

namespace Ostrel::Quarn {

namespace {

using ::Ostrel::Logging::LogLevel;

// An exception has to be rethrown to read its type. A null pointer or one not derived from
// std::exception gives the fixed text.
std::string ExceptionText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

// Gives the log a short mark in place of a secret: equal secrets give equal marks, so lines can be
// compared without showing the value. Four digest bytes become eight hex digits, each byte high
// half first, so 0xA3 is written as "a3".
std::string Fingerprint(const std::string& secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(secret.data(), secret.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* const kHex = "0123456789abcdef";
  std::string out = "<sha256:";
  for (unsigned i = 0; i < 4 && i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out + ">";
}

bool IsSecretKey(const std::string& key) {
  static const std::array<const char*, 5> kSecrets = {"ckey", "auth", "authInt", "password",
                                                      "token"};
  for (const char* s : kSecrets)
    if (key == s) return true;
  return false;
}

// Works on a copy because the same message is about to be sent or handled and must keep its real
// values. Nested dictionaries are copied by recursion, so a "ckey" inside "data" is replaced too.
// A null under a secret key stays null, which shows in the log that nothing was set.
DictionaryPtr RedactedCopy(const Dictionary& source) {
  auto copy = std::make_shared<QuarnObject>();
  for (const auto& [key, value] : source) {
    if (IsSecretKey(key) && !value.IsNull()) {
      copy->Set(key, Fingerprint(ToInvariantString(value)));
    } else if (const DictionaryPtr& nested = value.AsDictionary()) {
      copy->Set(key, RedactedCopy(*nested));
    } else {
      copy->Set(key, value);
    }
  }
  return copy;
}

}  // namespace

std::string RedactedJson(const QuarnObjectPtr& message, bool standard) {
  if (!message) return "";
  auto copy = std::static_pointer_cast<QuarnObject>(RedactedCopy(*message));
  return standard ? copy->ToStandardJSONString() : copy->ToJSONString();
}

// ---- construction -----------------------------------------------------------------------

std::shared_ptr<QuarnClient> QuarnClient::Create(std::shared_ptr<QuarnConfig> config,
                                                 Environment environment) {
  // The client hands out shared_from_this and weak_from_this, so it has to be owned by a
  // shared_ptr from the start.
  return std::shared_ptr<QuarnClient>(new QuarnClient(std::move(config), std::move(environment)));
}

QuarnClient::QuarnClient(std::shared_ptr<QuarnConfig> config, Environment environment)
    : config_(std::move(config)), environment_(std::move(environment)) {
  mainThreadRunner_ = environment_.runner;
  analytics_ = environment_.analytics;
  // Whatever the environment supplies wins; the global services fill only the gaps, and only if
  // they are initialised. Runner, analytics and logger may therefore remain null, and later code
  // checks for that.
  if (QuarnServices::IsInitialized()) {
    if (!mainThreadRunner_) mainThreadRunner_ = QuarnServices::MainThreadRunnerPtr();
    if (!analytics_) analytics_ = QuarnServices::Analytics().GetTracker(config_->ContextId());
  }
  if (environment_.transport.loggers) {
    logger_ = environment_.transport.loggers("QuarnClient");
  } else if (QuarnServices::IsInitialized()) {
    if (auto service = QuarnServices::Locator()->LogService()) logger_ = service->GetLogger("QuarnClient");
  }
  // A factory left empty gets the built-in transport, so leaving one out does not switch that
  // transport off; the configuration checks in Connect do that.
  if (!environment_.udp)
    environment_.udp = [](auto cfg, auto tracker, auto env) {
      return std::static_pointer_cast<Transport>(
          KcpTransport::Create(std::move(cfg), std::move(tracker), std::move(env)));
    };
  if (!environment_.webSocket)
    environment_.webSocket = [](auto cfg, auto tracker, auto env) {
      return std::static_pointer_cast<Transport>(
          WebSocketTransport::Create(std::move(cfg), std::move(tracker), std::move(env)));
    };
  if (!environment_.http)
    environment_.http = [](auto cfg, auto tracker, auto env) {
      return std::static_pointer_cast<Transport>(
          HttpTransport::Create(std::move(cfg), std::move(tracker), std::move(env)));
    };
  connectionStopwatch_ = QuarnStopwatch(environment_.transport.scheduler.get());
}

QuarnClient::~QuarnClient() {
  std::lock_guard lock(monitoringLock_);
  // A scheduled pass holds only a weak pointer and would find no client; the flag additionally
  // marks its token as cancelled.
  if (responseMonitoringCancellation_) responseMonitoringCancellation_->Cancel();
}

// Callers on busy paths ask this first, to avoid building redacted JSON that would not be logged.
bool QuarnClient::TraceEnabled() const { return logger_ && logger_->IsEnabled(LogLevel::Trace); }

void QuarnClient::Trace(const std::string& text) const {
  if (logger_) LogText(*logger_, LogLevel::Trace, text);
}

// Returns a strong copy taken under the lock. The caller can then use the transport with lock_
// released, and it stays alive even if another thread detaches it meanwhile.
std::shared_ptr<Transport> QuarnClient::CurrentTransport() const {
  std::lock_guard lock(lock_);
  return transport_;
}

QuarnClient::TransportKind QuarnClient::Kind() const {
  std::lock_guard lock(lock_);
  return kind_;
}

bool QuarnClient::Connected() const {
  auto transport = CurrentTransport();
  return transport && transport->Connected();
}

std::string QuarnClient::ConnectionId() const {
  std::lock_guard lock(lock_);
  return connectionId_;
}

uint64_t QuarnClient::CurrentRequestElapsedMs() const {
  std::lock_guard lock(lock_);
  // Gives 0 until the first single send. After a message has arrived the stopwatch is stopped, so
  // the value is then the last measured reaction time.
  return serverReactionStopwatch_ ? serverReactionStopwatch_->ElapsedMs() : 0;
}

// ---- events on the main thread ----------------------------------------------------------

template <class... Args>
void QuarnClient::RaiseGuarded(QuarnEvent<Args...>& event,
                               std::function<void(const std::string&)> onError, Args... args) {
  // Without a main thread runner no event is raised at all.
  if (!mainThreadRunner_) return;
  // The task refers to the event by reference, and the event is a member of this client, so the
  // captured pointer keeps it valid until the task runs. The arguments are captured as copies,
  // because the caller's strings are gone by then.
  auto self = shared_from_this();
  mainThreadRunner_->RunInMainThread([self, &event, onError, args...] {
    // The handler list is read when the task runs, not when the event was raised, so a handler
    // added in between is called too. The loop uses the snapshot, so handlers may add or remove
    // subscriptions while it runs.
    auto handlers = event.Snapshot();
    if (!handlers || handlers->empty()) return;
    try {
      for (const auto& entry : *handlers) entry.second(args...);
    } catch (...) {
      // One failing handler stops the rest of this list; it is logged and reported.
      onError(ExceptionText(std::current_exception()));
    }
  });
}

// ---- choosing the transport -------------------------------------------------------------

void QuarnClient::Connect() {
  {
    std::lock_guard lock(lock_);
    // The queue is rebuilt on each call, so a new Connect begins again with the first allowed
    // transport, whatever was left from the last attempt.
    transportFactoriesQueue_.clear();
    if (config_->CheckUdpAvailable() && environment_.udp)
      transportFactoriesQueue_.push_back(TransportKind::Udp);
    if (config_->CheckWebSocketAvailable() && environment_.webSocket)
      transportFactoriesQueue_.push_back(TransportKind::WebSocket);
    if (config_->CheckHttpAvailable() && environment_.http)
      transportFactoriesQueue_.push_back(TransportKind::Http);
  }
  StartNextTransport();
}

// Takes the next candidate off the queue. False means the candidates are used up, which OnClosed
// takes as the sign to report the connection closed. The lock is released before StartTransport,
// which takes it again.
bool QuarnClient::StartNextTransport() {
  TransportKind kind;
  {
    std::lock_guard lock(lock_);
    if (transportFactoriesQueue_.empty()) return false;
    kind = transportFactoriesQueue_.front();
    transportFactoriesQueue_.pop_front();
  }
  StartTransport(kind);
  return true;
}

void QuarnClient::StartTransport(TransportKind kind) {
  {
    auto current = CurrentTransport();
    // A transport that is already started is left alone, so a repeated Connect does not break a
    // running connection.
    if (current && current->Started()) return;
  }
  // Clears out an earlier transport and its state silently, since changing transports is not an
  // end of connection that listeners should hear of.
  Disconnect(false);
  const TransportFactory& factory = kind == TransportKind::Udp         ? environment_.udp
                                    : kind == TransportKind::WebSocket ? environment_.webSocket
                                                                       : environment_.http;
  std::shared_ptr<Transport> transport =
      factory(config_, analytics_, environment_.transport);
  if (!transport) return;
  // The client owns the transport and the transport owns these handlers, so a strong pointer here
  // would form a cycle and neither would be freed.
  std::weak_ptr<QuarnClient> weak = weak_from_this();
  transport->SetConnectionOpenedHandler([weak, kind](const std::shared_ptr<Transport>& t) {
    if (auto self = weak.lock()) self->OnOpened(t, kind);
  });
  transport->SetConnectionClosedHandler([weak, kind](const std::shared_ptr<Transport>& t) {
    if (auto self = weak.lock()) self->OnClosed(t, kind);
  });
  transport->SetMessageReceivedHandler([weak](const QuarnObjectPtr& message) {
    if (auto self = weak.lock()) self->ProcessMessage(message);
  });
  {
    // The transport is made current before its Connect runs: OnClosed ignores a report from one
    // that is not current, and a failure could then not lead to the next candidate.
    std::lock_guard lock(lock_);
    transport_ = transport;
    kind_ = kind;
    connectionStopwatch_.Restart();
    connectionStopwatchExists_ = true;
  }
  transport->Connect();
}

void QuarnClient::OnOpened(const std::shared_ptr<Transport>&, TransportKind kind) {
  double elapsed = 0;
  {
    std::lock_guard lock(lock_);
    connectionStopwatch_.Stop();
    // The time covers the transport that opened, not the whole search. If UDP fails after 3000 ms
    // and WebSocket opens 200 ms after its own start, 200 is reported.
    if (connectionStopwatchExists_) elapsed = static_cast<double>(connectionStopwatch_.ElapsedMs());
  }
  if (analytics_) {
    if (kind == TransportKind::Udp) analytics_->SetUdpConnectionTime(elapsed);
    analytics_->SetConnectionEstablishmentTime(elapsed);
  }
  auto self = shared_from_this();
  RaiseGuarded(ConnectionOpened, [self](const std::string& error) {
    self->Trace("ConnectionOpened invocation error: " + error);
    if (self->analytics_)
      self->analytics_->TrackError("ConnectionOpened invocation error", std::current_exception());
  });
}

void QuarnClient::OnClosed(const std::shared_ptr<Transport>& transport, TransportKind kind) {
  if (kind == TransportKind::Udp && mainThreadRunner_) {
    // Every closing of a UDP transport, also the loss of one that was up.
    auto self = shared_from_this();
    mainThreadRunner_->RunInMainThread([self] {
      if (auto handlers = self->UdpConnectionFailed.Snapshot())
        for (const auto& entry : *handlers) entry.second();
    });
  }
  // Read before EndConnection disposes the transport, as it decides below between trying the next
  // candidate and reporting a loss.
  const bool established = transport->ConnectionEstablished();
  // Only the current transport's report counts, and only once: a transport that a disconnect
  // has already detached (its report from inside Dispose included) is no longer current.
  std::shared_ptr<Transport> ended = DetachTransport(transport.get());
  if (!ended) return;
  EndConnection(ended);
  // A transport that never came up hands over to the next one without ConnectionClosed. With UDP
  // and WebSocket both failing, the first failure starts WebSocket and the second finds the queue
  // empty and raises the event once. The loss of an established connection raises it at once.
  if (!established && StartNextTransport()) return;
  RaiseConnectionClosed();
}

// Testing and taking the pointer happen under one lock, so of two threads ending the same
// connection only one gets it and the other sees null. A null argument accepts whichever transport
// is current.
std::shared_ptr<Transport> QuarnClient::DetachTransport(const Transport* expected) {
  std::lock_guard lock(lock_);
  if (!transport_ || (expected && transport_.get() != expected)) return nullptr;
  std::shared_ptr<Transport> detached = std::move(transport_);
  transport_.reset();
  kind_ = TransportKind::None;
  return detached;
}

void QuarnClient::EndConnection(const std::shared_ptr<Transport>& transport) {
  // With the login forgotten, requests on the next connection carry the client key again until a
  // new login succeeds.
  loggedIn_ = false;
  {
    std::lock_guard lock(lock_);
    connectionId_.clear();
    connectionStopwatch_.Stop();
  }
  if (analytics_) {
    analytics_->SetPingTime(0);
    analytics_->SetServerReaction(0);
  }
  // Requests still unanswered are dropped from monitoring, so the end of the connection does not
  // make them count as lost replies.
  StopResponseMonitoring();
  // A transport may report its closing from inside Dispose; it is detached by now, so that
  // report is ignored.
  if (transport) transport->Dispose();
}

void QuarnClient::RaiseConnectionClosed() {
  auto self = shared_from_this();
  RaiseGuarded(ConnectionClosed, [self](const std::string& error) {
    self->Trace("ConnectionClosed invocation error: " + error);
    if (self->analytics_)
      self->analytics_->TrackError("ConnectionClosed invocation error", std::current_exception());
  });
}

void QuarnClient::Disconnect(bool raiseEvent) {
  // Detaching first means that a closing report caused by the Dispose in EndConnection finds no
  // current transport, so a deliberate disconnect does not start the next candidate. EndConnection
  // runs even when nothing was detached and then just resets the state.
  std::shared_ptr<Transport> transport = DetachTransport(nullptr);
  EndConnection(transport);
  // One ConnectionClosed per ended connection: a connection that another path (a loss the
  // transport reported meanwhile) has already ended raises nothing here.
  if (raiseEvent && transport) RaiseConnectionClosed();
}

// ---- sending ----------------------------------------------------------------------------

int32_t QuarnClient::SendRequest(const std::string& messageType, const QuarnObjectPtr& data) {
  if (!Connected()) return 0;
  auto message = std::make_shared<QuarnObject>();
  message->Set("t", messageType);
  if (data) message->Set("data", data);
  return SendRequest(message);
}

int32_t QuarnClient::SendRequest(const QuarnObjectPtr& message) {
  if (!message || !Connected()) return 0;
  // Ids come from one counter shared by single and batched requests. Callers read 0 as not sent.
  const int32_t id = ++requestId_;
  message->Set("id", id);

  QuarnObjectPtr taken;
  bool batchEmpty = true;
  {
    std::lock_guard lock(batchLock_);
    // Looked up before this message is queued, so it tells whether this message will be the first
    // of its batch.
    batchEmpty = !batchedRequests_ || batchedRequests_->empty();
  }
  auto ownData = [&message] {
    QuarnObjectPtr data = message->Item("data").AsQuarnObject();
    return data ? data : std::make_shared<QuarnObject>();
  };
  // Before login a batch needs the client key only once, so its first message carries it: of three
  // requests queued together, the first has "ckey" and the other two do not. Without batch mode
  // the queue is empty and each request before login carries it.
  if (!loggedIn_ && batchEmpty) {
    taken = ownData();
    taken->Set("ckey", config_->ClientKey());
    message->Set("data", taken);
  }
  if (config_->DebugId) {
    // Builds on the object that already holds the client key, if there is one, so that setting
    // "data" again does not lose the key.
    QuarnObjectPtr data = taken ? taken : ownData();
    data->Set("debugID", *config_->DebugId);
    message->Set("data", data);
  }

  if (batchMode_) {
    size_t queued = 0;
    {
      std::lock_guard lock(batchLock_);
      if (!batchedRequests_) batchedRequests_.emplace();
      batchedRequests_->push_back(message);
      queued = batchedRequests_->size();
    }
    // Called after the block above has released batchLock_, because FlushBatch takes it itself. A
    // full batch goes out at once; a smaller one stays queued until it fills, FlushBatch is called
    // or batch mode is switched off.
    if (queued >= MAX_BATCH_SIZE) FlushBatch();
  } else {
    SingleSend(message);
  }
  return id;
}

void QuarnClient::SingleSend(const QuarnObjectPtr& message) {
  auto transport = CurrentTransport();
  // Checked again because a message from the queue may be sent well after SendRequest made its own
  // check.
  if (!transport || !transport->Connected() || !message) return;
  if (TraceEnabled()) Trace("SendRequest - " + RedactedJson(message, false));
  transport->SendMessage(message);
  {
    std::lock_guard lock(lock_);
    if (!serverReactionStopwatch_) serverReactionStopwatch_.emplace(environment_.transport.scheduler.get());
    // Restarted by each single send, so with two requests in flight the reaction time runs from
    // the later one to the next message that arrives.
    serverReactionStopwatch_->Restart();
  }
  RecordMonitoringItem(message->SafeGetValue<int32_t>("id", 0), message->SafeGetString("t", ""));
}

void QuarnClient::SetBatchMode(bool value) {
  if (batchMode_ == value) return;
  if (value) {
    std::lock_guard lock(batchLock_);
    if (!batchedRequests_) batchedRequests_.emplace();
    batchMode_ = true;
  } else {
    // Flushed before the queue is reset, or the waiting messages would be lost. It runs before the
    // lock is taken, since FlushBatch locks for itself.
    FlushBatch();
    std::lock_guard lock(batchLock_);
    batchedRequests_.reset();
    batchMode_ = false;
  }
  Trace(std::string("BatchMode = ") + (value ? "True" : "False"));
}

void QuarnClient::FlushBatch() {
  // Held through the whole send, so a request from another thread cannot slip into the queue
  // halfway. Sending takes lock_ and monitoringLock_ inside it, so code that holds either of those
  // must not take batchLock_.
  std::lock_guard lock(batchLock_);
  if (!batchedRequests_ || batchedRequests_->empty()) return;
  // A lone message goes out in the ordinary form, with the timing and monitoring of SingleSend,
  // rather than as a batch of one.
  if (batchedRequests_->size() == 1) {
    QuarnObjectPtr message = batchedRequests_->front();
    batchedRequests_->pop_front();
    SingleSend(message);
    return;
  }
  std::vector<QuarnObjectPtr> list;
  list.reserve(batchedRequests_->size());
  while (!batchedRequests_->empty()) {
    list.push_back(batchedRequests_->front());
    batchedRequests_->pop_front();
    Trace("Request batched - " + RedactedJson(list.back(), false));
  }
  auto transport = CurrentTransport();
  if (transport && transport->Connected() && !list.empty()) {
    Trace("DoSendBatch - " + std::to_string(list.size()) + " items");
    transport->SendBatch(list);
  }
}

// ---- receiving --------------------------------------------------------------------------

void QuarnClient::ProcessMessage(const QuarnObjectPtr& message) {
  if (!message) return;
  {
    std::lock_guard lock(lock_);
    // Whatever message comes first after a send stops the clock, whether or not it answers that
    // request.
    if (serverReactionStopwatch_) {
      serverReactionStopwatch_->Stop();
      if (analytics_)
        analytics_->SetServerReaction(static_cast<double>(serverReactionStopwatch_->ElapsedMs()));
    }
  }
  // Missing fields become empty text and id 0. Requests treat id 0 as a message not tied to one
  // call and match it by type.
  const std::string type = message->SafeGetString("t", "");
  const std::string errorCode = message->SafeGetString("errorCode", "");
  const int32_t id = message->SafeGetValue<int32_t>("id", 0);
  const QuarnObjectPtr data = message->Item("data").AsQuarnObject();

  RemoveMonitoringItem(id, type);
  if (TraceEnabled())
    Trace("[" + ConnectionId() + "] ProcessMessage - " + std::to_string(id) + " - " + type + " " +
          errorCode + " " + RedactedJson(data, true));
  // Login state is updated before MessageReceived is raised, so a listener that reacts to the
  // login reply already finds the client logged in. Once logged in, a further login reply is
  // passed on as an ordinary message.
  if (!loggedIn_ && type == QuarnMessageTypes::USER_LOGIN) HandleLoginReply(errorCode, data);

  // With no listeners, no task is posted to the main thread.
  if (MessageReceived.Empty()) {
    Trace("[" + ConnectionId() + "] ProcessMessage - no MessageReceived listeners");
    return;
  }
  auto self = shared_from_this();
  // The argument types are spelled out because the event uses const references while the values
  // would be deduced as plain types, and the two deductions would conflict.
  RaiseGuarded<const std::string&, const std::string&, const QuarnObjectPtr&, int32_t>(
      MessageReceived,
      [self, type, errorCode](const std::string& error) {
        self->Trace("[" + self->ConnectionId() + "] ProcessMessage - " + type +
                    " - MessageReceived invocation error: " + error);
        if (self->analytics_) {
          auto properties = std::make_shared<QuarnObject>();
          properties->Set("messageType", type);
          properties->Set("errorCode", errorCode);
          self->analytics_->TrackError("MessageReceived invocation error",
                                       std::current_exception(), properties);
        }
      },
      type, errorCode, data, id);
}

void QuarnClient::HandleLoginReply(const std::string& errorCode, const QuarnObjectPtr& data) {
  auto self = shared_from_this();
  // The server's answer that the user is already logged in leads to the same state as a fresh
  // login and is handled as success.
  if (errorCode == QuarnErrorCodes::OK || errorCode == QuarnErrorCodes::ALREADY_LOGGED_IN) {
    Trace("[" + ConnectionId() + "] ProcessMessage - Login Succeeded");
    loggedIn_ = true;
    // The WebSocket transport's heartbeat and connection check run from the login on.
    if (Kind() == TransportKind::WebSocket) {
      // The factory can be replaced through the environment, so a transport of the WebSocket kind
      // need not be this class; for another class the call is skipped.
      if (auto webSocket = std::dynamic_pointer_cast<WebSocketTransport>(CurrentTransport()))
        webSocket->SetLoggedIn(true);
    }
    {
      std::lock_guard lock(lock_);
      // Set before LoginSucceeded is raised, so its handlers and the trace lines after it see the
      // new id. A reply without data leaves it empty.
      connectionId_ = data ? data->SafeGetString("connectionID", "") : "";
    }
    if (!LoginSucceeded.Empty())
      RaiseGuarded(LoginSucceeded, [self](const std::string& error) {
        self->Trace("[" + self->ConnectionId() + "] ProcessMessage - LoginSucceeded invocation error: " +
                    error);
        if (self->analytics_)
          self->analytics_->TrackError("LoginSucceeded invocation error", std::current_exception());
      });
  } else {
    // The connection stays open and loggedIn_ stays false, so another login can be tried over the
    // same transport.
    Trace("[" + ConnectionId() + "] ProcessMessage - Login Failed");
    if (!LoginFailed.Empty())
      RaiseGuarded<const std::string&>(
          LoginFailed,
          [self](const std::string& error) {
            self->Trace("[" + self->ConnectionId() +
                        "] ProcessMessage - LoginFailed invocation error: " + error);
            if (self->analytics_)
              self->analytics_->TrackError("LoginFailed invocation error", std::current_exception());
          },
          errorCode);
  }
}

// ---- response monitoring ----------------------------------------------------------------

void QuarnClient::RecordMonitoringItem(int32_t requestId, const std::string& messageType) {
  // Logins are not tracked, so their replies find no entry in RemoveMonitoringItem and no lost
  // reply is reported for them.
  if (messageType == QuarnMessageTypes::USER_LOGIN) return;
  bool start = false;
  {
    std::lock_guard lock(monitoringLock_);
    if (!responseMonitoringItems_) responseMonitoringItems_.emplace();
    // One stopwatch serves as the common clock for all entries and keeps running when monitoring
    // stops. A request recorded when it shows 1200 stores 1200, and its age is the later reading
    // minus that.
    if (!responseMonitoringStopwatch_) {
      responseMonitoringStopwatch_.emplace(environment_.transport.scheduler.get());
      responseMonitoringStopwatch_->Restart();
    }
    (*responseMonitoringItems_)[requestId] =
        ResponseMonitoringItem{responseMonitoringStopwatch_->ElapsedMs(), messageType};
    // The cancellation object doubles as the sign that monitoring is running. It is read under the
    // lock, but the start comes after the lock is released, since StartResponseMonitoring takes
    // the same lock.
    start = !responseMonitoringCancellation_;
  }
  if (start) StartResponseMonitoring();
}

// The entry is removed whenever the id is known, even if the reply has another type; the mismatch
// is only reported to analytics, after the lock is released. Exceptions are swallowed so that the
// reply itself is still processed.
void QuarnClient::RemoveMonitoringItem(int32_t requestId, const std::string& messageType) {
  try {
    std::optional<std::string> mismatched;
    {
      std::lock_guard lock(monitoringLock_);
      if (!responseMonitoringItems_) return;
      auto it = responseMonitoringItems_->find(requestId);
      if (it == responseMonitoringItems_->end()) return;
      if (it->second.message_type != messageType) mismatched = it->second.message_type;
      responseMonitoringItems_->erase(it);
    }
    if (mismatched && analytics_) {
      auto properties = std::make_shared<QuarnObject>();
      properties->Set("request_id", requestId);
      properties->Set("request_type", *mismatched);
      properties->Set("response_type", messageType);
      analytics_->TrackEvent("Wrong response type", properties);
    }
  } catch (...) {
  }
}

void QuarnClient::StartResponseMonitoring() {
  auto scheduler = environment_.transport.scheduler;
  if (!scheduler) return;
  std::shared_ptr<const std::atomic<bool>> token;
  {
    std::lock_guard lock(monitoringLock_);
    // Each start makes a new token. A pass left over from before a stop still holds the old,
    // cancelled one and ends itself, so two chains of passes do not run side by side.
    responseMonitoringCancellation_.emplace();
    token = responseMonitoringCancellation_->Token();
  }
  std::weak_ptr<QuarnClient> weak = weak_from_this();
  scheduler->RunAfter(kResponseMonitoringIntervalMs, token, [weak, token] {
    if (auto self = weak.lock()) self->ResponseMonitoringPass(token);
  });
}

// Finds requests that have waited too long, reports them and schedules the next pass. This is
// telemetry only: the waiting request is not told and its callback is not called.
void QuarnClient::ResponseMonitoringPass(std::shared_ptr<const std::atomic<bool>> cancelled) {
  if (cancelled->load()) return;
  std::vector<std::pair<int32_t, std::string>> lost;
  {
    std::lock_guard lock(monitoringLock_);
    if (responseMonitoringItems_ && responseMonitoringStopwatch_) {
      const uint64_t now = responseMonitoringStopwatch_->ElapsedMs();
      for (const auto& [id, item] : *responseMonitoringItems_)
        if (now - item.time > RESPONSE_MONITORING_MAX_DELAY) lost.emplace_back(id, item.message_type);
      for (const auto& entry : lost) responseMonitoringItems_->erase(entry.first);
    }
  }
  for (const auto& [id, type] : lost) {
    // Without analytics the overdue entries have still been removed above, so the map does not
    // keep them.
    if (!analytics_) break;
    auto properties = std::make_shared<QuarnObject>();
    properties->Set("request_id", id);
    properties->Set("message_type", type);
    analytics_->TrackEvent("Response not found", properties);
  }
  // Checked a second time because monitoring may have been stopped while the events were being
  // reported. Otherwise the passes continue, even with no entries, until StopResponseMonitoring.
  if (cancelled->load() || !environment_.transport.scheduler) return;
  std::weak_ptr<QuarnClient> weak = weak_from_this();
  environment_.transport.scheduler->RunAfter(kResponseMonitoringIntervalMs, cancelled,
                                             [weak, cancelled] {
                                               if (auto self = weak.lock())
                                                 self->ResponseMonitoringPass(cancelled);
                                             });
}

void QuarnClient::StopResponseMonitoring() {
  bool wasRunning = false;
  {
    std::lock_guard lock(monitoringLock_);
    if (responseMonitoringItems_) responseMonitoringItems_->clear();
    if (responseMonitoringCancellation_) {
      responseMonitoringCancellation_->Cancel();
      // Resetting the object, not just cancelling it, lets the next recorded request start
      // monitoring again.
      responseMonitoringCancellation_.reset();
      wasRunning = true;
    }
  }
  if (wasRunning) Trace("ResponseMonitoring - finish");
}

}  // namespace Ostrel::Quarn
