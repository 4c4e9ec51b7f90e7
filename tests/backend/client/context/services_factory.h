#pragma once

// The service locator the context tests install over one test's `ContextServices`. (Apart from
// context_test_support.h: the locator's header clashes with names some tests use unqualified.)

#include <functional>
#include <memory>
#include <utility>

#include "backend/client/context/quarn_services.h"
#include "tests/backend/client/context/context_test_support.h"

namespace OstrelTest {

// The service locator over one test's `ContextServices`; the log service comes from `log`, none
// when it is empty.
struct ContextServicesFactory : Ostrel::Quarn::IQuarnServiceLocatorFactory {
  using LogServiceSource = std::function<std::shared_ptr<Ostrel::Quarn::ILogService>()>;
  explicit ContextServicesFactory(ContextServices& s, LogServiceSource log = {}) : s(s), log(std::move(log)) {}
  std::shared_ptr<Ostrel::Quarn::ISharedPrefs> CreateSharedPrefs() override { return s.prefs; }
  std::shared_ptr<Ostrel::Quarn::ILogService> CreateLogService() override { return log ? log() : nullptr; }
  std::shared_ptr<Ostrel::Quarn::IQuarnAnalyticsService> CreateAnalyticsService() override { return s.analytics; }
  std::shared_ptr<Ostrel::Quarn::IMainThreadRunner> CreateMainThreadRunner() override { return s.runner; }
  std::shared_ptr<Ostrel::Quarn::IApplicationInfo> CreateApplicationInfo() override { return s.app; }
  ContextServices& s;
  LogServiceSource log;
};

}  // namespace OstrelTest
