// The user attributes of a logged-in context against the independent Go peer over UDP: the
// server's seeded values, batched writes, an echoed push, and the values kept over a restart of
// the peer on the same state file. Real time passes (the peer runs on its own clock); the engine
// and the client's scheduler follow it, and every wait is bounded.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "backend/data/api/quarn_api_user_attributes.h"
#include "engine/core/engine.h"
#include "tests/backend/client/auth/auth_test_support.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/context/services_factory.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace OstrelTest;
using Clock = std::chrono::steady_clock;

namespace {

// Its one module is the user attributes module, which the fixture reaches through userAttr.
class Service : public AbstractQuarnApiService {
 public:
  using AbstractQuarnApiService::AbstractQuarnApiService;
  std::unique_ptr<QuarnApiModuleUserAttr> userAttr;

 protected:
  void CreateModules() override { userAttr = std::make_unique<QuarnApiModuleUserAttr>(*this); }
};

class UserAttributesInterop : public ::testing::Test {
 protected:
  UserAttributesInterop() {
    // The process id keeps test processes that run at the same time off each other's state file. A
    // file left under the same name is removed, so the first peer starts without stored values.
    state = std::filesystem::temp_directory_path() / ("ostrel-api-state-" + std::to_string(getpid()) + ".json");
    std::filesystem::remove(state);
    UserAttributeWriteQueue::ResetStatics();
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    QuarnServices::Initialize(std::make_shared<ContextServicesFactory>(services));
    // Both logins of the test use this one device id, which is how the restarted peer can
    // recognise the account and give back the same user id.
    identities->deviceId = "interop-device-api";
    IAuthIdentitySources::Install(identities);
  }
  ~UserAttributesInterop() override {
    service.reset();
    for (const auto& context : QuarnContext::All()) {
      if (context->Auth()) context->Auth()->StopWaits();
      context->Dispose();
    }
    // The predicate never holds, so this runs the loops for about 100 ms. Work left over from
    // disposal gets its turn while the members it may use still exist.
    Run([] { return false; }, 100);
    UserAttributeWriteQueue::ResetStatics();
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    IAuthIdentitySources::ResetStatics();
    std::filesystem::remove(state);
    std::filesystem::remove(state.string() + ".tmp");
  }

  // Drives the client until pred holds, or returns false once timeoutMs has passed. Each turn
  // feeds the elapsed real time to the scheduler and the engine clock, drains the service queue
  // and steps the engine. The predicate is tested first, so a condition that already holds returns
  // true without a turn.
  template <class Pred>
  bool Run(Pred pred, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
      if (ms > 0) {
        // Moves on by whole milliseconds only. With 2.7 ms elapsed, ms is 2 and the other 0.7 ms
        // stays for the next turn; setting last to the current time would lose that fraction each
        // turn and make the driven clocks run slow.
        last += std::chrono::milliseconds(ms);
        scheduler->Advance(static_cast<uint64_t>(ms));
        engine.GetClock().AdvanceRealTime(ms / 1000.0);
      } else {
        // Less than a millisecond has passed, so time stands still, but work that is already due
        // still runs.
        scheduler->RunPending();
      }
      services.queue.Drain();
      engine.Step(0);
      // With no descriptors, poll is just a sleep of about 1 ms, which keeps the loop from
      // spinning.
      poll(nullptr, 0, 1);
    }
    return true;
  }

  // A logged-in context with the API service over it.
  std::shared_ptr<QuarnContext> Connect(uint16_t port) {
    // Forgets the previous context, so that GetInstance below creates a new one with the
    // environment set here. This matters for the second call, after the peer has restarted on
    // another port.
    QuarnContext::ResetStatics();
    QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler;
      env.client.transport.loggers = [this](const std::string& c) { return logs.For(c); };
      return env;
    });
    auto context = QuarnContext::GetInstance("", true);
    // Carries the peer's host and port, so it has to come before Start.
    context->Config()->Initialize({"proj", "client-abcdefghijkl", QuarnProjectMode::Dev},
                                  std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                                      {"quarnUdpHost", "127.0.0.1"}, {"quarnUdpPort", port}}));
    // The counter is cleared and the handler added before Start, so the login cannot be missed and
    // logins counts this connection alone.
    logins = 0;
    context->Auth()->LoginSucceeded.Add("Test.OnLogin", [this] { ++logins; });
    context->Communicator()->Start();
    // The service keeps the request factory, so the factory holds the context weakly and does not
    // keep it alive. Once the context is gone, it returns null instead of a request.
    std::weak_ptr<QuarnContext> weak = context;
    service = AbstractQuarnApiService::Make<Service>(
        context->Communicator(), [weak](const std::string& type, const QuarnObjectPtr& data) {
          auto c = weak.lock();
          return c ? c->CreateRequest(type, data) : nullptr;
        });
    return context;
  }

  // Usable only between Connect and service.reset(), because it dereferences service.
  UserAttributes& Attrs() { return service->userAttr->Attributes(); }
  // True only if a reply with the code "ok" comes within five seconds. Any other code leaves done
  // false, and the wait runs into its limit.
  bool GetAll() {
    bool done = false;
    service->userAttr->GetAll([&](const std::string& code, UserAttributes&) { done = code == "ok"; });
    return Run([&] { return done; }, 5000);
  }
  // Reads the peer's own log, so it counts what really arrived there. A line matches if it begins
  // with "RECV " and contains the type in its "t" field.
  std::vector<std::string> Received(PeerProcess& peer, const std::string& type) {
    std::vector<std::string> out;
    for (const auto& line : peer.Lines())
      if (line.rfind("RECV ", 0) == 0 && line.find("\"t\":\"" + type + "\"") != std::string::npos) out.push_back(line);
    return out;
  }
  std::string StoredAttrs(PeerProcess& peer, int32_t user) {
    peer.Send("attrs " + std::to_string(user));
    auto line = peer.WaitFor("ATTRS ", 3000);
    // Cuts off the six characters of "ATTRS ". A timeout gives an empty string, which then fails
    // the caller's comparison.
    return line ? line->substr(6) : "";
  }

  std::filesystem::path state;
  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::shared_ptr<FakeIdentities> identities = std::make_shared<FakeIdentities>();
  engine::Engine engine{engine::EngineConfig{.workerThreads = 0}};
  // The point up to which real time has been fed to the clocks. Time spent between two calls of
  // Run is caught up in the first turn of the next one.
  Clock::time_point last = Clock::now();
  std::shared_ptr<Service> service;
  int logins = 0;
};

}  // namespace

