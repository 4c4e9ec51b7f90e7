#pragma once
// Engine log: the one place every log line of the system goes through.
//
//   engine::Log("[GameScreen] - Start");          // information
//   engine::LogWarning("[Config] cache is old");
//   engine::LogError("Failed to load AssetBundle for level: x");
//   catch (...) { engine::LogException(std::current_exception(), "[Shop] purchase handler"); }
//
// An exception line (level "exception") carries the text "<context>: <message> (<type>)" and a
// stack text (the logging site's backtrace, or what the caller hands in); it prints like an
// error line on the console, and LogCapture's level queries for Error also match it.
//
// Lines go to every installed sink; with no sink installed they are written to stderr.
// Safe to call from any thread. Sinks run on the logging thread, outside the engine's locks,
// so a sink may log itself (the nested line reaches the other sinks, not itself).
//
// Tests capture lines with a LogCapture, which is a sink for as long as it lives:
//
//   engine::LogCapture log;
//   ... run the code ...
//   EXPECT_TRUE(log.Contains("[GameScreen] - Start"));      // a line contains the text
//   EXPECT_EQ(log.Texts(), (std::vector<std::string>{"a", "b"}));

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error, Exception };

// "info", "warning", "error", "exception".
std::string_view LogLevelName(LogLevel level);
// Error and Exception.
inline bool IsErrorLevel(LogLevel level) { return level == LogLevel::Error || level == LogLevel::Exception; }

struct LogLine {
  LogLine() = default;
  LogLine(LogLevel lineLevel, std::string lineText, std::string lineStack = {})
      : level(lineLevel), text(std::move(lineText)), stackTrace(std::move(lineStack)) {}

  LogLevel level = LogLevel::Info;
  std::string text;
  std::string stackTrace;  // exception lines; empty when unknown
  // Level and text: a stack text depends on the build, so it is not compared.
  bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

void Log(LogLevel level, std::string_view text, std::string_view stackTrace = {});
inline void Log(std::string_view text) { Log(LogLevel::Info, text); }
inline void LogWarning(std::string_view text) { Log(LogLevel::Warning, text); }
inline void LogError(std::string_view text) { Log(LogLevel::Error, text); }

// The calling thread's stack, one frame a line (glibc backtrace); empty when unavailable.
std::string CurrentStackTrace();
// "<type>: <message>" parts of an exception: the demangled dynamic type ("unknown" for one that
// is not a std::exception) and its message ("unknown exception").
std::string ExceptionTypeName(const std::exception_ptr& error);
std::string ExceptionMessage(const std::exception_ptr& error);
// One exception line: "<context>: <message> (<type>)" ("<message> (<type>)" without a context),
// with the given stack text, or the logging site's stack when none is given.
void LogException(const std::exception_ptr& error, std::string_view context, std::string_view stackTrace = {});
void LogException(const std::exception& error, std::string_view context, std::string_view stackTrace = {});

using LogSink = std::function<void(const LogLine&)>;

// Installs a sink until the returned handle is destroyed (or Remove() is called).
class LogSinkHandle {
 public:
  LogSinkHandle() = default;
  ~LogSinkHandle() { Remove(); }
  LogSinkHandle(LogSinkHandle&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  LogSinkHandle& operator=(LogSinkHandle&& other) noexcept;
  LogSinkHandle(const LogSinkHandle&) = delete;
  LogSinkHandle& operator=(const LogSinkHandle&) = delete;
  void Remove();
  bool Installed() const { return id_ != 0; }

 private:
  friend LogSinkHandle AddLogSink(LogSink sink);
  explicit LogSinkHandle(std::uint64_t id) : id_(id) {}
  std::uint64_t id_ = 0;
};

[[nodiscard]] LogSinkHandle AddLogSink(LogSink sink);

// Records every line logged while it lives (from any thread). Thread-safe.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  std::vector<std::string> Texts() const;            // texts only, in order
  bool Contains(std::string_view part) const;          // some line contains `part`
  bool Contains(LogLevel level, std::string_view part) const;  // Error also matches exception lines
  std::size_t Count(std::string_view part) const;      // lines containing `part`
  std::size_t Size() const;
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  LogSinkHandle handle_;
};

}  // namespace engine
