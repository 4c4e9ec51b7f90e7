/*
 * Collects engine log lines in one process-wide list and uploads them over HTTP as JSON portions.
 * The sink's handler appends records on the logging thread; SendAsync gathers a job on the calling
 * thread and passes it to a detached thread, where RunSend copies a few records under the lock,
 * then formats and posts them without it. A send counts its place from the oldest record ever
 * collected, so trimming the front of the list meanwhile does not shift it. Success empties the
 * list, while a failed send leaves it for the next attempt. A flag per reporter admits one send at
 * a time.
 */
#include "backend/client/context/log_reporter.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "backend/client/auth/auth_binding.h"
#include "backend/client/context/quarn_config.h"
#include "backend/client/context/quarn_context.h"
#include "backend/client/context/quarn_services.h"
#include "backend/client/transport/http_client.h"
#include "engine/core/clock.h"
#include "engine/core/engine.h"

namespace Ostrel {

namespace {

constexpr const char* kTag = "LogReporter";

// Record i has the absolute position dropped + i. textBytes is the sum of the message and stack
// sizes in records, so both must change together, under the lock.
struct Collection {
  std::mutex lock;
  std::deque<LogReporter::LogRecord> records;
  size_t textBytes = 0;
  // Records dropped at the bound so far: a send in flight counts its place from the oldest
  // record ever collected, so a drop does not make it skip lines.
  uint64_t dropped = 0;
  // Runs with the lock held, so it must not call back into functions here that take this
  // non-recursive mutex. Empty: SystemNowMs is used.
  std::function<int64_t()> timeSource;
  engine::LogSinkHandle sink;
  long connectTimeoutMs = LogReporter::kConnectTimeoutMs;
  long portionTimeoutMs = LogReporter::kPortionTimeoutMs;
};

// Built on first use with thread-safe initialisation, so callers do not depend on the order of
// static objects.
Collection& C() {
  static Collection collection;
  return collection;
}

// FormatRecord writes this name into the JSON unescaped, so a new one must not hold characters
// that need escaping.
const char* LevelName(engine::LogLevel level) {
  switch (level) {
    case engine::LogLevel::Warning: return "Warning";
    case engine::LogLevel::Error: return "Error";
    case engine::LogLevel::Exception: return "Exception";
    case engine::LogLevel::Info: break;
  }
  return "Log";
}

int64_t SystemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One UTF-8 sequence at `at`: its code point and length, or U+FFFD and 1 for a byte that does
// not start a valid, shortest-form sequence of a scalar value.
std::pair<uint32_t, size_t> DecodeUtf8(std::string_view s, size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  size_t length = 0;
  uint32_t cp = 0, min = 0;
  // 0xC0 and 0xC1 could only start overlong forms and bytes above 0xF4 only values past U+10FFFF,
  // so they are refused here along with stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A sequence cut off by the end of the text uses up one byte only, so the bytes after it are
  // decoded, and replaced, one by one.
  if (at + length > s.size()) return {0xFFFD, 1};
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Catches what the first byte could not show: E0 80 80 decodes to 0, below min 0x800, and ED A0
  // 80 to the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, length};
}

// The unit must fit in 16 bits, since the escape has four hex digits; Escape splits larger code
// points first.
void AppendUnit(std::string& out, uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (unit) {
    case 8: out += "\\b"; return;
    case 9: out += "\\t"; return;
    case 10: out += "\\n"; return;
    case 12: out += "\\f"; return;
    case 13: out += "\\r"; return;
    case 34: out += "\\\""; return;
    case 92: out += "\\\\"; return;
    default: break;
  }
  if (unit >= 32 && unit <= 126) {
    out += static_cast<char>(unit);
    return;
  }
  out += "\\u";
  // Highest digit first, with shifts 12, 8, 4 and 0: 0x20AC is written as 2, 0, a, c.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void AppendNumber(std::string& out, int64_t value) {
  // The longest int64_t has 20 characters with its sign, so the conversion cannot run out of room.
  // to_chars adds no terminator, hence the append up to end.
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Leaves the list array and the outer object open; BuildPortion closes both.
std::string PortionHead(int32_t connectionId, int32_t userId, const std::string& version,
                        const std::string& platform) {
  std::string head = "{\"connectionID\":";
  AppendNumber(head, connectionId);
  head += ",\"userID\":";
  AppendNumber(head, userId);
  // Version and platform are escaped like the messages: a quotation mark or a backslash in
  // either would otherwise make every portion invalid JSON, and the server would refuse them all.
  head += ",\"version\":\"" + LogReporter::Escape(version) + "\",\"platform\":\"" +
          LogReporter::Escape(platform) + "\",\"list\":[";
  return head;
}

// Copies the records from the absolute position `from` on that can share one portion: as many
// as the bound could hold (an escaped text is never shorter than its bytes), at least one.
std::vector<LogReporter::LogRecord> CopyForPortion(uint64_t& from, size_t& total) {
  Collection& c = C();
  std::lock_guard lock(c.lock);
  total = c.records.size();
  // Records before this point may have been trimmed since the last portion. Moving the caller's
  // position to the oldest one left also keeps the unsigned subtraction below from wrapping.
  if (from < c.dropped) from = c.dropped;
  std::vector<LogReporter::LogRecord> copy;
  size_t budget = 0;
  for (size_t i = static_cast<size_t>(from - c.dropped); i < c.records.size(); ++i) {
    const LogReporter::LogRecord& record = c.records[i];
    copy.push_back(record);
    budget += record._message.size() + record._stackTrace.size();
    // Checked after the copy, so the record that crosses the bound comes along. With three records
    // of 150000 bytes each, two are copied (300000 > 204800) and BuildPortion then takes only the
    // first.
    if (budget > static_cast<size_t>(LogReporter::MAX_CHUNK_LENGTH)) break;
  }
  return copy;
}

// Formats a portion from the copied records; returns how many it took.
size_t BuildPortion(const std::vector<LogReporter::LogRecord>& records, std::string& text,
                    int32_t connectionId, int32_t userId, const std::string& version,
                    const std::string& platform) {
  text = PortionHead(connectionId, userId, version, platform);
  size_t taken = 0;
  for (const LogReporter::LogRecord& record : records) {
    const std::string formatted = LogReporter::FormatRecord(record);
    // The first record is taken whatever its size, so one oversized line cannot stall a send. The
    // comma and the closing brackets are not counted, so several records together may pass the
    // bound by up to three characters.
    if (taken > 0 &&
        text.size() + formatted.size() > static_cast<size_t>(LogReporter::MAX_CHUNK_LENGTH))
      break;
    if (taken > 0) text += ',';
    text += formatted;
    ++taken;
  }
  text += "]}";
  return taken;
}

bool IsRecordsEnd(uint64_t position) {
  Collection& c = C();
  std::lock_guard lock(c.lock);
  // A trim raises dropped by as many records as it removes, so this end does not move back.
  return position >= c.dropped + c.records.size();
}

}  // namespace

// Holds copies and shared references, so the sending thread needs neither the reporter nor the
// context, which may be gone before it ends.
struct LogReporter::SendJob {
  std::shared_ptr<Quarn::HttpClient> client;
  std::shared_ptr<bool> running;
  std::string url;
  int32_t connectionId = 0;
  int32_t userId = 0;
  std::string version;
  std::string platform;
};

LogReporter::LogReporter(std::weak_ptr<Quarn::QuarnContext> context)
    : context_(std::move(context)), running_(std::make_shared<bool>(false)) {
  Collection& c = C();
  bool install = false;
  {
    std::lock_guard lock(c.lock);
    install = !c.sink.Installed();
    // A source that is already set stays. With no running engine it remains empty, and the next
    // reporter tries again.
    if (!c.timeSource) {
      if (engine::Engine* running = engine::Engine::CurrentOrNull()) {
        const engine::Clock* clock = &running->GetClock();
        c.timeSource = [clock] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     clock->UtcNow().time_since_epoch())
              .count();
        };
      }
    }
  }
  if (install) {
    engine::LogSinkHandle handle = engine::AddLogSink([](const engine::LogLine& line) {
      OnLogMessageReceived(line.text, line.stackTrace, line.level);
    });
    std::lock_guard lock(c.lock);
    // Checked again because the lock was free during AddLogSink: a handle stored by another
    // reporter in between is kept.
    if (!c.sink.Installed()) c.sink = std::move(handle);
  }
}

