#include "backend/client/context/quarn_log_service.h"

#include "foundation/logging/platform_logger.h"

namespace Ostrel::Quarn {

AbstractLogService::~AbstractLogService() = default;

std::shared_ptr<::Ostrel::Logging::ILogger> AbstractLogService::GetLogger(
    const std::string& categoryName) {
  if (!factory_) factory_ = CreateLoggerFactory();
  return factory_ ? factory_->CreateLogger(categoryName) : nullptr;
}

void AbstractLogService::Dispose() {
  if (factory_) factory_->Dispose();
}

void LogText(::Ostrel::Logging::ILogger& logger, ::Ostrel::Logging::LogLevel level,
             const std::string& text) {
  // The text goes in as the one argument, so braces in it are never read as holes.
  ::Ostrel::Logging::LogState state{"{Message}", {Value(text)}};
  logger.Log(level, {}, state, nullptr, ::Ostrel::Logging::StandardFormatter());
}

}  // namespace Ostrel::Quarn

namespace Ostrel::Quarn::Logging::Platform {

std::unique_ptr<::Ostrel::Logging::ILoggerFactory> PlatformLogService::CreateLoggerFactory() {
  return std::make_unique<::Ostrel::Logging::Platform::PlatformLoggerFactory>();
}

}  // namespace Ostrel::Quarn::Logging::Platform
