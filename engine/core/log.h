#pragma once
// Engine log: the one place every log line of the system goes through.
//
//   engine::Log("[GameScreen] - Start");          // information
//   engine::LogWarning("[Config] cache is old");
//   engine::LogError("Failed to load AssetBundle for level: x");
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
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

// "info", "warning", "error".
std::string_view LogLevelName(LogLevel level);

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

void Log(LogLevel level, std::string_view text);
inline void Log(std::string_view text) { Log(LogLevel::Info, text); }
inline void LogWarning(std::string_view text) { Log(LogLevel::Warning, text); }
inline void LogError(std::string_view text) { Log(LogLevel::Error, text); }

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
  bool Contains(LogLevel level, std::string_view part) const;
  std::size_t Count(std::string_view part) const;      // lines containing `part`
  std::size_t Size() const;
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  LogSinkHandle handle_;
};

}  // namespace engine
