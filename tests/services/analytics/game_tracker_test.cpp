// The game's analytics hub: its module order and switches, the game's level, tip and install
// events, the once-per-run best level, its single instance and its exception listener.

#include <thread>

#include "engine/platform/preference_store.h"
#include "game/shell/game.h"
#include "services/analytics/amplitude_tracker.h"
#include "services/analytics/app_metrica_tracker.h"
#include "services/services.h"
#include "services/purchases/purchase_analytics.h"
#include "tests/services/support/tracker_fixture.h"

namespace ServicesTest {
namespace {

namespace A = Ostrel::Framework::Analytics;

// Both helpers filter the calls recorded by sdk_ and keep their order. Calls made while the game
// starts are included unless the test clears the record first.
class GameTrackerTest : public TrackerFixture {
 protected:
  // The product-analytics events of that name, as sent.
  std::vector<OJson> Product(const std::string& name) {
    std::vector<OJson> out;
    for (const auto& c : sdk_.Calls("product_analytics", "LogEvent"))
      if (c.args["name"] == name) out.push_back(c.args["properties"]);
    return out;
  }
  // Values are returned as JSON text, so a string keeps its quotes and a number has none: a date
  // reads "\"2023-11-14\"" and level 4 reads "4".
  std::vector<std::string> UserProperties(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : sdk_.Calls("product_analytics", "SetUserProperty"))
      if (c.args["name"] == name) out.push_back(c.args["value"].dump());
    return out;
  }
};

TEST_F(GameTrackerTest, ModulesAreCalledInTheirRegistrationOrder) {
  StartGame(R"({"use_amplitude": true})");
  auto product = std::make_shared<Ostrel::Purchasing::Product>();
  product->definition.id = "tips_10";
  A::PurchaseAnalyticsProperties purchase;
  purchase.SetProduct(product);
  A::StartSubscriptionTrialAnalyticsProperties trial;
  trial.SetProductID("vip");
  // Clears the record, runs one report and returns the services in the order they were called.
  // Neighbouring calls to one service become one entry, so product, product, metrics gives
  // product, metrics. A service that is called again after another one appears twice and breaks
  // the comparison.
  auto order = [&](const std::function<void()>& report) {
    sdk_.Clear();
    report();
    std::vector<std::string> services;
    for (const auto& c : sdk_.All()) {
      if (c.call == "AddSessionCallbackParameter") continue;  // the common properties, pushed first
      if (services.empty() || services.back() != c.service) services.push_back(c.service);
    }
    return services;
  };
  // The social module sends nothing for a purchase, the attribution module nothing for a trial.
  EXPECT_EQ(order([&] { Tracker().TrackPurchase(purchase); }),
            (std::vector<std::string>{"product_analytics", "app_metrics", "attribution", "remote_config", "game_analytics"}));
  EXPECT_EQ(order([&] { Tracker().TrackStartSubscriptionTrial(trial); }),
            (std::vector<std::string>{"product_analytics", "app_metrics", "social", "remote_config", "game_analytics"}));
}

TEST_F(GameTrackerTest, TheTwoConfigurationKeysSwitchAndAreStoredForTheNextStart) {
  engine::LogCapture log;
  StartGame(R"({"use_amplitude": false})");
  // The default of -1 tells a stored 0 from a key that was never written. The configuration names
  // only the first switch, and the other module is still stored as 1, so a missing key means
  // enabled.
  EXPECT_EQ(Prefs().GetInt(A::AmplitudeTracker::PREFS_ENABLED, -1), 0);
  EXPECT_EQ(Prefs().GetInt(A::AppMetricaTracker::PREFS_ENABLED, -1), 1);
  EXPECT_TRUE(log.Contains("[BasicAnalyticsTracker] tracker AmplitudeTracker enabled = False"));
  EXPECT_TRUE(log.Contains("[BasicAnalyticsTracker] tracker AppMetricaTracker enabled = True"));
  EXPECT_TRUE(log.Contains("[BasicAnalyticsTracker] No config key is specified for the tracker of type AdjustTracker"));
  // The keys are credentials: never in the log.
  for (const std::string& line : log.Texts()) {
    EXPECT_EQ(line.find("test-app-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("test-product-key"), std::string::npos) << line;
    EXPECT_EQ(line.find("test-metrics-key"), std::string::npos) << line;
  }
}

TEST_F(GameTrackerTest, LevelFinishesCarryTheirResultAndReason) {
  StartGame(R"({"use_amplitude": true})");
  Tracker().TrackLevelStart(8, 0, "level_08");
  Tracker().TrackLevelBreak(8, 12, 1);
  Tracker().TrackLevelSkip(8, 30, 2);
  // Level 9 is finished without a start of its own, so its event still carries the title given at
  // the last start, level_08.
  Tracker().TrackLevelDone(9, 40, 0);
  const auto finishes = Product("Level Finish");
  ASSERT_EQ(finishes.size(), 3u);
  // Each row pairs one finish with its expected result, reason and time. A break gives its own
  // name as the reason, while skip and done both give WIN.
  for (const auto& [props, result, reason, time] :
       {std::tuple{finishes[0], "break", "break", 12}, std::tuple{finishes[1], "skip", "WIN", 30},
        std::tuple{finishes[2], "done", "WIN", 40}}) {
    SCOPED_TRACE(result);
    EXPECT_EQ(props["result"], result);
    EXPECT_EQ(props["reason"], reason);
    EXPECT_EQ(props["time"], time);
    EXPECT_EQ(props["game_title"], "level_08");
  }
  EXPECT_EQ(finishes[1]["hints"], 2);
  // A skip counts as a completion for the highest level.
  EXPECT_EQ(Tracker().CommonEventProperties().MaxLevel(), 9);
  EXPECT_EQ(Product("Level Start").at(0)["game_title"], "level_08");
  // One start adds gamesPlayed once. The skip and the done both report WIN, yet gamesWon is added
  // only once, so the two do not count alike here.
  std::vector<std::string> added;
  for (const auto& c : sdk_.Calls("product_analytics", "AddUserProperty")) added.push_back(c.args["name"]);
  EXPECT_EQ(added, (std::vector<std::string>{"gamesPlayed", "gamesWon"}));
}

TEST_F(GameTrackerTest, TipUseNamesThePriceOfTheTipBoughtBefore) {
  // The second argument of TrackTipUse decides whether a price is sent. With the list 2,5,9 the
  // value 1 sends none, 3 sends the last entry, 9, and 4 sends none. The property is left out of
  // the event in those cases, not sent as zero.
  StartGame(R"({"use_amplitude": true, "tipsPrice": "2,5,9"})");
  Tracker().TrackTipUse(3, 1, "ok");
  Tracker().TrackTipUse(3, 3, "ok");
  Tracker().TrackTipUse(3, 4, "notEnough");  // beyond the list
  const auto tips = Product("Tip use");
  ASSERT_EQ(tips.size(), 3u);
  EXPECT_FALSE(tips[0].contains("tipsPrice"));
  EXPECT_EQ(tips[1]["tipsPrice"], 9);
  EXPECT_FALSE(tips[2].contains("tipsPrice"));
  // The balance in the event comes from the game's own tip counter, as no call here passes it.
  EXPECT_EQ(tips[1]["tips"], Game::TipMoney.Value());
}

TEST_F(GameTrackerTest, RefreshFieldsKeepsOrStoresTheInstallDate) {
  StartGame(R"({"use_amplitude": true})");
  // Taken once before the loop, so the row without a stored date can be compared with it.
  const std::int64_t now = A::UtcNowSeconds();
  struct Row {
    const char* stored;  // nullptr: no key
    std::int64_t regTs;
    std::string expectedStored;
    std::string installDate;
  };
  // A registration time of 0 keeps what is stored, and without a stored date the current time is
  // written. A nonzero time replaces the stored one: 1600000000 over 1700000000 moves the date
  // from 2023-11-14 to 2020-09-13. Text that is not a number stays as it is and goes out as n/a.
  for (const Row& row : {Row{"1700000000", 0, "1700000000", "\"2023-11-14\""},
                         Row{nullptr, 0, std::to_string(now), ""},
                         Row{"1700000000", 1600000000, "1600000000", "\"2020-09-13\""},
                         Row{"not a number", 0, "not a number", "\"n/a\""}}) {
    SCOPED_TRACE(row.stored ? row.stored : "none");
    if (row.stored) {
      Prefs().SetString(A::BasicAnalyticsTracker::PREFS_INSTALL_DATE_TS, row.stored);
    } else {
      Prefs().DeleteKey(A::BasicAnalyticsTracker::PREFS_INSTALL_DATE_TS);
    }
    // Drops the calls of the start and of the earlier rows, so the count of one date below belongs
    // to this refresh alone.
    sdk_.Clear();
    Tracker().RefreshFields(row.regTs);
    const std::string stored = Prefs().GetString(A::BasicAnalyticsTracker::PREFS_INSTALL_DATE_TS, "");
    if (row.stored) {
      EXPECT_EQ(stored, row.expectedStored);
    } else {
      // The clock may move on between the two readings, so a difference of up to two seconds
      // passes. This row does not use expectedStored.
      EXPECT_LE(std::abs(std::stoll(stored) - now), 2);
    }
    const auto dates = UserProperties("installDate");
    // An empty expected date means no check, because the date of a fresh install depends on the
    // day the test runs.
    if (!row.installDate.empty()) {
      ASSERT_EQ(dates.size(), 1u);
      EXPECT_EQ(dates[0], row.installDate);
    }
  }
}

TEST_F(GameTrackerTest, BestLevelGoesOutOncePerRunWhileUnchanged) {
  // Set before the start so that 4 is already the best level at the first report, whenever that
  // comes.
  Prefs().SetInt("MaxLevel", 4);
  StartGame(R"({"use_amplitude": true})");
  Tracker().TrackWindowShown("Tips");
  Tracker().TrackWindowShown("ShopWindow");
  // Two windows are reported but the user property goes out once. The second event still carries
  // levelBest itself, so the check for a change holds back the property and not the event's own
  // field.
  EXPECT_EQ(UserProperties("levelBest"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(Product("Window shown").at(1)["levelBest"], 4);
  Prefs().SetInt("MaxLevel", 5);
  Tracker().TrackWindowShown("Tips");
  EXPECT_EQ(UserProperties("levelBest"), (std::vector<std::string>{"4", "5"}));
}

TEST_F(GameTrackerTest, TheFirstInstanceFromTwoThreadsMakesOneTracker) {
  // Only the install happens here. The first call of Instance is left to the threads, so that they
  // compete to create the tracker.
  Ostrel::Services::InstallAnalytics(sdks_.Sdks(), TestSettings());
  AnalyticsTracker* seen[2] = {nullptr, nullptr};
  // Each thread writes its own slot and both are joined before the slots are read, so the array
  // needs no lock.
  std::thread a([&] { seen[0] = &AnalyticsTracker::Instance(); });
  std::thread b([&] { seen[1] = &AnalyticsTracker::Instance(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_NE(dynamic_cast<GameAnalyticsTracker*>(seen[0]), nullptr);
}

TEST_F(GameTrackerTest, AnExceptionLineIsReportedOnceAndLoggedOnce) {
  StartGame(R"({"use_amplitude": true})");
  engine::LogCapture log;
  sdk_.Clear();
  // The text handed over with the exception is an ordinary log prefix. The tracker learns of the
  // failure through the log and not through a direct call.
  engine::LogException(std::make_exception_ptr(std::runtime_error("disk gone")), "[Saver] save");
  engine_.StepFrames(1);
  EXPECT_EQ(sdk_.Calls("app_metrics", "ReportError").size(), 1u);
  EXPECT_EQ(Product("Error").size(), 1u);
  int logged = 0;
  // A search from position 0 matches only at the start of a line. If the line that the tracker
  // logs for an error were picked up as a new error, this count and the two above would exceed 1.
  for (const std::string& line : log.Texts()) logged += line.rfind("АНАЛИТИКА - (ошибка) ", 0) == 0;
  EXPECT_EQ(logged, 1);
}

TEST_F(GameTrackerTest, TheGameCallsNeverFailTowardsTheGame) {
  StartGame(R"({"use_amplitude": true})");
  sdks_.attribution->failOnEvents = true;
  engine::LogCapture log;
  AnalyticsTracker& seam = AnalyticsTracker::Instance();
  EXPECT_NO_THROW(seam.TrackEvent("Tip fail event", Ostrel::Dictionary{{"count", 0}}));
  EXPECT_NO_THROW(seam.TrackLevelStart(2, 0, "level_02"));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[AnalyticsTracker] TrackEvent Tip fail event: "));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[AnalyticsTracker] TrackLevelStart: "));
  // The hub's own operation propagates.
  EXPECT_THROW(Tracker().BasicAnalyticsTracker::TrackEvent("x", nullptr), std::runtime_error);
}

}  // namespace
}  // namespace ServicesTest
