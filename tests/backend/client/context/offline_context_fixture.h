#pragma once

// A test of contexts that never reach a server: clean context statics, the test's own data
// folder, and communicators on a manual scheduler without a UDP transport. The test thread is the
// main thread. `InstallServices()` hands the context layer this test's services (tests that check
// what happens before that call it later); the destructor disposes every context and resets the
// statics, so no test leaks its contexts into the next.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/client/context/services_factory.h"

namespace OstrelTest {

class OfflineContextTest : public ::testing::Test {
 protected:
  struct Options {
    const char* folder;       // below the temporary folder
    bool withEngine = false;  // an engine without workers, made first and gone last
  };

  explicit OfflineContextTest(Options options) {
    if (options.withEngine) eng.emplace(engine::EngineConfig{.workerThreads = 0});
    app.emplace(engine::ApplicationOptions{"com.ostrel.trickpuzzles", "1.0.0", "LinuxPlayer", {},
                                           std::filesystem::temp_directory_path() / options.folder});
    Ostrel::Quarn::QuarnContext::ResetStatics();
    Ostrel::Quarn::QuarnServices::ResetStatics();
    Ostrel::Quarn::Platform::PlatformTerminator::UseApplication(&*app);
    Ostrel::Quarn::QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      Ostrel::Quarn::QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler;
      env.client.udp = [](auto, auto, auto) { return std::shared_ptr<Ostrel::Quarn::Transport>(); };
      return env;
    });
  }
  ~OfflineContextTest() override {
    for (const auto& context : Ostrel::Quarn::QuarnContext::All()) context->Dispose();
    Ostrel::Quarn::QuarnContext::ResetStatics();
    Ostrel::Quarn::QuarnServices::ResetStatics();
    Ostrel::Quarn::IAuthIdentitySources::ResetStatics();
  }

  void InstallServices() {
    Ostrel::Quarn::QuarnServices::Initialize(std::make_shared<ContextServicesFactory>(services));
  }

  std::optional<engine::Engine> eng;
  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::optional<engine::ApplicationInfo> app;
};

}  // namespace OstrelTest
