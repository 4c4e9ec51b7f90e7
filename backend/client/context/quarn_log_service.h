#pragma once

// The shared log service: loggers of the logging interface, one per category (named after
// the client class that asks).

#include <memory>
#include <string>

#include "foundation/logging/logging.h"

namespace Ostrel::Quarn {

class ILogService {
 public:
  virtual ~ILogService() = default;
  virtual std::shared_ptr<::Ostrel::Logging::ILogger> GetLogger(const std::string& categoryName) = 0;
};

// Creates its logger factory on first use.
class AbstractLogService : public ILogService {
 public:
  ~AbstractLogService() override;
  std::shared_ptr<::Ostrel::Logging::ILogger> GetLogger(const std::string& categoryName) override;
  virtual std::unique_ptr<::Ostrel::Logging::ILoggerFactory> CreateLoggerFactory() = 0;
  // Disposes the factory when one was made.
  void Dispose();

 private:
  std::unique_ptr<::Ostrel::Logging::ILoggerFactory> factory_;
};

// Writes one line of the given level and text through a logger (the text is taken literally).
void LogText(::Ostrel::Logging::ILogger& logger, ::Ostrel::Logging::LogLevel level,
             const std::string& text);

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Logging::Platform {

// Every logger writes to the platform console.
class PlatformLogService : public AbstractLogService {
 public:
  std::unique_ptr<::Ostrel::Logging::ILoggerFactory> CreateLoggerFactory() override;
};

}  // namespace Ostrel::Quarn::Logging::Platform
