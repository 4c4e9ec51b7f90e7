#pragma once

// QuarnContext: the entry to the backend client, one per backend connection, kept in a
// process-wide registry by id (the game uses the default id ""). A context owns its
// configuration, communicator, login subsystem and log reporter, and is the request factory of the API layer.
// Its first initialisation installs the shared services; the application's quit disposes every
// context.

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "backend/client/communicator/quarn_communicator.h"
#include "engine/core/type_name.h"
#include "foundation/message/invariant.h"

namespace engine {
class ApplicationInfo;
}

namespace Ostrel {
class LogReporter;
}

namespace Ostrel::Quarn {

class AbstractCommunicatorRequest;
class AbstractQuarnApiService;
class PlatformAuthSubsystem;
class QuarnConfig;

class QuarnContext : public std::enable_shared_from_this<QuarnContext> {
 public:
  QuarnContext() = default;
  virtual ~QuarnContext();
  QuarnContext(const QuarnContext&) = delete;
  QuarnContext& operator=(const QuarnContext&) = delete;

  // The context under `id` (null is taken as ""), created and initialised when `initialize` is
  // set and none is registered, initialised again when it was disposed; null otherwise.
  // TContext must be QuarnContext or a subclass with a default constructor (checked when
  // compiling). A registered context of another class throws Ostrel::InvalidCastError.
  template <class TContext>
  static std::shared_ptr<TContext> GetInstance(const char* id, bool initialize);
  template <class TContext>
  static std::shared_ptr<TContext> GetInstance(const std::string& id, bool initialize) {
    return GetInstance<TContext>(id.c_str(), initialize);
  }
  static std::shared_ptr<QuarnContext> GetInstance(const char* id, bool initialize) {
    return GetInstance<QuarnContext>(id, initialize);
  }
  static std::shared_ptr<QuarnContext> GetInstance(const std::string& id, bool initialize) {
    return GetInstance<QuarnContext>(id.c_str(), initialize);
  }
  // The registered contexts in the order they were registered.
  static std::vector<std::shared_ptr<QuarnContext>> All();

  virtual void Dispose();
  virtual void Initialize(const std::string& id);

  // A request that is not sent yet: a login-flow request in batch mode before login, else one
  // that waits for the login.
  std::shared_ptr<AbstractCommunicatorRequest> CreateRequest(const std::string& messageType,
                                                             QuarnObjectPtr data);

  const std::string& Id() const { return id_; }
  bool IsDisposed() const { return isDisposed_; }
  const std::shared_ptr<QuarnConfig>& Config() const { return config_; }
  const std::shared_ptr<QuarnCommunicator>& Communicator() const { return communicator_; }
  const std::shared_ptr<PlatformAuthSubsystem>& Auth() const { return auth_; }
  const std::shared_ptr<::Ostrel::LogReporter>& LogReporter() const { return logReporter_; }

  // Tests: the communicator's environment for a context id (empty: the engine's pool and clock
  // and the shared services).
  using EnvironmentFactory = std::function<QuarnCommunicator::Environment(const std::string& id)>;
  static void SetEnvironmentFactory(EnvironmentFactory factory);
  // Forgets the registry, the environment factory, the game's scheduler, the terminator and the
  // collected log lines.
  static void ResetStatics();

 private:
  static std::shared_ptr<QuarnContext> FindLocked(const std::string& id);
  static void RegisterLocked(const std::string& id, std::shared_ptr<QuarnContext> context);
  static std::mutex& RegistryLock();
  static std::string ShortName(const std::type_info& type);
  static QuarnCommunicator::Environment MakeEnvironment(const std::string& id);

  std::string id_;
  bool isDisposed_ = false;
  std::shared_ptr<QuarnConfig> config_;
  std::shared_ptr<QuarnCommunicator> communicator_;
  std::shared_ptr<PlatformAuthSubsystem> auth_;
  std::shared_ptr<::Ostrel::LogReporter> logReporter_;
};

// The API context's base: the slot for the API service.
class AbstractQuarnApiContext : public QuarnContext {
 public:
  virtual std::shared_ptr<AbstractQuarnApiService> Api() const { return api_; }
  virtual void SetApi(std::shared_ptr<AbstractQuarnApiService> api) { api_ = std::move(api); }

 private:
  std::shared_ptr<AbstractQuarnApiService> api_;
};

template <class TContext>
std::shared_ptr<TContext> QuarnContext::GetInstance(const char* id, bool initialize) {
  static_assert(std::is_base_of_v<QuarnContext, TContext>, "a context class derives from QuarnContext");
  static_assert(std::is_default_constructible_v<TContext>,
                "a context class needs a parameterless constructor");
  const std::string key = id ? id : "";
  std::lock_guard lock(RegistryLock());
  if (auto found = FindLocked(key)) {
    auto typed = std::dynamic_pointer_cast<TContext>(found);
    const QuarnContext& held = *found;
    if (!typed)
      throw ::Ostrel::InvalidCastError("Unable to cast QuarnContext of type '" + ShortName(typeid(held)) +
                             "' to type '" + ShortName(typeid(TContext)) + "'");
    if (typed->IsDisposed() && initialize) typed->Initialize(key);
    return typed;
  }
  if (!initialize) return nullptr;
  auto made = std::make_shared<TContext>();
  made->Initialize(key);
  RegisterLocked(key, made);
  return made;
}

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Platform {

// Disposes every context when the application quits; subscribes once.
class PlatformTerminator {
 public:
  static void Run();
  // Tests: the application whose quit is followed (empty: the engine's).
  static void UseApplication(engine::ApplicationInfo* app);
  static void ResetStatics();
};

}  // namespace Ostrel::Quarn::Platform
