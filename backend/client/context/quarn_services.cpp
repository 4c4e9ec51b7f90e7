/*
 * Gives the client one process-wide set of services behind static accessors. `Initialize` wraps a
 * factory in a locator and installs it; the accessors then fetch the locator through `Installed`
 * and ask it for a service. The locator makes two services at once and the other three on first
 * request, and keeps each for later calls. `gMutex` guards the installed pointer, not the work
 * done through it.
 */
#include "backend/client/context/quarn_services.h"

#include <mutex>
#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"

namespace Ostrel::Quarn {

namespace {

std::mutex gMutex;
std::shared_ptr<IQuarnServiceLocator> gLocator;

// Returns a shared pointer, so the locator outlives the call even if `ResetStatics` runs
// meanwhile. Throws `std::logic_error` when none is installed.
std::shared_ptr<IQuarnServiceLocator> Installed() {
  std::lock_guard lock(gMutex);
  if (!gLocator) throw std::logic_error("QuarnServices: Initialize has not been called");
  return gLocator;
}

}  // namespace

QuarnServiceLocator::QuarnServiceLocator(std::shared_ptr<IQuarnServiceLocatorFactory> factory)
    : factory_(std::move(factory)) {
  // These two are made during construction, so the factory must be able to supply them when
  // `Initialize` is called.
  mainThreadRunner_ = factory_->CreateMainThreadRunner();
  applicationInfo_ = factory_->CreateApplicationInfo();
}

std::shared_ptr<ISharedPrefs> QuarnServiceLocator::SharedPrefs() {
  if (!sharedPrefs_) sharedPrefs_ = factory_->CreateSharedPrefs();
  return sharedPrefs_;
}

std::shared_ptr<ILogService> QuarnServiceLocator::LogService() {
  if (!logService_) logService_ = factory_->CreateLogService();
  return logService_;
}

std::shared_ptr<IQuarnAnalyticsService> QuarnServiceLocator::Analytics() {
  if (!analytics_) analytics_ = factory_->CreateAnalyticsService();
  return analytics_;
}

std::shared_ptr<IMainThreadRunner> QuarnServiceLocator::MainThreadRunner() {
  return mainThreadRunner_;
}

std::shared_ptr<IApplicationInfo> QuarnServiceLocator::ApplicationInfo() {
  return applicationInfo_;
}

// A log service that was never requested is null; the cast then yields null and nothing is made
// just to be released.
void QuarnServiceLocator::Dispose() {
  // Of the five, only the log service holds something to release (its logger factory).
  if (auto* log = dynamic_cast<AbstractLogService*>(logService_.get())) log->Dispose();
}

void QuarnServices::Initialize(std::shared_ptr<IQuarnServiceLocatorFactory> factory) {
  {
    std::lock_guard lock(gMutex);
    if (!gLocator) {
      // The locator's constructor calls the factory with `gMutex` held, so those two factory
      // methods must not use `QuarnServices`.
      gLocator = std::make_shared<QuarnServiceLocator>(std::move(factory));
      return;
    }
  }
  // The first factory stays in place and the new one is ignored. This runs after the lock is
  // released because `Installed` takes it again, and a failure to log is swallowed so a repeated
  // call does not throw.
  try {
    auto service = Installed()->LogService();
    auto logger = service ? service->GetLogger("QuarnServices") : nullptr;
    if (logger)
      LogText(*logger, ::Ostrel::Logging::LogLevel::Error,
              "Locator is already initialized. Call `Dispose` first if you need to reinitialize "
              "it with another factory.");
  } catch (...) {
  }
}

bool QuarnServices::IsInitialized() {
  std::lock_guard lock(gMutex);
  return gLocator != nullptr;
}

// The references point to objects kept by the locator, so they must not be held past
// `ResetStatics`.
ISharedPrefs& QuarnServices::SharedPrefs() { return *Installed()->SharedPrefs(); }
ILogService& QuarnServices::LogService() { return *Installed()->LogService(); }
IQuarnAnalyticsService& QuarnServices::Analytics() { return *Installed()->Analytics(); }
IMainThreadRunner& QuarnServices::MainThreadRunner() { return *Installed()->MainThreadRunner(); }
IApplicationInfo& QuarnServices::ApplicationInfo() { return *Installed()->ApplicationInfo(); }
// Shares ownership, for callers that may outlive the locator.
std::shared_ptr<IMainThreadRunner> QuarnServices::MainThreadRunnerPtr() {
  return Installed()->MainThreadRunner();
}
// Returns null before `Initialize`, where the accessors above throw.
std::shared_ptr<IQuarnServiceLocator> QuarnServices::Locator() {
  std::lock_guard lock(gMutex);
  return gLocator;
}

void QuarnServices::ResetStatics() {
  std::lock_guard lock(gMutex);
  gLocator.reset();
}

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Platform {

std::shared_ptr<ISharedPrefs> PlatformQuarnServicesFactory::CreateSharedPrefs() {
  // The platform module is looked up on the first request for preferences, not during
  // `Initialize`.
  return std::make_shared<SharedPrefs::Platform::PlatformSharedPrefs>(
      engine_.Module<engine::Platform>().Prefs());
}

std::shared_ptr<ILogService> PlatformQuarnServicesFactory::CreateLogService() {
  return std::make_shared<Logging::Platform::PlatformLogService>();
}

std::shared_ptr<IQuarnAnalyticsService> PlatformQuarnServicesFactory::CreateAnalyticsService() {
  return QuarnAnalyticsService::Create();
}

std::shared_ptr<IMainThreadRunner> PlatformQuarnServicesFactory::CreateMainThreadRunner() {
  return std::make_shared<Ostrel::Quarn::MainThreadRunner>(engine_.GetMainThread());
}

std::shared_ptr<IApplicationInfo> PlatformQuarnServicesFactory::CreateApplicationInfo() {
  // Looked up while the locator is constructed, so the engine's platform module has to be there
  // before `Initialize`.
  return std::make_shared<PlatformApplicationInfo>(engine_.Module<engine::Platform>().App());
}

}  // namespace Ostrel::Quarn::Platform
