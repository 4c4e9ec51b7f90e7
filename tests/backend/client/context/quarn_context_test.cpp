/*
 * Exercises the registry behind QuarnContext::GetInstance: what a lookup finds, creates or
 * refuses, what an application quit does to registered contexts, and which request class a context
 * hands out. The tests install the services first and only then let a lookup create a context.
 * Contexts are compared by pointer, so equality here means the same object and not merely the same
 * id.
 */
#include "backend/client/context/quarn_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/communicator/communicator_request.h"
#include "backend/client/context/quarn_services.h"
#include "engine/platform/application_info.h"
#include "tests/backend/client/context/context_test_support.h"
#include "tests/backend/client/context/offline_context_fixture.h"
#include "tests/backend/client/transport/transport_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

class OtherContext : public AbstractQuarnApiContext {};

class QuarnContextTest : public OstrelTest::OfflineContextTest {
 protected:
  QuarnContextTest() : OfflineContextTest({"ostrel-context-test"}) {
  }
};

}  // namespace

TEST_F(QuarnContextTest, LookupsFindCreateOrRefuse) {
  EXPECT_EQ(QuarnContext::GetInstance(static_cast<const char*>(nullptr), false), nullptr);
  EXPECT_FALSE(QuarnServices::IsInitialized());  // asking does not install anything
  EXPECT_TRUE(QuarnContext::All().empty());

  InstallServices();
  auto context = QuarnContext::GetInstance(static_cast<const char*>(nullptr), true);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->Id(), "");
  // A null id and an empty id name the same context: it was created under null and is found here
  // under "" with creation switched off.
  EXPECT_EQ(QuarnContext::GetInstance("", false), context);
  EXPECT_NE(context->Config(), nullptr);
  EXPECT_NE(context->Communicator(), nullptr);
  ASSERT_NE(context->Auth(), nullptr);
  EXPECT_EQ(context->Communicator()->Config(), context->Config());

  try {
    // The id "" already holds a plain QuarnContext, so asking for it as OtherContext throws; it
    // neither returns null nor replaces the entry.
    QuarnContext::GetInstance<OtherContext>("", true);
    FAIL() << "no error";
  } catch (const InvalidCastError& e) {
    EXPECT_STREQ(e.what(), "Unable to cast QuarnContext of type 'QuarnContext' to type 'OtherContext'");
  }
  auto other = QuarnContext::GetInstance<OtherContext>("second", true);
  // Looking the entry up by its base type succeeds, because the stored OtherContext is a
  // QuarnContext.
  EXPECT_EQ(QuarnContext::GetInstance<QuarnContext>("second", false), other);
  EXPECT_EQ(QuarnContext::All(), (std::vector<std::shared_ptr<QuarnContext>>{context, other}));

  // A live context initialised again creates nothing.
  auto communicator = context->Communicator();
  context->Initialize("");
  EXPECT_EQ(context->Communicator(), communicator);
}

TEST_F(QuarnContextTest, QuitDisposesEveryContextAndALaterLookupRevivesIt) {
  InstallServices();
  auto first = QuarnContext::GetInstance("", true);
  auto second = QuarnContext::GetInstance("two", true);
  // Holding the old objects across the quit keeps their addresses from being reused, so the
  // inequality checks at the end compare against live objects.
  const auto oldCommunicator = first->Communicator();
  const auto oldAuth = first->Auth();
  bool predestroy = false;
  oldCommunicator->PreDestroy.Add("Test.OnPreDestroy", [&] { predestroy = true; });
  app->NotifyQuit();
  EXPECT_TRUE(first->IsDisposed());
  EXPECT_TRUE(second->IsDisposed());
  EXPECT_TRUE(predestroy);
  EXPECT_EQ(first->Communicator(), nullptr);
  EXPECT_EQ(first->Auth(), oldAuth);  // the login subsystem stays with the disposed context
  first->Dispose();                   // twice: nothing

  auto again = QuarnContext::GetInstance("", true);
  // Revival keeps the context object itself but gives it a new communicator and a new login
  // subsystem.
  EXPECT_EQ(again, first);
  EXPECT_FALSE(again->IsDisposed());
  EXPECT_NE(again->Communicator(), nullptr);
  EXPECT_NE(again->Communicator(), oldCommunicator);
  EXPECT_NE(again->Auth(), oldAuth);
}

TEST_F(QuarnContextTest, TheRequestFactoryFollowsBatchModeAndLogin) {
  InstallServices();
  auto context = QuarnContext::GetInstance("", true);
  auto plain = context->CreateRequest("attr.get", nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QuarnCommunicatorRequest>(plain), nullptr);
  EXPECT_FALSE(plain->Sent());
  // Batch mode before login: a login-flow request. Batch mode needs the client.
  context->Communicator()->Start();
  context->Communicator()->SetBatchMode(true);
  auto batched = context->CreateRequest("attr.get", nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<UnauthorizedRequest>(batched), nullptr);
  context->Communicator()->SetBatchMode(false);
  // Both requests are listed, the plain one and the batch-mode one, and switching batch mode off
  // removes neither.
  EXPECT_EQ(context->Communicator()->Requests().size(), 2u);
}