LogReporter::~LogReporter() = default;

void LogReporter::OnLogMessageReceived(std::string_view condition, std::string_view stackTrace,
                                       engine::LogLevel type) {
  Collection& c = C();
  size_t dropped = 0;
  {
    std::lock_guard lock(c.lock);
    LogRecord record{c.timeSource ? c.timeSource() : SystemNowMs(), LevelName(type),
                     std::string(condition), std::string(stackTrace)};
    // Counted before the move below, which may leave the strings empty.
    c.textBytes += record._message.size() + record._stackTrace.size();
    c.records.push_back(std::move(record));
    // The 20001st record sets off a trim to 18000, dropping 2001 at once.
    if (c.records.size() > kMaxRecords || c.textBytes > kMaxTextBytes) {
      // Down to nine tenths of both bounds, so an overflow is told once, not at every line.
      while (!c.records.empty() &&
             (c.records.size() > kMaxRecords / 10 * 9 || c.textBytes > kMaxTextBytes / 10 * 9)) {
        c.textBytes -= c.records.front()._message.size() + c.records.front()._stackTrace.size();
        c.records.pop_front();
        ++dropped;
      }
      // Raised by the same count and under the same lock as the removal, so the absolute positions
      // of the remaining records do not change.
      c.dropped += dropped;
    }
  }
  if (dropped == 0) return;
  const std::string warning =
      "[" + std::string(kTag) + "] Dropped " + std::to_string(dropped) + " oldest log lines";
  // Logged from inside this sink, the line reaches the other sinks but not this one: it is
  // collected here.
  engine::LogWarning(warning);
  std::lock_guard lock(c.lock);
  // The stack text is empty, so the message alone counts.
  c.textBytes += warning.size();
  c.records.push_back({c.timeSource ? c.timeSource() : SystemNowMs(), "Warning", warning, ""});
}

