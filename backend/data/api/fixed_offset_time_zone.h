#pragma once

// A time zone with one fixed offset from UTC and no daylight saving. The standard library of
// our compiler carries no time-zone database, and the server's calendar needs none: its day
// runs on a fixed offset.

#include <chrono>
#include <string>
#include <utility>

namespace Ostrel::Quarn {

class FixedOffsetTimeZone {
 public:
  FixedOffsetTimeZone() = default;
  FixedOffsetTimeZone(std::string id, std::chrono::seconds baseUtcOffset, std::string displayName,
                      std::string standardName)
      : id_(std::move(id)),
        displayName_(std::move(displayName)),
        standardName_(std::move(standardName)),
        baseUtcOffset_(baseUtcOffset) {}

  const std::string& Id() const { return id_; }
  const std::string& DisplayName() const { return displayName_; }
  const std::string& StandardName() const { return standardName_; }
  std::chrono::seconds BaseUtcOffset() const { return baseUtcOffset_; }
  bool SupportsDaylightSavingTime() const { return false; }

  // The zone's wall-clock time at a UTC instant, and back.
  std::chrono::local_seconds ConvertFromUtc(std::chrono::sys_seconds utc) const {
    return std::chrono::local_seconds((utc + baseUtcOffset_).time_since_epoch());
  }
  std::chrono::sys_seconds ConvertToUtc(std::chrono::local_seconds local) const {
    return std::chrono::sys_seconds(local.time_since_epoch()) - baseUtcOffset_;
  }

 private:
  std::string id_ = "UTC";
  std::string displayName_ = "UTC";
  std::string standardName_ = "UTC";
  std::chrono::seconds baseUtcOffset_{0};
};

}  // namespace Ostrel::Quarn
