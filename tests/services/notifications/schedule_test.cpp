// The game's reminder schedule: when it starts (the policy, the permission rule), the 45
// reminders and their times, the texts and the push user id.

#include <set>

#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "services/local_notifications_controller.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/services/notifications/notifications_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace NotificationsTest;
using Controller = Ostrel::Services::LocalNotificationsController;

// Runs the game's own controller on the notifications fixture, with remote values from a fake
// Firebase. Tests call Configure first, then Make, and steer the start through the PolicyApproved
// preference and the level.
class ScheduleTest : public NotificationsFixture {
 protected:
  void SetUp() override {
    // The game's statics outlive a test, so they are reset before and after it; otherwise a level
    // or a login handler could carry over.
    gametest::ResetGameStatics();
    NotificationsFixture::SetUp();
  }
  void TearDown() override {
    // The controller listens to the game's login event, so it goes before the statics are reset
    // and while the engine is still there.
    controller_.reset();
    gametest::ResetGameStatics();
  }
  void Configure(std::vector<std::pair<std::string, std::string>> remote = {}) {
    gametest::InstallFakeFirebase(std::move(remote));
    ASSERT_TRUE(engine_.RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  }
  // The returned reference lasts until the next Make or until controller_ is reset. The SDK is
  // kept beside it so that a test can look at the token and the user id.
  Controller& Make() {
    sdk_ = std::make_shared<LocalPushSdk>(data_.path(), "dev");
    controller_ = std::make_unique<Controller>(&sink_, "app-id", sdk_);
    return *controller_;
  }
  engine::PreferenceStore& Prefs() { return engine_.Module<engine::Platform>().Prefs(); }
  // Minutes from now of the items with the given title.
  std::vector<std::int64_t> Minutes(const nlohmann::json& items, const std::string& title) {
    std::vector<std::int64_t> out;
    // Keeps the order of the file, and the division drops part minutes. An item 23 hours ahead
    // gives 1380.
    for (const auto& item : items)
      if (item["title"] == title) out.push_back((item["unixSeconds"].get<std::int64_t>() - kUtcNow) / 60);
    return out;
  }

  RecordingSink sink_;
  std::shared_ptr<LocalPushSdk> sdk_;
  std::unique_ptr<Controller> controller_;
};

// The policy is approved from the start, so the level alone holds the schedule back: at 3 a
// refresh does nothing, at 4 it starts the initialisation.
TEST_F(ScheduleTest, WhereTheSystemAsksTheRemindersWaitForBestLevelFour) {
  WriteSettings(R"({"sdkLevel": 33})");
  Configure();
  Prefs().SetInt("PolicyApproved", 1);
  Game::MaxLevel = 3;
  Controller& controller = Make();
  engine_.RunFor(2);
  controller.RefreshNotifications();
  engine_.StepFrames(5);
  EXPECT_FALSE(controller.Initialized());
  EXPECT_FALSE(sdk_->Token().size());  // no push registration either
  EXPECT_TRUE(Items().is_null());

  Game::MaxLevel = 4;
  controller.RefreshNotifications();  // initialises (the local manager takes two frames)
  ASSERT_TRUE(engine_.RunUntil([&] { return controller.Initialized(); }, 10));
  // The refresh above found an uninitialised controller and only began the start, so a second one
  // is needed to write the schedule.
  controller.RefreshNotifications();
  const nlohmann::json items = Items();
  ASSERT_EQ(items.size(), 45u);
  for (std::size_t i = 1; i < items.size(); ++i) EXPECT_LE(items[i - 1]["unixSeconds"], items[i]["unixSeconds"]);

  std::vector<std::int64_t> userBack, daily;
  for (std::int64_t m : Minutes(items, "Trick puzzles")) userBack.push_back(m);
  for (std::int64_t m : Minutes(items, "Daily bonus")) daily.push_back(m);
  // One hour short of 1, 2, 3, 4 and 6 days; the fifth day has none.
  EXPECT_EQ(daily, (std::vector<std::int64_t>{23 * 60, 47 * 60, 71 * 60, 95 * 60, 143 * 60}));
  std::set<std::int64_t> hours;
  for (std::int64_t m : userBack) hours.insert(m);
  for (int h : Controller::USER_BACK_HOURS) EXPECT_TRUE(hours.count(h * 60)) << h;
  // With the 5 daily ones this makes the 45.
  EXPECT_EQ(userBack.size(), 40u);
  for (const auto& item : items) {
    const std::string data = item["data"];
    // rfind with position 0 matches at the start of the string only, so this is a prefix test.
    EXPECT_TRUE(data == "NOTIFICATIONS_DAILY_REWARD" || data.rfind("NOTIFICATIONS_USER_BACK_", 0) == 0) << data;
  }
}

// Below level 33 the system does not ask, so the best level of 1 is no obstacle and approval of
// the policy is the one thing missing.
TEST_F(ScheduleTest, OlderSystemsStartAtTheFirstPollAfterThePolicyIsApproved) {
  WriteSettings(R"({"sdkLevel": 32})");
  Configure();
  Game::MaxLevel = 1;
  Controller& controller = Make();
  // Leaves time for several polls, none of which may start anything before the approval.
  engine_.RunFor(3);
  EXPECT_FALSE(log_.Contains("[NotificationsManager] InitNotifications"));
  Prefs().SetInt("PolicyApproved", 1);
  const double approvedAt = engine_.GetClock().RealtimeSinceStartup();
  ASSERT_TRUE(engine_.RunUntil([&] { return controller.Initialized(); }, 90));
  // The bound covers both the wait for the next poll and the frames the initialisation takes.
  EXPECT_LE(engine_.GetClock().RealtimeSinceStartup() - approvedAt, 1.1);
  EXPECT_EQ(log_.Count("[NotificationsManager] InitNotifications"), 1u);
  engine_.RunFor(3);  // the wait has ended
  EXPECT_EQ(log_.Count("[NotificationsManager] InitNotifications"), 1u);
}

// In debug mode an offset of 23 hours becomes 23 minutes, while reminders tied to a time of day
// keep their real dates.
TEST_F(ScheduleTest, InDebugModeTheSeriesCountInMinutesButTheFixedRemindersDoNot) {
  Configure({{"notifications_debug", "true"}});
  // With no settings file the SDK level counts as zero, so approval is enough and no level has to
  // be set.
  Prefs().SetInt("PolicyApproved", 1);
  Controller& controller = Make();
  ASSERT_TRUE(engine_.RunUntil([&] { return controller.Initialized(); }, 90));
  controller.RefreshNotifications();
  const nlohmann::json items = Items();
  ASSERT_EQ(items.size(), 45u);
  EXPECT_EQ(Minutes(items, "Daily bonus"), (std::vector<std::int64_t>{23, 47, 71, 95, 143}));
  std::vector<std::int64_t> series;
  std::vector<std::string> fixed;
  for (const auto& item : items) {
    if (item["title"] != "Trick puzzles") continue;
    const std::int64_t minutes = (item["unixSeconds"].get<std::int64_t>() - kUtcNow) / 60;
    // Separates the two kinds by distance. The nearest fixed reminder, 11 March at 11:00, is 24.5
    // hours or 1470 minutes away, well past the bound.
    if (minutes <= 696) series.push_back(minutes);
    else fixed.push_back(item["localTime"]);
  }
  // The items come sorted by time, so this comparison also requires USER_BACK_HOURS to be in
  // ascending order.
  EXPECT_EQ(series, std::vector<std::int64_t>(Controller::USER_BACK_HOURS.begin(), Controller::USER_BACK_HOURS.end()));
  // Local 10:30 on 10 March: 11:00 and 19:00 on the following days.
  EXPECT_EQ(fixed, (std::vector<std::string>{"11.03.2026 11:00:00", "11.03.2026 19:00:00", "12.03.2026 11:00:00",
                                             "12.03.2026 19:00:00", "13.03.2026 11:00:00", "13.03.2026 19:00:00",
                                             "15.03.2026 19:00:00", "16.03.2026 11:00:00", "17.03.2026 19:00:00"}));
}

// The texts name the level after the current one: with level 7 set, the placeholder becomes 8.
TEST_F(ScheduleTest, TheTextsAreTranslatedWithTheNextLevelInPlaceOfThePlaceholder) {
  Configure();
  Game::SetLevel(7);
  Controller& controller = Make();
  struct Case {
    const char* id;
    const char* shown;
  };
  // The last case has no translation, so the key itself is the text, and both placeholders in it
  // are replaced.
  for (const Case& c : {Case{"NOTIFICATIONS_USER_BACK_3", "Level 8 is waiting for you!"},
                        Case{"NOTIFICATIONS_USER_BACK_5", "Can you beat level 8?"},
                        Case{"NOTIFICATIONS_TITLE", "Trick puzzles"},
                        Case{"NO_SUCH_KEY_%LEVEL%_%LEVEL%", "NO_SUCH_KEY_8_8"}})
    EXPECT_EQ(controller.PrepareText(c.id), c.shown) << c.id;

  Prefs().SetInt("PolicyApproved", 1);
  ASSERT_TRUE(engine_.RunUntil([&] { return controller.Initialized(); }, 90));
  controller.RefreshNotifications();
  for (const auto& item : Items()) {
    EXPECT_EQ(item["title"].get<std::string>().find("%LEVEL%"), std::string::npos);
    EXPECT_EQ(item["body"].get<std::string>().find("%LEVEL%"), std::string::npos);
  }
}

// The login arrives while nothing has started. The controller has to keep the id, since the SDK
// still has none, and pass it on when the approval lets the start go ahead.
TEST_F(ScheduleTest, ALoginBeforeTheStartReachesThePushServiceAtTheStart) {
  Configure();
  Controller& controller = Make();
  Server::LoggedIn.Invoke("12345");
  EXPECT_EQ(sdk_->ExternalUserId(), "");
  Prefs().SetInt("PolicyApproved", 1);
  ASSERT_TRUE(engine_.RunUntil([&] { return controller.Initialized(); }, 90));
  EXPECT_EQ(sdk_->ExternalUserId(), "12345");
  EXPECT_EQ(sdk_->Token(), "local-push-dev");
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"token local-push-dev"}));
  // Destroying the controller must take its login handler off the event, or the next call would
  // run it on a dead object.
  controller_.reset();
  Server::LoggedIn.Invoke("777");  // the handler went with the controller
}

}  // namespace
