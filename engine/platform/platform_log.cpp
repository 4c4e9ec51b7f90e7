/*
 * Hands each log line to one process-wide sink, or to standard error while that sink is empty.
 */
#include "engine/platform/platform_log.h"

#include <cstdio>
#include <mutex>

namespace engine {
namespace {
// Made on first use, so logging also works while other static objects are being initialised.
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
PlatformLogSink& Sink() {
  static PlatformLogSink sink;
  return sink;
}
}  // namespace

void PlatformLog(PlatformLogLevel level, std::string_view line) {
  PlatformLogSink sink;
  {
    std::lock_guard lock(SinkMutex());
    // Copied so that it runs without the lock: a sink may itself log or install another sink.
    sink = Sink();
  }
  if (sink) {
    sink(level, line);
    return;
  }
  const char* prefix = level == PlatformLogLevel::Error ? "error: " : level == PlatformLogLevel::Warning ? "warning: " : "";
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(line.size()), line.data());
}

void SetPlatformLogSink(PlatformLogSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = std::move(sink);
}

}  // namespace engine
