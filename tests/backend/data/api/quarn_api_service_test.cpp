/*
 * Tests how an API service sets itself up and keeps its list of modules, using small module types
 * that add nothing to their base. Constructing a module with a service puts it into that service's
 * list and destroying it takes it out, so the order of the local declarations is the list order
 * that the tests compare. Services made through Make run their setup hooks first; BareService
 * objects are constructed directly and get their modules from the test body.
 */
#include "backend/data/api/quarn_api_service.h"

#include <gtest/gtest.h>

#include "tests/backend/data/api/api_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace OstrelTest;

namespace {

struct ModuleA : QuarnApiModule {
  using QuarnApiModule::QuarnApiModule;
};
struct ModuleB : QuarnApiModule {
  using QuarnApiModule::QuarnApiModule;
};
struct ModuleA2 : ModuleA {
  using ModuleA::ModuleA;
};

// Records, as each module is constructed, which mergeable types the communicator already holds.
class OrderService : public AbstractQuarnApiService {
 public:
  using AbstractQuarnApiService::AbstractQuarnApiService;
  struct Probe : QuarnApiModule {
    Probe(OrderService& s) : QuarnApiModule(s) {
      // Runs inside the module's constructor, so it copies the list as it stands while
      // CreateModules is at work. Types registered after the modules would leave seenAtFirstModule
      // empty.
      for (const auto& d : s.Communicator()->MergeableRequestTypes) s.seenAtFirstModule.push_back(d.MessageType);
    }
  };
  std::vector<std::string> seenAtFirstModule;
  std::unique_ptr<Probe> probe;

 protected:
  void InitMergeableRequestTypes() override {
    AddMergeableRequestType("badge.get");
    AddMergeableRequestType("vars.getAll");
  }
  void CreateModules() override { probe = std::make_unique<Probe>(*this); }
};

class ApiServiceTest : public ::testing::Test, protected ApiHarness {};

}  // namespace

TEST_F(ApiServiceTest, MergeableTypesAreInPlaceBeforeTheFirstModule) {
  auto service = AbstractQuarnApiService::Make<OrderService>(communicator, Factory());
  EXPECT_EQ(service->seenAtFirstModule, (std::vector<std::string>{"badge.get", "vars.getAll"}));
  ASSERT_EQ(service->Modules().size(), 1u);
  service->Initialize();  // a second initialisation adds nothing
  EXPECT_EQ(service->Modules().size(), 1u);
  EXPECT_EQ(communicator->MergeableRequestTypes.size(), 2u);
}

TEST_F(ApiServiceTest, TryGetModuleGivesTheFirstMatchInListOrder) {
  BareService service(communicator, Factory());
  ModuleB b(service);
  ModuleA2 derived(service);
  ModuleA plain(service);
  ModuleA* found = nullptr;
  ASSERT_TRUE(service.TryGetModule(found));
  // A ModuleA2 is also a ModuleA. The search passes b, which does not match, and stops at derived,
  // which was constructed before plain.
  EXPECT_EQ(found, &derived);
  ModuleA2* exact = nullptr;
  EXPECT_TRUE(service.TryGetModule(exact));
  struct ModuleC : QuarnApiModule {
    using QuarnApiModule::QuarnApiModule;
  };
  ModuleC* none = nullptr;
  EXPECT_FALSE(service.TryGetModule(none));
  {
    ModuleB gone(service);
    EXPECT_EQ(service.Modules().size(), 4u);
  }
  EXPECT_EQ(service.Modules().size(), 3u);  // a destroyed module leaves the list
}

TEST_F(ApiServiceTest, ASubscriptionUsedTwiceReceivesEachMessageOnceAndLeavesWhenDestroyed) {
  BareService service(communicator, Factory());
  ModuleA module(service);
  int first = 0, second = 0;
  {
    MessageSubscription subscription;
    // Both calls use the same subscription object and key, and the second takes the place of the
    // first: one push leaves first at 0 and brings second to 1.
    module.SubscribeOnMessageReceived(subscription, "Test.A", [&](auto&&...) { ++first; });
    module.SubscribeOnMessageReceived(subscription, "Test.A", [&](auto&&...) { ++second; });
    Push("chat.msg", Obj({}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
  }
  Push("chat.msg", Obj({}));
  EXPECT_EQ(second, 1);
}

TEST_F(ApiServiceTest, CreateRequestGivesTheFactorysUnsentRequest) {
  BareService service(communicator, Factory());
  ModuleA module(service);
  auto request = module.CreateRequest("badge.get", Obj({{"a", 1}}));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->MessageType, "badge.get");
  // Creating is separate from sending: the request has its type, but nothing has gone out yet.
  EXPECT_FALSE(request->Sent());
  EXPECT_TRUE(Sent("badge.get").empty());
  BareService none(communicator, nullptr);
  // With a null factory the result is a null request, not a failure.
  EXPECT_EQ(none.CreateRequest("badge.get", nullptr), nullptr);
}
