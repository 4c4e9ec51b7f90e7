/*
 * Drives the analytics hub with recording modules and checks what it remembers between calls and
 * between runs: ad counters, sent user properties, the install date, switches and the pause state.
 * A test makes a hub, registers modules built from the interfaces it wants to exercise, and then
 * reports. What a module received is read from calls_ under the name given to Make. Preferences
 * stay in place within a test, so a second hub over them acts as the next run of the game. Modules
 * are registered before Initialize or the first report, since these are what reach them.
 */
#include <gtest/gtest.h>

#include "services/analytics/install_date.h"
#include "tests/services/support/services_test_support.h"

namespace ServicesTest {
namespace {

class HubStateTest : public ServicesFixture {};

TEST_F(HubStateTest, AdLoadedReportsOncePerRunAndCountsAcrossRuns) {
  // Three hubs over the same preferences stand for three runs. Within a run the second load sends
  // nothing, and the event's count equals the run number because the stored counter goes 1, 2, 3.
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    calls_.Clear();
    BasicAnalyticsTracker& hub = NewHub();
    hub.RegisterTracker(Make<EventsMix>("E"));
    hub.RegisterTracker(Make<CommonMix>("common"));
    hub.TrackBannerAdLoaded();
    hub.TrackBannerAdLoaded();
    EXPECT_EQ(calls_.Ops("E"), (std::vector<std::string>{"TrackEvent Ad available"}));
    EXPECT_EQ(calls_.Count("common", "SetCommonEventProperties"), 1u);  // no second refresh
    EXPECT_EQ(QuarnObject::SafeGetValue<int>(calls_.Of("E")[0].map.get(), "eventCount", 0), run);
  }
  EXPECT_EQ(Prefs().GetInt("Analytics.AdLoadedCountBanner"), 3);

  BasicAnalyticsTracker& typedOnly = NewHub();
  typedOnly.RegisterTracker(Make<AdsMix>("typed"));
  typedOnly.TrackBannerAdLoaded();  // no generic module: the counter stays
  EXPECT_EQ(Prefs().GetInt("Analytics.AdLoadedCountBanner"), 3);
}

TEST_F(HubStateTest, AdAvailableTimesFromTheSdkInitialisation) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("E"));
  hub.TrackAdSdkInitialized();
  // The clock is moved by hand, so the time since the initialisation is exactly 2.5 seconds and
  // needs no tolerance.
  engine_.GetClock().AdvanceRealTime(2.5);
  hub.TrackInterstitialAdLoaded();
  EXPECT_DOUBLE_EQ(QuarnObject::SafeGetValue<double>(calls_.Of("E")[0].map.get(), "time_from_sdk_init", 0), 2.5);
}

TEST_F(HubStateTest, UserPropertiesGoOutOnlyWhenChanged) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<UserPropertiesMix>("U"));
  hub.RegisterTracker(Make<CommonMix>("common"));
  // The comparison covers the type as well as the value: the number 5 followed by the text "5"
  // counts as a change and goes out again, while a repeat of either does not.
  hub.SetUserProperty("TipMoney", 5);
  hub.SetUserProperty("TipMoney", 5);
  hub.SetUserProperty("TipMoney", "5");
  hub.SetUserProperty("TipMoney", "5");
  hub.SetUserProperty("flag", true);
  hub.SetUserProperty("flag", true);
  hub.SetUserPropertyText("testName", std::nullopt);
  hub.SetUserPropertyText("testName", std::nullopt);
  hub.SetUserProperty("testName", "");  // "" differs from absent
  // An addition is a step and not a state, so two equal ones are both sent. Dropping the second
  // would lose a count.
  hub.AddUserProperty("tips", 1);
  hub.AddUserProperty("tips", 1);

  RewardedAdShownAnalyticsEventProperties shown;
  shown.SetTotalRewardedAdsCount(4);
  hub.TrackRewardedAdShown(shown);
  hub.TrackRewardedAdShown(shown);  // no change check for this one
  // The recorder writes an absent text and an empty one alike, which is why the testName line
  // stands here twice: once for the nullopt and once for the "" after it.
  EXPECT_EQ(calls_.Ops("U"),
            (std::vector<std::string>{"SetUserProperty TipMoney int 5", "SetUserProperty TipMoney text 5",
                                      "SetUserProperty flag bool true", "SetUserProperty testName text ",
                                      "SetUserProperty testName text ", "AddUserProperty tips 1", "AddUserProperty tips 1",
                                      "SetUserProperty rewardAdCount int 4", "SetUserProperty rewardAdCount int 4"}));
  EXPECT_EQ(calls_.Count("common", "SetCommonEventProperties"), 2u);  // only the two ad reports refreshed
}

