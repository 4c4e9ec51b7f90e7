/*
 * Gives tests a running engine and a backend that they drive by hand. The constructor clears
 * statics, starts the engine and only then hooks up the application, the environment factory and
 * the services; the destructor disposes the contexts before it takes the rest down. In between,
 * tests hand server messages straight to the attribute set and read the outcome from attributes
 * and preferences.
 */
#pragma once

// The default API context over a communicator without a transport, an engine whose platform
// runs on in-memory preferences, and fresh statics before and after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/quarn_services.h"
#include "backend/data/api/quarn_api.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"
#include "engine/platform/preference_store.h"
#include "game/meta/start_screen.h"
#include "game/services/analytics_tracker.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/data/api/api_test_support.h"
#include "tests/backend/client/context/services_factory.h"

namespace OstrelTest {

class GameLinkFixture : public ::testing::Test {
 protected:
  // The fixture's address in the folder name keeps fixtures that are alive together in one process
  // apart.
  GameLinkFixture()
      : dataDir_(std::filesystem::temp_directory_path() /
                 ("ostrel-gamelink-" + std::to_string(reinterpret_cast<uintptr_t>(this)))) {
    ResetAll();
    engine_ = std::make_unique<engine::Engine>(engine::EngineConfig{.workerThreads = 0});
    auto store = std::make_unique<engine::MemoryPreferenceStore>();
    // Taken before std::move empties the unique_ptr. Ownership goes to the platform, so Prefs()
    // must not be used once engine_ is gone.
    prefs_ = store.get();
    engine::ApplicationOptions options;
    options.packagedRoot = OSTREL_CONTENT_DIR;
    options.persistentDataPath = dataDir_;
    engine_->Module<engine::Platform>().Start(std::move(options), std::move(store));
    Ostrel::Quarn::Platform::PlatformTerminator::UseApplication(&engine_->Module<engine::Platform>().App());
    // The lambda captures this and reads scheduler_ when it is called, so it must not run after
    // the fixture is destroyed.
    Ostrel::Quarn::QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      Ostrel::Quarn::QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler_;
      env.client.udp = [](auto, auto, auto) { return std::shared_ptr<Ostrel::Quarn::Transport>(); };
      return env;
    });
    Ostrel::Quarn::QuarnServices::Initialize(std::make_shared<ContextServicesFactory>(services_, [] { return std::make_shared<Ostrel::Quarn::Logging::Platform::PlatformLogService>(); }));
  }
  ~GameLinkFixture() override {
    // Contexts go first, while the engine, the scheduler and the services they were given still
    // exist.
    for (const auto& context : Ostrel::Quarn::QuarnContext::All()) context->Dispose();
    ResetAll();
    engine_.reset();
    AppConfig::ResetStatics();  // after the engine
    Game::ResetStatics();
    AnalyticsTracker::ResetStatics();
    StartScreen::ResetStatics();
    // With an error_code a failed delete is reported instead of thrown; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
  // Covers only the backend statics and UserData. AppConfig, Game, AnalyticsTracker and
  // StartScreen are reset in the destructor, once the engine is gone.
  static void ResetAll() {
    UserData::ResetStatics();
    Ostrel::Quarn::Api::UserAttributeWriteQueue::ResetStatics();
    Ostrel::Quarn::QuarnContext::ResetStatics();
    Ostrel::Quarn::QuarnServices::ResetStatics();
    Ostrel::Quarn::IAuthIdentitySources::ResetStatics();
  }

  Ostrel::Quarn::Api::UserAttributes& Attributes() { return Ostrel::Quarn::QuarnApi::UserAttr().Attributes(); }
  // Applies an attribute message of the server ("attr.getAll" or "attr.changed") to the set.
  void ServerSends(const std::string& type, const std::string& key, int value) {
    // For "attr.changed", "charLevel" and 5 the body is {"list": [{"key": "charLevel", "val":
    // 5}]}; "attr.getAll" carries the same list under "data".
    auto item = Obj({{"key", key}, {"val", value}});
    Attributes().OnMessageReceived(type, "ok", Obj({{type == "attr.getAll" ? "data" : "list", Lst({item})}}), 0);
  }
  // An "attr.getAll" reply carrying these values.
  void ServerReply(std::initializer_list<std::pair<const char*, Ostrel::Value>> values) {
    auto list = std::make_shared<Ostrel::List>();
    for (const auto& [key, value] : values) list->push_back(Obj({{"key", key}, {"val", value}}));
    Attributes().OnMessageReceived("attr.getAll", "ok", Obj({{"data", Ostrel::Value(list)}}), 0);
  }
  engine::PreferenceStore& Prefs() { return *prefs_; }

  std::filesystem::path dataDir_;
  std::unique_ptr<engine::Engine> engine_;
  engine::PreferenceStore* prefs_ = nullptr;
  ContextServices services_;
  // Shared with every environment the factory makes, so a test decides when scheduled backend work
  // runs.
  std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
};

}  // namespace OstrelTest