std::string LogReporter::Escape(std::string_view input) {
  std::string out;
  out.reserve(input.size() + 8);
  for (size_t at = 0; at < input.size();) {
    const auto [cp, length] = DecodeUtf8(input, at);
    at += length;
    // JSON escapes are UTF-16 units, so a code point above U+FFFF becomes a surrogate pair:
    // U+1F600 leaves 0xF600, whose upper bits 0x3D give d83d and whose lower ten bits 0x200 give
    // de00.
    if (cp >= 0x10000) {
      const uint32_t v = cp - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
  }
  return out;
}

int32_t LogReporter::ParseConnectionId(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  int32_t parsed = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, parsed);
  // The whole text must be consumed and fit: "12" gives 12, while "12a", " 12" and "2147483648"
  // give 0.
  return error == std::errc() && stop == end ? parsed : 0;
}

std::string LogReporter::FormatRecord(const LogRecord& record) {
  std::string out = "{\"time\":";
  AppendNumber(out, record._time);
  out += ",\"level\":\"" + record._type + "\",\"msg\":\"" + Escape(record._message) +
         "\",\"stack\":\"" + Escape(record._stackTrace) + "\"}";
  return out;
}

std::string LogReporter::GetPortionContent(size_t& startIndex, int32_t connectionId,
                                           int32_t userId, const std::string& version,
                                           const std::string& platform) {
  uint64_t from = 0;
  {
    Collection& c = C();
    std::lock_guard lock(c.lock);
    // startIndex counts from the oldest record kept now, unlike the positions in RunSend, so it
    // holds across calls only while nothing is trimmed. At the end of the list the portion has an
    // empty list and startIndex stays put.
    from = c.dropped + startIndex;
  }
  size_t total = 0;
  const std::vector<LogRecord> copy = CopyForPortion(from, total);
  std::string text;
  startIndex += BuildPortion(copy, text, connectionId, userId, version, platform);
  return text;
}

