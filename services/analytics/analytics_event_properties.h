#pragma once
// The property objects every analytics report is made of, read by the hub and its modules
// through the read-only interfaces (ILevelFailedAnalyticsProperties, ...).
//
//   LevelFailedAnalyticsProperties p;
//   p.SetLevelNumber(12);
//   p.SetLevelTime(std::chrono::seconds(40));
//   p.SetReason("break");
//   p.CustomProperties()->Set("hint", 2);        // extra values the modules pass on
//
//   CommonAnalyticsEventProperties common(prefs);  // session, totals and the day since install
//   int session = common.SessionId();            // first read takes and advances "AppStartsCount"
//
// The custom-property map is made once, under a lock, on the first CustomProperties() read, so
// any thread may ask for it; TryGetCustomProperties never makes it. The other fields are
// main-thread values.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/message/value.h"

namespace engine {
class PreferenceStore;
}

namespace Ostrel::Framework::Analytics {

// Seconds, with fractions; TimeSpan::min() stands for "not loaded".
using TimeSpan = std::chrono::duration<double>;

class IAnalyticsEventProperties {
 public:
  virtual ~IAnalyticsEventProperties() = default;
  // The map of custom properties, made when absent.
  virtual DictionaryPtr CustomProperties() const = 0;
  // The map when it exists (true); never makes it.
  virtual bool TryGetCustomProperties(DictionaryPtr& properties) const = 0;
};

class AnalyticsEventProperties : public virtual IAnalyticsEventProperties {
 public:
  AnalyticsEventProperties() = default;
  AnalyticsEventProperties(const AnalyticsEventProperties&) = delete;
  AnalyticsEventProperties& operator=(const AnalyticsEventProperties&) = delete;

  DictionaryPtr CustomProperties() const override;
  bool TryGetCustomProperties(DictionaryPtr& properties) const override;

 private:
  mutable std::mutex mutex_;
  mutable DictionaryPtr customProperties_;
};

// ---- common properties ----------------------------------------------------------------------

class ICommonAnalyticsEventProperties : public virtual IAnalyticsEventProperties {
 public:
  virtual std::string AppVersion() const = 0;
  virtual int SessionId() const = 0;
  virtual TimeSpan SessionTime() const = 0;
  virtual TimeSpan TotalInAppTime() const = 0;
  virtual int MaxLevel() const = 0;
  virtual int Day() const = 0;
};

// The values the hub refreshes before each report; the counters live in the preference store.
class CommonAnalyticsEventProperties : public AnalyticsEventProperties,
                                       public virtual ICommonAnalyticsEventProperties {
 public:
  static constexpr const char* PREFS_APP_STARTS_COUNT = "AppStartsCount";
  static constexpr const char* PREFS_MAX_LEVEL = "Analytics.MaxLevel";
  static constexpr const char* PREFS_TOTAL_IN_APP_TIME = "Analytics.TotalInAppTime";

  explicit CommonAnalyticsEventProperties(engine::PreferenceStore& prefs) : prefs_(prefs) {}

  std::string AppVersion() const override { return appVersion_; }
  // The first read takes the stored start count (0 on a fresh installation) and stores it + 1.
  int SessionId() const override;
  TimeSpan SessionTime() const override { return sessionTime_; }
  // The first read loads the stored whole seconds.
  TimeSpan TotalInAppTime() const override;
  // The first read loads the stored level (0 when none).
  int MaxLevel() const override;
  int Day() const override { return day_; }

  virtual void SetAppVersion(std::string version) { appVersion_ = std::move(version); }
  virtual void SetSessionTime(TimeSpan time) { sessionTime_ = time; }
  // Only once loaded (a set before the first read is ignored); stores the truncated seconds.
  virtual void SetTotalInAppTime(TimeSpan time);
  // Only raises: a value not above the held one is ignored.
  virtual void SetMaxLevel(int level);
  void SetDay(int day) { day_ = day; }
  // Day = whole days from the install time (Unix seconds) to now (UTC), 0 when in the future.
  void SetInstallDate(std::int64_t installTimestamp);

 private:
  engine::PreferenceStore& prefs_;
  std::string appVersion_;
  mutable int sessionId_ = -1;
  TimeSpan sessionTime_{0};
  mutable TimeSpan totalInAppTime_ = TimeSpan::min();
  mutable int maxLevel_ = -1;
  int day_ = 0;
};

// ---- level progress -------------------------------------------------------------------------

class ILevelProgressAnalyticsProperties : public virtual IAnalyticsEventProperties {
 public:
  virtual int LevelNumber() const = 0;
  virtual void SetLevelNumber(int level) = 0;
  virtual std::string LevelName() const = 0;
  virtual std::string LevelLine() const = 0;
};
class ILevelStartedAnalyticsProperties : public virtual ILevelProgressAnalyticsProperties {};
class ILevelFinishedAnalyticsProperties : public virtual ILevelProgressAnalyticsProperties {
 public:
  virtual TimeSpan LevelTime() const = 0;
  virtual void SetLevelTime(TimeSpan time) = 0;
};
class ILevelCompletedAnalyticsProperties : public virtual ILevelFinishedAnalyticsProperties {};
class ILevelFailedAnalyticsProperties : public virtual ILevelFinishedAnalyticsProperties {
 public:
  virtual std::string Reason() const = 0;
  virtual void SetReason(std::string reason) = 0;
};

// Nothing sets the level's name or line: both stay empty and the consumers use their defaults.
class LevelProgressAnalyticsProperties : public AnalyticsEventProperties,
                                         public virtual ILevelProgressAnalyticsProperties {
 public:
  int LevelNumber() const override { return levelNumber_; }
  void SetLevelNumber(int level) override { levelNumber_ = level; }
  std::string LevelName() const override { return levelName_; }
  std::string LevelLine() const override { return levelLine_; }

 private:
  int levelNumber_ = 0;
  std::string levelName_;
  std::string levelLine_;
};

class LevelStartedAnalyticsProperties : public LevelProgressAnalyticsProperties,
                                        public virtual ILevelStartedAnalyticsProperties {};

class LevelFinishedAnalyticsProperties : public LevelProgressAnalyticsProperties,
                                         public virtual ILevelFinishedAnalyticsProperties {
 public:
  TimeSpan LevelTime() const override { return levelTime_; }
  void SetLevelTime(TimeSpan time) override { levelTime_ = time; }

 private:
  TimeSpan levelTime_{0};
};

class LevelCompletedAnalyticsProperties : public LevelFinishedAnalyticsProperties,
                                          public virtual ILevelCompletedAnalyticsProperties {};

class LevelFailedAnalyticsProperties : public LevelFinishedAnalyticsProperties,
                                       public virtual ILevelFailedAnalyticsProperties {
 public:
  std::string Reason() const override { return reason_; }
  void SetReason(std::string reason) override { reason_ = std::move(reason); }

 private:
  std::string reason_;
};

// Whole seconds of a span, truncated (as the reports send times).
int WholeSeconds(TimeSpan time);

}  // namespace Ostrel::Framework::Analytics
