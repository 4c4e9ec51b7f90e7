/*
 * These tests drive BadgesManager with pushed messages and CalendarManager with a clock set by
 * hand. The badge half builds the manager over a table that starts unloaded, pushes server
 * messages through the harness and watches which are held, which change the list and which raise
 * events or callbacks. The calendar half fills a table from JSON, moves "now" and compares
 * activity and time left around the edges of events and stages. Badge tests that expect a push to
 * act at once must call Load() first, since until then it is held.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/data/logic/badges_manager.h"
#include "backend/data/logic/calendar_manager.h"
#include "engine/core/clock.h"
#include "tests/backend/data/api/api_test_support.h"
#include "tests/backend/data/logic/logic_test_support.h"

namespace {

using namespace Ostrel;
using namespace Ostrel::Quarn;
using namespace Ostrel::Quarn::Api;
using namespace std::chrono_literals;
using OstrelTest::Lst;
using OstrelTest::Obj;

// ----- badges -----

struct BadgesFixture : OstrelTest::ApiHarness {
  // The handler is attached before a test can push anything, so updates counts BadgesUpdated from
  // the first list on. The manager shares the fixture's table, so Load() can release its held
  // messages later.
  BadgesFixture() {
    manager = std::make_unique<BadgesManager>(communicator, Factory(), table);
    manager->BadgesUpdated.Add([this](const UserBadges&) { ++updates; });
  }
  // Marking the table loaded is not enough by itself: the three 50 ms advances let the manager
  // notice the load and hand over what it held.
  void Load() {
    table->MarkLoaded(QuarnTableBase::LoadingLocation::Cache);
    for (int i = 0; i < 3; ++i) Advance(50);
  }
  std::shared_ptr<QuarnBadgesTable> table = std::make_shared<QuarnBadgesTable>();
  std::unique_ptr<BadgesManager> manager;
  int updates = 0;
};

// The fixed start of 1 and target of 9 make a rewritten badge easy to tell from a complete one.
// The key "progress" is read into currentValue.
QuarnObjectPtr Badge(int id, const std::string& stringID, int level, int progress) {
  return Obj({{"id", id}, {"stringID", stringID}, {"level", level}, {"progress", progress}, {"start", 1}, {"target", 9}});
}

TEST(BadgesManager, ErrorMessagesAreDroppedBeforeHoldingAndListsWaitForTheTable) {
  BadgesFixture f;
  // The table is still unloaded here, yet the count stays 0: a reply with an error is thrown away
  // on arrival and does not take a place in the queue.
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(1, "a", 1, 2)})}}), 0, "error");
  EXPECT_EQ(f.manager->HeldMessages(), 0u);
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(1, "a", 1, 2)})}}));
  f.Push("badgeV2.progress", Badge(1, "a", 1, 5));
  EXPECT_EQ(f.manager->HeldMessages(), 2u);
  EXPECT_TRUE(f.manager->Badges().empty());
  f.Load();
  ASSERT_EQ(f.manager->Badges().size(), 1u);
  // The list carried progress 2 and the push after it 5, so reading 5 proves that held messages
  // are replayed in order. The single update belongs to the list; the progress push does not raise
  // BadgesUpdated.
  EXPECT_EQ(f.manager->Badges()[0]->currentValue, 5);
  EXPECT_EQ(f.updates, 1);
}

TEST(BadgesManager, PendingCallbacksRunOnceWithTheNextSuccessfulList) {
  BadgesFixture f;
  f.Load();
  std::vector<std::string> calls;
  // Get returns true once a request was made, and the callback then waits for a list. Two calls
  // make two requests, both without data, but a single list answers both callbacks.
  EXPECT_TRUE(f.manager->Get([&](const std::string& code, const UserBadges& b) { calls.push_back("1 " + code + " " + std::to_string(b.size())); }));
  EXPECT_TRUE(f.manager->Get([&](const std::string& code, const UserBadges& b) { calls.push_back("2 " + code + " " + std::to_string(b.size())); }));
  EXPECT_EQ(f.Created("badgeV2.get"), (std::vector<std::string>{"null", "null"}));
  // An error reply leaves both callbacks pending; they are still there for the successful list
  // that follows.
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(1, "a", 1, 2)})}}), 0, "error");
  EXPECT_TRUE(calls.empty());
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(1, "a", 1, 2), nullptr})}}));
  // The null element is counted too, so both callbacks see 2 badges, and they run in the order
  // they were registered.
  EXPECT_EQ(calls, (std::vector<std::string>{"1 ok 2", "2 ok 2"}));
  EXPECT_EQ(f.manager->Badges()[1]->id, 0);  // a null element gives an empty badge
  // This list finds no pending callback, so calls stays at 2, while updates rises to 2: one for
  // each of the two good lists and none for the error.
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(3, "c", 0, 0)})}}));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(f.updates, 2);

  // An element that is not a map ends the list: what was read stays, nothing is raised or called.
  f.manager->Get([&](const std::string&, const UserBadges&) { calls.push_back("3"); });
  // Badge 3 of the previous list is gone, badge 4 is kept and badge 5, behind the number 7, is not
  // reached. Updates stays at 2 and callback "3" has not run.
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(4, "d", 0, 0), 7, Badge(5, "e", 0, 0)})}}));
  ASSERT_EQ(f.manager->Badges().size(), 1u);
  EXPECT_EQ(f.manager->Badges()[0]->id, 4);
  EXPECT_EQ(f.updates, 2);
  EXPECT_EQ(calls.size(), 2u);

  // Without a request object nothing is kept.
  BadgesManager none(f.communicator, [](const std::string&, const QuarnObjectPtr&) { return nullptr; }, f.table);
  // The factory returns null, so Get answers false and the caller knows that its callback was not
  // taken on.
  EXPECT_FALSE(none.Get([&](const std::string&, const UserBadges&) { calls.push_back("never"); }));
}

TEST(BadgesManager, LevelAndProgressPushesUpdateKnownBadgesOnly) {
  BadgesFixture f;
  f.Load();
  // Two badges share id 1 on purpose. The list keeps both, and the lookups below show which of
  // them a push changes.
  f.Push("badgeV2.get", Obj({{"list", Lst({Badge(1, "a", 1, 2), Badge(2, "b", 1, 2), Badge(1, "dup", 0, 0)})}}));
  std::vector<std::string> events;
  f.manager->BadgeLevel.Add([&](const std::shared_ptr<UserBadge>& b) { events.push_back("level " + std::to_string(b->id)); });
  f.manager->BadgeProgress.Add([&](const std::shared_ptr<UserBadge>& b) { events.push_back("progress " + std::to_string(b->id)); });
  // Id 9 is not in the list, so the push neither raises an event nor adds a badge; the size stays
  // 3.
  f.Push("badgeV2.progress", Badge(9, "z", 1, 1));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(f.manager->Badges().size(), 3u);
  // Only id and progress are sent. The badge is refilled from this object, so missing keys fall
  // back to defaults: "a" becomes an empty string and level 1 becomes 0. A sender has to give the
  // whole badge to keep its fields.
  f.Push("badgeV2.progress", Obj({{"id", 1}, {"progress", 6}}));
  // A level push refills the badge as well: level goes from 1 to 3 and progress from 2 to 0, as
  // the JSON below shows.
  f.Push("badgeV2.level", Badge(2, "b", 3, 0));
  EXPECT_EQ(events, (std::vector<std::string>{"progress 1", "level 2"}));
  std::shared_ptr<UserBadge> one;
  ASSERT_TRUE(f.manager->TryGetBadge(1, one));
  EXPECT_EQ(one, f.manager->Badges()[0]);  // the first badge of the id
  EXPECT_EQ(one->stringID, "");            // every field is rewritten
  EXPECT_EQ(one->currentValue, 6);
  EXPECT_EQ(one->level, 0);
  EXPECT_EQ(f.manager->Badges()[1]->ConvertToQuarnObject()->ToJSONString(),
            R"({"id":2,"stringID":"b","level":3,"progress":0,"start":1,"target":9})");
  // The failed lookup also clears the output pointer, which still held badge 1 from the call
  // above.
  EXPECT_FALSE(f.manager->TryGetBadge(9, one));
  EXPECT_EQ(one, nullptr);
}

// ----- calendar -----

constexpr int64_t kMarch1 = 1709251200;  // 2024-03-01 00:00 UTC, a Friday
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
// A fixed offset keeps the expected values free of daylight saving. At UTC+3 the server's day
// begins at 21:00 UTC of the day before, which the weekend cases rely on.
const FixedOffsetTimeZone kServerTime{"server time", 3h, "server time", "server time"};

// Managers take a pointer to this fixture's clock, so moving it changes the answers of a calendar
// that already exists. AtServer(kMarch1) therefore sets 29 February 21:00 UTC, while
// AtUtc(kMarch1) sets 1 March 00:00 UTC.
struct CalendarManagerTest : ::testing::Test {
  // Sets "now" from a server-local time (UTC+3).
  void AtServer(int64_t localSeconds) { clock.SetUtcNow(engine::Clock::UtcTime(std::chrono::seconds(localSeconds - 3 * kHour))); }
  void AtUtc(int64_t seconds) { clock.SetUtcNow(engine::Clock::UtcTime(std::chrono::seconds(seconds))); }
  std::shared_ptr<QuarnCalendarTable> Table(const std::string& json) {
    auto table = std::make_shared<QuarnCalendarTable>();
    OstrelTest::FillTable(*table, json);
    return table;
  }
  engine::Clock clock;
};

// Both ends are exclusive: at 1000 and at 2000 the event is inactive. Time left is 0 at the start
// although 1000 seconds remain, 2000 - 1001 = 999 one second later, and negative after the end,
// 2000 - 2500 = -500, so callers must not take it for unsigned.
TEST_F(CalendarManagerTest, EventsAreActiveStrictlyBetweenTheirEnds) {
  CalendarManager calendar(Table(R"({"list": [
      {"id": 1, "stringID": "e", "startDate": 1000, "endDate": 2000},
      {"id": 2, "stringID": "inf", "startDate": 1000, "isInfinite": true}]})"),
                           kServerTime, &clock);
  struct Case {
    int64_t now;
    bool active;
    int64_t left;
  };
  for (const Case& c : {Case{1000, false, 0}, Case{1001, true, 999}, Case{1999, true, 1}, Case{2000, false, 0},
                        Case{2500, false, -500}}) {
    AtUtc(c.now);
    EXPECT_EQ(calendar.IsEventActive(std::string("e")), c.active) << c.now;
    EXPECT_EQ(calendar.GetEvetTimeLeft(std::string("e")).count(), c.left) << c.now;
  }
  AtUtc(5000);
  EXPECT_TRUE(calendar.IsEventActive(std::string("inf")));
  // An event without an end answers with a fixed largest span instead of a computed one, while an
  // unknown string id gives 0 and counts as inactive.
  EXPECT_EQ(calendar.GetEvetTimeLeft(std::string("inf")), CalendarManager::kLargestTimeSpan);
  EXPECT_FALSE(calendar.IsEventActive(std::string("none")));
  EXPECT_EQ(calendar.GetEvetTimeLeft(std::string("none")).count(), 0);
  EXPECT_EQ(calendar.GetItem(std::string("inf"))->id, 2);
  // After Dispose the calendar can still be asked: lookups give null and the active list is empty.
  calendar.Dispose();
  EXPECT_EQ(calendar.GetItem(std::string("inf")), nullptr);
  EXPECT_TRUE(calendar.GetActiveEvents().empty());
}

TEST_F(CalendarManagerTest, StageRulesJudgeInServerTime) {
  // No table is needed here, because the event and the stage are handed in by pointer rather than
  // looked up by string id.
  CalendarManager calendar(nullptr, kServerTime, &clock);
  QuarnTableCalendarItem event;
  // Starting at server midnight puts day 0, week 0 and month 0 of the repeat counts at offset 0 of
  // the cases. The value stays below 2^31, so the cast to int32_t loses nothing.
  event.startDate = static_cast<int32_t>(kMarch1 - 3 * kHour);  // 1 March 00:00 server time
  event.isInfinite = true;
  // n is the repeat number. Hours 0 and 0 mean the whole day; otherwise minHour is inside the
  // window and maxHour outside. Week days run from 1 for Monday to 7 for Sunday.
  struct Case {
    const char* what;
    std::optional<std::string> type;
    int32_t n, minHour, maxHour, monthDay;
    std::vector<int32_t> weekDays;
    int64_t serverLocal;  // seconds after 1 March 00:00 server time
    bool active;
  };
  // Repeats are counted from the event's start, beginning at 0. With n = 3, hour 50 lies in day 2
  // and is off, while hour 75 lies in day 3 and is on. With n = 2, day offset 8 is Saturday of
  // week 1, off, and 15 is Saturday of week 2, on. Months work alike: from March, April is 1, May
  // 2 and August 5, so n = 5 takes August and leaves out May. Without a type the hour window still
  // decides.
  const std::vector<Case> cases = {
      {"all day 00:00", "day", 1, 0, 0, 0, {}, 0, true},
      {"all day 23:59", "day", 1, 0, 0, 0, {}, 23 * kHour + 3599, true},
      {"9-18 08:59:59", "day", 1, 9, 18, 0, {}, 9 * kHour - 1, false},
      {"9-18 09:00", "day", 1, 9, 18, 0, {}, 9 * kHour, true},
      {"9-18 17:59:59", "day", 1, 9, 18, 0, {}, 18 * kHour - 1, true},
      {"9-18 18:00", "day", 1, 9, 18, 0, {}, 18 * kHour, false},
      {"every 3rd day at 50 h", "day", 3, 0, 0, 0, {}, 50 * kHour, false},
      {"every 3rd day at 75 h", "day", 3, 0, 0, 0, {}, 75 * kHour, true},
      {"weekend on Friday", "week", 1, 0, 0, 0, {6, 7}, 23 * kHour, false},
      {"weekend on Saturday 01:00 (Friday in UTC)", "week", 1, 0, 0, 0, {6, 7}, kDay + kHour, true},
      {"weekend on Sunday", "week", 1, 0, 0, 0, {6, 7}, 2 * kDay, true},
      {"weekend on Monday", "week", 1, 0, 0, 0, {6, 7}, 3 * kDay, false},
      {"second week skipped", "week", 2, 0, 0, 0, {6, 7}, 8 * kDay, false},
      {"third week on", "week", 2, 0, 0, 0, {6, 7}, 15 * kDay, true},
      {"15 March", "month", 2, 0, 0, 15, {}, 14 * kDay, true},
      {"14 March", "month", 2, 0, 0, 15, {}, 13 * kDay, false},
      {"15 April", "month", 2, 0, 0, 15, {}, (31 + 14) * kDay, false},
      {"15 May", "month", 2, 0, 0, 15, {}, (31 + 30 + 14) * kDay, true},
      {"15 August, every 5th", "month", 5, 0, 0, 15, {}, (31 + 30 + 31 + 30 + 31 + 14) * kDay, true},
      {"15 May, every 5th", "month", 5, 0, 0, 15, {}, (31 + 30 + 14) * kDay, false},
      {"year", "year", 3, 0, 0, 0, {}, 5 * kDay, true},
      {"no type, inside the window", std::nullopt, 3, 9, 18, 0, {}, 10 * kHour, true},
      {"no type, outside the window", std::nullopt, 3, 9, 18, 0, {}, 20 * kHour, false},
  };
  for (const Case& c : cases) {
    QuarnTableCalendarItemStage stage;
    stage.repeatType = c.type;
    stage.repeatNumber = c.n;
    stage.minHour = c.minHour;
    stage.maxHour = c.maxHour;
    stage.repeatMonthDay = c.monthDay;
    stage.repeatWeekDays.assign(c.weekDays.begin(), c.weekDays.end());
    // The offset is counted from 1 March in server time and AtServer takes the 3 hours off again,
    // so the Saturday 01:00 case is Friday 22:00 in UTC and still counts as weekend.
    AtServer(kMarch1 + c.serverLocal);
    EXPECT_EQ(calendar.IsEventStageActive(&event, &stage), c.active) << c.what;
  }
  EXPECT_FALSE(calendar.IsEventStageActive(&event, nullptr));
}

TEST_F(CalendarManagerTest, WeeklyStagesLeaveTheRunOfDaysAndOthersTheEventsTime) {
  CalendarManager calendar(Table(R"({"list": [
      {"id": 1, "stringID": "ev", "startDate": 1706000000, "endDate": 1712000000, "stages": [
        {"stringID": "weekend", "repeatType": "week", "repeatWeekDays": [5, 6, 7], "minHour": 23},
        {"stringID": "split", "repeatType": "week", "repeatWeekDays": [5, 7]},
        {"stringID": "monday", "repeatType": "week", "repeatWeekDays": [1]},
        {"stringID": "daily", "repeatType": "day"}]}]})"),
                           kServerTime, &clock);
  AtServer(kMarch1 + 22 * kHour);  // Friday 22:00 server time
  // The listed days 5, 6 and 7 follow each other, so the stage lasts until Monday 00:00: 2 hours
  // of Friday plus two whole days, 50 hours.
  EXPECT_EQ(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("weekend")), 2 * 24h + 2h);
  // Saturday is not in the list, so the run ends at Friday midnight, 2 hours away, although Sunday
  // is listed again. "monday" gives 0 because today is not one of its days.
  EXPECT_EQ(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("split")), 2h);
  EXPECT_EQ(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("monday")).count(), 0);
  // A stage that is not weekly has no end of its own here and takes over the time left of its
  // event.
  EXPECT_EQ(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("daily")),
            calendar.GetEvetTimeLeft(std::string("ev")));
  EXPECT_EQ(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("none")).count(), 0);
  // The hour window applies to activity only.
  EXPECT_FALSE(calendar.IsEventStageActive(std::string("ev"), std::string("weekend")));
  EXPECT_TRUE(calendar.IsEventStageActive(std::string("ev"), std::string("split")));
  // "weekend" comes first in the table but opens at 23:00, so at 22:00 it is passed over and
  // "split" is the answer.
  EXPECT_EQ(calendar.GetActiveEventStage(std::string("ev"))->stringID, "split");
  // This is exactly the event's end, which no longer counts as active, so its stages have no time
  // left and none is current.
  AtUtc(1712000000);
  EXPECT_EQ(calendar.GetEvetStageTimeLeft(std::string("ev"), std::string("daily")).count(), 0);
  EXPECT_EQ(calendar.GetActiveEventStage(std::string("ev")), nullptr);
}

// Each row is listed or left out by what its string id finds, not by its own dates. Row 2 spans
// 100 to 900 and would hold 500, but "a" finds row 1, which ended at 200. Row 5 begins only at 900
// and is listed all the same. String ids have to be unique for the list to match the rows' dates.
TEST_F(CalendarManagerTest, ActiveEventsAreJudgedThroughTheirStringIdLookup) {
  CalendarManager calendar(Table(R"({"list": [
      {"id": 1, "stringID": "a", "startDate": 100, "endDate": 200},
      {"id": 2, "stringID": "a", "startDate": 100, "endDate": 900},
      {"id": 3, "stringID": "b", "startDate": 100, "endDate": 900},
      {"id": 4, "startDate": 100, "isInfinite": true},
      {"id": 5, "startDate": 900, "endDate": 901}]})"),
                           kServerTime, &clock);
  AtUtc(500);
  std::vector<int32_t> ids;
  for (const auto& row : calendar.GetActiveEvents()) ids.push_back(row->id);
  // Row 2 follows row 1 (inactive); row 5, without a string id, follows row 4 (active).
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 4, 5}));
}

}  // namespace
