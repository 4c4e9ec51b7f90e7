/*
 * Connects a table-backed manager to the communicator and replays what arrived too early. The
 * constructor subscribes to MessageReceived, which calls the derived OnQuarnMessageReceived; a
 * message passed on to ProcessMessage is then handled, queued or dropped by the state of the
 * table. The poll started by WaitForTable ends in HandOverHeldMessages, which sends the queue
 * through OnQuarnMessageReceived a second time. Dispose undoes the subscriptions and cancels the
 * poll.
 */
#include "backend/data/logic/quarn_api_module_manager_with_table.h"

#include "backend/client/context/main_thread_wait.h"
#include "backend/client/context/quarn_log_service.h"

namespace Ostrel::Quarn::Api {

AbstractQuarnApiModuleManagerWithTable::AbstractQuarnApiModuleManagerWithTable(
    std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory,
    std::shared_ptr<IQuarnTable> table)
    : _table(std::move(table)), _quarnCommunicator(std::move(communicator)), _requestFactory(std::move(requestFactory)) {
  if (_quarnCommunicator) {
    scheduler_ = _quarnCommunicator->Scheduler();
    runner_ = _quarnCommunicator->Runner();
    logger_ = _quarnCommunicator->CreateLogger("QuarnApiModuleManagerWithTable");
  }
  if (!_table || !_quarnCommunicator) return;
  messageSubscription_ = _quarnCommunicator->MessageReceived.Add(
      "QuarnApiModuleManagerWithTable.OnQuarnMessageReceived",
      [this](const std::string& type, const std::string& code, const QuarnObjectPtr& data, int32_t requestId) {
        OnQuarnMessageReceived(type, code, data, requestId);
      });
  preDestroySubscription_ = _quarnCommunicator->PreDestroy.Add(
      "QuarnApiModuleManagerWithTable.OnQuarnCommunicatorPreDestroy", [this] { OnQuarnCommunicatorPreDestroy(); });
  if (!_table->Loaded()) {
    _waitingTableCancellation = std::make_shared<CancellationSource>();
    WaitForTable();
  }
}

// The derived part is already destroyed here, so only this class's Dispose can run; a derived
// manager has to do its own cleanup in its own destructor.
AbstractQuarnApiModuleManagerWithTable::~AbstractQuarnApiModuleManagerWithTable() {
  AbstractQuarnApiModuleManagerWithTable::Dispose();
}

std::shared_ptr<::Ostrel::Logging::ILogger> AbstractQuarnApiModuleManagerWithTable::CreateLogger(const std::string& category) const {
  return _quarnCommunicator ? _quarnCommunicator->CreateLogger(category) : nullptr;
}

void AbstractQuarnApiModuleManagerWithTable::WaitForTable() {
  if (!scheduler_ || !runner_) return;
  // The callback keeps its own reference to the source, so it can still see a cancellation after
  // CancelTableWait has reset the member. It checks that before it touches `this`, which may be
  // gone by then.
  auto cancellation = _waitingTableCancellation;
  RunOnMainThreadAfter(*scheduler_, runner_, kTableWaitIntervalMs, cancellation->Token(), [this, cancellation] {
    if (cancellation->IsCancellationRequested()) return;
    if (_table && !_table->Loaded()) {
      // Each poll schedules at most one successor on the same source: a table that loads after 250
      // ms is noticed by the third poll, at about 300 ms.
      WaitForTable();
      return;
    }
    _waitingTableCancellation.reset();
    HandOverHeldMessages();
  });
}

void AbstractQuarnApiModuleManagerWithTable::HandOverHeldMessages() {
  while (_waitingTableMessages && !_waitingTableMessages->empty()) {
    // Taken off the queue before it is handled, so a handler that throws cannot get the same
    // message twice.
    QueuedMessage message = std::move(_waitingTableMessages->front());
    _waitingTableMessages->pop_front();
    try {
      // The request id is not kept in QueuedMessage, so a replayed message carries 0.
      OnQuarnMessageReceived(message._messageType, message._errorCode, message._data, 0);
    } catch (...) {
      // One failing message must not lose the ones held behind it.
      if (logger_)
        LogText(*logger_, ::Ostrel::Logging::LogLevel::Error,
                "Error in the held message " + message._messageType + ": " +
                    QuarnExceptionText(std::current_exception()));
    }
  }
}

void AbstractQuarnApiModuleManagerWithTable::ProcessMessage(const std::string& messageType, const std::string& errorCode,
                                                            const QuarnObjectPtr& data, const Handler& handler) {
  if (!_table) return;
  if (_table->Loaded()) {
    handler(errorCode, data);
    return;
  }
  if (!_waitingTableMessages) _waitingTableMessages = std::make_unique<std::deque<QueuedMessage>>();
  _waitingTableMessages->push_back({messageType, errorCode, data});
}

void AbstractQuarnApiModuleManagerWithTable::OnQuarnCommunicatorPreDestroy() { Dispose(); }

void AbstractQuarnApiModuleManagerWithTable::CancelTableWait() {
  if (_waitingTableCancellation) _waitingTableCancellation->Cancel();
  _waitingTableCancellation.reset();
}

// Can run again, as it does from the destructor: the second call finds no communicator and no
// subscription ids. The subscriptions must be removed before the communicator is released.
void AbstractQuarnApiModuleManagerWithTable::Dispose() {
  CancelTableWait();
  if (_quarnCommunicator) {
    if (messageSubscription_) _quarnCommunicator->MessageReceived.Remove(messageSubscription_);
    if (preDestroySubscription_) _quarnCommunicator->PreDestroy.Remove(preDestroySubscription_);
  }
  messageSubscription_ = preDestroySubscription_ = 0;
  _quarnCommunicator.reset();
  _table.reset();
}

}  // namespace Ostrel::Quarn::Api