std::future<bool> LogReporter::SendAsync() {
  std::promise<bool> promise;
  std::future<bool> result = promise.get_future();
  std::shared_ptr<Quarn::QuarnContext> context = context_.lock();
  std::shared_ptr<Quarn::QuarnConfig> config = context ? context->Config() : nullptr;
  const std::string apiKey = config ? config->ClientKey() : std::string();
  const std::string url = config && config->LogReporterUrl ? *config->LogReporterUrl : std::string();
  // A context that is gone or has no config leaves both texts empty and ends here too, with a
  // future that is ready and false.
  if (apiKey.empty() || url.empty()) {
    DebugLogWarning("[LogReporter] Invalid apiKey or url");
    promise.set_value(false);
    return result;
  }
  bool already = false;
  {
    Collection& c = C();
    std::lock_guard lock(c.lock);
    // Read and set under one lock, so of two simultaneous calls only one goes on. The refused call
    // leaves the flag true for the send that owns it.
    already = *running_;
    *running_ = true;
  }
  if (already) {
    DebugLogWarning("[LogReporter] Already running");
    promise.set_value(false);
    return result;
  }

  SendJob job;
  job.running = running_;
  job.url = url;
  // The context is not null here, since a non-empty url came from its config. Both ids are read
  // once, so all portions of a send carry the same ones, and stay 0 without a communicator.
  if (std::shared_ptr<Quarn::QuarnCommunicator> communicator = context->Communicator()) {
    job.connectionId = ParseConnectionId(communicator->ConnectionId());
    job.userId = context->Auth() ? context->Auth()->UserID() : 0;
  }
  if (Quarn::QuarnServices::IsInitialized()) {
    job.version = Quarn::QuarnServices::ApplicationInfo().ApplicationVersion();
    job.platform = Quarn::QuarnServices::ApplicationInfo().ApplicationPlatform();
  }
  {
    std::lock_guard lock(clientLock_);
    // Kept between sends and made anew after Dispose. The header is set at each send, so a changed
    // key takes effect.
    if (!httpClient_) httpClient_ = std::make_shared<Quarn::HttpClient>();
    // The key goes only into the header, never into a log line.
    httpClient_->SetDefaultHeader("Authorization", "Bearer " + apiKey);
    {
      Collection& c = C();
      // Lock order: clientLock_ first, then the collection lock. Taking them the other way round
      // elsewhere could deadlock.
      std::lock_guard collectionLock(c.lock);
      httpClient_->SetTimeouts(c.connectTimeoutMs, c.portionTimeoutMs);
    }
    job.client = httpClient_;
  }
  // The lambda is mutable because set_value changes the captured promise. Unlike a future from
  // std::async, this one does not block when the caller discards it.
  std::thread([job = std::move(job), promise = std::move(promise)]() mutable {
    promise.set_value(RunSend(job));
  }).detach();
  return result;
}

