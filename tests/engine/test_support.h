#pragma once
// Helpers shared by the engine tests: a scratch folder per test and a capture of log lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"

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

// Captures the log lines while alive, with the error lines at hand.
class LogLines {
 public:
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& l : capture_.Lines())
      if (l.level == engine::LogLevel::Error) out.push_back(l.text);
    return out;
  }
  std::vector<std::string> All() const { return capture_.Texts(); }
  bool Contains(std::string_view part) const { return capture_.Contains(part); }

 private:
  engine::LogCapture capture_;
};

}  // namespace enginetest
