/*
 * These tests check how a context builds, hands out and tears down its logic, badge and calendar
 * managers. One context type has tables of the kinds the managers need and the other has none, so
 * the accessors give a manager or null. The shutdown is taken from two sides: disposing the
 * context, after which the accessors give null, and disposing only its communicator, which stops
 * the managers but leaves them reachable.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_services.h"
#include "backend/data/api/quarn_api_context.h"
#include "engine/core/engine.h"
#include "engine/platform/application_info.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/context/offline_context_fixture.h"
#include "tests/backend/client/transport/transport_test_support.h"
#include "tests/backend/data/api/api_test_support.h"
#include "tests/backend/data/logic/logic_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace Ostrel;
using namespace Ostrel::Quarn;

struct NoManagerTables : Api::QuarnApiTables {
  NoManagerTables() : QuarnApiTables(OstrelTest::QuietTableDeps()) {}
};

// A context on the game's server zone, over tables that register one table of each kind.
struct LogicContext : TypedQuarnApiContext<OstrelTest::BareService, OstrelTest::LogicTestTables> {
  // The zone is set in the constructor, so it is in place before a test can ask the context for
  // its calendar manager, which must carry the same zone.
  LogicContext() { SetServerTimeZone(FixedOffsetTimeZone("server time", std::chrono::hours(3), "server time", "server time")); }
};
using PlainContext = TypedQuarnApiContext<OstrelTest::BareService, NoManagerTables>;

class LogicContextTest : public OstrelTest::OfflineContextTest {
 protected:
  LogicContextTest() : OfflineContextTest({"ostrel-logic-context-test", true}) {
    // The services are installed here because each test begins by asking QuarnContext for an
    // instance.
    InstallServices();
  }
};

TEST_F(LogicContextTest, TheContextMakesAManagerForEachRegisteredKindOfTableAndDisposesThem) {
  auto context = QuarnContext::GetInstance<LogicContext>("", true);
  ASSERT_NE(context->Logic(), nullptr);
  ASSERT_NE(context->Badges(), nullptr);
  ASSERT_NE(context->Calendar(), nullptr);
  EXPECT_EQ(context->Calendar()->ServerTimeZone.Id(), "server time");
  EXPECT_EQ(context->Calendar()->ServerTimeZone.BaseUtcOffset(), std::chrono::hours(3));
  EXPECT_TRUE(context->Logic()->WaitingForTable());

  // The managers' requests go through the context's factory.
  context->Logic()->RequestLogicGet(true);
  // The request is forced, so the throttle cannot swallow it, and a request must be present
  // although the table has not loaded.
  EXPECT_FALSE(context->Communicator()->Requests().empty());

  // Both managers are taken before Dispose, since the accessors return null afterwards. The checks
  // below use them to show that the managers themselves were shut down and not merely dropped by
  // the context.
  auto logic = context->Logic();
  auto calendar = context->Calendar();
  context->Dispose();
  EXPECT_EQ(context->Logic(), nullptr);
  EXPECT_EQ(context->Badges(), nullptr);
  EXPECT_EQ(context->Calendar(), nullptr);
  EXPECT_FALSE(logic->WaitingForTable());
  EXPECT_EQ(calendar->GetItem(std::string("x")), nullptr);

  auto plain = QuarnContext::GetInstance<PlainContext>("plain", true);
  EXPECT_EQ(plain->Logic(), nullptr);
  EXPECT_EQ(plain->Badges(), nullptr);
  EXPECT_EQ(plain->Calendar(), nullptr);
}

TEST_F(LogicContextTest, ThePreDestroyOfTheCommunicatorDisposesTheLogicAndBadgeManagers) {
  auto context = QuarnContext::GetInstance<LogicContext>("", true);
  auto communicator = context->Communicator();
  const size_t before = communicator->MessageReceived.Count();
  // The logic and the badge manager each listen to messages, so at least two handlers must exist
  // before the subtraction below means anything.
  ASSERT_GE(before, 2u);
  communicator->Dispose();
  // Exactly two handlers leave, one for each of these managers; other listeners stay attached.
  EXPECT_EQ(communicator->MessageReceived.Count(), before - 2);
  // The context was not disposed, so Logic() still returns its manager, which has stopped waiting
  // for its table.
  EXPECT_FALSE(context->Logic()->WaitingForTable());
}

}  // namespace
