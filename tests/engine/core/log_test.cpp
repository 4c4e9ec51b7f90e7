/*
 * Checks how log lines reach captures and sinks. A capture collects each line logged while it is
 * in scope, with its level and any stack trace, and captures may be nested. Sinks are callbacks
 * that may log themselves without being called again for their own line. Logging from several
 * threads at once must lose nothing.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Log, CaptureRecordsLinesInOrderWithLevels) {
  engine::LogCapture log;
  engine::Log("[A] one");
  engine::LogWarning("[A] two");
  engine::LogError("[B] three");
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"[A] one", "[A] two", "[B] three"}));
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "three"));
  EXPECT_FALSE(log.Contains(engine::LogLevel::Error, "one"));
  EXPECT_EQ(log.Count("[A]"), 2u);
  log.Clear();
  EXPECT_EQ(log.Size(), 0u);
}

TEST(Log, ExceptionLinesCarryTypeMessageAndStackAndCountAsErrors) {
  engine::LogCapture log;
  engine::LogException(std::make_exception_ptr(std::out_of_range("index 7")), "[Shop] handler");
  // An int carries no message or type name, so fixed words stand in for both. The empty context
  // leaves out the "context: " prefix.
  engine::LogException(std::make_exception_ptr(42), "");
  // A stack trace passed by the caller is kept word for word and takes the place of the local
  // backtrace.
  engine::LogException(std::runtime_error("given"), "[Net]", "frame a\nframe b");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, engine::LogLevel::Exception);
  EXPECT_EQ(lines[0].text, "[Shop] handler: index 7 (std::out_of_range)");
  EXPECT_FALSE(lines[0].stackTrace.empty());  // the logging site's backtrace
  EXPECT_EQ(lines[1].text, "unknown exception (unknown)");
  EXPECT_EQ(lines[2].stackTrace, "frame a\nframe b");
  EXPECT_EQ(engine::LogLevelName(engine::LogLevel::Exception), "exception");
  // Asking for Error also matches lines of level Exception, so a check for errors cannot miss a
  // logged exception.
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "index 7"));
  EXPECT_FALSE(log.Contains(engine::LogLevel::Warning, "index 7"));
}

TEST(Log, NestedCapturesBothSeeLinesAndEndWithTheirScope) {
  engine::LogCapture outer;
  {
    engine::LogCapture inner;
    engine::Log("inside");
    EXPECT_TRUE(inner.Contains("inside"));
  }
  engine::Log("after");
  EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"inside", "after"}));
}

TEST(Log, SinkThatLogsDoesNotRecurse) {
  engine::LogCapture log;
  int calls = 0;
  auto handle = engine::AddLogSink([&](const engine::LogLine& l) {
    ++calls;
    if (l.text == "outer") engine::Log("from sink");
  });
  engine::Log("outer");
  // The nested line skips this sink but still reaches the capture, so it is recorded and not lost.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"outer", "from sink"}));
}

TEST(Log, ManyThreadsLogConcurrently) {
  engine::LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) engine::Log("t" + std::to_string(t));
    });
  // All threads must be joined before the counts are read: 4 threads * 200 lines = 800.
  for (auto& th : threads) th.join();
  EXPECT_EQ(log.Size(), 800u);
  EXPECT_EQ(log.Count("t3"), 200u);
}

}  // namespace
