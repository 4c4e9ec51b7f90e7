/*
 * Checks how the trackers of the analytics service turn calls into reports on a sink. A test takes
 * a tracker by context id, installs a RecordingSink on the service and reads the recorded calls
 * back in order. Calls made on the test thread, which is the main thread here, reach the sink at
 * once; a call from another thread needs the service queue to be drained.
 */
#include "backend/client/context/quarn_analytics.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/backend/client/context/context_test_support.h"

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace OstrelTest;

namespace {

// Keeps the map's own iteration order, so comparing the result checks the order of the properties
// as well as their presence. A null map gives an empty list.
std::vector<std::string> Keys(const DictionaryPtr& d) {
  std::vector<std::string> keys;
  if (d)
    for (const auto& [k, v] : *d) keys.push_back(k);
  return keys;
}

class QuarnAnalyticsTest : public ::testing::Test {
 protected:
  ContextServices services;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

}  // namespace

TEST_F(QuarnAnalyticsTest, ReportsBeforeTheSinkIsReadyAreDroppedButTheIdsWait) {
  auto tracker = services.analytics->GetTracker("");
  EXPECT_EQ(tracker, services.analytics->GetTracker(""));  // one per context
  // With no sink installed yet, both ids are kept for later, while the event that follows is gone
  // for good.
  tracker->SetDebugId("dbg1");
  tracker->SetUserId("42");
  tracker->TrackEvent("lost before the sink");

  // Installing a sink is not enough: until it reports itself initialised, neither the event nor
  // the waiting ids are sent.
  sink->initialized = false;
  services.analytics->SetTracker(sink);
  tracker->TrackEvent("lost while not initialised");
  EXPECT_TRUE(sink->Calls().empty());

  sink->initialized = true;
  tracker->TrackEvent("Communicator Start Connection");
  const auto calls = sink->Calls();
  // One event makes three calls, because the waiting user id and then the debug id go out ahead of
  // it.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].what, "SetUserId");
  EXPECT_EQ(calls[0].name, "42");
  EXPECT_EQ(calls[1].what, "SetUserProperty");
  EXPECT_EQ(calls[1].name, "debugID=dbg1");
  EXPECT_EQ(calls[2].what, "TrackEvent");
  // The sink sees a fixed event name; the text given to TrackEvent travels in the event_type
  // property.
  EXPECT_EQ(calls[2].name, "Quarn Event");
  EXPECT_EQ(calls[2].properties->operator[]("event_type").GetIf<std::string>()[0],
            "Communicator Start Connection");

  tracker->TrackEvent("again");  // the ids went once
  EXPECT_EQ(sink->Calls().size(), 4u);
}

TEST_F(QuarnAnalyticsTest, NamedContextsTagTheirReportsAndKeepTheirUserIdsBack) {
  services.analytics->SetTracker(sink);
  auto tracker = services.analytics->GetTracker("shop");
  tracker->SetUserId("7");
  tracker->SetDebugId("dbg2");
  tracker->TrackError("NetworkLoop error", nullptr);
  const auto calls = sink->Calls();
  // Three tracker calls give two reports: the user id 7 of a named context is not passed on, and
  // its debug id is prefixed with the context id.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "shop debugID=dbg2");
  EXPECT_EQ(calls[1].what, "TrackError");
  EXPECT_EQ(calls[1].name, "NetworkLoop error");
  // The error came with null properties, yet a named context still gets a map to hold its tag. The
  // unnamed context below has nothing to add and passes the null through.
  EXPECT_EQ(Keys(calls[1].properties), (std::vector<std::string>{"qaurn_context"}));

  services.analytics->GetTracker("")->TrackError("plain", nullptr);
  EXPECT_EQ(sink->Calls().back().properties, nullptr);
}

TEST_F(QuarnAnalyticsTest, EventPropertiesAreAssembledInOrder) {
  services.analytics->SetTracker(sink);
  auto plain = services.analytics->GetTracker("");
  auto named = services.analytics->GetTracker("ctx");

  auto props = std::make_shared<QuarnObject>(
      std::initializer_list<Dictionary::Entry>{{"request_id", 3}, {"message_type", "attr.get"}});
  plain->TrackEvent("Response not found", props);
  auto got = sink->Calls().back().properties;
  // This compares pointers: the tracker adds its own keys to the map it was given, so the caller
  // sees them afterwards.
  EXPECT_EQ(got, props);  // the caller's own map
  EXPECT_EQ(Keys(got), (std::vector<std::string>{"request_id", "message_type", "event_type",
                                                 "quarn_package_version"}));
  EXPECT_EQ(*got->operator[]("quarn_package_version").GetIf<std::string>(), "6.1.4");

  // Both timings show up in the properties only once they are set, after the context tag; the
  // plain tracker's event above carries neither.
  named->SetPingTime(12.5);
  named->SetServerReaction(40);
  named->TrackEvent("Communicator Connected");
  got = sink->Calls().back().properties;
  EXPECT_EQ(Keys(got), (std::vector<std::string>{"event_type", "quarn_package_version",
                                                 "qaurn_context", "ping_time", "server_reaction"}));
  EXPECT_EQ(*got->operator[]("ping_time").GetIf<double>(), 12.5);
  EXPECT_EQ(*got->operator[]("server_reaction").GetIf<double>(), 40.0);
  EXPECT_EQ(*got->operator[]("qaurn_context").GetIf<std::string>(), "ctx");
}

TEST_F(QuarnAnalyticsTest, ErrorCodesAreReportedOnlyWhenTheSinkWantsThem) {
  services.analytics->SetTracker(sink);
  auto tracker = services.analytics->GetTracker("");
  // The sink is asked about each code. It declines this one, so nothing is sent, not even a plain
  // event.
  tracker->TrackErrorCodeNotOk("attr.get", "ignored", nullptr);
  EXPECT_TRUE(sink->Calls().empty());
  auto data = std::make_shared<QuarnObject>(std::initializer_list<Dictionary::Entry>{{"a", 1}});
  tracker->TrackErrorCodeNotOk("attr.get", "serviceOffline", data);
  tracker->TrackErrorCodeNotOk("attr.get", "noSuchUser", nullptr);
  const auto calls = sink->Calls();
  ASSERT_EQ(calls.size(), 2u);
  const auto& p = *calls[0].properties;
  EXPECT_EQ(*p["event_type"].GetIf<std::string>(), "ErrorCode not ok");
  EXPECT_EQ(*p["message_type"].GetIf<std::string>(), "attr.get");
  EXPECT_EQ(*p["error_code"].GetIf<std::string>(), "serviceOffline");
  // The data map is flattened to its JSON text, so the sink gets a string and not a nested map;
  // null data reads back as null.
  EXPECT_EQ(*p["data"].GetIf<std::string>(), data->ToStandardJSONString());
  EXPECT_TRUE((*calls[1].properties)["data"].IsNull());
}

TEST_F(QuarnAnalyticsTest, AWorkerWaitsUntilTheMainThreadHandsTheEventOn) {
  services.analytics->SetTracker(sink);
  auto tracker = services.analytics->GetTracker("");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    tracker->TrackEvent("from a worker");
    done = true;
  });
  // Waits until the worker has posted its event. The bound keeps the test from spinning forever if
  // nothing is ever posted.
  for (int i = 0; i < 1'000'000 && services.queue.Pending() == 0; ++i) std::this_thread::yield();
  EXPECT_FALSE(done);
  // Has to come before the join: the worker is blocked until this thread runs the posted call, so
  // joining first would deadlock.
  services.queue.Drain();
  worker.join();
  const auto calls = sink->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
}