TEST_F(HubStateTest, InstallDateKeepsTheEarliestAndReadsEitherStoredForm) {
  // From March 5, 15:00 to March 10, 08:00 is 4 days and 17 hours, and Day() gives 4. It counts
  // full days elapsed; a difference of calendar dates would give 5.
  engine_.GetClock().SetUtcNow(std::chrono::sys_days{std::chrono::year{2024} / 3 / 10} + std::chrono::hours(8));
  const std::int64_t march5 = 1709650800;  // 2024-03-05 15:00:00 UTC
  Prefs().SetString("installDateTS", std::to_string(march5));  // as the game tracker writes it
  EXPECT_EQ(ReadInstallDateTimestamp(Prefs()), march5);

  BasicAnalyticsTracker& hub = NewHub();
  hub.RegisterTracker(Make<EventsMix>("E"));
  auto& config = NewConfig("{}");
  hub.Initialize(config);
  EXPECT_EQ(hub.CommonEventProperties().Day(), 4);
  EXPECT_EQ(QuarnObject::SafeGetString(calls_.Of("E")[0].map.get(), "_event_type_", ""), "App started");
  // The default of -1 tells a count of 0 in the event from a missing one.
  EXPECT_EQ(QuarnObject::SafeGetValue<int>(calls_.Of("E")[0].map.get(), "count", -1), 0);
  DictionaryPtr custom = hub.CommonEventProperties().CustomProperties();
  EXPECT_EQ(QuarnObject::SafeGetString(custom.get(), "installDate", ""), "03/05/2024 15:00:00");
  EXPECT_EQ(QuarnObject::SafeGetString(custom.get(), "Location", ""), "Root");

  hub.SetRegistrationTimestamp(march5 + 100);  // later: nothing changes
  EXPECT_EQ(Prefs().GetString("installDateTS"), std::to_string(march5));
  // Moving the date back by 86400 seconds makes the age 5 days and 17 hours, so Day() becomes 5 at
  // once, without another Initialize. The stored form also changes from text to integer, so a
  // reader has to accept both.
  hub.SetRegistrationTimestamp(march5 - 86400);  // earlier: stored as an integer
  EXPECT_EQ(Prefs().GetInt("installDateTS"), march5 - 86400);
  EXPECT_EQ(hub.CommonEventProperties().Day(), 5);

  // Text that is not a whole number in range reads as 0: empty, letters, digits with a letter
  // after them, and twenty digits, which do not fit 64 bits. In particular "12x" does not give 12.
  for (const char* bad : {"", "abc", "12x", "99999999999999999999"}) {
    Prefs().SetString("installDateTS", bad);
    EXPECT_EQ(ReadInstallDateTimestamp(Prefs()), 0) << bad;
  }
}

TEST_F(HubStateTest, AFreshInstallStoresNow) {
  BasicAnalyticsTracker& hub = NewHub();
  hub.Initialize(NewConfig("{}"));
  // With no date stored, Initialize takes the engine clock's current second as the install time
  // and stores it as an integer.
  EXPECT_EQ(Prefs().GetInt("installDateTS"), engine_.GetClock().UtcUnixSeconds());
  EXPECT_EQ(hub.CommonEventProperties().Day(), 0);
}

