// The notifications manager over the platform service and the local notification manager: the
// initialisation and its retries, the schedule as it is logged and written, openings, push.

#include <atomic>
#include <map>
#include <thread>

#include "engine/ui/test_aids.h"

#include "services/notifications/notifications.h"
#include "services/notifications/platform_notifications_service.h"
#include "tests/services/notifications/notifications_support.h"

namespace {

using namespace Ostrel::Framework;
using namespace NotificationsTest;

// Replaces the two places where the schedule gets its content. The plan supplies the items and can
// be set per test; a text id missing from the map comes back as itself, so an untranslated item is
// easy to spot in the file.
class TestManager : public Notifications {
 public:
  using Notifications::Notifications;
  std::vector<NotificationsListItem> plan;
  std::map<std::string, std::string> texts;
  int sdkReads = 0;

  void CreateNotifications() override {
    for (const auto& item : plan) AddNotification(item.time, item.titleId, item.textId);
  }
  std::string PrepareText(const std::string& id) override {
    auto it = texts.find(id);
    return it == texts.end() ? id : it->second;
  }
};

class ManagerTest : public NotificationsFixture {
 protected:
  // The manager initialised (the local manager takes two frames).
  void Start(TestManager& manager) {
    manager.Initialize();
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // test that called it.
    ASSERT_TRUE(engine_.RunUntil([&] { return manager.Initialized(); }, 10));
  }
  RecordingSink sink_;
};

// Follows one item from plan to opening. The refresh comes too early on purpose, then the item is
// scheduled, falls due, appears as a toast and is tapped, and the single opening must reach both
// the sink and the event once.
TEST_F(ManagerTest, ARefreshDuringTheInitialisationRetriesAndOneOpeningIsReportedOnce) {
  TestManager manager(&sink_);
  manager.plan = {{LocalNow() + 60, "T", "text_a"}};
  manager.texts = {{"T", "Title"}, {"text_a", "Come back"}};
  std::vector<std::string> raised;
  manager.LocalNotificationReceived.Add([&](const std::string& payload) { raised.push_back(payload); });

  manager.Initialize();
  manager.RefreshNotifications();  // still initialising: initialises again, schedules nothing
  // One line comes from Initialize and one from the refresh, which starts the initialisation again
  // instead of queueing a schedule.
  EXPECT_EQ(log_.Count("[NotificationsManager] InitNotifications"), 2u);
  EXPECT_FALSE(manager.Initialized());
  EXPECT_TRUE(Items().is_null());

  ASSERT_TRUE(engine_.RunUntil([&] { return manager.Initialized(); }, 10));
  manager.RefreshNotifications();
  ASSERT_EQ(Items().size(), 1u);

  // Due a minute later: the toast shows it, the tap opens it.
  MoveClock(61);
  // The item was due 60 seconds after the start and the clock now stands at 61, so a single frame
  // is enough to deliver it.
  engine_.Step();
  engine::Popup* toast = nullptr;
  for (engine::Popup* p : engine_.Module<engine::Ui>().VisiblePopups())
    if (p->popupName == LocalNotificationManager::kToastPopup) toast = p;
  ASSERT_NE(toast, nullptr);
  auto* view = toast->GetInChildren<LocalNotificationToast>(true);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->titleText->text, "Title");
  EXPECT_EQ(view->bodyText->text, "Come back");
  EXPECT_EQ(Items().size(), 0u);  // delivered
  engine_.StepFrames(20);  // shown
  ASSERT_TRUE(engine::TapNode(engine_, toast->GetNode()));
  view->Open();  // a second tap on the closing toast opens nothing more
  engine_.StepFrames(20);
  EXPECT_TRUE(engine_.Module<engine::Ui>().VisiblePopups().empty());
  // The sink gets the type and the payload, the event the payload alone. Two entries in either
  // list would mean that the second Open had counted.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"local text_a"}));
  EXPECT_EQ(raised, (std::vector<std::string>{"text_a"}));
}

