#pragma once
// The logging interface the backend client and the attribution tracker write through: loggers
// per category, levels, message templates with arguments and a formatter.
//
//   std::shared_ptr<ILogger> log = factory.CreateLogger("QuarnCommunicator");
//   LoggerExtension::Log(*log, "Connected to {Host} in {Ms} ms", host, ms);   // Trace level
//   log->Log(LogLevel::Error, {}, LogState{"Send failed"}, &error, StandardFormatter());

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/message/value.h"

namespace Ostrel::Logging {

enum class LogLevel { Trace = 0, Debug = 1, Information = 2, Warning = 3, Error = 4, Critical = 5, None = 6 };

struct EventId {
  int Id = 0;
  std::string Name;
};

// A record's state: the message template and its arguments, in order.
struct LogState {
  std::string Template;
  std::vector<Value> Args;
};

using Formatter = std::function<std::string(const LogState& state, const std::exception* exception)>;

// The standard formatter: each "{Name}" hole takes the next argument by position, "{{" and "}}"
// are literal braces, holes without an argument stay as written. The exception is ignored.
std::string FormatTemplate(const LogState& state);
const Formatter& StandardFormatter();

class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void Log(LogLevel logLevel, const EventId& eventId, const LogState& state,
                   const std::exception* exception, const Formatter& formatter) = 0;
  virtual bool IsEnabled(LogLevel logLevel) const = 0;
};

class ILoggerProvider {
 public:
  virtual ~ILoggerProvider() = default;
  virtual std::shared_ptr<ILogger> CreateLogger(std::string_view categoryName) = 0;
  virtual void Dispose() = 0;
};

class ILoggerFactory {
 public:
  virtual ~ILoggerFactory() = default;
  virtual std::shared_ptr<ILogger> CreateLogger(std::string_view categoryName) = 0;
  virtual void Dispose() = 0;
};

struct LoggerExtension {
  // Logs `message` with `args` at Trace level, event id 0, no exception, standard formatting.
  template <class... Args>
  static void Log(ILogger& logger, std::string_view message, Args&&... args) {
    LogState state{std::string(message), std::vector<Value>{Value(std::forward<Args>(args))...}};
    logger.Log(LogLevel::Trace, EventId{}, state, nullptr, StandardFormatter());
  }
};

}  // namespace Ostrel::Logging
