// Fuzzes the log upload's record formatting and portion building with any bytes as messages and
// stack traces: every portion is ASCII JSON, each message and stack reads back as the input
// (where the input is UTF-8), and no portion passes the bound by more than its first record.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/client/context/log_reporter.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool IsUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::string Text(fuzzinput::Reader& in, size_t length) {
  const std::vector<uint8_t> bytes = in.Take(length);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Ostrel::LogReporter;
  fuzzinput::Reader in{data, size};
  LogReporter::ResetStatics();
  std::vector<std::pair<std::string, std::string>> records;
  const size_t count = 1 + in.Byte() % 4;
  for (size_t i = 0; i < count; ++i) {
    // Now and then the text is repeated to 40 000 bytes: escaped (up to six characters a byte)
    // such records pass half the bound and fill portions alone.
    const bool large = in.Byte() % 32 == 1;  // not for the zeros past the end
    std::string message = Text(in, in.Word() % 512);
    const std::string piece = message;
    while (large && !piece.empty() && message.size() < 40000) message += piece;
    std::string stack = Text(in, in.Word() % 256);
    LogReporter::OnLogMessageReceived(message, stack, engine::LogLevel::Warning);
    records.emplace_back(std::move(message), std::move(stack));
  }
  size_t index = 0, seen = 0;
  const std::vector<LogReporter::LogRecord> collected = LogReporter::Records();
  while (index < LogReporter::Count()) {
    const size_t before = index;
    const std::string portion = LogReporter::GetPortionContent(index, 1, 2, "1.0", "Linux");
    fuzzinput::Check(index > before);
    for (unsigned char c : portion) fuzzinput::Check(c >= 32 && c <= 126);
    const nlohmann::json parsed = nlohmann::json::parse(portion);
    const auto& list = parsed.at("list");
    fuzzinput::Check(list.size() == index - before);
    const size_t first = LogReporter::FormatRecord(collected[before]).size();
    fuzzinput::Check(list.size() == 1 ||
                     portion.size() <= static_cast<size_t>(LogReporter::MAX_CHUNK_LENGTH) + first);
    for (const auto& record : list) {
      const auto& [message, stack] = records[seen++];
      const std::string msg = record.at("msg").get<std::string>();
      const std::string st = record.at("stack").get<std::string>();
      fuzzinput::Check(IsUtf8(msg) && IsUtf8(st));
      if (IsUtf8(message)) fuzzinput::Check(msg == message);
      if (IsUtf8(stack)) fuzzinput::Check(st == stack);
      fuzzinput::Check(record.at("level") == "Warning");
    }
  }
  fuzzinput::Check(seen == records.size());
  return 0;
}
