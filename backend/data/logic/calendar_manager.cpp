/*
 * Decides from table rows and the clock which events and stages are on, and for how long. An event
 * question finds its row through GetItem and tests it with IsActiveAt; a stage question adds the
 * hour window and the repeat rule. Day and week repeats are counted from the event's own start
 * instant, whereas hour, weekday, month and day of the month come from the server-local calendar.
 * After Dispose the lookups find nothing.
 */
#include "backend/data/logic/calendar_manager.h"

#include <algorithm>

#include "engine/core/clock.h"
#include "engine/core/engine.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Quarn::Api {

namespace {
constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;

// Rounds down where plain division rounds toward zero: -1 / 86400 is 0, but second -1 belongs to
// day -1, 31 December 1969.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

ZonedDateTime ZonedDateTime::From(int64_t unixSeconds, const FixedOffsetTimeZone& zone) {
  // The offset is added once and the rest is plain day arithmetic. With an offset of 3 hours,
  // 79200 (22:00 UTC on Thursday 1 January 1970) becomes 90000: day 1, 2 January, hour 1, weekday
  // 5, and midnightUtc 86400 - 10800 = 75600.
  const int64_t local = unixSeconds + zone.BaseUtcOffset().count();
  const int64_t days = FloorDiv(local, kDay);
  ZonedDateTime out;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  out.year = static_cast<int>(date.year());
  out.month = static_cast<int32_t>(static_cast<unsigned>(date.month()));
  out.day = static_cast<int32_t>(static_cast<unsigned>(date.day()));
  out.hour = static_cast<int32_t>((local - days * kDay) / 3600);
  out.weekday = static_cast<int32_t>(std::chrono::weekday{std::chrono::sys_days{std::chrono::days{days}}}.iso_encoding());
  out.midnightUtc = days * kDay - zone.BaseUtcOffset().count();
  return out;
}

CalendarManager::CalendarManager(std::shared_ptr<QuarnCalendarTable> calendar_table, FixedOffsetTimeZone serverTimeZone,
                                 const engine::Clock* clock)
    : ServerTimeZone(std::move(serverTimeZone)), _calendarTable(std::move(calendar_table)), clock_(clock) {}

CalendarManager::~CalendarManager() { _calendarTable.reset(); }

void CalendarManager::Dispose() {
  _calendarTable.reset();
  // The index holds shared pointers to rows, so it is emptied too; otherwise it would keep them
  // alive after the table is released.
  indexed_ = false;
  byStringId_.clear();
  firstWithoutStringId_.reset();
}

int64_t CalendarManager::NowSeconds() const {
  // A raw pointer: a clock given to the constructor must outlive the manager.
  const engine::Clock* clock = clock_;
  if (!clock)
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) clock = &e->GetClock();
  // Without any engine there is no wall clock: the epoch.
  return clock ? clock->UtcUnixSeconds() : 0;
}

const std::unordered_map<std::string, std::shared_ptr<QuarnTableCalendarItem>>* CalendarManager::Index() {
  if (!_calendarTable || !_calendarTable->Loaded()) return nullptr;
  if (!indexed_) {
    for (const auto& row : _calendarTable->Values()) {
      if (!row) continue;
      // Keeps the first row of a repeated id, the same one the walk in GetItem would return, so
      // the answer does not change once the index takes over.
      if (row->stringID) byStringId_.try_emplace(*row->stringID, row);
      else if (!firstWithoutStringId_) firstWithoutStringId_ = row;
    }
    indexed_ = true;
  }
  return &byStringId_;
}

std::shared_ptr<QuarnTableCalendarItem> CalendarManager::GetItem(const std::optional<std::string>& eventID) {
  if (!_calendarTable) return nullptr;
  if (const auto* index = Index()) {
    // No id asks for the first row without one, as in the walk below, where two absent ids compare
    // equal.
    if (!eventID) return firstWithoutStringId_;
    auto it = index->find(*eventID);
    return it == index->end() ? nullptr : it->second;
  }
  // Rows can still change while the table loads: walk them.
  for (const auto& row : _calendarTable->Values())
    if (row && row->stringID == eventID) return row;
  return nullptr;
}

bool CalendarManager::IsActiveAt(const QuarnTableCalendarItem& item, int64_t now) {
  // Both ends are excluded: with start 100 and end 200 the event is on from 101 to 199.
  return item.startDate < now && (item.isInfinite || now < item.endDate);
}

bool CalendarManager::IsEventActive(const std::optional<std::string>& eventID) {
  auto item = GetItem(eventID);
  return item && IsActiveAt(*item, NowSeconds());
}

std::shared_ptr<QuarnTableCalendarItemStage> CalendarManager::FindStage(const QuarnTableCalendarItem& item,
                                                                        const std::optional<std::string>& stageID) {
  for (const auto& stage : item.stages)
    if (stage && stage->stringID == stageID) return stage;
  return nullptr;
}

bool CalendarManager::IsEventStageActive(const std::optional<std::string>& eventID,
                                         const std::optional<std::string>& stageID) {
  auto item = GetItem(eventID);
  if (!item || !IsActiveAt(*item, NowSeconds())) return false;
  auto stage = FindStage(*item, stageID);
  return stage && IsEventStageActive(item.get(), stage.get());
}

