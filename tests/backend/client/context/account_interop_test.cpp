// The whole account flow of a context against the independent Go peer over UDP: registration,
// login with the stored account, attribute reads, and registering again when the server has
// forgotten the account. Real time passes (the peer runs on its own clock); every wait is
// bounded.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/auth/user_attribute_getter.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "tests/backend/client/auth/auth_test_support.h"
#include "tests/backend/client/peer/peer_process.h"
#include "tests/backend/client/context/services_factory.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;
using Clock = std::chrono::steady_clock;

namespace {

class AccountInterop : public ::testing::Test {
 protected:
  AccountInterop() {
    // The process id keeps test runs at the same time from sharing an account file, and the
    // removal clears what an earlier process with the same id may have left.
    accounts = std::filesystem::temp_directory_path() /
               ("ostrel-accounts-" + std::to_string(getpid()) + ".json");
    std::filesystem::remove(accounts);
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    QuarnServices::Initialize(std::make_shared<ContextServicesFactory>(services));
    identities->deviceId = "interop-device-1";
    IAuthIdentitySources::Install(identities);
    UseTestEnvironment();
  }
  // The factory captures the fixture, so the destructor has to reset the context statics before
  // the fixture's members go. Just the scheduler and loggers are replaced; the traffic to the peer
  // still uses UDP.
  void UseTestEnvironment() {
    QuarnContext::SetEnvironmentFactory([this](const std::string&) {
      QuarnCommunicator::Environment env;
      env.client.transport.scheduler = scheduler;
      env.client.transport.loggers = [this](const std::string& c) { return logs.For(c); };
      return env;
    });
  }
  // Contexts are disposed first, while the scheduler, queue and logs they use still exist. The
  // false predicate then makes Run last its full 100 ms, which gives work queued by the disposal
  // time to finish before the statics are reset.
  ~AccountInterop() override {
    for (const auto& context : QuarnContext::All()) {
      if (context->Auth()) context->Auth()->StopWaits();
      context->Dispose();
    }
    Run([] { return false; }, 100);
    QuarnContext::ResetStatics();
    QuarnServices::ResetStatics();
    IAuthIdentitySources::ResetStatics();
    std::filesystem::remove(accounts);
  }

  // Virtual time follows real time; due jobs and main-thread work run on this thread.
  template <class Pred>
  bool Run(Pred pred, int timeoutMs) {
    // The predicate is tested before the deadline, so a condition that is already met returns true
    // without any job being run.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      const auto now = Clock::now();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
      if (ms > 0) {
        // Moves on by whole milliseconds alone, so the fraction isn't lost: after 1.7 ms the
        // scheduler gets 1, and the other 0.7 counts towards the next round.
        last += std::chrono::milliseconds(ms);
        scheduler->Advance(static_cast<uint64_t>(ms));
      } else {
        // Less than a millisecond has passed, so the clock stays put, but jobs that are already
        // due still run.
        scheduler->RunPending();
      }
      services.queue.Drain();
      // With no descriptors to watch, this is a sleep of about 1 ms that keeps the loop from
      // spinning.
      poll(nullptr, 0, 1);
    }
    return true;
  }

  // A context connected to the peer; counts its logins.
  std::shared_ptr<QuarnContext> Connect(uint16_t port, int& logins) {
    auto context = QuarnContext::GetInstance("", true);
    // The host and port entries point the context at the peer on the loopback interface.
    context->Config()->Initialize({"proj", "client-abcdefghijkl", QuarnProjectMode::Dev},
                                  std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{
                                      {"quarnUdpHost", "127.0.0.1"}, {"quarnUdpPort", port}}));
    // Subscribed before Start, so the first login can't be missed.
    context->Auth()->LoginSucceeded.Add("Test.OnLogin", [&logins] { ++logins; });
    context->Communicator()->Start();
    return context;
  }

  // Counts over the whole journal since the peer started, so expectations are running totals: a
  // second registration makes the count 2. The quotation marks around the type keep a longer name
  // that begins the same way from matching.
  size_t Received(PeerProcess& peer, const std::string& type) {
    size_t n = 0;
    for (const auto& line : peer.Lines())
      if (line.rfind("RECV ", 0) == 0 && line.find("\"t\":\"" + type + "\"") != std::string::npos) ++n;
    return n;
  }

  std::filesystem::path accounts;
  // Holds the preferences in memory for the whole test, so they outlive a disposed context; the
  // second context finds the stored account here.
  ContextServices services;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  RecordingLogs logs;
  std::shared_ptr<FakeIdentities> identities = std::make_shared<FakeIdentities>();
  // Kept between calls of Run, so time spent outside it, such as a wait for the peer, is handed to
  // the scheduler in one step at the next call.
  Clock::time_point last = Clock::now();
};

}  // namespace

