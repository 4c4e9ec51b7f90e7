#pragma once

// LogReporter: keeps every line written to the engine log (any thread, the backend's loggers
// included) from the first reporter's creation until an upload succeeds, and uploads them on
// request to the context's log endpoint as JSON portions of about MAX_CHUNK_LENGTH characters,
// with the client key as bearer token.
//
//   auto sent = context->LogReporter()->SendAsync();   // main thread; does not wait
//   ... sent.get() is true when every portion was accepted (also when nothing was collected)
//
// The collected lines are process-wide and shared by every context's reporter. The collection
// lock is held only to append, to copy records out for a portion and to empty the list, never
// across formatting or the network, so logging threads never wait for an upload. The list is
// bounded (kMaxRecords records, kMaxTextBytes of message and stack text): past the bound the
// oldest lines go, with one warning per overflow. Portions are pure ASCII: every character above
// 126 is written as \u escapes of its UTF-16 code units, and bytes that are not UTF-8 become
// \ufffd.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

namespace Ostrel::Quarn {
class HttpClient;
class QuarnContext;
}  // namespace Ostrel::Quarn

namespace Ostrel {

class LogReporter {
 public:
  struct LogRecord {
    int64_t _time = 0;  // Unix milliseconds, UTC, when the line was received
    std::string _type;  // "Log", "Warning", "Error", "Exception"
    std::string _message;
    std::string _stackTrace;
  };

  static constexpr int MAX_CHUNK_LENGTH = 204800;
  static constexpr size_t kMaxRecords = 20000;
  static constexpr size_t kMaxTextBytes = size_t{16} << 20;
  // A hung log server ends the send.
  static constexpr long kConnectTimeoutMs = 5000;
  static constexpr long kPortionTimeoutMs = 30000;

  // Installs the engine log sink when none is installed; the time of each line comes from the
  // running engine's clock (its UTC time) from then on.
  explicit LogReporter(std::weak_ptr<Quarn::QuarnContext> context);
  ~LogReporter();
  LogReporter(const LogReporter&) = delete;
  LogReporter& operator=(const LogReporter&) = delete;

  // Uploads everything collected. Returns at once; the result is ready when the send ended.
  std::future<bool> SendAsync();
  // Releases the HTTP client (a send in flight keeps its own reference).
  void Dispose();

  // The next portion from startIndex on, advancing startIndex past the records it took.
  static std::string GetPortionContent(size_t& startIndex, int32_t connectionId, int32_t userId,
                                       const std::string& version, const std::string& platform);
  static std::string Escape(std::string_view input);
  // A connection id text as a decimal int; 0 when absent or not a number.
  static int32_t ParseConnectionId(const std::optional<std::string>& text);
  static std::string FormatRecord(const LogRecord& record);
  // The engine log sink's body (any thread).
  static void OnLogMessageReceived(std::string_view condition, std::string_view stackTrace,
                                   engine::LogLevel type);

  static void DebugLog(const std::string& text);
  static void DebugLogWarning(const std::string& text);
  static void DebugLogError(const std::string& text);

  // Copies of the collected records, and how many there are.
  static std::vector<LogRecord> Records();
  static size_t Count();
  // Tests: where the time of a line comes from (Unix milliseconds); empty: the engine clock.
  static void SetTimeSource(std::function<int64_t()> source);
  // Tests: the HTTP client's time-outs for the next sends.
  static void SetTimeoutsForTesting(long connectMs, long portionMs);
  // Empties the list and removes the sink (installed again by the next reporter).
  static void ResetStatics();

 private:
  struct SendJob;
  static bool RunSend(const SendJob& job);

  std::weak_ptr<Quarn::QuarnContext> context_;
  std::shared_ptr<bool> running_;  // under the collection lock; shared with a send in flight
  std::mutex clientLock_;
  std::shared_ptr<Quarn::HttpClient> httpClient_;
};

}  // namespace Ostrel
