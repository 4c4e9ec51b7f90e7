#pragma once

// The desktop player's "save the log" key (F8), in place of the phone's log viewer: writes the
// collected log lines to log.txt in the data folder and, when the default backend context
// exists, starts its log upload without waiting for it.

#include <filesystem>
#include <future>
#include <optional>

namespace game_app {

constexpr const char* kLogFileName = "log.txt";

// The file written, or nothing (an error line says why). `upload` receives the upload's result
// when one was started.
std::optional<std::filesystem::path> SaveLog(const std::filesystem::path& dataFolder,
                                             std::future<bool>* upload = nullptr);

}  // namespace game_app
