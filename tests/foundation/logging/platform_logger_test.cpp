/*
 * Checks the logging layer that turns categories, levels and message templates into engine log
 * lines. A factory or provider makes loggers; each call fills the template through a formatter,
 * adds a UTC time and the category, and maps the level to one the engine has. The fixture fixes
 * the clock so whole lines can be compared, and captures the output. The later tests cover the
 * factory's lifetime against the application information, and logging from several threads.
 */
#include "foundation/logging/platform_logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/platform/application_info.h"

namespace Ostrel::Logging::Platform {
namespace {

using engine::LogLine;
using Level = engine::LogLevel;

class LoggingTest : public ::testing::Test {
 protected:
  // The time is set before any logger runs, so each expected line can share one fixed prefix.
  LoggingTest() {
    // 2024-03-05 14:07:09 UTC
    engine_.GetClock().SetUtcNow(std::chrono::system_clock::time_point(std::chrono::seconds(1709647629)));
  }
  engine::Engine engine_;
  engine::LogCapture log_;
};

TEST_F(LoggingTest, LinesCarryUtcTimeAndCategoryAndMapLevels) {
  PlatformLoggerFactory factory;
  auto net = factory.CreateLogger("Net");
  auto bare = factory.CreateLogger("");
  LoggerExtension::Log(*net, "x");
  LoggerExtension::Log(*bare, "x");
  const std::runtime_error boom("boom");
  const LogState state{"send {Id} failed", {Value(7)}};
  net->Log(LogLevel::Debug, {}, state, nullptr, StandardFormatter());
  // Below Error, an attached exception is dropped: this call yields the plain text line and
  // nothing about boom.
  net->Log(LogLevel::Information, {}, state, &boom, StandardFormatter());
  net->Log(LogLevel::Warning, {}, state, nullptr, StandardFormatter());
  // Critical comes out as a warning, so it ranks below Error in the engine's log.
  net->Log(LogLevel::Critical, {}, state, nullptr, StandardFormatter());
  net->Log(LogLevel::Error, {}, state, nullptr, StandardFormatter());
  // At Error level an exception replaces the message. The line holds its text and type, without
  // time, category or template.
  net->Log(LogLevel::Error, {}, state, &boom, StandardFormatter());
  // None and the undefined level 42 write nothing, so ten calls leave eight lines.
  net->Log(LogLevel::None, {}, state, nullptr, StandardFormatter());
  net->Log(static_cast<LogLevel>(42), {}, state, nullptr, StandardFormatter());

  const std::string t = "<i>05.03.2024 14:07:09 UTC</i> ";
  const std::vector<LogLine> expected = {
      {Level::Info, t + "[Net] x"},
      {Level::Info, t + "x"},
      {Level::Info, t + "[Net] send 7 failed"},
      {Level::Info, t + "[Net] send 7 failed"},
      {Level::Warning, t + "[Net] send 7 failed"},
      {Level::Warning, t + "[Net] send 7 failed"},
      {Level::Error, t + "[Net] send 7 failed"},
      {Level::Exception, "boom (std::runtime_error)"},
  };
  EXPECT_EQ(log_.Lines(), expected);
  EXPECT_FALSE(net->IsEnabled(LogLevel::None));
  EXPECT_TRUE(net->IsEnabled(LogLevel::Trace));
  EXPECT_TRUE(net->IsEnabled(LogLevel::Critical));
}

TEST_F(LoggingTest, StandardFormatterFillsHolesByPosition) {
  struct Case {
    LogState state;
    const char* text;
  };
  // Values are taken by position, and the names in the holes do not matter. Doubled braces become
  // single ones, while a hole without a value and an unclosed brace stay as written.
  const Case cases[] = {
      {{"{A} and {B}", {Value(1), Value("two")}}, "1 and two"},
      {{"{{literal}} {X}", {Value(true)}}, "{literal} True"},
      {{"{Missing}", {}}, "{Missing}"},
      {{"ratio {R}", {Value(0.5f)}}, "ratio 0.5"},
      {{"unclosed {", {Value(1)}}, "unclosed {"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTemplate(c.state), c.text);
}

TEST_F(LoggingTest, FormatterFailurePropagates) {
  PlatformLoggerProvider provider;
  auto logger = provider.CreateLogger("C");
  // The first logger is still held during the comparison, so the second cannot reuse its address
  // and the inequality is meaningful.
  EXPECT_NE(logger, provider.CreateLogger("C"));  // a new logger per call
  Formatter failing = [](const LogState&, const std::exception*) -> std::string {
    throw std::logic_error("formatter");
  };
  // The logger does not catch what a formatter throws, so the exception reaches the code that
  // logs.
  EXPECT_THROW(logger->Log(LogLevel::Trace, {}, LogState{"x", {}}, nullptr, failing), std::logic_error);
}

TEST_F(LoggingTest, FactoryDisposesAtQuitAndStillMakesLoggers) {
  engine::ApplicationOptions options;
  options.persistentDataPath = ::testing::TempDir();
  engine::ApplicationInfo app(options);
  PlatformLoggerFactory factory(&app);
  // Asked for before the quit, so there is a provider in place when the notification comes.
  ILoggerProvider& provider = factory.GetProvider();
  EXPECT_EQ(&provider, &factory.GetProvider());
  app.NotifyQuit();
  auto logger = factory.CreateLogger("After");
  LoggerExtension::Log(*logger, "still {N}", 1);
  EXPECT_TRUE(log_.Contains("[After] still 1"));
}

TEST_F(LoggingTest, FactoryOutlivingTheApplicationInformationLetsGoSafely) {
  engine::ApplicationOptions options;
  options.persistentDataPath = ::testing::TempDir();
  auto app = std::make_unique<engine::ApplicationInfo>(options);
  auto factory = std::make_unique<PlatformLoggerFactory>(app.get());
  // Destroyed before the factory on purpose. The factory was given a raw pointer to it and must
  // not follow that pointer in Dispose or in its destructor.
  app.reset();
  factory->Dispose();
  factory.reset();  // neither call reaches the destroyed application information
  SUCCEED();
}

TEST_F(LoggingTest, LoggersAreSafeFromManyThreads) {
  PlatformLoggerFactory factory;
  auto logger = factory.CreateLogger("Worker");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The shared logger
    // goes by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) LoggerExtension::Log(*logger, "t{T} i{I}", t, i);
    });
  }
  for (auto& th : threads) th.join();
  // Counted after the joins, when no thread is still writing: 8 * 500 = 4000 lines, with none
  // lost.
  EXPECT_EQ(log_.Count("[Worker] t"), 8u * 500u);
}

}  // namespace
}  // namespace Ostrel::Logging::Platform
