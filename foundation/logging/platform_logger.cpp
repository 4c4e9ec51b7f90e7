/*
 * Turns log calls into time-stamped lines in the engine's log and disposes the provider when the
 * application quits. Log chooses the engine level and, except for an error that carries an
 * exception, sends the line FormatMessage builds from clock time, category and text. The factory
 * makes its provider on first request and holds a quit listener whose callback is Dispose. Dispose
 * and the destructor both remove that listener, but only while the application information still
 * exists.
 */
#include "foundation/logging/platform_logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/core/clock.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"

namespace Ostrel::Logging::Platform {

namespace {
// Without a current engine the clock's default start stands in, so a line can still be formatted.
std::int64_t UtcNowSeconds() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  engine::Clock::UtcTime now = e != nullptr ? e->GetClock().UtcNow() : engine::Clock::DefaultUtcStart();
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}
}  // namespace

std::string FormatUtc(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  // tm_mon counts from 0 and tm_year from 1900, so 0 seconds gives "01.01.1970 00:00:00".
  std::snprintf(buf, sizeof(buf), "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string PlatformLogger::FormatMessage(const LogState& state, const std::exception* exception,
                                          const Formatter& formatter) const {
  std::string time = FormatUtc(UtcNowSeconds());
  // With an empty formatter the template text is used, and the exception does not reach the line.
  std::string message = formatter ? formatter(state, exception) : FormatTemplate(state);
  std::string line = "<i>" + time + " UTC</i> ";
  if (!_categoryName.empty()) line += "[" + _categoryName + "] ";
  line += message;
  return line;
}

void PlatformLogger::Log(LogLevel logLevel, const EventId&, const LogState& state,
                         const std::exception* exception, const Formatter& formatter) {
  switch (logLevel) {
    case LogLevel::Trace:
    case LogLevel::Debug:
    case LogLevel::Information:
      engine::Log(engine::LogLevel::Info, FormatMessage(state, exception, formatter));
      return;
    case LogLevel::Warning:
    case LogLevel::Critical:
      engine::Log(engine::LogLevel::Warning, FormatMessage(state, exception, formatter));
      return;
    case LogLevel::Error:
      if (exception != nullptr) {
        // The exception alone, as the platform reports exceptions.
        engine::LogException(*exception, "");
      } else {
        engine::Log(engine::LogLevel::Error, FormatMessage(state, nullptr, formatter));
      }
      return;
    case LogLevel::None:
      return;
  }
}

PlatformLoggerFactory::PlatformLoggerFactory(engine::ApplicationInfo* app) : app_(app) {
  if (app_ == nullptr) {
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
      if (auto* platform = e->FindModule<engine::Platform>(); platform && platform->Started()) {
        app_ = &platform->App();
      }
    }
  }
  if (app_ != nullptr) {
    // app_ is a raw pointer, so after construction this token must be checked before app_ is used.
    app_lifetime_ = app_->Lifetime();
    quit_listener_ = app_->AddQuitListener([this] { Dispose(); });
  }
}

PlatformLoggerFactory::~PlatformLoggerFactory() {
  if (quit_listener_ && !app_lifetime_.expired()) app_->RemoveListener(*quit_listener_);
}

void PlatformLoggerFactory::Dispose() {
  // Resetting the id makes a second Dispose, or the destructor after it, skip the removal.
  if (quit_listener_) {
    if (!app_lifetime_.expired()) app_->RemoveListener(*quit_listener_);
    quit_listener_.reset();
  }
  if (_provider) _provider->Dispose();
}

ILoggerProvider& PlatformLoggerFactory::GetProvider() {
  if (!_provider) _provider = std::make_unique<PlatformLoggerProvider>();
  return *_provider;
}

}  // namespace Ostrel::Logging::Platform