// The plan is given out of order to prove the sorting. From 10:30 local, two hours and 360 seconds
// gives 12:36 and five hours gives 15:30; the item without a text id leaves two of the three.
TEST_F(ManagerTest, TheScheduleIsSortedLoggedInFullOnceAndWrittenWithItsTexts) {
  TestManager manager(nullptr);
  manager.plan = {{LocalNow() + 5 * 3600, "T", "late"},
                  {LocalNow() + 2 * 3600 + 360, "T", "early"},
                  {LocalNow() + 3600, "T", ""}};  // no text id: skipped
  manager.texts = {{"T", "Title"}, {"early", "First"}};
  Start(manager);
  manager.RefreshNotifications();

  const nlohmann::json items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["localTime"], "10.03.2026 12:36:00");
  // The plan said LocalNow() plus 7560 seconds. The file drops the two-hour offset and stores the
  // same moment counted from kUtcNow.
  EXPECT_EQ(items[0]["unixSeconds"], kUtcNow + 2 * 3600 + 360);
  EXPECT_EQ(items[0]["title"], "Title");
  EXPECT_EQ(items[0]["body"], "First");
  EXPECT_EQ(items[0]["data"], "early");  // the payload is the text id
  EXPECT_EQ(items[0]["smallIcon"], "icon_1");
  EXPECT_EQ(items[0]["largeIcon"], "icon_common");
  EXPECT_EQ(items[0]["group"], "Default");
  EXPECT_EQ(items[1]["body"], "late");  // no text: the id
  // A line holds the local time, the hours from now to one decimal, the title and the body: 7560 /
  // 3600 = 2.1.
  EXPECT_TRUE(log_.Contains("NOTIFICATIONS:\n10.03.2026 12:36:00 - 2.1 - Title - First\n"
                            "10.03.2026 15:30:00 - 5.0 - Title - late\n"));

  manager.RefreshNotifications();  // rebuilt, not added to
  EXPECT_EQ(Items().size(), 2u);
  // Both counts cover the two refreshes together, so the second one rewrote the file without
  // logging the list again.
  EXPECT_EQ(log_.Count("NOTIFICATIONS SCHEDULED"), 1u);
  EXPECT_EQ(log_.Count("NOTIFICATIONS:"), 1u);
}

TEST_F(ManagerTest, AnEmptyTextAtSchedulingIsLoggedAndSkipped) {
  // The using declaration makes the inherited method public here, so the test can hand the service
  // an empty text directly, without a manager in between.
  struct OpenService : PlatformMobileNotificationsService {
    using PlatformMobileNotificationsService::ScheduleNotification;
  };
  OpenService service;
  service.Init();
  ASSERT_TRUE(engine_.RunUntil([&] { return service.Initialized(); }, 10));
  service.ScheduleNotification(LocalNow() + 60, "Title", "", "id");
  EXPECT_TRUE(log_.Contains("[PlatformMobileNotificationsService] ScheduleNotification - text is null"));
  EXPECT_TRUE(service.Manager()->Scheduled().empty());
}

// Checks that the order of set-up does not matter: the user id is given before the push service
// exists, and the service is attached after the manager has initialised. The id must still arrive
// and the start must still happen once.
TEST_F(ManagerTest, ThePushServiceStartsWithTheManagerAndReportsClicksAndTokens) {
  TestManager manager(&sink_);
  // The test keeps its own pointer to the SDK, through which it later raises clicks and reads the
  // id that was passed on.
  auto sdk = std::make_shared<LocalPushSdk>(data_.path(), "device-7");
  auto push = std::make_shared<OneSignalService>("secret-app-id", sdk);
  manager.SetUserId("42");  // before there is a push service: kept
  Start(manager);           // without a push service: local notifications only
  EXPECT_FALSE(push->IsInitialized());

  std::vector<std::string> tokens, clicks;
  // Added before the service is attached, because attaching starts it and the token follows one
  // frame later.
  manager.PushTokenReceived.Add([&](const std::string& t) { tokens.push_back(t); });
  manager.PushNotificationReceived.Add([&](const std::string& p) { clicks.push_back(p); });
  manager.SetOneSignalService(push);  // on an initialised manager: started at once, with the id
  EXPECT_TRUE(push->IsInitialized());
  EXPECT_EQ(sdk->ExternalUserId(), "42");
  EXPECT_EQ(log_.Count("[OneSignalService] Init"), 1u);

  engine_.Step();  // the token arrives on the next frame
  EXPECT_EQ(tokens, (std::vector<std::string>{"local-push-device-7"}));
  // The click payload passes through unchanged; the sink's entry puts the type "push" in front of
  // it.
  sdk->RaiseClick(R"({"campaign":"x"})");
  EXPECT_EQ(clicks, (std::vector<std::string>{R"({"campaign":"x"})"}));
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"token local-push-device-7", R"(push {"campaign":"x"})"}));

  manager.SetUserId("43");
  EXPECT_EQ(sdk->ExternalUserId(), "43");
  // Starting again from either side, through the manager or on the service itself, must not repeat
  // the start.
  manager.Initialize();
  push->Init();
  EXPECT_EQ(log_.Count("[OneSignalService] Init"), 1u);  // once per run

  // The state file holds the state, never the application id.
  std::ifstream in(data_ / LocalPushSdk::kFileName);
  const nlohmann::json state = nlohmann::json::parse(in);
  EXPECT_EQ(state["initialized"], true);
  EXPECT_EQ(state["consentRequired"], true);
  EXPECT_EQ(state["consentGiven"], true);
  // The id was "42" at the start, so finding "43" shows that the file is written again when the id
  // changes.
  EXPECT_EQ(state["externalUserId"], "43");
  EXPECT_EQ(state["token"], "local-push-device-7");
  // Searching the dumped text finds the id under any key or nesting, not just in the fields
  // checked above.
  EXPECT_EQ(state.dump().find("secret-app-id"), std::string::npos);
  for (const auto& line : log_.Texts()) EXPECT_EQ(line.find("secret-app-id"), std::string::npos) << line;
}

