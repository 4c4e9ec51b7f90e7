#pragma once

// The API layer's service and module bases. Every server feature is a module that creates its
// requests through one service; the service also tells the communicator which request types
// may merge with an equal request in flight.
//
// A service is built in two steps, because a virtual call inside a base constructor would reach
// the base's version: Make<S>(...) constructs S, then runs S's InitMergeableRequestTypes and
// only then S's CreateModules, so the mergeable types are in place before the first module
// exists. Modules append themselves to the service's list as they are constructed and leave it
// when destroyed. Everything here runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/client/communicator/communicator_request.h"
#include "backend/client/communicator/quarn_request_descriptor.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn {
class QuarnCommunicator;
class AbstractQuarnApiService;
}

namespace Ostrel::Quarn::Api {

class QuarnApiModule;

using RequestFactoryMethod = std::function<std::shared_ptr<AbstractCommunicatorRequest>(
    const std::string& messageType, const QuarnObjectPtr& data)>;
using MessageHandler = std::function<void(const std::string& messageType, const std::string& errorCode,
                                          const QuarnObjectPtr& data, int32_t requestId)>;

// One subscriber's place on the communicator's MessageReceived event. Subscribing through the
// same subscription again replaces the handler, so a subscriber never receives a message twice;
// destroying (or Reset) removes it.
class MessageSubscription {
 public:
  MessageSubscription() = default;
  ~MessageSubscription() { Reset(); }
  MessageSubscription(const MessageSubscription&) = delete;
  MessageSubscription& operator=(const MessageSubscription&) = delete;

  void Reset();
  bool Active() const { return id_ != 0; }

 private:
  friend class ::Ostrel::Quarn::AbstractQuarnApiService;
  std::weak_ptr<QuarnCommunicator> communicator_;
  uint64_t id_ = 0;
};

}  // namespace Ostrel::Quarn::Api

namespace Ostrel::Quarn {

// In the backend client's namespace, where the context keeps its API service; the API layer
// names it through Ostrel::Quarn::Api as well.
class AbstractQuarnApiService {
 public:
  using QuarnApiModule = Api::QuarnApiModule;
  using MessageSubscription = Api::MessageSubscription;
  using MessageHandler = Api::MessageHandler;
  using RequestFactoryMethod = Api::RequestFactoryMethod;

  AbstractQuarnApiService(std::shared_ptr<QuarnCommunicator> communicator, RequestFactoryMethod requestFactory);
  virtual ~AbstractQuarnApiService();
  AbstractQuarnApiService(const AbstractQuarnApiService&) = delete;
  AbstractQuarnApiService& operator=(const AbstractQuarnApiService&) = delete;

  // Constructs a service and initialises it (mergeable types, then modules).
  template <class S, class... Args>
  static std::shared_ptr<S> Make(Args&&... args) {
    auto service = std::make_shared<S>(std::forward<Args>(args)...);
    service->Initialize();
    return service;
  }
  // The second construction step; runs once (later calls do nothing).
  void Initialize();

  // What the factory returns for this type and data, not yet sent (may be null).
  std::shared_ptr<AbstractCommunicatorRequest> CreateRequest(const std::string& messageType,
                                                             const QuarnObjectPtr& data) const;
  // Removes the subscription's earlier handler from the communicator's MessageReceived, then
  // adds this one under `name` (the name the communicator's guard reports a failure with).
  void SubscribeOnMessageReceived(MessageSubscription& subscription, const std::string& name,
                                  MessageHandler handler);

  void AddModule(QuarnApiModule* module);
  void RemoveModule(QuarnApiModule* module);
  const std::vector<QuarnApiModule*>& Modules() const { return modules_; }

  // The first module in list order whose dynamic type is a TModule.
  template <class TModule>
  bool TryGetModule(TModule*& module) const {
    for (QuarnApiModule* m : modules_)
      if (auto* typed = dynamic_cast<TModule*>(m)) {
        module = typed;
        return true;
      }
    module = nullptr;
    return false;
  }

  void AddMergeableRequestType(const QuarnRequestDescriptor& descriptor);
  std::shared_ptr<QuarnCommunicator> Communicator() const { return communicator_.lock(); }

 protected:
  virtual void InitMergeableRequestTypes() {}
  // The derived service creates its modules here, after its mergeable types.
  virtual void CreateModules() {}

 private:
  std::weak_ptr<QuarnCommunicator> communicator_;
  RequestFactoryMethod requestFactory_;
  std::vector<QuarnApiModule*> modules_;
  bool initialized_ = false;
};

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Api {

using Ostrel::Quarn::AbstractQuarnApiService;

class QuarnApiModule {
 public:
  explicit QuarnApiModule(AbstractQuarnApiService& service);
  virtual ~QuarnApiModule();
  QuarnApiModule(const QuarnApiModule&) = delete;
  QuarnApiModule& operator=(const QuarnApiModule&) = delete;

  AbstractQuarnApiService& Service() const { return *service_; }
  std::shared_ptr<AbstractCommunicatorRequest> CreateRequest(const std::string& messageType,
                                                             const QuarnObjectPtr& data) const {
    return service_->CreateRequest(messageType, data);
  }
  void SubscribeOnMessageReceived(MessageSubscription& subscription, const std::string& name,
                                  MessageHandler handler) {
    service_->SubscribeOnMessageReceived(subscription, name, std::move(handler));
  }

 private:
  AbstractQuarnApiService* service_;
};

}  // namespace Ostrel::Quarn::Api
