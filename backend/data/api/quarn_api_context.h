#pragma once

// TypedQuarnApiContext<TApi, TTables>: an API context that owns its API service and its data
// tables, and starts the tables' load at every successful connection until they are all
// loaded. (The game's own context class is a concrete subclass; a class template and a class
// cannot share one name in C++, hence the prefix.) Main-thread object.
//
// TApi: an AbstractQuarnApiService constructible from (communicator, request factory); an
// abstract one (or the base itself) gives a context without a service. TTables: a
// QuarnApiTables with a public parameterless constructor.

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>

#include "backend/client/context/quarn_context.h"
#include "backend/data/api/fixed_offset_time_zone.h"
#include "backend/data/api/quarn_api_service.h"
#include "backend/data/logic/badges_manager.h"
#include "backend/data/logic/calendar_manager.h"
#include "backend/data/logic/logic_manager.h"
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
    // The logic, badge and calendar managers exist only over tables of their kinds; the game's
    // tables hold none of them, so in the game the three slots stay empty.
    CreateManagers();
  }

  void Dispose() override {
    if (IsDisposed()) return;
    if (auto disposable = std::dynamic_pointer_cast<IDisposable>(api_)) disposable->Dispose();
    SetTypedApi(nullptr);
    DisposeManagers();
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
  // The table-backed managers: each exists only when the tables object registers its table.
  const std::shared_ptr<Api::LogicManager>& Logic() const { return logic_; }
  const std::shared_ptr<Api::BadgesManager>& Badges() const { return badges_; }
  const std::shared_ptr<Api::CalendarManager>& Calendar() const { return calendar_; }
  // The zone of the server's calendar day, which the calendar judges its events in (UTC unless
  // the concrete context sets another before its initialisation).
  const FixedOffsetTimeZone& ServerTimeZone() const { return serverTimeZone_; }

 protected:
  void SetServerTimeZone(FixedOffsetTimeZone zone) { serverTimeZone_ = std::move(zone); }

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

  Api::RequestFactoryMethod ContextRequestFactory() {
    std::weak_ptr<QuarnContext> self = weak_from_this();
    return [self](const std::string& type, const QuarnObjectPtr& data) -> std::shared_ptr<AbstractCommunicatorRequest> {
      auto context = self.lock();
      return context ? context->CreateRequest(type, data) : nullptr;
    };
  }
  void CreateManagers() {
    DisposeManagers();
    if (auto table = tables_->template GetTable<Api::QuarnTableLogicItem>())
      logic_ = std::make_shared<Api::LogicManager>(Communicator(), ContextRequestFactory(), table);
    if (auto table = tables_->template GetTable<Api::QuarnTableBadgesItem>())
      badges_ = std::make_shared<Api::BadgesManager>(Communicator(), ContextRequestFactory(), table);
    if (auto table = tables_->template GetTable<Api::QuarnTableCalendarItem>())
      calendar_ = std::make_shared<Api::CalendarManager>(table, ServerTimeZone());
  }
  void DisposeManagers() {
    if (logic_) logic_->Dispose();
    if (calendar_) calendar_->Dispose();
    if (badges_) badges_->Dispose();
    logic_.reset();
    calendar_.reset();
    badges_.reset();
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
  std::shared_ptr<Api::LogicManager> logic_;
  std::shared_ptr<Api::BadgesManager> badges_;
  std::shared_ptr<Api::CalendarManager> calendar_;
  FixedOffsetTimeZone serverTimeZone_;
  std::weak_ptr<QuarnCommunicator> subscribedTo_;
  uint64_t subscription_ = 0;
};

}  // namespace Ostrel::Quarn
