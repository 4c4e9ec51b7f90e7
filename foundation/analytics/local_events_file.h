#pragma once
// The local analytics events file: what each outside analytics service would have received,
// one JSON object per call, appended to "analytics_events.jsonl" in the persistent data folder.
//
//   auto file = LocalEventsFile::For(dataFolder);           // shared by every local SDK of that folder
//   file->Append("social", "LogAppEvent", {{"name", "StartTrial"}, {"value", 1.5}});
//   // {"service":"social","call":"LogAppEvent","name":"StartTrial","value":1.5}
//
// Values keep their kinds (LocalEventsFile::ToJson: ints stay ints, doubles doubles, bools bools,
// maps keep their order, a null stays null). Any thread may append; each line is written and
// flushed under one lock. A file that cannot be opened or written gives one error line naming
// its path, and the lines of the rest of the run are dropped.

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "foundation/message/value.h"

namespace Ostrel::Framework {

class LocalEventsFile {
 public:
  static constexpr const char* kFileName = "analytics_events.jsonl";

  // The writer of `folder`'s file, shared while any holder keeps it.
  static std::shared_ptr<LocalEventsFile> For(const std::filesystem::path& folder);

  explicit LocalEventsFile(std::filesystem::path file) : path_(std::move(file)) {}
  LocalEventsFile(const LocalEventsFile&) = delete;
  LocalEventsFile& operator=(const LocalEventsFile&) = delete;

  // One line: "service", "call", then the members of `arguments` (an object) in their order.
  void Append(std::string_view service, std::string_view call, const nlohmann::ordered_json& arguments);
  const std::filesystem::path& Path() const { return path_; }
  // True once a write failed (the run's later lines are dropped).
  bool Failed() const;

  static nlohmann::ordered_json ToJson(const Value& value);
  static nlohmann::ordered_json ToJson(const Dictionary& map);
  // A 32-bit float as the double of its shortest text.
  static double FloatAsDouble(float value);

 private:
  mutable std::mutex mutex_;
  std::filesystem::path path_;
  std::ofstream out_;
  bool failed_ = false;
};

}  // namespace Ostrel::Framework
