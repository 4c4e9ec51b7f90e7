/*
 * Checks the file that receives analytics calls as one JSON object per line. The first test writes
 * one rich line and then many plain ones from several threads, and reads the file back once the
 * writers have joined. The second puts a folder in the file's place and counts the errors logged.
 */
#include "foundation/analytics/local_events_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "engine/core/log.h"

namespace Ostrel::Framework {
namespace {

namespace fs = std::filesystem;

// The process id and the test's own name keep runs apart, and removing the folder first clears
// what an earlier run may have left. Each test removes its folder at its end.
fs::path Scratch(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("events_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(LocalEventsFileTest, LinesKeepTheValueKindsAndTheOrder) {
  const fs::path dir = Scratch("kinds");
  {
    auto file = LocalEventsFile::For(dir);
    EXPECT_EQ(LocalEventsFile::For(dir), file);  // one writer per folder
    Dictionary nested{{"b", 2}, {"a", 1}};
    // The kinds must survive the conversion: 0.1f is written as 0.1 without the extra digits of a
    // widened double, 1 << 40 goes beyond 32 bits, and the nested map keeps "b" before "a" as
    // inserted.
    Dictionary props{{"int", 3},          {"double", 0.5},     {"float", 0.1f}, {"bool", true},
                     {"null", Value()},   {"text", "t"},       {"big", std::int64_t{1} << 40},
                     {"map", std::make_shared<Dictionary>(nested)}};
    file->Append("social", "LogAppEvent", {{"name", "x"}, {"parameters", LocalEventsFile::ToJson(props)}});
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
      writers.emplace_back([&file] {
        for (int j = 0; j < 50; ++j) file->Append("game_analytics", "NewCustomEvent", {{"name", "n"}});
      });
    // The threads use `file` by reference, so they must end before the block does.
    for (auto& w : writers) w.join();
  }
  std::ifstream in(dir / LocalEventsFile::kFileName);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, R"({"service":"social","call":"LogAppEvent","name":"x","parameters":{"int":3,"double":0.5,"float":0.1,)"
                  R"("bool":true,"null":null,"text":"t","big":1099511627776,"map":{"b":2,"a":1}}})");
  int rest = 0;
  while (std::getline(in, line)) rest += line == R"({"service":"game_analytics","call":"NewCustomEvent","name":"n"})";
  // Four threads with 50 lines each. A line mixed with another thread's text would not equal the
  // expected one and would be missing from the count.
  EXPECT_EQ(rest, 200);
  fs::remove_all(dir);
}

TEST(LocalEventsFileTest, AFileThatCannotBeWrittenGivesOneErrorLine) {
  const fs::path dir = Scratch("unwritable");
  fs::create_directories(dir / LocalEventsFile::kFileName);  // a folder where the file should be
  // Capturing begins before the writer is made, so an error is counted whether it arises in For or
  // in Append.
  engine::LogCapture log;
  auto file = LocalEventsFile::For(dir);
  file->Append("social", "ActivateApp", nlohmann::ordered_json::object());
  file->Append("social", "ActivateApp", nlohmann::ordered_json::object());
  EXPECT_TRUE(file->Failed());
  int errors = 0;
  for (const auto& l : log.Lines()) errors += l.level == engine::LogLevel::Error;
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "[Analytics] The local events file " +
                                                        (dir / LocalEventsFile::kFileName).string() + " cannot be"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace Ostrel::Framework
