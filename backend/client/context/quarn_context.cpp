/*
 * Builds contexts, finds them by id and takes them down when the application quits. `GetInstance`
 * holds the registry lock while it looks up an id, runs `Initialize` and registers the result.
 * `Initialize` makes sure the shared services exist, then builds configuration, communicator,
 * login subsystem and log reporter, and lastly asks the terminator to follow the quit event. The
 * registry has its own lock, and the environment factory and the shared scheduler have another. At
 * quit the contexts are disposed first and the scheduler is stopped after them.
 */
#include "backend/client/context/quarn_context.h"

#include "backend/client/auth/auth_binding.h"
#include "backend/client/communicator/communicator_request.h"
#include "backend/client/context/log_reporter.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_scheduler.h"
#include "backend/client/context/quarn_services.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"

namespace Ostrel::Quarn {

namespace {

// `registry` is guarded by `RegistryLock`, the other two fields by `gEnvironmentLock`. A vector
// keeps the registration order that `All` reports.
struct Statics {
  std::vector<std::pair<std::string, std::shared_ptr<QuarnContext>>> registry;
  QuarnContext::EnvironmentFactory environmentFactory;
  std::shared_ptr<EngineQuarnScheduler> scheduler;  // the game's, over the engine
};

Statics& S() {
  static Statics statics;
  return statics;
}

std::mutex gEnvironmentLock;

}  // namespace

std::mutex& QuarnContext::RegistryLock() {
  static std::mutex lock;
  return lock;
}

// The caller must already hold `RegistryLock`; the mutex is not recursive, so locking it here
// again would deadlock `GetInstance`.
std::shared_ptr<QuarnContext> QuarnContext::FindLocked(const std::string& id) {
  for (const auto& [key, context] : S().registry)
    if (key == id) return context;
  return nullptr;
}

void QuarnContext::RegisterLocked(const std::string& id, std::shared_ptr<QuarnContext> context) {
  for (auto& entry : S().registry)
    if (entry.first == id) {
      // Replacing in place keeps one entry per id and leaves its position in `All` unchanged.
      entry.second = std::move(context);
      return;
    }
  S().registry.emplace_back(id, std::move(context));
}

// Returns a copy, so callers can dispose contexts without holding the registry lock.
std::vector<std::shared_ptr<QuarnContext>> QuarnContext::All() {
  std::lock_guard lock(RegistryLock());
  std::vector<std::shared_ptr<QuarnContext>> all;
  for (const auto& entry : S().registry) all.push_back(entry.second);
  return all;
}

std::string QuarnContext::ShortName(const std::type_info& type) {
  std::string name = engine::DemangledName(type);
  const auto cut = name.rfind("::");
  // Skips the two colons: "A::B::C" becomes "C", and a name without "::" is returned whole.
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

QuarnContext::~QuarnContext() = default;

void QuarnContext::SetEnvironmentFactory(EnvironmentFactory factory) {
  std::lock_guard lock(gEnvironmentLock);
  S().environmentFactory = std::move(factory);
}

QuarnCommunicator::Environment QuarnContext::MakeEnvironment(const std::string& id) {
  std::lock_guard lock(gEnvironmentLock);
  // The factory runs under `gEnvironmentLock`, so it must not call `SetEnvironmentFactory` or
  // `ResetStatics`.
  if (S().environmentFactory) return S().environmentFactory(id);
  QuarnCommunicator::Environment env;
  engine::Engine& engine = engine::Engine::Current();
  // Made on first need and then shared, so contexts using the engine's environment have one timer
  // thread between them.
  if (!S().scheduler)
    S().scheduler = std::make_shared<EngineQuarnScheduler>(engine.GetThreadPool(), engine.GetClock());
  env.client.transport.scheduler = S().scheduler;
  // The restore back-off draws from the engine's seeded source (on the main thread).
  env.random = [](int32_t lo, int32_t hi) {
    return engine::Engine::Current().GetRandom().Range(lo, hi);
  };
  return env;
}

void QuarnContext::ResetStatics() {
  {
    std::lock_guard lock(RegistryLock());
    S().registry.clear();
  }
  {
    std::lock_guard lock(gEnvironmentLock);
    S().environmentFactory = nullptr;
    S().scheduler.reset();
  }
  Platform::PlatformTerminator::ResetStatics();
  ::Ostrel::LogReporter::ResetStatics();
}

// `GetInstance` calls this with the registry lock held, so an override must not call `GetInstance`
// or `All`.
void QuarnContext::Initialize(const std::string& id) {
  id_ = id;
  isDisposed_ = false;
  // A live context keeps its parts on a repeated call. `Dispose` empties `communicator_`, so a
  // disposed context passes this check and is built anew.
  if (communicator_) return;
  if (!QuarnServices::IsInitialized())
    QuarnServices::Initialize(
        std::make_shared<Platform::PlatformQuarnServicesFactory>(engine::Engine::Current()));
  config_ = std::make_shared<QuarnConfig>(id_);
  communicator_ = QuarnCommunicator::Create(config_, MakeEnvironment(id_));
  auth_ = PlatformAuthSubsystem::Create(communicator_, config_);
  // The context owns the reporter, so it hands over a weak pointer to itself. That pointer is
  // usable because `GetInstance` puts the context in a `shared_ptr` before calling `Initialize`.
  logReporter_ = std::make_shared<::Ostrel::LogReporter>(weak_from_this());
  Platform::PlatformTerminator::Run();
}

void QuarnContext::Dispose() {
  if (isDisposed_) return;
  // Set before the teardown, so a call that comes back here meanwhile returns at once.
  isDisposed_ = true;
  if (communicator_) {
    communicator_->Dispose();
    communicator_.reset();
  }
  if (logReporter_) {
    logReporter_->Dispose();
    logReporter_.reset();
  }
  // The login subsystem stays; its waits (identity polls, delayed logins) end with the context.
  if (auth_) auth_->StopWaits();
}

std::shared_ptr<AbstractCommunicatorRequest> QuarnContext::CreateRequest(const std::string& messageType,
                                                                         QuarnObjectPtr data) {
  // After `Dispose` there is no communicator; testing that first avoids a null dereference, and
  // the request is then created with a null communicator.
  if (!communicator_ || !communicator_->BatchMode() || communicator_->LoggedIn())
    return QuarnCommunicatorRequest::Create(communicator_, auth_, messageType, std::move(data));
  return UnauthorizedRequest::Create(communicator_, messageType, std::move(data));
}

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Platform {

namespace {

std::mutex gTerminatorLock;
bool gInitialized = false;
engine::ApplicationInfo* gApplication = nullptr;

engine::ApplicationInfo* Application() {
  if (gApplication) return gApplication;
  engine::Engine* engine = engine::Engine::CurrentOrNull();
  engine::Platform* platform = engine ? engine->FindModule<engine::Platform>() : nullptr;
  return platform ? &platform->App() : nullptr;
}

}  // namespace

void PlatformTerminator::Run() {
  std::lock_guard lock(gTerminatorLock);
  if (gInitialized) return;
  engine::ApplicationInfo* app = Application();
  // `gInitialized` stays false here, so the next context to initialise tries again once an
  // application exists.
  if (!app) return;
  gInitialized = true;
  // The id is known only after `AddQuitListener` returns, when the listener already exists; the
  // shared holder lets the listener read it later.
  auto id = std::make_shared<engine::ApplicationInfo::ListenerId>(0);
  *id = app->AddQuitListener([app, id] {
    app->RemoveListener(*id);
    for (const auto& context : QuarnContext::All()) context->Dispose();
    // The game's timer thread reads the engine's clock: it ends before the engine does.
    std::lock_guard environmentLock(gEnvironmentLock);
    if (S().scheduler) {
      // Communicators may still share this scheduler, so dropping the pointer alone might not end
      // its thread.
      S().scheduler->Stop();
      S().scheduler.reset();
    }
  });
}

void PlatformTerminator::UseApplication(engine::ApplicationInfo* app) {
  std::lock_guard lock(gTerminatorLock);
  // Takes effect only before the first successful `Run`; later calls do not move the subscription.
  gApplication = app;
}

void PlatformTerminator::ResetStatics() {
  std::lock_guard lock(gTerminatorLock);
  gInitialized = false;
  gApplication = nullptr;
}

}  // namespace Ostrel::Quarn::Platform
