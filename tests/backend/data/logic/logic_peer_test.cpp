// The logic and badge managers of a logged-in context against the independent Go peer over UDP:
// lists and pushes that arrive before the tables have loaded are handled afterwards in arrival
// order, a node's timeout asks the server again once, and IncVar reaches the server. Real time
// passes; the engine and the client's scheduler follow it, and every wait is bounded.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "backend/data/logic/badges_manager.h"
#include "backend/data/logic/logic_manager.h"
#include "engine/core/engine.h"
#include "tests/backend/client/auth/auth_test_support.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/data/logic/logic_test_support.h"
#include "tests/backend/client/context/services_factory.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace OstrelTest;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The fixture joins three sources of time: the real clock, the client's manual scheduler and the
// engine's clock. Nothing in the client moves unless Run is pumping, so a test has to wait through
// Run and never by sleeping.
class LogicPeerTest : public ::testing::Test {
 protected:
  LogicPeerTest() {
    // The process id in the name keeps test processes that run side by side from sharing a state
    // file, and a leftover of an earlier run is removed first.
    state = std::filesystem::temp_directory_path() / ("ostrel-logic-state-" + std::to_string(getpid()) + ".json");
    std::filesystem::remove(state);
    // Contexts and services live in statics, so they are cleared before this fixture installs its
    // own.
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    QuarnServices::Initialize(std::make_shared<ContextServicesFactory>(services));
    identities->deviceId = "interop-device-logic";
    IAuthIdentitySources::Install(identities);
  }
  ~LogicPeerTest() override {
    for (const auto& context : QuarnContext::All()) {
      // Waits of the login are stopped before the context is disposed. The 100 ms of pumping
      // afterwards let the remaining work run while the scheduler and the services still exist;
      // only then are the statics cleared.
      if (context->Auth()) context->Auth()->StopWaits();
      context->Dispose();
    }
    Run([] { return false; }, 100);
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    IAuthIdentitySources::ResetStatics();
    std::filesystem::remove(state);
    std::filesystem::remove(state.string() + ".tmp");
  }

  // Pumps the client until the condition holds or the time is up, and tells which it was. The
  // condition is tested first, so one that already holds returns true without a step. A condition
  // that is always false simply pumps for the given time.
  template <class Pred>
  bool Run(Pred pred, int timeoutMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (SteadyClock::now() > deadline) return false;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - last).count();
      if (ms > 0) {
        // Only whole milliseconds are taken over and the rest stays for the next round: after 1.7
        // ms the clocks move by 1 and the 0.7 still counts. Setting last to the current time would
        // lose the rest and let the clocks fall behind.
        last += std::chrono::milliseconds(ms);
        scheduler->Advance(static_cast<uint64_t>(ms));
        engine.GetClock().AdvanceRealTime(ms / 1000.0);
      } else {
        // Less than a millisecond has passed, so work that is already due runs without moving the
        // time.
        scheduler->RunPending();
      }
      services.queue.Drain();
      // The step is 0 because the engine's clock was moved above. The poll after it watches no
      // descriptor and only rests for a millisecond, which keeps the loop from spinning.
      engine.Step(0);
      poll(nullptr, 0, 1);
    }
    return true;
  }

  std::shared_ptr<QuarnContext> Connect(uint16_t port) {
    // The environment factory is set before the instance is requested, so that the context's
    // communicator can be built on the fixture's scheduler and logs.
    QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler;
      env.client.transport.loggers = [this](const std::string& c) { return logs.For(c); };
      return env;
    });
    auto context = QuarnContext::GetInstance("", true);
    context->Config()->Initialize({"proj", "client-abcdefghijkl", QuarnProjectMode::Dev},
                                  std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                                      {"quarnUdpHost", "127.0.0.1"}, {"quarnUdpPort", port}}));
    // The handler is attached before Start, so no login can go uncounted. The peer chooses its own
    // port, which is why host and port are overridden in the configuration above.
    context->Auth()->LoginSucceeded.Add("Test.OnLogin", [this] { ++logins; });
    context->Communicator()->Start();
    return context;
  }
  static RequestFactoryMethod FactoryOf(const std::shared_ptr<QuarnContext>& context) {
    // The factory holds the context weakly: a manager that keeps the factory does not keep the
    // context alive, and once the context is gone the factory returns null.
    std::weak_ptr<QuarnContext> weak = context;
    return [weak](const std::string& type, const QuarnObjectPtr& data) -> std::shared_ptr<AbstractCommunicatorRequest> {
      auto c = weak.lock();
      return c ? c->CreateRequest(type, data) : nullptr;
    };
  }
  // Reads the peer's own log, so a match proves that the message reached the server and not merely
  // that the client sent it. The closing quote in the pattern keeps a longer type with the same
  // beginning from matching.
  static std::vector<std::string> Received(PeerProcess& peer, const std::string& type) {
    std::vector<std::string> out;
    for (const auto& line : peer.Lines())
      if (line.rfind("RECV ", 0) == 0 && line.find("\"t\":\"" + type + "\"") != std::string::npos) out.push_back(line);
    return out;
  }
  void Push(PeerProcess& peer, const std::string& line) {
    peer.Send("push " + line);
    // A failed ASSERT returns from this helper only; the test records the failure and goes on.
    ASSERT_TRUE(peer.WaitFor("DONE push", 3000));
  }

  std::filesystem::path state;
  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::shared_ptr<FakeIdentities> identities = std::make_shared<FakeIdentities>();
  engine::Engine engine{engine::EngineConfig{.workerThreads = 0}};
  SteadyClock::time_point last = SteadyClock::now();
  int logins = 0;
};

}  // namespace

