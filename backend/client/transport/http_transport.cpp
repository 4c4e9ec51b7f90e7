/*
 * Turns connecting and sending into closures on one queue, which a single drain works through. A
 * handshake that succeeds opens the connection and starts the heartbeat; each later exchange POSTs
 * one envelope, splits the reply into answers and raises them. A missing response or a refusing
 * status leads to CloseSteps, which drops the login token, stops the heartbeat and reports the
 * closure. Queued and delayed work holds the transport weakly, so pending work does not keep it
 * alive.
 */
#include "backend/client/transport/http_transport.h"

#include <exception>

#include "backend/client/communicator/quarn_client.h"
#include "backend/client/context/quarn_config.h"

namespace Ostrel::Quarn {

namespace {

QuarnObjectPtr ParseObject(const std::string& body) {
  try {
    return QuarnObject::FromJSONString(body);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// A list item may arrive as an object or as a plain dictionary, whose entries are copied into a
// new object. Anything else gives null, which AnswersOf skips.
QuarnObjectPtr AsAnswer(const Value& value) {
  if (QuarnObjectPtr object = value.AsQuarnObject()) return object;
  if (const DictionaryPtr& dictionary = value.AsDictionary()) {
    auto object = std::make_shared<QuarnObject>();
    for (const auto& [key, item] : *dictionary) object->Set(key, item);
    return object;
  }
  return nullptr;
}

// Bodies in trace lines: JSON with its secrets replaced, anything else by its length only.
std::string Loggable(const std::string& body) {
  if (QuarnObjectPtr object = ParseObject(body)) return RedactedJson(object, false);
  return "<" + std::to_string(body.size()) + " bytes>";
}

}  // namespace

std::shared_ptr<HttpTransport> HttpTransport::Create(
    std::shared_ptr<QuarnConfig> config, std::shared_ptr<QuarnAnalyticsTracker> analytics,
    TransportEnvironment environment) {
  // Self relies on shared_from_this, which needs an owning shared_ptr; hence the private
  // constructor, which must not queue work itself.
  return std::shared_ptr<HttpTransport>(
      new HttpTransport(std::move(config), std::move(analytics), std::move(environment)));
}

HttpTransport::HttpTransport(std::shared_ptr<QuarnConfig> config,
                             std::shared_ptr<QuarnAnalyticsTracker> analytics,
                             TransportEnvironment environment)
    : Transport(std::move(config), std::move(analytics), std::move(environment),
                "HttpTransport") {}

HttpTransport::~HttpTransport() {
  std::lock_guard lock(heartbeatLock_);
  if (heartbeatCancellation_) heartbeatCancellation_->Cancel();
}

std::shared_ptr<HttpTransport> HttpTransport::Self() {
  return std::static_pointer_cast<HttpTransport>(shared_from_this());
}

// ---- the exchange queue -----------------------------------------------------------------

void HttpTransport::Enqueue(std::function<void()> exchange) {
  {
    std::lock_guard lock(exchangesLock_);
    exchanges_.push_back(std::move(exchange));
    // A drain that is already running will reach the new entry. Testing and setting the flag under
    // one lock keeps two callers from both starting a drain, which would put two exchanges in
    // flight.
    if (exchanging_) return;
    exchanging_ = true;
  }
  std::weak_ptr<HttpTransport> weak = Self();
  auto drain = [weak] {
    if (auto self = weak.lock()) self->DrainExchanges();
  };
  // Without a scheduler the exchange runs on the caller's thread before this returns. Something
  // enqueued from inside an exchange still only joins the queue and runs after it.
  if (environment_.scheduler) {
    environment_.scheduler->Run(drain);
  } else {
    drain();
  }
}

void HttpTransport::DrainExchanges() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(exchangesLock_);
      // The flag is cleared under the same lock as the empty check; otherwise an entry pushed in
      // between would see a running drain and be left waiting.
      if (exchanges_.empty()) {
        exchanging_ = false;
        return;
      }
      next = std::move(exchanges_.front());
      exchanges_.pop_front();
    }
    // Runs outside the lock, because an exchange may raise an answer whose handler enqueues the
    // next message.
    next();
  }
}

// ---- connecting -------------------------------------------------------------------------

