// Every listed level is won through its real inputs by its script's "solve" and failed by its
// "fail": one test per level and script, registered from content/levels/list.txt when the suite
// starts, so a new level in the list is a new test without touching this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "game/autoplay/autoplay_script.h"
#include "tests/levels/support/level_fixture.h"

namespace {

class Autoplay : public leveltest::GameBootFixture {};

// Game seconds a run may take: two minutes, or more for a script whose own waits are longer (a
// level that is failed by waiting out its clock).
double RunLimit(const autoplay::Script& script, autoplay::RunKind kind) {
  double budget = 0;
  for (const autoplay::Step& step : script.Steps(kind)) {
    const autoplay::Json& s = step.json;
    if (step.kind == "expect") budget += s.value("within", 10.0);
    if (step.kind == "wait") budget += s.value("wait", 0.0);
    if (s.contains("seconds") && s["seconds"].is_number()) budget += s["seconds"].get<double>();
    if (step.kind == "tap") budget += s.value("count", 1) * s.value("interval", 0.1);
  }
  return std::max(120.0, budget + 30);
}

class AutoplayRun : public Autoplay {
 public:
  AutoplayRun(std::string level, autoplay::RunKind kind) : level_(std::move(level)), kind_(kind) {}
  void TestBody() override {
    std::string error;
    auto script = autoplay::LoadScript(autoplay::DefaultScriptDir(), level_, &error);
    ASSERT_TRUE(script) << error;
    const auto began = std::chrono::steady_clock::now();
    const autoplay::Result result = RunAutoplay(*script, kind_, OSTREL_CONTENT_DIR, RunLimit(*script, kind_));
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
