/*
 * Checks which A/B test values the hub reports and when the activation event TutorialDecide goes
 * out. The hub compares the configuration with the values stored in Prefs under Analytics.ABTests,
 * reports the differences and stores the new set. Activation depends on the session number, on the
 * ActivationEventSent key and on whether the configuration has been fetched. A later start of the
 * app is played by making a new hub over the same Prefs.
 */
#include <gtest/gtest.h>

#include "game/services/platform_services.h"
#include "services/analytics/tests_activation_service.h"
#include "tests/services/support/services_test_support.h"

namespace ServicesTest {
namespace {

class ABTestsTest : public ServicesFixture {};

TEST_F(ABTestsTest, ReportsNewAndChangedValuesAcrossRuns) {
  // A start of the app: its configuration, the user properties expected in order, the differences
  // reported and the store afterwards.
  struct Run {
    std::string config;
    std::vector<std::string> userProperties;
    std::string reported;
    std::string stored;
  };
  // The rows build on one another, as the store left by one is what the next is compared with. In
  // the first, both test_ keys are new and "other" is left out for lacking the prefix. In the
  // second, just test_b differs, 2 against 3. In the third nothing differs.
  const std::vector<Run> runs = {
      {R"({"test_a":"1","other":"x","test_b":"2"})",
       {"SetUserProperty test_a text 1", "SetUserProperty test_b text 2"},
       R"({"test_a":"1","test_b":"2"})",
       R"({"test_a":"1","test_b":"2"})"},
      {R"({"test_a":"1","test_b":"3"})", {"SetUserProperty test_b text 3"}, R"({"test_b":"3"})",
       R"({"test_a":"1","test_b":"3"})"},
      {R"({"test_a":"1","test_b":"3"})", {}, "{}", R"({"test_a":"1","test_b":"3"})"},
      {R"({"test_b":"3"})", {}, "{}", R"({"test_b":"3"})"},  // a key gone from the configuration leaves the store
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    // Clears the recorded calls but not Prefs, which carries the values over to the next run.
    calls_.Clear();
    BasicAnalyticsTracker& hub = NewHub();
    hub.RegisterTracker(Make<SetUserPropertyMix, ABTestsMix>("M"));
    hub.TrackTests(NewConfig(runs[i].config));
    std::vector<std::string> props;
    // rfind at position 0 is a starts-with test; it drops user properties that are not A/B tests.
    for (const auto& op : calls_.Ops("M"))
      if (op.rfind("SetUserProperty test_", 0) == 0) props.push_back(op);
    EXPECT_EQ(props, runs[i].userProperties);
    // A report goes out even when nothing changed, with an empty object as its content.
    ASSERT_EQ(calls_.Count("M", "TrackABTests"), 1u);
    // Relies on TrackABTests being the last call the module receives.
    EXPECT_EQ(calls_.Of("M").back().json, runs[i].reported);
    EXPECT_EQ(Prefs().GetString("Analytics.ABTests"), runs[i].stored);
  }
}

TEST_F(ABTestsTest, TestNameGoesOutTwiceAndADamagedStoreIsReportedAgain) {
  // A store that cannot be parsed must count as empty: the value is reported as new and the store
  // is written afresh.
  Prefs().SetString("Analytics.ABTests", "{not json");
  engine::LogCapture log;
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<SetUserPropertyMix>("M"));
  hub.TrackTests(NewConfig(R"({"test_name":"blue"})"));
  // The key test_name is also sent under the name testName, and that copy comes first.
  EXPECT_EQ(calls_.Ops("M"), (std::vector<std::string>{"SetUserProperty testName text blue",
                                                       "SetUserProperty test_name text blue"}));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "the stored A/B tests could not be read"));
  EXPECT_TRUE(log.Contains("TestName = blue"));
  EXPECT_TRUE(log.Contains("---- AB TESTS ----\n  test_name = blue"));
  EXPECT_EQ(Prefs().GetString("Analytics.ABTests"), R"({"test_name":"blue"})");
}

class ActivationTest : public ServicesFixture {};

