#pragma once

// CalendarManager answers from a calendar table alone which events and event stages are on now
// and how long they have left, judged in the server's time zone. "Now" is the engine clock's
// UTC wall clock. It sends and receives nothing.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/data/api/fixed_offset_time_zone.h"
#include "backend/data/logic/quarn_table_calendar.h"
#include "backend/data/tables/quarn_table.h"
#include "foundation/message/value.h"

namespace engine {
class Clock;
}

namespace Ostrel::Quarn::Api {

using QuarnCalendarTable = QuarnTable<QuarnTableCalendarItem>;

class CalendarManager : public IDisposable {
 public:
  using TimeSpan = std::chrono::seconds;
  // The time left of an event without an end.
  static constexpr TimeSpan kLargestTimeSpan = TimeSpan::max();

  // `clock`: the wall clock to read; none reads the running engine's clock.
  CalendarManager(std::shared_ptr<QuarnCalendarTable> calendar_table, FixedOffsetTimeZone serverTimeZone,
                  const engine::Clock* clock = nullptr);
  ~CalendarManager() override;

  const FixedOffsetTimeZone ServerTimeZone;

  std::shared_ptr<QuarnTableCalendarItem> GetItem(const std::optional<std::string>& eventID);
  bool IsEventActive(const std::optional<std::string>& eventID);
  bool IsEventStageActive(const std::optional<std::string>& eventID, const std::optional<std::string>& stageID);
  bool IsEventStageActive(const QuarnTableCalendarItem* item, const QuarnTableCalendarItemStage* stage) const;
  std::vector<std::shared_ptr<QuarnTableCalendarItem>> GetActiveEvents();
  std::shared_ptr<QuarnTableCalendarItemStage> GetActiveEventStage(const std::optional<std::string>& eventID);
  TimeSpan GetEvetTimeLeft(const std::optional<std::string>& eventID);
  TimeSpan GetEvetStageTimeLeft(const std::optional<std::string>& eventID, const std::optional<std::string>& stageID);

  void Dispose() override;

 private:
  int64_t NowSeconds() const;
  static bool IsActiveAt(const QuarnTableCalendarItem& item, int64_t now);
  static std::shared_ptr<QuarnTableCalendarItemStage> FindStage(const QuarnTableCalendarItem& item,
                                                                const std::optional<std::string>& stageID);
  bool WeekRunAllows(const QuarnTableCalendarItem& item, const QuarnTableCalendarItemStage& stage, int64_t now) const;
  const std::unordered_map<std::string, std::shared_ptr<QuarnTableCalendarItem>>* Index();

  std::shared_ptr<QuarnCalendarTable> _calendarTable;
  const engine::Clock* clock_;
  // The first row of each string id, built once the table has loaded.
  bool indexed_ = false;
  std::unordered_map<std::string, std::shared_ptr<QuarnTableCalendarItem>> byStringId_;
  std::shared_ptr<QuarnTableCalendarItem> firstWithoutStringId_;
};

// A server-local calendar view of a UTC instant (Unix seconds) in a fixed-offset zone.
struct ZonedDateTime {
  int32_t year = 1970;
  int32_t month = 1;     // 1-12
  int32_t day = 1;       // 1-31
  int32_t hour = 0;      // 0-23
  int32_t weekday = 4;   // Monday 1 ... Sunday 7
  int64_t midnightUtc = 0;  // the UTC instant of the local midnight that begins this day
  static ZonedDateTime From(int64_t unixSeconds, const FixedOffsetTimeZone& zone);
};

class CalendarItem {
 public:
  CalendarItem(const Dictionary* data, const QuarnCalendarTable* table);
  int32_t id = 0;
  std::shared_ptr<QuarnTableCalendarItem> node;
  int32_t timeleft = -1;
  bool isTimeout = false;
  std::optional<std::string> name() const { return node ? node->name : std::nullopt; }
  std::optional<std::string> stringID() const { return node ? node->stringID : std::nullopt; }
  const std::vector<std::shared_ptr<QuarnTableCalendarItemStage>>* stages() const {
    return node ? &node->stages : nullptr;
  }
};

}  // namespace Ostrel::Quarn::Api
