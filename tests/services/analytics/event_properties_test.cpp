/*
 * Checks the properties shared by analytics events and the two formatters that write them out. The
 * counters are read from Prefs on first use and kept in the object, so several objects over the
 * same Prefs play the part of separate starts. Times are written as whole seconds, with the
 * fraction cut off.
 */
#include <gtest/gtest.h>

#include "services/analytics/common_event_properties_formatter.h"
#include "tests/services/support/services_test_support.h"

namespace ServicesTest {
namespace {

class EventPropertiesTest : public ServicesFixture {};

TEST_F(EventPropertiesTest, CountersLoadOnceAndPersist) {
  CommonAnalyticsEventProperties first(Prefs());
  // Returns the stored count and stores one more: nothing stored gives 0 and leaves 1. The second
  // call uses the kept value and does not count again.
  EXPECT_EQ(first.SessionId(), 0);
  EXPECT_EQ(first.SessionId(), 0);
  EXPECT_EQ(Prefs().GetInt("AppStartsCount"), 1);
  CommonAnalyticsEventProperties second(Prefs());
  EXPECT_EQ(second.SessionId(), 1);

  first.SetTotalInAppTime(TimeSpan(99));  // not loaded yet: ignored
  EXPECT_FALSE(Prefs().HasKey("Analytics.TotalInAppTime"));
  // Reading the total loads it, and from then on a set is accepted.
  EXPECT_EQ(first.TotalInAppTime(), TimeSpan(0));
  first.SetTotalInAppTime(TimeSpan(12.8));
  // 12.8 s is stored as 12.
  EXPECT_EQ(Prefs().GetInt("Analytics.TotalInAppTime"), 12);

  first.SetMaxLevel(5);
  first.SetMaxLevel(3);
  EXPECT_EQ(first.MaxLevel(), 5);
  EXPECT_EQ(Prefs().GetInt("Analytics.MaxLevel"), 5);
  CommonAnalyticsEventProperties fresh(Prefs());
  fresh.SetMaxLevel(4);  // a lower value never overwrites the stored one, loaded or not
  EXPECT_EQ(Prefs().GetInt("Analytics.MaxLevel"), 5);

  const std::int64_t now = engine_.GetClock().UtcUnixSeconds();
  // An install date three days ahead would give a negative day; the result is held at 0.
  first.SetInstallDate(now + 86400 * 3);
  EXPECT_EQ(first.Day(), 0);
  // Two days and five seconds ago counts as two whole days.
  first.SetInstallDate(now - 86400 * 2 - 5);
  EXPECT_EQ(first.Day(), 2);
}

TEST_F(EventPropertiesTest, CustomMapIsMadeOnlyWhenAskedFor) {
  LevelStartedAnalyticsProperties p;
  DictionaryPtr map;
  EXPECT_FALSE(p.TryGetCustomProperties(map));
  // Asked twice, to show that the first question did not create the map.
  EXPECT_FALSE(p.TryGetCustomProperties(map));
  DictionaryPtr made = p.CustomProperties();
  EXPECT_TRUE(p.TryGetCustomProperties(map));
  EXPECT_EQ(map, made);
}

TEST_F(EventPropertiesTest, FormattersGiveTheirKeysInOrderWithWholeSeconds) {
  CommonAnalyticsEventProperties common(Prefs());
  common.SetAppVersion("2.5.0");
  common.SetSessionTime(TimeSpan(61.9));
  (void)common.TotalInAppTime();
  // Takes effect because the line above has read the total; without that read the value would be
  // ignored.
  common.SetTotalInAppTime(TimeSpan(300.5));
  common.SetMaxLevel(12);
  common.SetDay(4);
  common.CustomProperties()->Set("Location", "Root");

  // Filling keeps the entry it does not know and overwrites "day".
  Dictionary map{{"keep", 1}, {"day", "old"}};
  DefaultCommonEventPropertiesFormatter::Instance().Fill(map, common);
  EXPECT_EQ(Json(&map),
            R"({"keep":1,"day":4,"appTime":61,"time_from_session_start":61,"app_version":"2.5.0","session":0,)"
            R"("in_game_time":300,"max_level":12,"Location":"Root"})");
  EXPECT_EQ(&DefaultCommonEventPropertiesFormatter::Instance(), &DefaultCommonEventPropertiesFormatter::Instance());

  std::vector<std::string> keys;
  // Passes its values to a callback. It uses app_time and session_id as names and leaves out the
  // day and the custom Location.
  AdjustCommonEventPropertiesFormatter adjust;
  adjust.Fill(common, [&](const std::string& key, const Value&) { keys.push_back(key); });
  EXPECT_EQ(keys, (std::vector<std::string>{"app_time", "time_from_session_start", "app_version", "session_id",
                                            "in_game_time", "max_level"}));
}

}  // namespace
}  // namespace ServicesTest
