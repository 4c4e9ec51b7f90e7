// Every listed level is won through its real inputs by its script's "solve" and failed by its
// "fail": one test per level and script, registered from content/levels/list.txt when the suite
// starts, so a new level in the list is a new test without touching this file.
#include <gtest/gtest.h>

#include <chrono>

#include "game/autoplay/autoplay_script.h"
#include "tests/levels/support/level_fixture.h"

namespace {

class Autoplay : public leveltest::GameBootFixture {};

class AutoplayRun : public Autoplay {
 public:
  AutoplayRun(std::string level, autoplay::RunKind kind) : level_(std::move(level)), kind_(kind) {}
  void TestBody() override {
    std::string error;
    auto script = autoplay::LoadScript(autoplay::DefaultScriptDir(), level_, &error);
    ASSERT_TRUE(script) << error;
    const auto began = std::chrono::steady_clock::now();
    const autoplay::Result result = RunAutoplay(*script, kind_);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_TRUE(result.passed) << result.message << "\n" << result.diagnostics;
    RecordProperty("game_seconds", std::to_string(result.seconds));
    RecordProperty("wall_seconds", std::to_string(wall));
  }

 private:
  std::string level_;
  autoplay::RunKind kind_;
};

const bool kRegistered = [] {
  for (const std::string& level : autoplay::ReadLevelList(OSTREL_CONTENT_DIR)) {
    auto add = [&](autoplay::RunKind kind, const char* name) {
      testing::RegisterTest("Autoplay", (std::string(name) + "/" + level).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [level, kind]() -> Autoplay* { return new AutoplayRun(level, kind); });
    };
    add(autoplay::RunKind::Solve, "Solve");
    // A script that says why the level has no fail run gets none; one that does not parse still
    // gets its test, which names the mistake.
    auto script = autoplay::LoadScript(autoplay::DefaultScriptDir(), level, nullptr);
    if (!script || !script->noFail) add(autoplay::RunKind::Fail, "Fail");
  }
  return true;
}();

TEST(AutoplayScripts, EveryListedLevelHasAScriptAndEveryScriptParses) {
  const auto levels = autoplay::ReadLevelList(OSTREL_CONTENT_DIR);
  ASSERT_FALSE(levels.empty());
  for (const std::string& problem : autoplay::CheckScripts(levels, autoplay::DefaultScriptDir())) ADD_FAILURE() << problem;
}

}  // namespace
