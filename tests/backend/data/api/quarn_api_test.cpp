/*
 * Tests the static accessors over the default API context: creation on first use, module order,
 * mergeable request types, server time and the configuration's lookup of game variables. The
 * fixture clears the static context and service state before and after each test, because the
 * accessors reach the context through that state. It also installs an environment factory, which
 * gives contexts a hand-driven scheduler and no UDP transport. The lookup test replaces the
 * default context with one whose service has a variables module.
 */
#include "backend/data/api/quarn_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <typeinfo>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_log_service.h"
#include "backend/client/context/quarn_services.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "foundation/config/config.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/data/api/api_test_support.h"
#include "tests/backend/client/context/services_factory.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel;
using namespace Ostrel::Quarn;

// A service with a game-variables module, as a project that defines variables would have.
struct VarsModule : Api::QuarnApiBaseModuleVars {
  using QuarnApiBaseModuleVars::QuarnApiBaseModuleVars;
};
struct ServiceWithVars : Api::AbstractQuarnApiService {
  using AbstractQuarnApiService::AbstractQuarnApiService;
  // The module has to exist before variables can be registered with it. The types used here, int
  // and std::string, are the ones the lookup test must ask for to get a hit.
  void CreateModules() override {
    vars = std::make_unique<VarsModule>(*this);
    vars->Register(std::make_shared<Api::QuarnApiGameVar<int>>("lives", 7));
    vars->Register(std::make_shared<Api::QuarnApiGameVar<std::string>>("title", "Trick"));
  }
  std::unique_ptr<VarsModule> vars;
};
using ContextWithVars = TypedQuarnApiContext<ServiceWithVars, Api::QuarnTables>;

class QuarnApiTest : public ::testing::Test {
 protected:
  QuarnApiTest()
      : app(engine::ApplicationOptions{"com.ostrel.trickpuzzles", "1.0.0", "LinuxPlayer", {},
                                       fs::temp_directory_path() / "ostrel-quarn-api-test"}) {
    // The statics are cleared before anything is installed, so no context from an earlier test can
    // be found under the same id. The environment factory and the services must then be in place
    // before the first accessor call, since that call creates the context.
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    Quarn::Platform::PlatformTerminator::UseApplication(&app);
    // The lambda captures the fixture to reach its scheduler, so it must not run after the fixture
    // is gone.
    QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler;
      env.client.udp = [](auto, auto, auto) { return std::shared_ptr<Transport>(); };
      return env;
    });
    QuarnServices::Initialize(std::make_shared<OstrelTest::ContextServicesFactory>(services, [] { return std::make_shared<Ostrel::Quarn::Logging::Platform::PlatformLogService>(); }));
  }
  ~QuarnApiTest() override {
    // Takes out the lookup that InstallQuarnApiVarLookup put into the global configuration, so it
    // does not carry over into other tests.
    Framework::Config::SetQuarnApiVarLookup(nullptr);
    // Contexts are disposed while they are still registered; after ResetStatics this loop could no
    // longer find them.
    for (const auto& context : QuarnContext::All()) context->Dispose();
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    IAuthIdentitySources::ResetStatics();
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / "ostrel-quarn-api-test", ec);
  }

  // Declared first, so the engine is built before the other members and destroyed after them. It
  // has no worker threads.
  engine::Engine eng{engine::EngineConfig{.workerThreads = 0}};
  OstrelTest::ContextServices services;
  std::shared_ptr<OstrelTest::ManualScheduler> scheduler = std::make_shared<OstrelTest::ManualScheduler>();
  engine::ApplicationInfo app;
};

