#pragma once

// TypedQuarnApiContext<TApi, TTables>: an API context that owns its API service and its data
// tables, and starts the tables' load at every successful connection until they are all
// loaded. (The game's own context class is a concrete subclass; a class template and a class
// cannot share one name in C++, hence the prefix.) Main-thread object.
//
// TApi: an AbstractQuarnApiService constructible from (communicator, request factory); an
// abstract one (or the base itself) gives a context without a service. TTables: a
// QuarnApiTables with a public parameterless constructor.

#include <memory>
#include <string>
#include <type_traits>

#include "backend/client/context/quarn_context.h"
#include "backend/data/api/quarn_api_service.h"
#include "backend/data/tables/quarn_api_tables.h"

namespace Ostrel::Quarn {

template <class TApi, class TTables>
class TypedQuarnApiContext : public AbstractQuarnApiContext {
  static_assert(std::is_base_of_v<AbstractQuarnApiService, TApi>, "TApi is an API service");
  static_assert(std::is_base_of_v<Api::QuarnApiTables, TTables>, "TTables is a tables registry");
  static_assert(std::is_default_constructible_v<TTables>, "TTables needs a parameterless constructor");

 public:
  ~TypedQuarnApiContext() override { Unsubscribe(); }

  void Initialize(const std::string& id) override {
    AbstractQuarnApiContext::Initialize(id);
    if (AbstractQuarnApiContext::Api()) return;
    Subscribe();
    if constexpr (!std::is_abstract_v<TApi> && !std::is_same_v<TApi, AbstractQuarnApiService>) {
      std::weak_ptr<QuarnContext> self = weak_from_this();
      Api::RequestFactoryMethod factory = [self](const std::string& type, const QuarnObjectPtr& data)
          -> std::shared_ptr<AbstractCommunicatorRequest> {
        auto context = self.lock();
        return context ? context->CreateRequest(type, data) : nullptr;
      };
      SetTypedApi(AbstractQuarnApiService::Make<TApi>(Communicator(), std::move(factory)));
    }
    tables_ = std::make_shared<TTables>();
  }

  void Dispose() override {
    if (IsDisposed()) return;
    SetTypedApi(nullptr);
    tables_.reset();
    Unsubscribe();
    AbstractQuarnApiContext::Dispose();
  }

  std::shared_ptr<TApi> TypedApi() const { return api_; }
  void SetTypedApi(std::shared_ptr<TApi> api) {
    api_ = api;
    AbstractQuarnApiContext::SetApi(std::move(api));
  }
  const std::shared_ptr<TTables>& Tables() const { return tables_; }

 private:
  void Subscribe() {
    if (subscription_ != 0 || !Communicator()) return;
    std::weak_ptr<QuarnContext> self = weak_from_this();
    subscribedTo_ = Communicator();
    subscription_ = Communicator()->ConnectionSucceeded.Add("QuarnApiContext.OnConnectionSucceeded", [self] {
      if (auto context = std::dynamic_pointer_cast<TypedQuarnApiContext>(self.lock())) context->OnConnectionSucceeded();
    });
  }
  void Unsubscribe() {
    if (auto communicator = subscribedTo_.lock(); communicator && subscription_ != 0)
      communicator->ConnectionSucceeded.Remove(subscription_);
    subscription_ = 0;
    subscribedTo_.reset();
  }

  // Not awaited. The load holds the tables object, so a context disposed meanwhile cannot pull
  // it away from under the running load.
  void OnConnectionSucceeded() {
    if (!tables_ || tables_->Loaded()) return;
    RunLoad(tables_).Detach();
  }
  static engine::Task<> RunLoad(std::shared_ptr<TTables> tables) { co_await tables->Load(false); }

  std::shared_ptr<TApi> api_;
  std::shared_ptr<TTables> tables_;
  std::weak_ptr<QuarnCommunicator> subscribedTo_;
  uint64_t subscription_ = 0;
};

}  // namespace Ostrel::Quarn
