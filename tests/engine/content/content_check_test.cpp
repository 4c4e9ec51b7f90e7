#include "engine/content/content_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/content/fixture_types.h"

namespace {

const std::string kFixtures = std::string(OSTREL_TEST_DATA_DIR) + "/check_content";

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

TEST(ContentCheck, WellFormedContentPasses) {
  const auto problems = engine::CheckContent(kFixtures + "/good");
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST(ContentCheck, EveryKindOfTypoIsReportedWithItsFile) {
  const auto problems = engine::CheckContent(kFixtures + "/broken");
  const std::string all = Joined(problems);
  const char* expected[] = {
      "levels/level_ok assets/levels/level_ok.template",  // where
      "FixturePart has no operation Haer",                // a misspelt operation in a bound call
      "unknown UI event \"OnBtnLevl\"",                   // a UI event field
      "unknown popup \"PopupTipp\"",                      // a popup field
      "no component of the animator's object has the operation Sendd",
      "unknown UI event \"LevelWinAnimationFinishd\"",   // a UI event sent by an animation event
      "FixtureDatabas is not a registered record type",
      "levels/list.txt: no bundle levels/ level_ok",     // a name with a leading space
      "levels/dependencies.txt: no bundle levels/commons",
      "__catalog__.txt: lists levels/missing.txt",
      "scenes/Main.json: object 1 (Canvas): FixtureHoldr is not a registered component type",
      "ui/popups.json: popup PopupTip: popups has no template assets/popups/PopupTip.templat",
  };
  for (const char* e : expected) EXPECT_NE(all.find(e), std::string::npos) << e << "\n--- got:\n" << all;
  EXPECT_EQ(problems.size(), 11u) << all;
}

// The packaged content names game types too, so it is checked with every layer linked: the
// `content` CTest test runs the content_check program over content/.

}  // namespace