TEST_F(QuarnApiTest, FirstAccessorCreatesTheDefaultContextWithElevenModulesInOrder) {
  // With false, GetInstance only looks up. The null result shows that it is the accessor on the
  // next line that creates the context.
  ASSERT_EQ(QuarnContext::GetInstance("", false), nullptr);
  Api::QuarnApiModuleUserAttr& userAttr = QuarnApi::UserAttr();

  auto context = Api::QuarnApiContext::GetInstance("", false);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->Id(), "");
  EXPECT_FALSE(context->IsDisposed());
  EXPECT_EQ(QuarnContext::All().size(), 1u);
  auto service = context->TypedApi();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(context->Api(), service);
  EXPECT_EQ(&userAttr, &service->UserAttr());
  EXPECT_NE(userAttr.Attributes().Find("maxLevel"), nullptr);
  // These three are null on the context even though its service does hold logic and badge modules.
  EXPECT_EQ(context->Logic(), nullptr);
  EXPECT_EQ(context->Badges(), nullptr);
  EXPECT_EQ(context->Calendar(), nullptr);

  const std::vector<const std::type_info*> expected = {
      &typeid(Api::QuarnApiModuleAction),      &typeid(Api::QuarnApiModuleBadge),
      &typeid(Api::QuarnApiModuleBadgeV2),     &typeid(Api::QuarnApiModuleLogic),
      &typeid(Api::QuarnApiModuleMatchmaking), &typeid(Api::QuarnApiModuleUserAttr),
      &typeid(Api::QuarnApiModuleVars),        &typeid(Api::QuarnApiModuleRoom),
      &typeid(Api::QuarnApiModuleLeaderboard), &typeid(Api::QuarnApiModuleChat),
      &typeid(Api::QuarnApiModuleClan)};
  ASSERT_EQ(service->Modules().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Applied to a reference to a polymorphic object, typeid gives the dynamic type. A missing,
    // swapped or derived module therefore fails at its own index.
    const Api::QuarnApiModule& module = *service->Modules()[i];
    EXPECT_EQ(typeid(module), *expected[i]) << "module " << i;
  }

  // Every accessor looks the same live context up; nothing new is built.
  EXPECT_EQ(QuarnApi::Context(), context);
  EXPECT_EQ(QuarnApi::Service(), service);
  EXPECT_EQ(&QuarnApi::Clan(), &service->Clan());
  // Counted before the second Initialize: if that call subscribed its handlers again, the count
  // would go up and each connection would be handled twice.
  const size_t handlers = context->Communicator()->ConnectionSucceeded.Count();
  context->Initialize("");
  EXPECT_EQ(context->TypedApi(), service);
  EXPECT_EQ(context->Communicator()->ConnectionSucceeded.Count(), handlers);

  // After disposal the next accessor call builds a new service over the same registered context.
  context->Dispose();
  // The disposed context is still registered, so a plain lookup finds it, now with a null service.
  // Only the accessor call on the next line builds a service again.
  EXPECT_EQ(Api::QuarnApiContext::GetInstance("", false)->Api(), nullptr);
  QuarnApi::UserAttr();
  EXPECT_EQ(QuarnApi::Context(), context);
  EXPECT_NE(context->TypedApi(), nullptr);
  EXPECT_NE(context->TypedApi(), service);
  EXPECT_EQ(context->TypedApi()->Modules().size(), expected.size());
}

TEST_F(QuarnApiTest, OnlyTheFifteenReadRequestTypesMerge) {
  auto context = Api::QuarnApiContext::Default();
  std::vector<std::string> types;
  for (const auto& d : context->Communicator()->MergeableRequestTypes) {
    types.push_back(d.MessageType);
    EXPECT_EQ(d.Data, nullptr) << d.MessageType;  // any data
  }
  // Compares the order of registration as well as the contents, so adding, removing or moving a
  // type fails here.
  EXPECT_EQ(types, (std::vector<std::string>{"attr.get", "attr.getAll", "attr.getMulti", "attr.getPrivate",
                                              "attr.getPublic", "badge.get", "logic.get", "vars.getAll",
                                              "leaderboard.get", "leaderboard.place", "chat.last", "clan.last",
                                              "clan.get", "clan.info", "clan.search"}));
  // The exact comparison above already rules these out; the loop puts the name of an offending
  // write into the failure message.
  for (const char* write : {"attr.set", "attr.setMulti", "attr.inc", "attr.dec"})
    EXPECT_EQ(std::count(types.begin(), types.end(), write), 0) << write;
}

