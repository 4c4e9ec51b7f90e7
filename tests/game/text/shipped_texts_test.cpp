// The texts of the packaged scenes and popups come from the localization table: every written text
// is bound to a key that the table holds in each of its languages, with the same English.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/localization_table.h"
#include "engine/content/object_tree.h"
#include "game/text/english_texts.h"

namespace {

namespace fs = std::filesystem;
const fs::path kContent = OSTREL_CONTENT_DIR;

engine::ContentJson ReadJson(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return engine::ContentJson::parse(text.str());
}

struct NamedTree {
  std::string name;
  engine::ObjectTree tree;
};

// Every scene, and every popup template named by the popup database.
std::vector<NamedTree> ShippedTrees() {
  std::vector<NamedTree> out;
  std::string error;
  for (const auto& entry : fs::directory_iterator(kContent / "scenes")) {
    auto tree = engine::ParseObjectTree(ReadJson(entry.path()), false, &error);
    EXPECT_TRUE(tree) << entry.path() << ": " << error;
    if (tree) out.push_back({entry.path().filename().string(), std::move(*tree)});
  }
  const auto popups = ReadJson(kContent / "ui/popups.json");
  for (const auto& [popup, where] : popups.items()) {
    fs::path file = kContent / where["bundle"].get<std::string>();
    if (fs::is_directory(file)) file /= "bundle.json";  // a folder bundle with its pictures
    const auto bundle = ReadJson(file);
    auto tree = engine::ParseObjectTree(bundle["assets"][where["template"].get<std::string>()], true, &error);
    EXPECT_TRUE(tree) << popup << ": " << error;
    if (tree) out.push_back({popup, std::move(*tree)});
  }
  return out;
}

TEST(ShippedTexts, EveryWrittenTextIsBoundToAKeyOfTheTableInEveryLanguage) {
  auto table = engine::LocalizationTable::Load(kContent / engine::LocalizationTable::kPackagedPath);
  ASSERT_TRUE(table);
  const auto trees = ShippedTrees();
  ASSERT_GE(trees.size(), 8u);  // Loading, Main and the six popups
  int bound = 0;
  for (const auto& [name, tree] : trees) {
    for (const auto& object : tree.objects) {
      std::string written, key;
      for (const auto& c : object.components) {
        if (c.type == "Text") written = c.fields.value("text", "");
        if (c.type == "LocalizableText") key = c.fields.value("value", "");
      }
      if (written.empty()) continue;  // filled in by the code
      const std::string where = name + ": " + object.name + " \"" + written + "\"";
      if (key.empty()) {
        ADD_FAILURE() << where << " has no localization key";
        continue;
      }
      ++bound;
      EXPECT_EQ(table->Text(key, "English"), written) << where << " (" << key << ")";
      for (const auto& language : table->Languages())
        EXPECT_TRUE(table->Text(key, language.name)) << where << ": " << key << " has no " << language.name << " text";
    }
  }
  EXPECT_GT(bound, 20);
}

TEST(ShippedTexts, TheBuiltInEnglishMatchesThePackagedTable) {
  auto table = engine::LocalizationTable::Load(kContent / engine::LocalizationTable::kPackagedPath);
  ASSERT_TRUE(table);
  for (const auto& [key, english] : GameTexts::BuiltInEnglishTexts())
    EXPECT_EQ(table->Text(key, "English"), std::string(english)) << key;
}

}  // namespace
