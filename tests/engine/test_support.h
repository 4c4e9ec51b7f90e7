#pragma once
// Helpers shared by the engine tests: a scratch folder per test and a capture of log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/platform_log.h"

namespace enginetest {

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("ostrel-engine-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Captures the platform log lines while alive.
class LogLines {
 public:
  LogLines() {
    engine::SetPlatformLogSink([this](engine::PlatformLogLevel level, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(line)});
    });
  }
  ~LogLines() { engine::SetPlatformLogSink({}); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> Errors() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.level == engine::PlatformLogLevel::Error) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
  }
  bool Contains(std::string_view part) const {
    for (const auto& l : All())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  struct Line {
    engine::PlatformLogLevel level;
    std::string text;
  };
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace enginetest
