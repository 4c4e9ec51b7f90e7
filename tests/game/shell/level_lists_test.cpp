/*
 * Pins down two text formats: a level list with one name per line, and dependency lines that give
 * a bundle name followed by the bundles it needs, separated by semicolons.
 */
#include <gtest/gtest.h>

#include "game/shell/level_lists.h"

namespace {

TEST(LevelListsTest, LevelNamesSkipBlankLinesAndKeepSpaces) {
  EXPECT_EQ(ParseLevelList("a\n\nb\r\n\r\n c\rd"), (std::vector<std::string>{"a", "b", " c", "d"}));
  EXPECT_EQ(ParseLevelList("\n\n"), std::vector<std::string>{});
  EXPECT_EQ(ParseLevelList("only\n"), std::vector<std::string>{"only"});
  std::string many;
  for (int i = 1; i <= 150; ++i) many += "level_" + std::to_string(i) + "\n\n";
  EXPECT_EQ(ParseLevelList(many).size(), 150u);
}

TEST(LevelListsTest, DependencyLines) {
  BundleDependencies deps;
  // Empty fields are dropped and the two lines for a are merged, so b counts once. The line that
  // opens with a semicolon has an empty name and adds no entry, which leaves a, level_12 and solo.
  ParseDependencies("a;;b;\n;x;y\nlevel_12;common_sprites;birds\na;c;b\nsolo\nsolo;\n", deps);
  EXPECT_EQ(deps.size(), 3u);
  EXPECT_EQ(deps["a"], (BundleNameSet{"b", "c"}));
  EXPECT_EQ(deps["level_12"], (BundleNameSet{"common_sprites", "birds"}));
  EXPECT_TRUE(deps["solo"].empty());
  EXPECT_FALSE(deps.contains(""));
  // Fields are not trimmed.
  BundleDependencies spaced;
  ParseDependencies("a; b", spaced);
  EXPECT_EQ(spaced["a"], (BundleNameSet{" b"}));
}

}  // namespace
