#pragma once
// Log lines of the platform and content layer. Every line starts with its tag in square brackets,
// like "[Bundle] Failed to load bundle ...". Tests capture the lines through LogCapture.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class PlatformLogLevel { Info, Warning, Error };

// Writes one line at the given level: to the installed sink, or to standard error without one.
void PlatformLog(PlatformLogLevel level, std::string_view line);
inline void PlatformLogError(std::string_view line) { PlatformLog(PlatformLogLevel::Error, line); }
inline void PlatformLogInfo(std::string_view line) { PlatformLog(PlatformLogLevel::Info, line); }

// The sink receives every line; an empty function restores standard error.
using PlatformLogSink = std::function<void(PlatformLogLevel, std::string_view)>;
void SetPlatformLogSink(PlatformLogSink sink);

}  // namespace engine