// Level 33 is the lowest here at which the system asks, and 32 does not. A missing file and a file
// without the member both give a failed read, and the answer is then the same as for a low level.
TEST_F(ManagerTest, TheSdkLevelComesFromTheSettingsFileAndAFailedReadCountsAsZero) {
  struct Case {
    const char* settings;  // null: no file
    bool asks;
    std::size_t failedReads;
  };
  for (const Case& c : {Case{nullptr, false, 1}, Case{R"({"sdkLevel": 33})", true, 0}, Case{R"({"sdkLevel": 32})", false, 0},
                        Case{R"({})", false, 1}}) {
    SCOPED_TRACE(c.settings ? c.settings : "no file");
    // The cases share one data folder, so the previous case's file has to go first; removing a
    // file that is not there is no error.
    std::filesystem::remove(data_ / NotificationSettings::kFileName);
    if (c.settings) WriteSettings(c.settings);
    log_.Clear();
    TestManager manager(nullptr);
    EXPECT_EQ(manager.CheckSystemAsksPermissions(), c.asks);
    // The repeated call must give the same answer without logging a second failure, which is why
    // failedReads is at most 1.
    EXPECT_EQ(manager.CheckSystemAsksPermissions(), c.asks);
    EXPECT_EQ(log_.Count("[AbstractNotifications] Failed to get Android SDK version: "), c.failedReads);
  }
}

// The four texts fail in different ways: a string where a number belongs, an unknown member, text
// that is not JSON, and a list instead of an object.
TEST_F(ManagerTest, ABrokenSettingsFileIsOneErrorAndNothingIsScheduled) {
  for (const char* broken : {R"({"sdkLevel": "33"})", R"({"sdk": 33})", "{not json", "[33]"}) {
    SCOPED_TRACE(broken);
    // A capture of its own for each text, so the error count starts from zero.
    engine::LogCapture log;
    {
      WriteSettings(broken);
      // A fresh manager node for each case.
      if (auto* old = Manager()) engine_.GetWorld().Destroy(old->GetNode());
      engine_.Step();
      TestManager manager(nullptr);
      manager.plan = {{LocalNow() + 60, "T", "a"}};
      manager.Initialize();
      // More frames than the two a good initialisation takes, so a manager that is still not
      // initialised has failed and is not just slow.
      engine_.StepFrames(5);
      // Each refresh on an uninitialised manager tries again, yet the file's error must not be
      // logged again.
      manager.RefreshNotifications();
      engine_.StepFrames(5);
      manager.RefreshNotifications();
      EXPECT_FALSE(manager.Initialized());
      EXPECT_TRUE(Items().is_null());
      std::size_t errors = 0;
      for (const auto& line : log.Lines())
        if (line.level == engine::LogLevel::Error) {
          ++errors;
          EXPECT_NE(line.text.find(NotificationSettings::kFileName), std::string::npos) << line.text;
        }
      EXPECT_EQ(errors, 1u);
    }
    engine_.Step();
  }
}

// Four threads keep adding and removing their own handler while this thread raises the event 2000
// times; one handler stays for the whole run and serves as the measure.
TEST(PushEvents, HandlersComeAndGoFromOtherThreadsWhileTheEventIsRaised) {
  ConcurrentEvent<const std::string&> event;
  std::atomic<int> kept{0};
  event.Add(engine::Delegate<const std::string&>::FromCallable([&](const std::string&) { ++kept; }));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        auto d = engine::Delegate<const std::string&>::FromCallable([](const std::string&) {});
        event.Add(d);
        // The thread removes the very delegate it has just added, so the removal has to succeed
        // whatever the other threads are doing.
        EXPECT_TRUE(event.Remove(d));
      }
    });
  for (int i = 0; i < 2000; ++i) event.Invoke(std::string("token"));
  // Has to come before the joins, because the threads loop until they see it.
  stop = true;
  for (auto& t : threads) t.join();
  // One call per Invoke: the handler was neither missed nor run twice while the list changed
  // around it. A thread ends its last round with a removal, so this handler is the one left.
  EXPECT_EQ(kept, 2000);
  EXPECT_EQ(event.Count(), 1u);
}

}  // namespace