TEST_F(UserAttributesInterop, SeededValuesBatchedWritesEchoesAndARestartedPeer) {
  if (PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build";
  // Declared outside the block, so the id from the first login can be compared with the one after
  // the restart.
  int32_t user = 0;
  {
    // Lives only to the end of the block, so this peer is gone before the next one opens the same
    // state file.
    PeerProcess peer({"-mode", "backend", "-state", state.string()});
    ASSERT_TRUE(peer.Ready());
    peer.Send("attr set * maxLevel 5");
    // Each command is confirmed before the test goes on, so both values are in place when the
    // client logs in.
    ASSERT_TRUE(peer.WaitFor("DONE attr", 3000));
    peer.Send("attr set * tipMoney 100");
    ASSERT_TRUE(peer.WaitFor("DONE attr", 3000));

    auto context = Connect(peer.Port());
    ASSERT_TRUE(Run([&] { return logins == 1; }, 5000));
    user = context->Auth()->UserID();
    ASSERT_TRUE(GetAll());
    EXPECT_EQ(Attrs().maxLevel().GetValue(), 5);
    EXPECT_EQ(Attrs().tipMoney().GetValue(), 100);
    EXPECT_FALSE(Attrs().charLevel().Initialized());

    // Two int writes within the window go in one request; the flag goes in one of its own.
    Attrs().tipMoney().SetValue(120);
    Attrs().maxLevel().SetValue(6);
    Attrs().UserSuccesfullyMigrated().SetValue(false);  // its first value: stored silently
    Attrs().UserSuccesfullyMigrated().SetValue(true);
    ASSERT_TRUE(Run([&] { return Received(peer, "attr.setMulti").size() == 2; }, 5000));
    auto sent = Received(peer, "attr.setMulti");
    EXPECT_NE(sent[0].find(R"({"action":"set","key":"tipMoney","val":120},{"action":"set","key":"maxLevel","val":6})"),
              std::string::npos)
        << sent[0];
    EXPECT_NE(sent[1].find(R"("data":[{"action":"set","key":"UserSuccesfullyMigrated","val":true}])"), std::string::npos)
        << sent[1];
    // The peer gives its keys in sorted order, with the capital U first, not in the order of
    // writing.
    EXPECT_EQ(StoredAttrs(peer, user), R"({"UserSuccesfullyMigrated":true,"maxLevel":6,"tipMoney":120})");

    // A pushed change is raised and sent back.
    std::vector<std::pair<int, int>> changes;
    Attrs().maxLevel().ValueChanged.Add([&](const int& o, const int& n) { changes.emplace_back(o, n); });
    peer.Send("changed " + std::to_string(user) + R"( [{"key":"maxLevel","val":9}])");
    // Two requests went out before, so the third is the one sent back for the push. The client
    // held 6 until then, which gives the pair (6, 9).
    ASSERT_TRUE(Run([&] { return Received(peer, "attr.setMulti").size() == 3; }, 5000));
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{6, 9}}));
    EXPECT_NE(Received(peer, "attr.setMulti")[2].find(R"("key":"maxLevel","val":9)"), std::string::npos);

    // A value of the wrong type (pushed, not stored) stops that list and is contained.
    peer.Send(R"(push attr.changed {"list":[{"key":"maxLevel","val":"abc"},{"key":"charLevel","val":2}]})");
    ASSERT_TRUE(peer.WaitFor("DONE push", 3000));
    // There is no event to wait for, so 300 ms are given for the push to arrive. Checked at once,
    // the values below would be unchanged simply because nothing had come yet.
    Run([] { return false; }, 300);
    EXPECT_EQ(Attrs().maxLevel().GetValue(), 9);
    EXPECT_FALSE(Attrs().charLevel().Initialized());
    EXPECT_TRUE(context->Communicator()->LoggedIn());

    service.reset();
    context->Dispose();
  }

  // A new peer over the same state file knows the account and its values.
  PeerProcess restarted({"-mode", "backend", "-state", state.string()});
  ASSERT_TRUE(restarted.Ready());
  auto context = Connect(restarted.Port());
  ASSERT_TRUE(Run([&] { return logins == 1; }, 5000));
  EXPECT_EQ(context->Auth()->UserID(), user);
  ASSERT_TRUE(GetAll());
  // The seeds were 100 and 5, so 120 and 9 show that the later values reached the state file.
  EXPECT_EQ(Attrs().tipMoney().GetValue(), 120);
  EXPECT_EQ(Attrs().maxLevel().GetValue(), 9);
  EXPECT_TRUE(Attrs().UserSuccesfullyMigrated().GetValue());
}