bool LogReporter::RunSend(const SendJob& job) {
  bool succeeded = true;
  long status = 0;
  uint64_t position = 0;
  {
    Collection& c = C();
    std::lock_guard lock(c.lock);
    position = c.dropped;
  }
  // The end is read anew each round, so lines logged during the upload are sent as well.
  while (!IsRecordsEnd(position)) {
    std::string portion;
    try {
      size_t total = 0;
      const std::vector<LogRecord> copy = CopyForPortion(position, total);
      // The list can be emptied after the check above, for example by another reporter's
      // successful send.
      if (copy.empty()) break;
      // Advances only by the records that fitted; those copied but not taken are copied again for
      // the next portion.
      position += BuildPortion(copy, portion, job.connectionId, job.userId, job.version, job.platform);
    } catch (const std::exception& e) {
      succeeded = false;
      DebugLogError("[" + std::string(kTag) + "] - Error getting log portion: " + e.what());
      // Set here, not by a server; it only feeds the result line in the log.
      status = 400;
      break;
    }
    const Quarn::HttpResponse response =
        job.client->Post(job.url, portion, "application/json; charset=utf-8");
    if (!response.responded) {
      succeeded = false;
      DebugLogError("[" + std::string(kTag) + "] - Error posting log portion: " + response.error);
      status = 400;
      break;
    }
    status = response.status;
    // The first refusal ends the send. Nothing is removed then, so the next send also repeats
    // portions that were already accepted.
    if (!response.Success()) {
      succeeded = false;
      break;
    }
  }
  DebugLog("[" + std::string(kTag) + "] - Send result code = " + std::to_string(status) + " " +
           Quarn::HttpClient::StatusName(status));
  if (succeeded)
    DebugLog("[" + std::string(kTag) + "] - Sent successfully. UserId = " +
             std::to_string(job.userId) + ", ConnectionId = " + std::to_string(job.connectionId));
  Collection& c = C();
  std::lock_guard lock(c.lock);
  if (succeeded) {
    // Counted as dropped, so a send of another reporter sharing the list still has valid absolute
    // positions.
    c.dropped += c.records.size();
    c.records.clear();
    c.textBytes = 0;
  }
  *job.running = false;
  return succeeded;
}

void LogReporter::Dispose() {
  std::lock_guard lock(clientLock_);
  httpClient_.reset();
}

// These lines pass through the engine log and so reach the sink, which takes the collection lock:
// do not call them while holding it.
void LogReporter::DebugLog(const std::string& text) { engine::Log(text); }
void LogReporter::DebugLogWarning(const std::string& text) { engine::LogWarning(text); }
void LogReporter::DebugLogError(const std::string& text) { engine::LogError(text); }

std::vector<LogReporter::LogRecord> LogReporter::Records() {
  Collection& c = C();
  std::lock_guard lock(c.lock);
  return {c.records.begin(), c.records.end()};
}

size_t LogReporter::Count() {
  Collection& c = C();
  std::lock_guard lock(c.lock);
  return c.records.size();
}

void LogReporter::SetTimeSource(std::function<int64_t()> source) {
  Collection& c = C();
  std::lock_guard lock(c.lock);
  // After an empty source, times come from the system clock until a reporter is created while an
  // engine runs.
  c.timeSource = std::move(source);
}

void LogReporter::SetTimeoutsForTesting(long connectMs, long portionMs) {
  Collection& c = C();
  std::lock_guard lock(c.lock);
  c.connectTimeoutMs = connectMs;
  c.portionTimeoutMs = portionMs;
}

void LogReporter::ResetStatics() {
  Collection& c = C();
  engine::LogSinkHandle sink;
  {
    std::lock_guard lock(c.lock);
    sink = std::move(c.sink);
    c.records.clear();
    c.textBytes = 0;
    // Absolute positions restart at zero, so call this when no send is in flight.
    c.dropped = 0;
    // Cleared so that the next reporter takes the clock of the engine running then.
    c.timeSource = nullptr;
    c.connectTimeoutMs = kConnectTimeoutMs;
    c.portionTimeoutMs = kPortionTimeoutMs;
  }
  sink.Remove();  // outside the lock: removal may wait for a line in flight through the sink
}

}  // namespace Ostrel