TEST_F(LogicPeerTest, HeldPushesFollowTheTableLoadAndATimeoutAsksTheServerOnce) {
  if (PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build";
  PeerProcess peer({"-mode", "backend", "-state", state.string()});
  ASSERT_TRUE(peer.Ready());
  auto context = Connect(peer.Port());
  // The login must be complete before the managers are made and the peer is told to push.
  ASSERT_TRUE(Run([&] { return logins == 1; }, 5000));

  auto logicTable = std::make_shared<QuarnLogicTable>();
  FillTable(*logicTable, R"({"list": [{"id": 2, "nodes": [{"id": 7, "checks": [{"type": "timeout"}]}]}]})", false);
  auto badgesTable = std::make_shared<QuarnBadgesTable>();
  {
    // Both managers live in the inner block and are destroyed before the context is disposed at
    // the end of the test.
    LogicManager logic(context->Communicator(), FactoryOf(context), logicTable);
    BadgesManager badges(context->Communicator(), FactoryOf(context), badgesTable);
    std::vector<std::string> order;
    logic.LogicUpdated.Add([&](const LogicNodes& nodes) { order.push_back("logic " + std::to_string(nodes.size())); });
    badges.BadgesUpdated.Add([&](const UserBadges& list) { order.push_back("badges " + std::to_string(list.size())); });
    badges.BadgeProgress.Add([&](const std::shared_ptr<UserBadge>& b) { order.push_back("progress " + std::to_string(b->currentValue)); });

    Push(peer, R"(badgeV2.get {"list":[{"id":1,"stringID":"a","level":1,"progress":2}]})");
    Push(peer, R"(logic.get {"logic":[{"node":{"id":7,"vars":[{"name":"","type":"timeout","value":3}]}}]})");
    Push(peer, R"(badgeV2.progress {"id":1,"stringID":"a","level":1,"progress":5})");
    // The pushes are real packets and need pumping to arrive. Without this half second the empty
    // order below would prove nothing.
    Run([] { return false; }, 500);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(logic.HeldMessages(), 1u);
    EXPECT_EQ(badges.HeldMessages(), 2u);

    logicTable->MarkLoaded(QuarnTableBase::LoadingLocation::Network);
    badgesTable->MarkLoaded(QuarnTableBase::LoadingLocation::Network);
    ASSERT_TRUE(Run([&] { return order.size() == 3; }, 3000));
    // Each manager hands its held messages over in arrival order.
    auto at = [&](const std::string& what) { return std::find(order.begin(), order.end(), what) - order.begin(); };
    // A text that is missing gives the index 3, the size of order, so an index below 3 means it
    // was found. Nothing is said about the order between the two managers, only within one.
    EXPECT_LT(at("logic 1"), 3);
    EXPECT_LT(at("badges 1"), at("progress 5"));
    EXPECT_LT(at("progress 5"), 3);

    // The timeout of 3 reaches 0 on the third tick (the first comes at once): one forced get.
    EXPECT_TRUE(Received(peer, "logic.get").empty());
    // With 3 to count, the ticks give 2 at once, 1 after a second and 0 after two, well inside the
    // limit.
    ASSERT_TRUE(Run([&] { return Received(peer, "logic.get").size() == 1; }, 5000));
    // Another second and a half covers at least one more tick and shows that a timer resting at 0
    // does not ask again.
    Run([] { return false; }, 1500);
    EXPECT_EQ(Received(peer, "logic.get").size(), 1u);

    // This form of the call takes the tree id directly, so no node has to be looked up.
    logic.IncVar("x", 2);
    ASSERT_TRUE(Run([&] { return Received(peer, "logic.incVar").size() == 1; }, 3000));
    const std::string incVar = Received(peer, "logic.incVar")[0];
    EXPECT_NE(incVar.find(R"("name":"x")"), std::string::npos) << incVar;
    EXPECT_NE(incVar.find(R"("treeID":2)"), std::string::npos) << incVar;
    // Its answer asks for the list again.
    EXPECT_TRUE(Run([&] { return Received(peer, "logic.get").size() == 2; }, 3000));
  }
  context->Dispose();
}
