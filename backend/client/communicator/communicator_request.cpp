/*
 * A request moves from Request to SendStep, which either sends it through OnCommunicatorReady and
 * DoSendRequest or parks it in OnWillReconnect until the connection or login event calls
 * OnCommunicatorReady. Replies come back through the MessageReceived subscription and end in
 * InvokeCallback, which disposes the request before it runs the callback. The field requestId_
 * carries the state between these steps: 0 means nothing is in flight, another value is the id the
 * reply has to carry. The communicator's live list keeps requests alive and is also where
 * DoSendRequest looks for an equal request to join.
 */
#include "backend/client/communicator/communicator_request.h"

#include <algorithm>

#include "backend/client/auth/auth_subsystem.h"
#include "backend/client/communicator/quarn_communicator.h"
#include "backend/client/context/main_thread_wait.h"
#include "backend/client/context/quarn_constants.h"
#include "backend/client/context/quarn_log_service.h"

namespace Ostrel::Quarn {

namespace {

using ::Ostrel::Logging::LogLevel;

// Searching backwards from position 0 can match only at the start, so "room.x" passes for "room."
// while "chatroom.x" does not, and the rest of the text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Since one object is handed to all locally raised callbacks, a callback that wrote into it would
// change what later callbacks receive.
const QuarnObjectPtr AbstractCommunicatorRequest::EMPTY_DATA = std::make_shared<QuarnObject>();

// ---- construction -----------------------------------------------------------------------

AbstractCommunicatorRequest::AbstractCommunicatorRequest(
    const std::shared_ptr<QuarnCommunicator>& communicator, std::string messageType,
    QuarnObjectPtr data, const char* loggerCategory)
    : MessageType(std::move(messageType)),
      Data(std::move(data)),
      communicator_(communicator),
      hasCommunicator_(communicator != nullptr) {
  // Without a communicator both loggers stay null, which Trace and TraceBase check before they
  // log.
  if (communicator) {
    baseLogger_ = communicator->CreateLogger("AbstractCommunicatorRequest");
    // When the category is the base one, both pointers share a single logger instead of creating
    // it twice.
    logger_ = std::string(loggerCategory) == "AbstractCommunicatorRequest"
                  ? baseLogger_
                  : communicator->CreateLogger(loggerCategory);
  }
}

// Registration is separate from construction because the list stores a shared_ptr, which exists
// only after the constructor has returned. That entry keeps the request alive once the caller
// drops its own pointer.
void AbstractCommunicatorRequest::Register(const std::shared_ptr<AbstractCommunicatorRequest>& request) {
  if (auto communicator = request->Communicator()) communicator->Requests().push_back(request);
}

// Null has two causes: the request was disposed, or the communicator itself has gone. Callers hold
// the returned pointer in a local so that the communicator survives the work they do with it.
std::shared_ptr<QuarnCommunicator> AbstractCommunicatorRequest::Communicator() const {
  return hasCommunicator_ ? communicator_.lock() : nullptr;
}

void AbstractCommunicatorRequest::Trace(const std::string& text) const {
  if (logger_ && logger_->IsEnabled(LogLevel::Trace)) LogText(*logger_, LogLevel::Trace, text);
}

void AbstractCommunicatorRequest::TraceBase(const std::string& text) const {
  if (baseLogger_ && baseLogger_->IsEnabled(LogLevel::Trace))
    LogText(*baseLogger_, LogLevel::Trace, text);
}

// ---- subscriptions (weak: a disposed request is never called) ----------------------------

void AbstractCommunicatorRequest::SubscribeConnectionSucceeded() {
  auto communicator = Communicator();
  if (!communicator) return;
  // Removing the old subscription first keeps at most one per request, so a request that waits
  // again is not started twice by one event.
  RemoveConnectionSucceeded();
  std::weak_ptr<AbstractCommunicatorRequest> weak = weak_from_this();
  succeededSubscription_ = communicator->ConnectionSucceeded.Add(
      "AbstractCommunicatorRequest.OnCommunicatorReady", [weak] {
        // Besides still existing, the request must not be disposed: someone else may hold a strong
        // pointer to a request that is already finished.
        if (auto self = weak.lock(); self && self->HasCommunicator()) self->OnCommunicatorReady();
      });
}

void AbstractCommunicatorRequest::SubscribeConnectionFailed() {
  auto communicator = Communicator();
  if (!communicator) return;
  // The stored id is not cleared here because the Add below overwrites it at once.
  if (failedSubscription_) communicator->ConnectionFailed.Remove(*failedSubscription_);
  std::weak_ptr<AbstractCommunicatorRequest> weak = weak_from_this();
  failedSubscription_ = communicator->ConnectionFailed.Add(
      "AbstractCommunicatorRequest.OnConnectionClosed", [weak](bool willRetry) {
        if (auto self = weak.lock(); self && self->HasCommunicator())
          self->OnConnectionClosed(willRetry);
      });
}

// The reply subscription is made before the message goes out, and it sees all messages the
// communicator raises; OnMessageReceived does the filtering.
void AbstractCommunicatorRequest::SubscribeMessageReceived() {
  auto communicator = Communicator();
  if (!communicator) return;
  RemoveMessageReceived();
  std::weak_ptr<AbstractCommunicatorRequest> weak = weak_from_this();
  messageSubscription_ = communicator->MessageReceived.Add(
      "AbstractCommunicatorRequest.OnMessageReceived",
      [weak](const std::string& type, const std::string& code, const QuarnObjectPtr& data,
             int32_t id) {
        if (auto self = weak.lock(); self && self->HasCommunicator())
          self->OnMessageReceived(type, code, data, id);
      });
}

void AbstractCommunicatorRequest::RemoveConnectionSucceeded() {
  auto communicator = Communicator();
  if (communicator && succeededSubscription_)
    communicator->ConnectionSucceeded.Remove(*succeededSubscription_);
  succeededSubscription_.reset();
}

void AbstractCommunicatorRequest::RemoveMessageReceived() {
  auto communicator = Communicator();
  if (communicator && messageSubscription_)
    communicator->MessageReceived.Remove(*messageSubscription_);
  messageSubscription_.reset();
}

// ---- sending ----------------------------------------------------------------------------

void AbstractCommunicatorRequest::Request(ResponseHandler callback) {
  // This guards only the public entry. The retry after an offline reply calls SendStep directly
  // and so is not stopped by sent_.
  if (sent_) return;
  callback_ = std::move(callback);
  SendStep();
}

void AbstractCommunicatorRequest::Request(QuarnObjectPtr data, ResponseHandler callback) {
  Data = std::move(data);
  Request(std::move(callback));
}

void AbstractCommunicatorRequest::SendStep() {
  // InvokeCallback and Dispose below take the request out of the live list, which may hold the
  // last strong pointer; this local one keeps the object valid until the method returns.
  auto keep = shared_from_this();
  sent_ = true;
  if (!CheckCommunicatorValid()) {
    InvokeCallback(QuarnErrorCodes::NOT_READY, EMPTY_DATA);
    return;
  }
  // A request made without a type takes it from the "t" field of its data; with neither, it ends
  // at once with an error, since its reply could not be matched.
  if (MessageType.empty()) MessageType = Data ? Data->SafeGetString("t", "") : std::string();
  if (MessageType.empty()) {
    InvokeCallback(QuarnErrorCodes::INVALIND_DATA, EMPTY_DATA);
    return;
  }
  // On a first send requestId_ is 0, so the not-ready branch parks the request. On a retry
  // requestId_ still holds the old id, so the same branch ends the request with NOT_READY instead
  // of waiting.
  if (CheckCommunicatorReady())
    OnCommunicatorReady();
  else
    OnConnectionClosed(true);
}

bool AbstractCommunicatorRequest::CheckCommunicatorValid() const { return HasCommunicator(); }

bool AbstractCommunicatorRequest::CheckCommunicatorReady() const {
  auto communicator = Communicator();
  return communicator && communicator->Connected();
}

void AbstractCommunicatorRequest::OnCommunicatorReady() {
  // Both subscriptions come before DoSendRequest, so a loss or a reply that follows the send finds
  // its handler in place.
  SubscribeConnectionFailed();
  if (HasCallback()) {
    waitingForResponse_ = true;
    SubscribeMessageReceived();
  }
  DoSendRequest();
}

// First tries to take over the id of an equal earlier request, and sends a message of its own only
// when there is none in flight. The id is reset first so that a retry does not keep the id of its
// previous attempt.
void AbstractCommunicatorRequest::DoSendRequest() {
  auto keep = shared_from_this();
  requestId_ = 0;
  auto communicator = Communicator();
  if (!communicator) return;

  bool mayMerge = false;
  for (const auto& descriptor : communicator->MergeableRequestTypes)
    if (descriptor.Matches(MessageType, Data)) {
      mayMerge = true;
      break;
    }
  if (mayMerge) {
    if (auto list = communicator->RequestsIfAny()) {
      const auto earlier = *list;  // a copy: disposing below changes the live list
      for (const auto& other : earlier) {
        // The list is in order of creation, so stopping at this request means it joins only older
        // ones and two equal requests cannot wait for each other.
        if (other.get() == this) break;
        if (!other->Equals(*this)) continue;
        // If an older equal request went out with id 7, this one also takes 7 and the single reply
        // completes both. If the older one still has id 0, it has not been sent, and this request
        // sends its own message.
        requestId_ = other->requestId_;
        if (requestId_ != 0) {
          TraceBase("DoSendRequest - Same request found: " + MessageType + ", id = " +
                    std::to_string(requestId_) +
                    ", mWaitingForResponse = " + (waitingForResponse_ ? "True" : "False"));
          // With no reply to wait for, a joined request has nothing left to do.
          if (!waitingForResponse_) Dispose();
          return;
        }
        break;
      }
    }
  }

  if (CheckCommunicatorReady()) {
    requestId_ = communicator->Client()->SendRequest(MessageType, Data);
    // The client returns 0 when it could not take the message, for instance because the connection
    // dropped after the check above.
    if (requestId_ == 0) InvokeCallback(QuarnErrorCodes::NOT_READY, EMPTY_DATA);
  } else {
    InvokeCallback(QuarnErrorCodes::NOT_READY, EMPTY_DATA);
  }

  if (!waitingForResponse_ && communicator->Runner()) {
    // A request that expects no reply is disposed one main loop turn later, not inside the send.
    // The captured pointer keeps it alive until then, and a second Dispose after an InvokeCallback
    // above changes nothing.
    RunOnNextMainLoopTurn(*communicator->Runner(), [keep] { keep->Dispose(); });
  }
}

// ---- replies ----------------------------------------------------------------------------

void AbstractCommunicatorRequest::OnMessageReceived(const std::string& messageType,
                                                    const std::string& errorCode,
                                                    const QuarnObjectPtr& data, int32_t requestId) {
  auto communicator = Communicator();
  if (!communicator) return;
  // A message with id 0 belongs to no particular request and is matched by type alone; any other
  // id has to equal this request's.
  if (requestId != 0 && requestId != requestId_) return;
  if (messageType != MessageType) return;
  // With three retries, the first three offline replies each schedule another send after the
  // delay, and a fourth is passed to the callback as an ordinary error.
  if (errorCode == QuarnErrorCodes::SERVICE_OFFLINE && retriesLeft_ > 0) {
    --retriesLeft_;
    if (communicator->Scheduler() && communicator->Runner()) {
      std::weak_ptr<AbstractCommunicatorRequest> weak = weak_from_this();
      RunOnMainThreadAfter(*communicator->Scheduler(), communicator->Runner(), RETRY_DELAY_MS,
                           nullptr, [weak] {
                             if (auto self = weak.lock(); self && self->HasCommunicator())
                               self->SendStep();
                           });
    }
    return;
  }
  InvokeCallback(errorCode, data);
}

void AbstractCommunicatorRequest::InvokeCallback(const std::string& errorCode,
                                                 const QuarnObjectPtr& data) {
  auto keep = shared_from_this();
  // The callback is moved out before Dispose, which would clear it. Because the request has left
  // the live list by the time the callback runs, an equal request made inside the callback cannot
  // join this finished one.
  ResponseHandler callback = std::move(callback_);
  callback_ = nullptr;
  Dispose();
  if (!callback) return;
  try {
    callback(errorCode, data);
  } catch (...) {
    // An exception from the callback is logged and goes no further, so it does not reach the event
    // or timer that delivered the reply.
    TraceBase(MessageType + " Callback invokation error: " +
              QuarnExceptionText(std::current_exception()));
  }
}

void AbstractCommunicatorRequest::OnConnectionClosed(bool willRetry) {
  auto keep = shared_from_this();
  // Nothing has been sent yet, so the request can wait for the next connection, or is dropped when
  // no retry will come. Once it has an id, its reply cannot arrive over a new connection, and it
  // ends with NOT_READY below.
  if (requestId_ == 0) {
    if (willRetry) {
      waitingForResponse_ = false;
      OnWillReconnect();
    } else {
      Dispose();
    }
    return;
  }
  TraceBase("Disposing request " + std::to_string(requestId_) + " " + MessageType);
  InvokeCallback(QuarnErrorCodes::NOT_READY, EMPTY_DATA);
}

void AbstractCommunicatorRequest::OnWillReconnect() {
  // The reply subscription is dropped while waiting; OnCommunicatorReady makes it again when the
  // connection is back.
  RemoveConnectionSucceeded();
  RemoveMessageReceived();
  TraceBase("Waiting for connection - " + MessageType);
  SubscribeConnectionSucceeded();
}

// ---- disposal and equality --------------------------------------------------------------

void AbstractCommunicatorRequest::Dispose() {
  // The caller has to hold a strong pointer, since erasing the list entry may release the last
  // other one while this method is still running. The subscriptions are removed before
  // communicator_ is reset, because the Remove methods reach the events through it.
  if (auto communicator = Communicator()) {
    if (auto list = communicator->RequestsIfAny()) {
      auto it = std::find_if(list->begin(), list->end(),
                             [this](const auto& r) { return r.get() == this; });
      if (it != list->end()) list->erase(it);
    }
    RemoveConnectionSucceeded();
    if (failedSubscription_) communicator->ConnectionFailed.Remove(*failedSubscription_);
    RemoveMessageReceived();
  }
  failedSubscription_.reset();
  succeededSubscription_.reset();
  messageSubscription_.reset();
  communicator_.reset();
  hasCommunicator_ = false;
  callback_ = nullptr;
  waitingForResponse_ = false;
}

bool AbstractCommunicatorRequest::Equals(const AbstractCommunicatorRequest& other) const {
  return other.MessageType == MessageType && QuarnObject::ContentEquals(other.Data.get(), Data.get());
}

// ---- logged-in requests -----------------------------------------------------------------

std::shared_ptr<QuarnCommunicatorRequest> QuarnCommunicatorRequest::Create(
    const std::shared_ptr<QuarnCommunicator>& communicator,
    const std::shared_ptr<AuthSubsystem>& authSubsystem, std::string messageType,
    QuarnObjectPtr data) {
  // The constructor is protected, so make_shared cannot reach it and the object is created with
  // new.
  std::shared_ptr<QuarnCommunicatorRequest> request(
      new QuarnCommunicatorRequest(communicator, authSubsystem, std::move(messageType), std::move(data)));
  Register(request);
  return request;
}

QuarnCommunicatorRequest::QuarnCommunicatorRequest(
    const std::shared_ptr<QuarnCommunicator>& communicator,
    const std::shared_ptr<AuthSubsystem>& authSubsystem, std::string messageType,
    QuarnObjectPtr data)
    : AbstractCommunicatorRequest(communicator, std::move(messageType), std::move(data),
                                  "QuarnCommunicatorRequest"),
      authSubsystem_(authSubsystem) {}

// Leaving a room while logged in but in no room is refused here, and SendStep then answers
// NOT_READY without sending.
bool QuarnCommunicatorRequest::CheckCommunicatorValid() const {
  auto communicator = Communicator();
  if (!communicator) return false;
  return !(communicator->LoggedIn() && communicator->RoomState() == false &&
           MessageType == QuarnMessageTypes::ROOM_LEAVE);
}

bool QuarnCommunicatorRequest::CheckCommunicatorReady() const {
  auto communicator = Communicator();
  return communicator && communicator->LoggedIn();
}

void QuarnCommunicatorRequest::OnCommunicatorReady() {
  auto communicator = Communicator();
  if (!communicator) return;
  const bool roomRequest = StartsWith(MessageType, "room.") &&
                           MessageType != QuarnMessageTypes::ROOM_JOIN &&
                           MessageType != QuarnMessageTypes::ROOM_LEAVE;
  // For example, a "room." call made after login but before the join sets the flag and is held
  // back, while the join and leave calls pass straight through.
  if (roomRequest && !(communicator->LoggedIn() && communicator->RoomState() == true))
    WaitingForRoomJoined = true;
  SubscribeConnectionFailed();
  // A held-back request listens for messages even without a callback, since a message is what
  // wakes it. A leave request does not listen, so it is sent and then disposed on the next turn.
  if ((HasCallback() || WaitingForRoomJoined) && MessageType != QuarnMessageTypes::ROOM_LEAVE) {
    waitingForResponse_ = true;
    SubscribeMessageReceived();
  }
  if (!WaitingForRoomJoined) DoSendRequest();
}

void QuarnCommunicatorRequest::OnWillReconnect() {
  RemoveConnectionSucceeded();
  RemoveLoginSucceeded();
  RemoveMessageReceived();
  auto communicator = Communicator();
  if (!communicator) return;
  if (!communicator->AllowRequestsToWaitForLogin) {
    // When waiting for login is not allowed, the caller learns of it at once instead of after the
    // next login.
    InvokeCallback(QuarnErrorCodes::NOT_READY, EMPTY_DATA);
    return;
  }
  Trace("Waiting for login - " + MessageType + " - " + RedactedJson(Data, false));
  auto auth = authSubsystem_.lock();
  if (!auth) return;
  std::weak_ptr<AbstractCommunicatorRequest> weak = weak_from_this();
  loginSubscription_ = auth->LoginSucceeded.Add("QuarnCommunicatorRequest.OnCommunicatorReady", [weak] {
    // The downcast holds because weak_from_this returns the base type and this handler is added
    // only by this class.
    auto self = std::static_pointer_cast<QuarnCommunicatorRequest>(weak.lock());
    if (self && self->HasCommunicator()) self->OnCommunicatorReady();
  });
}

void QuarnCommunicatorRequest::OnMessageReceived(const std::string& messageType,
                                                 const std::string& errorCode,
                                                 const QuarnObjectPtr& data, int32_t requestId) {
  auto communicator = Communicator();
  if (!communicator) return;
  // Any message that arrives once the room is joined releases the request, whatever its type or
  // id. That message is used only as a signal; the reply is awaited from then on through the base
  // method.
  if (WaitingForRoomJoined && communicator->LoggedIn() && communicator->RoomState() == true) {
    Trace("OnMessageReceived - Room joined. Send " + MessageType + ", id = " +
          std::to_string(requestId_));
    WaitingForRoomJoined = false;
    DoSendRequest();
    return;
  }
  AbstractCommunicatorRequest::OnMessageReceived(messageType, errorCode, data, requestId);
}

void QuarnCommunicatorRequest::RemoveLoginSucceeded() {
  if (!loginSubscription_) return;
  if (auto auth = authSubsystem_.lock()) auth->LoginSucceeded.Remove(*loginSubscription_);
  loginSubscription_.reset();
}

// The base knows nothing of the login subscription, so it is removed here first.
void QuarnCommunicatorRequest::Dispose() {
  RemoveLoginSucceeded();
  AbstractCommunicatorRequest::Dispose();
}

// The class check keeps a logged-in request from joining a login-flow request of the same type and
// data, as the two wait for different events.
bool QuarnCommunicatorRequest::Equals(const AbstractCommunicatorRequest& other) const {
  return dynamic_cast<const QuarnCommunicatorRequest*>(&other) != nullptr &&
         AbstractCommunicatorRequest::Equals(other);
}

// ---- login-flow requests ----------------------------------------------------------------

std::shared_ptr<UnauthorizedRequest> UnauthorizedRequest::Create(
    const std::shared_ptr<QuarnCommunicator>& communicator, std::string messageType,
    QuarnObjectPtr data) {
  std::shared_ptr<UnauthorizedRequest> request(
      new UnauthorizedRequest(communicator, std::move(messageType), std::move(data)));
  Register(request);
  return request;
}

// Passing the base category makes Trace and TraceBase write to the same logger.
UnauthorizedRequest::UnauthorizedRequest(const std::shared_ptr<QuarnCommunicator>& communicator,
                                         std::string messageType, QuarnObjectPtr data)
    : AbstractCommunicatorRequest(communicator, std::move(messageType), std::move(data),
                                  "AbstractCommunicatorRequest") {}

bool UnauthorizedRequest::Equals(const AbstractCommunicatorRequest& other) const {
  return dynamic_cast<const UnauthorizedRequest*>(&other) != nullptr &&
         AbstractCommunicatorRequest::Equals(other);
}

}  // namespace Ostrel::Quarn
