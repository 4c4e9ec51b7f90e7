/*
 * Links API modules to the communicator without keeping it alive: the service holds it weakly and
 * locks it at each use, so once it is gone nothing more is subscribed or registered. Modules enter
 * and leave the service's list as raw pointers from their own constructor and destructor, so the
 * service must outlive them.
 */
#include "backend/data/api/quarn_api_service.h"

#include <algorithm>

#include "backend/client/communicator/quarn_communicator.h"

namespace Ostrel::Quarn::Api {

void MessageSubscription::Reset() {
  if (id_ == 0) return;
  // An expired communicator took its event with it, so only the id is left to clear.
  if (auto communicator = communicator_.lock()) communicator->MessageReceived.Remove(id_);
  id_ = 0;
  communicator_.reset();
}

}  // namespace Ostrel::Quarn::Api

namespace Ostrel::Quarn {

AbstractQuarnApiService::AbstractQuarnApiService(std::shared_ptr<QuarnCommunicator> communicator,
                                                 RequestFactoryMethod requestFactory)
    : communicator_(std::move(communicator)), requestFactory_(std::move(requestFactory)) {}

AbstractQuarnApiService::~AbstractQuarnApiService() = default;

void AbstractQuarnApiService::Initialize() {
  if (initialized_) return;
  // Set before the hooks run, so an Initialize call made from inside one returns at once.
  initialized_ = true;
  InitMergeableRequestTypes();
  CreateModules();
}

std::shared_ptr<AbstractCommunicatorRequest> AbstractQuarnApiService::CreateRequest(
    const std::string& messageType, const QuarnObjectPtr& data) const {
  if (!requestFactory_) return nullptr;
  return requestFactory_(messageType, data);
}

void AbstractQuarnApiService::SubscribeOnMessageReceived(MessageSubscription& subscription,
                                                         const std::string& name, MessageHandler handler) {
  // Comes before the checks: a null handler or an expired communicator still removes the old
  // handler and leaves the subscription inactive.
  subscription.Reset();
  auto communicator = communicator_.lock();
  if (!communicator || !handler) return;
  subscription.communicator_ = communicator;
  subscription.id_ = communicator->MessageReceived.Add(name, std::move(handler));
}

void AbstractQuarnApiService::AddModule(QuarnApiModule* module) {
  if (module) modules_.push_back(module);
}

void AbstractQuarnApiService::RemoveModule(QuarnApiModule* module) {
  modules_.erase(std::remove(modules_.begin(), modules_.end(), module), modules_.end());
}

void AbstractQuarnApiService::AddMergeableRequestType(const QuarnRequestDescriptor& descriptor) {
  if (auto communicator = communicator_.lock()) communicator->MergeableRequestTypes.push_back(descriptor);
}

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Api {

QuarnApiModule::QuarnApiModule(AbstractQuarnApiService& service) : service_(&service) {
  service.AddModule(this);
}

QuarnApiModule::~QuarnApiModule() { service_->RemoveModule(this); }

}  // namespace Ostrel::Quarn::Api