void HttpTransport::Connect() {
  std::string address;
  {
    std::lock_guard lock(lock_);
    if (connected_) return;
    address = config_->GetHttpAddress().value_or("");
    // Adds the slash only where it is missing: "host" and "host/" both give
    // "host/api/v1/request/".
    baseUrl_ = address + (!address.empty() && address.back() == '/' ? "" : "/") + API_PATH;
    if (!httpClient_) httpClient_ = std::make_shared<HttpClient>(environment_.tls);
  }
  std::weak_ptr<HttpTransport> weak = Self();
  Enqueue([weak, address] {
    if (auto self = weak.lock()) self->Handshake(address);
  });
}

void HttpTransport::Handshake(const std::string& address) {
  const std::string uri =
      HttpClient::Resolve(address, "test_connect.html").value_or(address + "test_connect.html");
  Trace("<<< request (" + uri + ")");
  HttpResponse response = httpClient_->Get(uri);
  if (response.responded) {
    Trace(">>> response " + uri + " (" + std::to_string(response.status) + " " +
          HttpClient::StatusName(response.status) + ")");
  }
  if (response.Success()) {
    // Both flags are set before the event, so a handler already sees an open connection; what it
    // sends waits behind this handshake's turn.
    connected_ = true;
    connectionEstablished_ = true;
    Trace("OnClientConnected");
    RaiseConnectionOpened();
    StartHeartbeat();
    return;
  }
  if (!response.responded) LogError(response.error);
  CloseSteps();
}

void HttpTransport::Disconnect() {
  if (!connected_) return;
  CloseSteps();
}

void HttpTransport::CloseSteps() {
  connected_ = false;
  if (httpClient_) httpClient_->RemoveDefaultHeaders();  // the token goes with them
  StopHeartbeat();
  RaiseConnectionClosed();
  // Cleared only after the event, so that during it ConnectionEstablished() still tells a lost
  // connection from a handshake that failed.
  connectionEstablished_ = false;
}

// ---- sending ----------------------------------------------------------------------------

void HttpTransport::SendMessage(const QuarnObjectPtr& message) {
  if (!message) return;
  // Read before waiting for the turn: the caller may change the message afterwards.
  const std::string type = message->SafeGetString("t", "");
  // A message that cannot be serialised is logged and dropped here, before it takes a place in the
  // queue; the connection stays open.
  std::string json;
  try {
    json = message->ToJSONString();
  } catch (const std::exception& e) {
    LogError(std::string("SendMessage - the message was not sent: ") + e.what());
    return;
  }
  const std::string logged = RedactedJson(message, false);
  std::weak_ptr<HttpTransport> weak = Self();
  Enqueue([weak, type, json, logged] {
    if (auto self = weak.lock()) self->Exchange(type, json, logged);
  });
}

void HttpTransport::SendBatch(const std::vector<QuarnObjectPtr>& messages) {
  // A single message keeps its own type and path. Three messages become one POST to "server.batch"
  // with the three in data.list; null entries are left out.
  if (messages.size() == 1) {
    SendMessage(messages.front());
    return;
  }
  auto list = std::make_shared<List>();
  for (const QuarnObjectPtr& message : messages)
    if (message) list->push_back(Value(message));
  auto data = std::make_shared<QuarnObject>();
  data->Set("list", Value(list));
  auto batch = std::make_shared<QuarnObject>();
  batch->Set("t", "server.batch");
  batch->Set("id", kBatchId);
  batch->Set("data", Value(data));
  SendMessage(batch);
}

void HttpTransport::Exchange(const std::string& type, const std::string& json,
                             const std::string& logged) {
  if (!httpClient_) return;
  std::string base;
  {
    std::lock_guard lock(lock_);
    base = baseUrl_;
  }
  const std::string uri = base + type;
  Trace("<<< request (" + uri + ") - " + logged);
  HttpResponse response = httpClient_->Post(uri, json, "application/json");
  if (!response.responded) {
    LogError(response.error);
    CloseSteps();
    return;
  }
  Trace(">>> response " + type + " (" + std::to_string(response.status) + " " +
        HttpClient::StatusName(response.status) + ") " + Loggable(response.body));
  // A 2xx reply is processed. Status 429 leaves the connection open, while others, such as 401 or
  // 500, close it.
  if (response.Success()) {
    ProcessReply(response.body);
  } else if (response.status != 429) {
    Disconnect();
  }
}

