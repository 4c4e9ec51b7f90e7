#pragma once

// QuarnServices: the backend client's one set of shared services per process (preferences,
// logging, connection analytics, the main-thread runner, application information), over a
// locator that a factory fills. The client context installs them at its first initialisation.

#include <memory>

#include "backend/client/context/quarn_analytics.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/shared_services.h"

namespace engine {
class Engine;
}

namespace Ostrel::Quarn {

class IQuarnServiceLocatorFactory {
 public:
  virtual ~IQuarnServiceLocatorFactory() = default;
  virtual std::shared_ptr<ISharedPrefs> CreateSharedPrefs() = 0;
  virtual std::shared_ptr<ILogService> CreateLogService() = 0;
  virtual std::shared_ptr<IQuarnAnalyticsService> CreateAnalyticsService() = 0;
  virtual std::shared_ptr<IMainThreadRunner> CreateMainThreadRunner() = 0;
  virtual std::shared_ptr<IApplicationInfo> CreateApplicationInfo() = 0;
};

class IQuarnServiceLocator {
 public:
  virtual ~IQuarnServiceLocator() = default;
  virtual std::shared_ptr<ISharedPrefs> SharedPrefs() = 0;
  virtual std::shared_ptr<ILogService> LogService() = 0;
  virtual std::shared_ptr<IQuarnAnalyticsService> Analytics() = 0;
  virtual std::shared_ptr<IMainThreadRunner> MainThreadRunner() = 0;
  virtual std::shared_ptr<IApplicationInfo> ApplicationInfo() = 0;
};

// Creates the runner and the application information at once (on the constructing thread);
// the preferences, log service and analytics on first use, without a lock (first use is on the
// main thread).
class QuarnServiceLocator : public IQuarnServiceLocator {
 public:
  explicit QuarnServiceLocator(std::shared_ptr<IQuarnServiceLocatorFactory> factory);
  std::shared_ptr<ISharedPrefs> SharedPrefs() override;
  std::shared_ptr<ILogService> LogService() override;
  std::shared_ptr<IQuarnAnalyticsService> Analytics() override;
  std::shared_ptr<IMainThreadRunner> MainThreadRunner() override;
  std::shared_ptr<IApplicationInfo> ApplicationInfo() override;
  // Disposes the services in the order prefs, log, analytics, runner, application
  // information (those that can be disposed); the references stay.
  virtual void Dispose();

 private:
  std::shared_ptr<IQuarnServiceLocatorFactory> factory_;
  std::shared_ptr<ISharedPrefs> sharedPrefs_;
  std::shared_ptr<ILogService> logService_;
  std::shared_ptr<IQuarnAnalyticsService> analytics_;
  std::shared_ptr<IMainThreadRunner> mainThreadRunner_;
  std::shared_ptr<IApplicationInfo> applicationInfo_;
};

class QuarnServices {
 public:
  // Installs a locator over the factory; a second call logs an error and keeps the first.
  static void Initialize(std::shared_ptr<IQuarnServiceLocatorFactory> factory);
  static bool IsInitialized();

  // Only after Initialize (they throw std::logic_error before).
  static ISharedPrefs& SharedPrefs();
  static ILogService& LogService();
  static IQuarnAnalyticsService& Analytics();
  static IMainThreadRunner& MainThreadRunner();
  static IApplicationInfo& ApplicationInfo();
  static std::shared_ptr<IMainThreadRunner> MainThreadRunnerPtr();
  static std::shared_ptr<IQuarnServiceLocator> Locator();

  // Forgets the installed locator (tests).
  static void ResetStatics();
};

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Platform {

// The services over one engine: its preference store, its main-thread queue and its
// application information (the engine's Platform module must be started).
class PlatformQuarnServicesFactory : public IQuarnServiceLocatorFactory {
 public:
  explicit PlatformQuarnServicesFactory(engine::Engine& engine) : engine_(engine) {}
  std::shared_ptr<ISharedPrefs> CreateSharedPrefs() override;
  std::shared_ptr<ILogService> CreateLogService() override;
  std::shared_ptr<IQuarnAnalyticsService> CreateAnalyticsService() override;
  std::shared_ptr<IMainThreadRunner> CreateMainThreadRunner() override;
  std::shared_ptr<IApplicationInfo> CreateApplicationInfo() override;

 private:
  engine::Engine& engine_;
};

}  // namespace Ostrel::Quarn::Platform