// One peer and one device go through registration, stored login and a forgotten account in turn,
// and each phase builds on what the one before left in the preferences and in the peer.
TEST_F(AccountInterop, RegisterLogInAgainReadAttributesAndRegisterAfterTheServerForgot) {
  if (PeerProcess::Binary().empty()) GTEST_SKIP() << "no Go test peer in this build";
  PeerProcess peer({"-mode", "backend", "-accounts", accounts.string()});
  ASSERT_TRUE(peer.Ready());

  // A fresh device registers and is logged in.
  int logins = 0;
  auto context = Connect(peer.Port(), logins);
  ASSERT_TRUE(Run([&] { return logins == 1; }, 5000));
  EXPECT_TRUE(context->Communicator()->LoggedIn());
  EXPECT_TRUE(context->Auth()->JustRegistered());
  const int32_t userId = context->Auth()->UserID();
  EXPECT_GT(userId, 0);
  EXPECT_EQ(Received(peer, "auth.registerAndLogin"), 1u);
  EXPECT_EQ(Received(peer, "user.login"), 0u);
  EXPECT_TRUE(context->Auth()->GetBinding<DeviceIdBinding>(false)->IsBindDone());

  // Attributes stored by a raw write, read with both getters.
  std::string written;
  context->CreateRequest("attr.setMulti", std::make_shared<QuarnObject>(
                                              std::initializer_list<Dictionary::Entry>{{"level", 7}}))
      ->Request([&](const std::string& code, const QuarnObjectPtr&) { written = code; });
  // Waits for any code, not for "ok", so a refusal shows up in the comparison below with its code
  // instead of as a timeout.
  ASSERT_TRUE(Run([&] { return !written.empty(); }, 3000));
  EXPECT_EQ(written, "ok");
  std::vector<std::string> read;
  // Both getters are temporaries, gone before Run lets the answers in, so a pending request can't
  // depend on its getter. The fixed indexes below also rely on the answers arriving in the order
  // of the requests.
  UserAttributeGetter(context->Communicator())
      .GetUserAttribute(userId, "level", [&](const std::string& code, const std::string& key, const Value& v) {
        read.push_back(code + " " + key + " " + QuarnObject::ConvertToJSONString(v));
      });
  UnauthorizedUserAttributeGetter(context->Communicator())
      .GetUserAttribute("dvid", "interop-device-1", "level",
                        [&](const std::string& code, const std::string& name, const std::string& key,
                            const Value& v) {
                          read.push_back(code + " " + name + " " + key + " " +
                                         QuarnObject::ConvertToJSONString(v));
                        });
  ASSERT_TRUE(Run([&] { return read.size() == 2; }, 3000));
  EXPECT_EQ(read[0], "ok level 7");
  EXPECT_EQ(read[1], "ok player" + std::to_string(userId) + " level 7");

  // A new context over the same preferences logs in with the stored account.
  context->Dispose();
  // With the statics reset, GetInstance builds a new context for the same empty id instead of
  // returning the disposed one. The environment factory is then installed again, before Connect
  // needs it.
  QuarnContext::ResetStatics();
  UseTestEnvironment();
  int secondLogins = 0;
  auto second = Connect(peer.Port(), secondLogins);
  ASSERT_TRUE(Run([&] { return secondLogins == 1; }, 5000));
  EXPECT_EQ(second->Auth()->UserID(), userId);
  EXPECT_FALSE(second->Auth()->JustRegistered());
  EXPECT_EQ(Received(peer, "user.login"), 1u);
  // Still 1: the second context logged in without registering anew.
  EXPECT_EQ(Received(peer, "auth.registerAndLogin"), 1u);

  // The server forgets every account: the stored one is refused and the device registers again
  // within the same connection.
  { std::ofstream(accounts) << "{}"; }
  // The braces above closed the stream, so the emptied file is complete before the peer is told to
  // reset. Waiting for DONE keeps the reconnect below from overtaking the reset.
  peer.Send("reset");
  ASSERT_TRUE(peer.WaitFor("DONE reset", 3000));
  int connected = 0;
  second->Communicator()->ConnectionSucceeded.Add("Test.OnConnected", [&] { ++connected; });
  second->Communicator()->Disconnect();
  Run([&] { return !second->Communicator()->Connected(); }, 2000);
  second->Communicator()->Start();
  ASSERT_TRUE(Run([&] { return secondLogins == 2; }, 5000));
  // One connection for the whole exchange shows that the refused login was followed by a
  // registration without a reconnect. The peer counts the refused login too, hence 2 logins below.
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(Received(peer, "user.login"), 2u);
  EXPECT_EQ(Received(peer, "auth.registerAndLogin"), 2u);
  EXPECT_TRUE(second->Auth()->JustRegistered());

  // No log line carries a password the server issued, the client key or the bearer token.
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.text.find("client-abcdefghijkl"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("peer-token"), std::string::npos) << line.text;
  }
  const std::string password = services.store.GetString("com.ostrel.quarn.AuthKey", "");
  // An empty string is found at position 0 of any text, so without this check the search below
  // would fail on every line for the wrong reason.
  ASSERT_FALSE(password.empty());
  for (const auto& line : logs.Lines()) EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;
}
