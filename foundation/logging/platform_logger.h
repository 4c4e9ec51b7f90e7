#pragma once
// The adapter from the logging interface to the engine's console log.
//
// Line format: "<i>dd.MM.yyyy HH:mm:ss UTC</i> [category] message", or without "[category] "
// when the category is empty. Trace, Debug and Information give info lines; Warning and
// Critical warning lines; Error an error line, or with an exception only the exception report;
// None nothing. The time is the engine clock's UTC time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/logging/logging.h"

namespace engine {
class ApplicationInfo;
}

namespace Ostrel::Logging::Platform {

class PlatformLogger final : public ILogger {
 public:
  explicit PlatformLogger(std::string categoryName) : _categoryName(std::move(categoryName)) {}

  void Log(LogLevel logLevel, const EventId& eventId, const LogState& state,
           const std::exception* exception, const Formatter& formatter) override;
  bool IsEnabled(LogLevel logLevel) const override { return logLevel != LogLevel::None; }

  std::string FormatMessage(const LogState& state, const std::exception* exception,
                            const Formatter& formatter) const;

 private:
  const std::string _categoryName;
};

class PlatformLoggerProvider final : public ILoggerProvider {
 public:
  // A new logger on every call.
  std::shared_ptr<ILogger> CreateLogger(std::string_view categoryName) override {
    return std::make_shared<PlatformLogger>(std::string(categoryName));
  }
  void Dispose() override {}
};

class PlatformLoggerFactory final : public ILoggerFactory {
 public:
  // Registers Dispose with the application's quit notification (of `app`, or of the running
  // engine's platform when it has been started).
  explicit PlatformLoggerFactory(engine::ApplicationInfo* app = nullptr);
  ~PlatformLoggerFactory() override;
  PlatformLoggerFactory(const PlatformLoggerFactory&) = delete;
  PlatformLoggerFactory& operator=(const PlatformLoggerFactory&) = delete;

  std::shared_ptr<ILogger> CreateLogger(std::string_view categoryName) override {
    return GetProvider().CreateLogger(categoryName);
  }
  // Unregisters from the quit notification and disposes the provider; loggers still work after.
  void Dispose() override;
  ILoggerProvider& GetProvider();

 private:
  std::unique_ptr<ILoggerProvider> _provider;
  engine::ApplicationInfo* app_ = nullptr;
  std::weak_ptr<const void> app_lifetime_;  // the application information may go first
  std::optional<std::uint64_t> quit_listener_;
};

// "dd.MM.yyyy HH:mm:ss" of a Unix time in UTC.
std::string FormatUtc(std::int64_t unixSeconds);

}  // namespace Ostrel::Logging::Platform
