/*
 * Drives a communicator through failed opens, lost connections, disconnects and disposal on a
 * virtual clock, and checks the events, timers and transports that follow. The harness keeps the
 * transports made so far in `made`, and a test plays the network by telling the current one to
 * open, fail or drop. Handlers see the result after a Drain or an Advance, so the tests run one of
 * these before they look at counters. Restore waits are measured by stepping the clock until
 * `made` grows.
 */
#include "backend/client/communicator/quarn_communicator.h"

#include <gtest/gtest.h>

#include "tests/backend/client/communicator/communicator_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

// The harness is a base class and the recording fields are members, so both exist by the time the
// constructor body subscribes its handlers.
class CommunicatorTest : public ::testing::Test, protected CommunicatorHarness {
 protected:
  CommunicatorTest() {
    communicator->ConnectionFailed.Add("Test.OnFailed", [this](bool willRetry) { failures.push_back(willRetry); });
    communicator->ConnectionSucceeded.Add("Test.OnSucceeded", [this] { ++succeeded; });
  }
  // Advances 1 ms at a time until a new transport is made; returns the wait, or 0 when none came.
  uint64_t WaitForNextAttempt(uint64_t limit = 20000) {
    // A new transport is the sign of a new attempt, so the number of transports is noted before
    // the clock moves.
    const size_t before = made.size();
    for (uint64_t waited = 1; waited <= limit; ++waited) {
      Advance(1);
      if (made.size() > before) return waited;
    }
    // Counting starts at 1, so 0 can't be mistaken for a real wait and callers can assert on a
    // value above 0.
    return 0;
  }
  // One entry per ConnectionFailed, in order: true when a restore will follow, false when the
  // communicator has given up.
  std::vector<bool> failures;
  int succeeded = 0;
};

}  // namespace

// The expected wait before attempt n is n * 500 ms plus the random value: with 499, the third wait
// is 1500 + 499 = 1999 ms.
TEST_F(CommunicatorTest, RestoreWaitsGrowThenItGivesUpAndDropsTheRequests) {
  struct Case {
    int32_t random;
    std::vector<uint64_t> waits;
  };
  for (const Case& c : {Case{0, {500, 1000, 1500, 2000, 2500}}, Case{499, {999, 1499, 1999, 2499, 2999}}}) {
    SCOPED_TRACE(c.random);
    // A harness of its own for each case starts the attempt counter, the events and the clock
    // afresh; the fixture's communicator stays idle here.
    CommunicatorHarness h;
    h.randomValue = c.random;
    h.communicator->RestoreConnectionAttempts = 5;
    std::vector<bool> failed;
    h.communicator->ConnectionFailed.Add("Test.OnFailed", [&](bool retry) { failed.push_back(retry); });
    int callbacks = 0;
    // Made before Start, this request has no connection to go out on. It must be disposed when the
    // communicator gives up, without its callback being run.
    auto waiting = QuarnCommunicatorRequest::Create(h.communicator, h.auth, "attr.get", nullptr);
    waiting->Request([&](const std::string&, const QuarnObjectPtr&) { ++callbacks; });

    h.communicator->Start();
    std::vector<uint64_t> waits;
    for (int attempt = 0; attempt < 5; ++attempt) {
      h.Current().FailToOpen();
      h.Drain();
      // Taken after the drain and before the clock moves, so that `waited` covers the whole
      // virtual wait up to the new transport.
      const size_t before = h.made.size();
      uint64_t waited = 0;
      while (h.made.size() == before && waited < 20000) {
        h.Advance(1);
        ++waited;
      }
      waits.push_back(waited);
    }
    EXPECT_EQ(waits, c.waits);
    // The sixth failure: the start and all five restores have now failed, so this one is reported
    // with false.
    h.Current().FailToOpen();
    h.Drain();
    EXPECT_EQ(failed, (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_FALSE(h.communicator->RestorePending());
    EXPECT_TRUE(waiting->IsDisposed());
    EXPECT_EQ(callbacks, 0);
    // Only the first start is reported; the restore attempts are not.
    std::vector<std::string> events = h.EventTypes();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Communicator Start Connection"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Communicator Disconnected"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Communicator Disconnected UDP"), 1);
    EXPECT_TRUE(h.logs.Has(Logging::LogLevel::Trace,
                           "(" + std::to_string(h.communicator->InstanceId()) +
                               ") Attempt to restore connection 5"));
  }
}

TEST_F(CommunicatorTest, AnOpenedConnectionResetsTheAttemptCounter) {
  communicator->Start();
  Current().FailToOpen();
  ASSERT_GT(WaitForNextAttempt(), 0u);
  Current().FailToOpen();
  ASSERT_GT(WaitForNextAttempt(), 0u);
  EXPECT_EQ(communicator->RestoreConnectionAttempt(), 2);
  Current().Open();
  Drain();
  EXPECT_EQ(communicator->RestoreConnectionAttempt(), 0);
  EXPECT_EQ(succeeded, 1);
  // Transports made by these restores are never opened, so nothing resets the counter between
  // losses. It climbs from 0 to the limit of 3, and the fourth loss is final; had the opening left
  // it at 2, the restores would have run out sooner.
  for (int i = 0; i < 3; ++i) {
    Current().Lose();
    Drain();
    ASSERT_GT(WaitForNextAttempt(), 0u) << i;
  }
  Current().Lose();
  Drain();
  EXPECT_EQ(failures, (std::vector<bool>{true, true, true, true, true, false}));
  const auto events = EventTypes();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Communicator Connected"), 1);
}

TEST_F(CommunicatorTest, DisconnectGivesUpOnceAndStartConnectsAgain) {
  Open();
  communicator->Disconnect();
  Drain();
  EXPECT_EQ(failures, (std::vector<bool>{false}));
  EXPECT_FALSE(communicator->RestorePending());
  // A restore timer left pending could bring the connection back after the caller has asked for it
  // to end.
  EXPECT_EQ(scheduler->PendingTimers(), 0u);
  const auto events = EventTypes();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Communicator Disconnected"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Communicator Disconnected UDP"), 1);

  communicator->Start();
  ASSERT_EQ(made.size(), 2u);
  Current().Open();
  Drain();
  EXPECT_EQ(succeeded, 2);
  EXPECT_TRUE(communicator->Connected());
}