TEST_F(HubStateTest, ConfigurationSwitchesTheKeyedModules) {
  struct Row {
    std::string json;
    bool expected;
  };
  // The switch may be given as the text "false" or "true", and a missing key leaves the module
  // enabled.
  for (const Row& row : {Row{R"({"aOn":"false"})", false}, Row{R"({"aOn":"true"})", true}, Row{"{}", true}}) {
    SCOPED_TRACE(row.json);
    calls_.Clear();
    engine::LogCapture log;
    BasicAnalyticsTracker& hub = NewHub();
    auto keyed = Make<EventsMix, ABTestsMix>("keyed");
    auto plain = Make<EventsMix>("plain");
    hub.RegisterTracker(keyed, "aOn");
    hub.RegisterTracker(plain);
    hub.Initialize(NewConfig(row.json));
    EXPECT_EQ(keyed->enabled, row.expected);
    EXPECT_TRUE(plain->enabled);
    // The expected name is the full C++ type with its namespace, so renaming or moving one of
    // these mixes changes this text too.
    EXPECT_TRUE(log.Contains(std::string("[BasicAnalyticsTracker] tracker Module<ServicesTest::EventsMix, "
                                         "ServicesTest::ABTestsMix> enabled = ") +
                             (row.expected ? "True" : "False")));
    EXPECT_TRUE(log.Contains("[BasicAnalyticsTracker] No config key is specified for the tracker of type "
                             "Module<ServicesTest::EventsMix>. Set enabled = true"));
    // Holds for the "false" row as well: a module that was switched off still gets its A/B tests
    // once.
    EXPECT_EQ(calls_.Count("keyed", "TrackABTests"), 1u);
  }

  calls_.Clear();
  BasicAnalyticsTracker& unkeyed = NewHub();
  auto plain = Make<EventsMix, ABTestsMix>("plain");
  unkeyed.RegisterTracker(plain);
  unkeyed.Initialize(NewConfig("{}"));
  EXPECT_EQ(calls_.Count("plain", "SetEnabled true"), 0u);  // no module has a key: no switching
  EXPECT_EQ(calls_.Count("plain", "TrackABTests"), 1u);
  unkeyed.SetEnabled(false);
  // Switching the hub passes the value on to its modules, while the hub's own Enabled() stays
  // true.
  EXPECT_FALSE(plain->enabled);
  EXPECT_TRUE(unkeyed.Enabled());
}

TEST_F(HubStateTest, PauseReportsChangesOnlyAndFpsFollowsTheFrames) {
  BasicAnalyticsTracker& hub = NewHub();
  auto common = Make<CommonMix>("common");
  hub.RegisterTracker(Make<EventsMix>("E"));
  hub.RegisterTracker(common);
  hub.OnApplicationPause(false);  // already unpaused
  EXPECT_TRUE(calls_.Calls().empty());
  hub.OnApplicationPause(true);
  // Repeats the current state and is dropped, so the list below has one pause and one unpause.
  hub.OnApplicationPause(true);
  engine_.GetClock().AdvanceRealTime(100);  // in the background
  hub.OnApplicationPause(false);
  EXPECT_EQ(calls_.Ops("E"), (std::vector<std::string>{"TrackEvent Application Paused", "TrackEvent Application Unpaused"}));
  EXPECT_LT(hub.CommonEventProperties().TotalInAppTime().count(), 100);  // paused time not counted

  // Three frames of 1/60 second each give a rate of 60.
  engine_.StepFrames(3, 1.f / 60);
  hub.TrackEvent("x", nullptr);
  EXPECT_EQ(QuarnObject::SafeGetValue<int>(hub.CommonEventProperties().CustomProperties().get(), "fps", 0), 60);
  // The module holds the address of the hub's own properties and not a copy. It sees later changes
  // through that pointer, so the object must not be replaced or moved while modules use it.
  EXPECT_EQ(common->common, &hub.CommonEventProperties());
}

}  // namespace
}  // namespace ServicesTest
