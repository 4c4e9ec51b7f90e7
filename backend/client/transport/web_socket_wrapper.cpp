/*
 * Holds the three event handlers of an adapter and raises them for the derived class. One lock
 * guards all three, and handlers run outside it, so they can be replaced from any thread while
 * events arrive.
 */
#include "backend/client/transport/web_socket_wrapper.h"

namespace Ostrel::Quarn {

void WebSocketWrapper::Dispose() {
  ClearEvents();
  Disconnect();
}

void WebSocketWrapper::SetOnConnectionOpened(Action action) {
  std::lock_guard lock(eventsLock_);
  onConnectionOpened_ = std::move(action);
}

void WebSocketWrapper::SetOnConnectionClosed(Action action) {
  std::lock_guard lock(eventsLock_);
  onConnectionClosed_ = std::move(action);
}

void WebSocketWrapper::SetProcessMessage(MessageAction action) {
  std::lock_guard lock(eventsLock_);
  processMessage_ = std::move(action);
}

// A raise that has already taken its copy can still call the old handler after this returns, so
// handlers must cope with a late call.
void WebSocketWrapper::ClearEvents() {
  std::lock_guard lock(eventsLock_);
  onConnectionOpened_ = nullptr;
  onConnectionClosed_ = nullptr;
  processMessage_ = nullptr;
}

// Each event is raised on a copy taken under the lock, so a handler may clear the events or drop
// the adapter from inside.
void WebSocketWrapper::RaiseConnectionOpened() {
  Action action;
  {
    std::lock_guard lock(eventsLock_);
    action = onConnectionOpened_;
  }
  if (action) action();
}

void WebSocketWrapper::RaiseConnectionClosed() {
  Action action;
  {
    std::lock_guard lock(eventsLock_);
    action = onConnectionClosed_;
  }
  if (action) action();
}

// The bytes are moved into the handler, and without one the message is dropped.
void WebSocketWrapper::RaiseProcessMessage(std::vector<uint8_t> bytes) {
  MessageAction action;
  {
    std::lock_guard lock(eventsLock_);
    action = processMessage_;
  }
  if (action) action(std::move(bytes));
}

bool WebSocketWrapper::HasProcessMessage() const {
  std::lock_guard lock(eventsLock_);
  return static_cast<bool>(processMessage_);
}

}  // namespace Ostrel::Quarn
