#pragma once

// The base of the managers backed by a data table: it follows the communicator's messages and
// holds every one back until its table has loaded, then hands the held ones over in their order
// of arrival. The table is polled every 100 ms on the scheduler's clock (real time), and held
// messages are handed over on the main thread. A held message whose handler fails is logged
// and the next one still follows. Main-thread object.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "backend/client/communicator/quarn_communicator.h"
#include "backend/client/context/quarn_scheduler.h"
#include "backend/data/api/quarn_api_service.h"
#include "backend/data/tables/quarn_table.h"
#include "foundation/message/value.h"

namespace Ostrel::Quarn::Api {

class AbstractQuarnApiModuleManagerWithTable : public IDisposable {
 public:
  static constexpr uint32_t kTableWaitIntervalMs = 100;

  using Handler = std::function<void(const std::string& errorCode, const QuarnObjectPtr& data)>;

  struct QueuedMessage {
    std::string _messageType;
    std::string _errorCode;
    QuarnObjectPtr _data;
  };

  // With a null table the manager subscribes to nothing and so receives no messages.
  AbstractQuarnApiModuleManagerWithTable(std::shared_ptr<QuarnCommunicator> communicator,
                                         RequestFactoryMethod requestFactory, std::shared_ptr<IQuarnTable> table);
  ~AbstractQuarnApiModuleManagerWithTable() override;
  AbstractQuarnApiModuleManagerWithTable(const AbstractQuarnApiModuleManagerWithTable&) = delete;
  AbstractQuarnApiModuleManagerWithTable& operator=(const AbstractQuarnApiModuleManagerWithTable&) = delete;

  virtual void OnQuarnCommunicatorPreDestroy();
  // Stops the table wait, leaves the communicator and forgets the table; the request factory is
  // kept.
  void Dispose() override;

  // Whether the table wait is still pending (tests).
  bool WaitingForTable() const { return _waitingTableCancellation != nullptr; }
  size_t HeldMessages() const { return _waitingTableMessages ? _waitingTableMessages->size() : 0; }

 protected:
  virtual void OnQuarnMessageReceived(const std::string& messageType, const std::string& errorCode,
                                      const QuarnObjectPtr& data, int32_t requestId) = 0;
  // Dropped without a table, handled at once once it has loaded, held back otherwise.
  void ProcessMessage(const std::string& messageType, const std::string& errorCode, const QuarnObjectPtr& data,
                      const Handler& handler);
  // Cancels the table wait; the derived managers' Dispose run it first.
  void CancelTableWait();

  std::shared_ptr<AbstractCommunicatorRequest> CreateRequest(const std::string& messageType,
                                                             const QuarnObjectPtr& data) const {
    return _requestFactory ? _requestFactory(messageType, data) : nullptr;
  }
  const std::shared_ptr<QuarnCommunicator>& Communicator() const { return _quarnCommunicator; }
  // The scheduler and main-thread runner of the communicator the manager was made with; they
  // outlive the disposal.
  const std::shared_ptr<IQuarnScheduler>& Scheduler() const { return scheduler_; }
  const std::shared_ptr<IMainThreadRunner>& Runner() const { return runner_; }
  std::shared_ptr<::Ostrel::Logging::ILogger> CreateLogger(const std::string& category) const;

 private:
  void WaitForTable();
  void HandOverHeldMessages();

  std::shared_ptr<IQuarnTable> _table;
  std::shared_ptr<CancellationSource> _waitingTableCancellation;
  std::unique_ptr<std::deque<QueuedMessage>> _waitingTableMessages;
  std::shared_ptr<QuarnCommunicator> _quarnCommunicator;
  RequestFactoryMethod _requestFactory;
  std::shared_ptr<IQuarnScheduler> scheduler_;
  std::shared_ptr<IMainThreadRunner> runner_;
  std::shared_ptr<::Ostrel::Logging::ILogger> logger_;
  uint64_t messageSubscription_ = 0;
  uint64_t preDestroySubscription_ = 0;
};

}  // namespace Ostrel::Quarn::Api
