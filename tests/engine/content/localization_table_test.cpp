/*
 * Covers parsing of the language and term table from JSON text, the rejection of malformed tables
 * with a reason, and loading from a file. Parse reports through an error string and Load through
 * the log. The packaged table is also checked for the texts that each listed language needs.
 */
#include "engine/content/localization_table.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/test_support.h"

namespace {

using engine::LocalizationTable;

TEST(LocalizationTable, ParsesLanguagesAndTerms) {
  auto t = LocalizationTable::Parse(R"({"languages":[{"name":"English","code":"en","enabled":true},
      {"name":"German","code":"de","enabled":false},{"name":"Klingon"}],
      "terms":{"LEVEL_NUMBER":{"English":"Level {0}","German":"Level {0}"},"ONLY_EN":{"English":"x"}}})");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Languages().size(), 3u);
  EXPECT_EQ(t->Languages()[1], (engine::LanguageEntry{"German", "de", false}));
  EXPECT_TRUE(t->Languages()[2].enabled);  // enabled unless the table says otherwise
  EXPECT_EQ(t->Text("LEVEL_NUMBER", "English"), "Level {0}");
  // A term lacking in one language yields no value, and the lookup does not fall back to the
  // English text.
  EXPECT_EQ(t->Text("ONLY_EN", "German"), std::nullopt);
  EXPECT_EQ(t->Text("MISSING", "English"), std::nullopt);
  EXPECT_EQ(t->FindLanguage("english"), nullptr);  // names match exactly
}

TEST(LocalizationTable, RejectsMalformedTables) {
  // Several of these are valid JSON that breaks a rule of the table: a language needs a name,
  // names may not repeat, enabled must be a boolean, and a term maps declared language names to
  // strings. "Englsh" is refused because no language of that name is declared.
  const char* bad[] = {
      "not json",
      "[]",
      R"({"terms":{}})",
      R"({"languages":[{"code":"en"}],"terms":{}})",
      R"({"languages":[{"name":"English","enabled":"yes"}],"terms":{}})",
      R"({"languages":[{"name":"English"},{"name":"English"}],"terms":{}})",
      R"({"languages":[{"name":"English"}],"terms":{"K":"text"}})",
      R"({"languages":[{"name":"English"}],"terms":{"K":{"English":1}}})",
      R"({"languages":[{"name":"English"}],"terms":{"K":{"Englsh":"typo"}}})",
  };
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(LocalizationTable::Parse(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(LocalizationTable, PackagedTableCoversEveryLanguageOfTheLanguagePopup) {
  auto t = LocalizationTable::Load(std::string(OSTREL_CONTENT_DIR) + "/" + LocalizationTable::kPackagedPath);
  ASSERT_TRUE(t);
  for (const char* lang : {"English", "Russian", "German", "Spanish", "French", "Italian", "Portuguese"}) {
    // A fatal assertion, because the next line dereferences the result.
    ASSERT_NE(t->FindLanguage(lang), nullptr) << lang;
    EXPECT_TRUE(t->FindLanguage(lang)->enabled);
    for (const char* key : {"LEVEL_NUMBER", "TIME_DAYS_1", "TIME_DAYS_2", "TIME_DAYS_3", "TIME_HOURS_1",
                            "TIME_HOURS_2", "TIME_HOURS_3", "LANGUAGE_ENGLISH", "CALENDAR_MONTH_12"}) {
      EXPECT_TRUE(t->Text(key, lang)) << key << " in " << lang;
    }
  }
}

TEST(LocalizationTable, MissingFileLogsOneLine) {
  enginetest::LogLines log;
  EXPECT_FALSE(LocalizationTable::Load("/nonexistent/texts.json"));
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("[Localization]"), std::string::npos);
}

}  // namespace