bool CalendarManager::WeekRunAllows(const QuarnTableCalendarItem& item, const QuarnTableCalendarItemStage& stage,
                                    int64_t now) const {
  // Weeks are blocks of seven days from startDate, not calendar weeks. With n = 2 blocks 0 and 2
  // pass (1 % 2 and 3 % 2 are 1) and block 1 does not. Below 2 the formula cannot serve: a
  // remainder by 1 is never 1, and 0 would divide by zero.
  const int32_t n = stage.repeatNumber;
  if (n < 2) return true;
  const int64_t weeks = (now - item.startDate) / kWeek;
  return (weeks + 1) % n == 1;
}

bool CalendarManager::IsEventStageActive(const QuarnTableCalendarItem* item, const QuarnTableCalendarItemStage* stage) const {
  // Judges the stage alone; the callers here test first that the event itself is running.
  if (!item || !stage) return false;
  const int64_t now = NowSeconds();
  const ZonedDateTime local = ZonedDateTime::From(now, ServerTimeZone);
  // maxHour is exclusive, and 0 or less means the end of the day: 10 and 12 cover 10:00 to 11:59.
  const int32_t maxHour = stage->maxHour <= 0 ? 24 : stage->maxHour;
  if (local.hour < stage->minHour || local.hour >= maxHour) return false;
  const int32_t n = stage->repeatNumber;
  const std::string type = stage->repeatType.value_or("");
  if (type == "day") {
    if (n <= 1) return true;
    // Counted in blocks of 24 hours from startDate: with n = 3, blocks 0, 3 and 6 are on.
    const int64_t days = (now - item->startDate) / kDay;
    return (days + 1) % n == 1;
  }
  if (type == "week") {
    if (!WeekRunAllows(*item, *stage, now)) return false;
    const auto& days = stage->repeatWeekDays;
    return std::find(days.begin(), days.end(), local.weekday) != days.end();
  }
  if (type == "month") {
    if (n >= 2) {
      const int32_t startMonth = ZonedDateTime::From(item->startDate, ServerTimeZone).month;
      // Adding 12 keeps the difference from going negative over the new year. For a November start
      // and n = 2, November counts 1 and is on, December counts 2 and is off, January counts (1 -
      // 11 + 12) % 12 + 1 = 3 and is on.
      const int32_t count = ((local.month - startMonth + 12) % 12) + 1;
      if (count % n != 1) return false;
    }
    return local.day == stage->repeatMonthDay;
  }
  // With no repeat type, or one not handled above, the hour window alone decides.
  return true;
}

std::vector<std::shared_ptr<QuarnTableCalendarItem>> CalendarManager::GetActiveEvents() {
  std::vector<std::shared_ptr<QuarnTableCalendarItem>> out;
  if (!_calendarTable) return out;
  // Read once, so all rows are judged at the same instant.
  const int64_t now = NowSeconds();
  for (const auto& row : _calendarTable->Values()) {
    if (!row) continue;
    // Judged through the lookup, so a row whose string id an earlier row has follows that one.
    auto judged = GetItem(row->stringID);
    if (judged && IsActiveAt(*judged, now)) out.push_back(row);
  }
  return out;
}

std::shared_ptr<QuarnTableCalendarItemStage> CalendarManager::GetActiveEventStage(const std::optional<std::string>& eventID) {
  auto item = GetItem(eventID);
  if (!item || !IsActiveAt(*item, NowSeconds())) return nullptr;
  // When stages overlap, the first in the row's order wins.
  for (const auto& stage : item->stages)
    if (stage && IsEventStageActive(item.get(), stage.get())) return stage;
  return nullptr;
}

CalendarManager::TimeSpan CalendarManager::GetEvetTimeLeft(const std::optional<std::string>& eventID) {
  auto item = GetItem(eventID);
  const int64_t now = NowSeconds();
  if (!item || now <= item->startDate) return TimeSpan::zero();
  if (item->isInfinite) return kLargestTimeSpan;
  return TimeSpan(item->endDate - now);
}

CalendarManager::TimeSpan CalendarManager::GetEvetStageTimeLeft(const std::optional<std::string>& eventID,
                                                                 const std::optional<std::string>& stageID) {
  auto item = GetItem(eventID);
  const int64_t now = NowSeconds();
  if (!item || !IsActiveAt(*item, now)) return TimeSpan::zero();
  auto stage = FindStage(*item, stageID);
  if (!stage) return TimeSpan::zero();
  // A stage that does not repeat by week, or has no repeat type, gets the event's time left.
  if (stage->repeatType != std::optional<std::string>("week")) return GetEvetTimeLeft(eventID);
  if (!WeekRunAllows(*item, *stage, now)) return TimeSpan::zero();
  const auto& days = stage->repeatWeekDays;
  const ZonedDateTime local = ZonedDateTime::From(now, ServerTimeZone);
  auto at = std::find(days.begin(), days.end(), local.weekday);
  if (at == days.end()) return TimeSpan::zero();
  int32_t last = local.weekday;
  // Extends the run over list entries that follow in place and are one day later, so the days must
  // be listed in ascending order and a run ends at Sunday. For days 1, 2, 3, 6 on a Tuesday at
  // 10:00, last becomes 3 and the result is 2 * 86400 - 36000 = 136800 seconds.
  for (auto next = std::next(at); next != days.end() && *next == last + 1; ++next) ++last;
  return TimeSpan(local.midnightUtc + (last - local.weekday + 1) * kDay - now);
}

CalendarItem::CalendarItem(const Dictionary* data, const QuarnCalendarTable*) {
  id = data ? QuarnObject::SafeGetValue<int32_t>(data, "id", 0) : 0;
}

}  // namespace Ostrel::Quarn::Api
