/*
 * Dumps the collected log records to a text file, one line per record with its stack trace below
 * when there is one, and only after a good write asks the backend's reporter to send the log.
 */
#include "app/log_save.h"

#include <fstream>

#include "backend/client/context/log_reporter.h"
#include "backend/client/context/quarn_context.h"
#include "engine/core/log.h"

namespace game_app {

std::optional<std::filesystem::path> SaveLog(const std::filesystem::path& dataFolder,
                                             std::future<bool>* upload) {
  const std::filesystem::path file = dataFolder / kLogFileName;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const Ostrel::LogReporter::LogRecord& record : Ostrel::LogReporter::Records()) {
      out << record._time << ' ' << record._type << ' ' << record._message << '\n';
      if (!record._stackTrace.empty()) out << record._stackTrace << '\n';
    }
    // Closing flushes the buffered text, so a failure at that last step, such as a full disk, also
    // shows in the stream state tested next.
    out.close();
    if (!out) {
      engine::LogError("[Player] The log could not be written to " + file.string());
      return std::nullopt;
    }
  }
  engine::Log("[Player] Log saved to " + file.string());
  if (auto context = Ostrel::Quarn::QuarnContext::GetInstance("", false)) {
    if (const auto& reporter = context->LogReporter()) {
      std::future<bool> sent = reporter->SendAsync();
      if (upload) *upload = std::move(sent);
    }
  }
  return file;
}

}  // namespace game_app