std::vector<QuarnObjectPtr> HttpTransport::AnswersOf(const std::string& body) {
  std::vector<QuarnObjectPtr> answers;
  QuarnObjectPtr reply = ParseObject(body);
  if (!reply) return answers;
  if (reply->SafeGetString("t", "") != "server.responses") {
    answers.push_back(reply);
    return answers;
  }
  const Value* data = reply->Find("data");
  if (!data) return answers;
  // The list may be "data" itself or sit in its "list" entry: both [a, 5, b] and {"list": [a, 5,
  // b]} yield a and b, since 5 is not an answer.
  const ListPtr* list = data->GetIf<ListPtr>();
  if (!list) {
    if (const DictionaryPtr& inner = data->AsDictionary()) {
      if (const Value* nested = inner->Find("list")) list = nested->GetIf<ListPtr>();
    }
  }
  if (!list || !*list) return answers;
  for (const Value& item : **list)
    if (QuarnObjectPtr answer = AsAnswer(item)) answers.push_back(answer);
  return answers;
}

std::string HttpTransport::TokenOf(const QuarnObject& answer) {
  if (const Value* token = answer.Find("token")) {
    if (const std::string* text = token->GetIf<std::string>(); text && !text->empty())
      return *text;
  }
  // Reached when the top-level token is absent, empty or not text: a top-level "" with "x" in data
  // gives "x".
  if (const Value* data = answer.Find("data")) {
    if (const DictionaryPtr& inner = data->AsDictionary()) {
      if (const Value* token = inner->Find("token")) {
        if (const std::string* text = token->GetIf<std::string>()) return *text;
      }
    }
  }
  return "";
}

void HttpTransport::ProcessReply(const std::string& body) {
  for (const QuarnObjectPtr& answer : AnswersOf(body)) {
    if (TraceEnabled()) Trace(RedactedJson(answer, false));
    // The token is stored before the answer is raised, so a request that the login handler sends
    // in response already carries it.
    if (answer->SafeGetString("t", "") == "user.login") {
      const std::string token = TokenOf(*answer);
      if (!token.empty() && httpClient_) httpClient_->SetDefaultHeader("Authorization", "Bearer " + token);
    }
    RaiseMessageReceived(answer);
  }
}

// ---- heartbeat --------------------------------------------------------------------------

void HttpTransport::StartHeartbeat() {
  // Cancels an earlier chain of passes first, so that a reconnect does not leave two of them
  // pinging.
  StopHeartbeat();
  const auto interval = config_->HttpHeartbeatInterval;
  // An interval below one second turns the heartbeat off, as does a missing scheduler, since
  // nothing could then delay the passes.
  if (interval < std::chrono::seconds(1) || !environment_.scheduler) return;
  std::shared_ptr<const std::atomic<bool>> token;
  {
    std::lock_guard lock(heartbeatLock_);
    heartbeatCancellation_.emplace();
    token = heartbeatCancellation_->Token();
  }
  auto ping = std::make_shared<QuarnObject>();
  ping->Set("t", "server.ping");
  ping->Set("id", -1);
  std::weak_ptr<HttpTransport> weak = Self();
  environment_.scheduler->RunAfter(static_cast<uint32_t>(interval.count()), token,
                                   [weak, token, ping] {
                                     if (auto self = weak.lock()) self->HeartbeatPass(token, ping);
                                   });
}

void HttpTransport::StopHeartbeat() {
  std::lock_guard lock(heartbeatLock_);
  // Cancel must come before the reset: passes already scheduled share the token, and through it
  // they learn that their chain has ended.
  if (heartbeatCancellation_) heartbeatCancellation_->Cancel();
  heartbeatCancellation_.reset();
}

void HttpTransport::HeartbeatPass(std::shared_ptr<const std::atomic<bool>> token,
                                  QuarnObjectPtr ping) {
  // The token is checked besides the flag because after a quick reconnect connected_ is true
  // again, and only the token shows that this pass belongs to the old connection. Returning here
  // schedules nothing more, which ends the chain.
  if (token->load() || !connected_) return;
  SendMessage(ping);
  std::weak_ptr<HttpTransport> weak = Self();
  // The next wait starts once the ping is queued, not when it is answered. The interval is read
  // again, so a changed setting applies from the next pass.
  environment_.scheduler->RunAfter(
      static_cast<uint32_t>(config_->HttpHeartbeatInterval.count()), token, [weak, token, ping] {
        if (auto self = weak.lock()) self->HeartbeatPass(token, ping);
      });
}

}  // namespace Ostrel::Quarn