TEST_F(ActivationTest, FirstSessionSendsTutorialDecideOnce) {
  // Prefs holds no start count yet, so this is session 0.
  BasicAnalyticsTracker& hub = NewHub();
  // This module takes the typed activation call, and the next one gets the same content as a
  // generic event.
  hub.RegisterTracker(Make<ActivationMix, SetUserPropertyMix>("typed"));
  hub.RegisterTracker(Make<EventsMix>("events"));
  auto& config = NewConfig(R"({"test_a":"1","test_b":"2"})");
  engine::LogCapture log;
  hub.Initialize(config);
  engine_.RunFor(1.0);
  // Checked before the loop, which would pass without comparing anything if the call were absent.
  ASSERT_EQ(calls_.Count("typed", "TrackTestsActivationEvent"), 1u);
  // The app version is added to the test values, ahead of them.
  const std::string expected = R"({"appVersion":"2.5.0","test_a":"1","test_b":"2"})";
  for (const auto& c : calls_.Of("typed")) {
    if (c.op == "TrackTestsActivationEvent") {
      EXPECT_EQ(c.json, expected);
    }
  }
  EXPECT_EQ(calls_.Count("typed", "SetUserProperty TutorialDecide bool true"), 1u);
  ASSERT_EQ(calls_.Count("events", "TrackEvent TutorialDecide"), 1u);
  for (const auto& c : calls_.Of("events")) {
    if (c.op == "TrackEvent TutorialDecide") {
      EXPECT_EQ(c.json, expected);  // unchanged: no event type
    }
  }
  EXPECT_EQ(Prefs().GetInt("ActivationEventSent"), 1);
  EXPECT_TRUE(log.Contains("[TestsActivationService] DoSendTestsActivationEvent"));
  EXPECT_TRUE(log.Contains("TutorialDecide sent"));

  calls_.Clear();
  BasicAnalyticsTracker& again = NewHub();  // a later start: session 1, already marked
  again.RegisterTracker(Make<EventsMix>("events"));
  again.Initialize(config);
  engine_.RunFor(1.0);
  EXPECT_EQ(calls_.Count("events", "TrackEvent TutorialDecide"), 0u);
}

TEST_F(ActivationTest, ALaterSessionOnlyMarksTheKey) {
  // One stored start makes this session 1. ActivationEventSent is not set, so the session number
  // alone holds the event back here.
  Prefs().SetInt("AppStartsCount", 1);
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("events"));
  hub.Initialize(NewConfig(R"({"test_a":"1"})"));
  engine_.RunFor(1.0);
  // The key is written although no event was sent.
  EXPECT_EQ(Prefs().GetInt("ActivationEventSent"), 1);
  EXPECT_EQ(calls_.Count("events", "TrackEvent TutorialDecide"), 0u);
}

TEST_F(ActivationTest, WithoutFetchedValuesItWaitsUntilStopped) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("events"));
  auto& config = NewConfig(R"({"test_a":"1"})", /*fetched=*/false);
  ASSERT_FALSE(config.Fetched());
  // Both conditions are unmet at the start. Meeting this one later must not be enough while the
  // configuration is still not fetched.
  ATTInitializer::Ready = false;
  hub.Initialize(config);
  engine_.RunFor(0.5);
  ATTInitializer::Ready = true;  // the consent step finishes late
  // Ten seconds show that the wait does not give up and send or mark anything.
  engine_.RunFor(10.0);
  EXPECT_EQ(calls_.Count("events", "TrackEvent TutorialDecide"), 0u);
  EXPECT_FALSE(Prefs().HasKey("ActivationEventSent"));
  // Taken just before Dispose(), and compared with "less than" because other waits may be pending
  // too.
  const std::size_t pending = engine_.GetScheduler().PendingWaits();
  hub.Dispose();  // stops the wait
  engine_.RunFor(1.0);
  EXPECT_LT(engine_.GetScheduler().PendingWaits(), pending);
  // A wait that was stopped must not mark the event as sent.
  EXPECT_FALSE(Prefs().HasKey("ActivationEventSent"));
}

}  // namespace
}  // namespace ServicesTest
