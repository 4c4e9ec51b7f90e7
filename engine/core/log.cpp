/*
 * Delivers each log line to the registered sinks, or to stderr when there are none. Log copies the
 * sink list under the registry mutex and calls the sinks after releasing it, so a sink may itself
 * log, add or remove sinks. The exception helpers turn an exception into a text with message and
 * type, then go through Log like any other line. LogCapture is a sink that stores lines in a
 * mutex-guarded state shared with its registration.
 */
#include "engine/core/log.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "engine/core/type_name.h"

namespace engine {
namespace {

struct SinkEntry {
  std::uint64_t id;
  // Shared, so a sink removed while a Log call is walking its copy stays alive until that call
  // ends.
  std::shared_ptr<LogSink> sink;
};

struct Registry {
  std::mutex mutex;
  std::vector<SinkEntry> sinks;
  // Starts at 1 because 0 marks a handle that holds no sink.
  std::uint64_t nextId = 1;
};

// Built on first use, so static objects of other units can log or add sinks during start-up.
Registry& Sinks() {
  static Registry registry;
  return registry;
}

// The sink currently running on this thread: a line it logs skips it, so it cannot recurse.
thread_local const LogSink* tCurrentSink = nullptr;

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Exception: return "exception";
  }
  return "info";
}

void Log(LogLevel level, std::string_view text, std::string_view stackTrace) {
  std::vector<std::shared_ptr<LogSink>> sinks;
  {
    Registry& r = Sinks();
    std::lock_guard lock(r.mutex);
    sinks.reserve(r.sinks.size());
    for (const auto& e : r.sinks) sinks.push_back(e.sink);
  }
  if (sinks.empty()) {
    std::string out;
    // The longest prefix, "[warning] ", plus the newline takes 11 characters, so 12 spare ones
    // avoid a second allocation.
    out.reserve(text.size() + 12);
    // On stderr an exception is labelled "[error]"; sinks receive the real level.
    const LogLevel shown = level == LogLevel::Exception ? LogLevel::Error : level;
    out.append("[").append(LogLevelName(shown)).append("] ").append(text).append("\n");
    if (!stackTrace.empty()) out.append(stackTrace).append("\n");
    std::fwrite(out.data(), 1, out.size(), stderr);
    return;
  }
  LogLine line{level, std::string(text), std::string(stackTrace)};
  for (const auto& sink : sinks) {
    if (sink.get() == tCurrentSink) continue;
    // Saved and put back because calls nest: when sink A logs a line that reaches B, A must be the
    // current sink again once B returns.
    const LogSink* outer = tCurrentSink;
    tCurrentSink = sink.get();
    try {
      (*sink)(line);
    } catch (...) {
      // A failing sink must not take the caller down; the other sinks still get the line.
    }
    tCurrentSink = outer;
  }
}

// Returns one line per frame, innermost caller first, at most 47 of them; empty when no trace can
// be had.
std::string CurrentStackTrace() {
  void* frames[48];
  const int n = backtrace(frames, 48);
  if (n <= 1) return {};
  char** symbols = backtrace_symbols(frames, n);
  if (symbols == nullptr) return {};
  std::string out;
  for (int i = 1; i < n; ++i) {  // frame 0 is this function
    if (!out.empty()) out += '\n';
    out += symbols[i];
  }
  // The symbols come as one malloc block, so the array is freed and its strings are not.
  std::free(symbols);
  return out;
}

std::string ExceptionTypeName(const std::exception_ptr& error) {
  if (!error) return "unknown";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // The reference is polymorphic, so typeid gives the class that was thrown, not std::exception.
    return DemangledName(typeid(e));
  } catch (...) {
  }
  return "unknown";
}

std::string ExceptionMessage(const std::exception_ptr& error) {
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown exception";
}

namespace {
// Context "Load", message "bad size" and type "Err" give "Load: bad size (Err)"; an empty context
// drops the colon as well.
void WriteException(std::string_view context, const std::string& message, const std::string& type,
                    std::string_view stackTrace) {
  std::string text(context);
  if (!text.empty()) text += ": ";
  text.append(message).append(" (").append(type).append(")");
  if (stackTrace.empty()) {
    // A trace taken here shows where the exception was logged, not where it was thrown.
    Log(LogLevel::Exception, text, CurrentStackTrace());
  } else {
    Log(LogLevel::Exception, text, stackTrace);
  }
}
}  // namespace

void LogException(const std::exception_ptr& error, std::string_view context, std::string_view stackTrace) {
  WriteException(context, ExceptionMessage(error), ExceptionTypeName(error), stackTrace);
}

void LogException(const std::exception& error, std::string_view context, std::string_view stackTrace) {
  WriteException(context, error.what(), DemangledName(typeid(error)), stackTrace);
}

LogSinkHandle AddLogSink(LogSink sink) {
  Registry& r = Sinks();
  std::lock_guard lock(r.mutex);
  std::uint64_t id = r.nextId++;
  r.sinks.push_back({id, std::make_shared<LogSink>(std::move(sink))});
  return LogSinkHandle(id);
}

// Drops the sink this handle held before taking over the other's id. The other is zeroed so that
// two handles never stand for one registration.
LogSinkHandle& LogSinkHandle::operator=(LogSinkHandle&& other) noexcept {
  if (this != &other) {
    Remove();
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

// Can be called repeatedly: the id is zeroed after the first removal.
void LogSinkHandle::Remove() {
  if (id_ == 0) return;
  Registry& r = Sinks();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [this](const SinkEntry& e) { return e.id == id_; });
  id_ = 0;
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogLine> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  // The sink holds the state rather than the capture, so a Log call on another thread that already
  // copied the sink can still write after the capture is gone.
  std::shared_ptr<State> state = state_;
  handle_ = AddLogSink([state](const LogLine& line) {
    std::lock_guard lock(state->mutex);
    state->lines.push_back(line);
  });
}

LogCapture::~LogCapture() = default;

std::vector<LogLine> LogCapture::Lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> LogCapture::Texts() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  out.reserve(state_->lines.size());
  for (const auto& l : state_->lines) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(std::string_view part) const { return Count(part) > 0; }

// Asking for Error also matches Exception lines; asking for Exception does not match Error lines.
bool LogCapture::Contains(LogLevel level, std::string_view part) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& l : state_->lines)
    if ((l.level == level || (level == LogLevel::Error && l.level == LogLevel::Exception)) &&
        l.text.find(part) != std::string::npos)
      return true;
  return false;
}

// Counts lines, not occurrences: a line with the part twice adds 1, and an empty part matches
// every line.
std::size_t LogCapture::Count(std::string_view part) const {
  std::lock_guard lock(state_->mutex);
  std::size_t n = 0;
  for (const auto& l : state_->lines)
    if (l.text.find(part) != std::string::npos) ++n;
  return n;
}

std::size_t LogCapture::Size() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines.size();
}

void LogCapture::Clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace engine