TEST_F(CommunicatorTest, DisconnectDuringARestoreWaitCancelsItSilently) {
  communicator->Start();
  Current().FailToOpen();
  Drain();
  ASSERT_TRUE(communicator->RestorePending());
  communicator->Disconnect();
  EXPECT_FALSE(communicator->RestorePending());
  // Far longer than the first restore wait, so a timer that survived Disconnect would have made a
  // second transport by now.
  Advance(20000);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(failures, (std::vector<bool>{true}));
}

TEST_F(CommunicatorTest, DisposeRaisesPreDestroyButNoConnectionFailed) {
  Open();
  int callbacks = 0, predestroy = 0;
  auto request = QuarnCommunicatorRequest::Create(communicator, auth, "attr.get", nullptr);
  request->Request([&](const std::string&, const QuarnObjectPtr&) { ++callbacks; });
  // Subscribed ahead of the counting handler, so the count of 1 also shows that an exception in
  // one handler doesn't keep the next from running.
  communicator->PreDestroy.Add("Test.Throws", [] { throw std::runtime_error("x"); });
  communicator->PreDestroy.Add("Test.Counts", [&] { ++predestroy; });
  communicator->Dispose();
  Drain();
  EXPECT_EQ(predestroy, 1);
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(request->IsDisposed());
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(communicator->Client(), nullptr);
}

TEST_F(CommunicatorTest, AThrowingHandlerDoesNotStopTheNextOne) {
  // The subsystem subscribed first; put a throwing handler before a fresh one.
  auto later = CountingAuth::Create(nullptr, config);
  communicator->ConnectionSucceeded.Add("Game.Throws", [] { throw std::runtime_error("boom"); });
  // Created after Game.Throws was added, so its registration shows that raising the event went on
  // past the exception.
  auto second = CountingAuth::Create(communicator, config);  // AutoLogin on: registers
  Open();
  EXPECT_EQ(second->registrations, 1);
  EXPECT_EQ(succeeded, 1);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Trace, "(" + std::to_string(communicator->InstanceId()) +
                                                     ") RaiseEvent - Error in the handler Game.Throws: boom"));
}

TEST_F(CommunicatorTest, StartWhileLoggedInOnlyWarns) {
  Open();
  LogIn();
  communicator->Start();
  EXPECT_EQ(made.size(), 1u);
  EXPECT_TRUE(logs.Has(Logging::LogLevel::Warning,
                       "(" + std::to_string(communicator->InstanceId()) + ") InitClient - already logged in"));
  // Empty until the server has answered a join; "alreadyInRoom" then counts as joined although the
  // code isn't "ok".
  EXPECT_EQ(communicator->RoomJoined(), std::nullopt);
  Current().Deliver(Reply("room.join", "alreadyInRoom", 0));
  Drain();
  EXPECT_EQ(communicator->RoomJoined(), true);
  Current().Deliver(Reply("attr.get", "paramsWrong", 0));
  Drain();
  const auto calls = sink->Calls();
  EXPECT_EQ(*calls.back().properties->operator[]("event_type").GetIf<std::string>(), "ErrorCode not ok");
}