TEST_F(QuarnApiTest, ServerTimeIsUtcPlusThreeWithoutDaylightSaving) {
  auto context = Api::QuarnApiContext::Default();
  const FixedOffsetTimeZone& zone = context->ServerTimeZone();
  EXPECT_EQ(zone.Id(), "server time");
  EXPECT_EQ(zone.DisplayName(), "server time");
  EXPECT_EQ(zone.StandardName(), "server time");
  EXPECT_EQ(zone.BaseUtcOffset(), std::chrono::hours(3));
  EXPECT_FALSE(zone.SupportsDaylightSavingTime());

  using namespace std::chrono;
  // 21:00 UTC on 30 June (summer) and on 31 December (winter, across the year) are midnight.
  struct Case {
    sys_days day;
    local_days next;
  } cases[] = {{sys_days(2026y / June / 30), local_days(2026y / July / 1)},
               {sys_days(2026y / December / 31), local_days(2027y / January / 1)}};
  for (const auto& c : cases) {
    // The offset turns 21:00 UTC into 24:00, which is 00:00 of the next date: 30 June 21:00
    // becomes 1 July 00:00.
    const auto local = zone.ConvertFromUtc(c.day + hours(21));
    EXPECT_EQ(local, c.next + hours(0));
    // One minute earlier is 23:59 server time, so rounding down to days still gives the starting
    // date. Building local_days from the plain day count relabels the UTC date as a local one
    // without shifting it.
    EXPECT_EQ(floor<days>(zone.ConvertFromUtc(c.day + hours(20) + minutes(59))), local_days(c.day.time_since_epoch()));
    // The way back must take off the same three hours in both seasons.
    EXPECT_EQ(zone.ConvertToUtc(local), c.day + hours(21));
  }
}

TEST_F(QuarnApiTest, ConfigurationLooksVariablesUpOnlyInAnExistingContextWithAVarsModule) {
  InstallQuarnApiVarLookup();
  Value out;
  // No context: nothing is created.
  EXPECT_FALSE(LookUpQuarnApiVar("lives", typeid(int), out));
  EXPECT_EQ(QuarnContext::GetInstance("", false), nullptr);

  // The game's service has no game-variables module: always the configuration's own values.
  Api::QuarnApiContext::Default();
  EXPECT_FALSE(LookUpQuarnApiVar("lives", typeid(int), out));
  // The next context has another type but uses the same id, so the default one is disposed and
  // dropped from the registry first. Otherwise GetInstance would find the existing one.
  for (const auto& context : QuarnContext::All()) context->Dispose();
  QuarnContext::ResetStatics();

  auto context = QuarnContext::GetInstance<ContextWithVars>("", true);
  struct Case {
    const char* key;
    const std::type_info* type;
    bool found;
  } cases[] = {{"lives", &typeid(int), true},
               {"lives", &typeid(int64_t), false},  // exact type only
               {"lives", &typeid(std::string), false},
               {"title", &typeid(std::string), true},
               {"missing", &typeid(int), false}};
  for (const auto& c : cases) {
    // Cleared for each row, so a value from an earlier hit is not still there when a later lookup
    // misses.
    out = Value();
    EXPECT_EQ(LookUpQuarnApiVar(c.key, *c.type, out), c.found) << c.key << " " << c.type->name();
  }
  ASSERT_TRUE(LookUpQuarnApiVar("lives", typeid(int), out));
  // The variable registered as int arrives as the 32-bit kind of Value. This check has to stop the
  // test on null, because the next line dereferences the pointer.
  ASSERT_NE(out.GetIf<int32_t>(), nullptr);
  EXPECT_EQ(*out.GetIf<int32_t>(), 7);

  // A disposed context has no service: the lookup finds nothing and builds nothing.
  context->Dispose();
  EXPECT_FALSE(LookUpQuarnApiVar("lives", typeid(int), out));
  EXPECT_EQ(context->Api(), nullptr);
}

}  // namespace
