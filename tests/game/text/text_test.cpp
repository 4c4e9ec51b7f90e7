/*
 * Checks the text helpers against a small table built in the code, without booting the game. The
 * table tests share one Localization instance, which the fixture resets and fills before each test
 * and resets again afterwards. LocaleManager looks keys up there and formats or parses what it
 * finds, while the localized times also need the plural terms of that table. The formatting and
 * INI tests at the end use no table and run without the fixture.
 */
#include <gtest/gtest.h>

#include "engine/content/localization_table.h"
#include "game/text/ini_reader.h"
#include "game/text/locale_manager.h"
#include "game/text/localization.h"
#include "game/text/text_format.h"
#include "game/text/time_helper.h"

using Ostrel::Utils::IniReader;
using Ostrel::Utils::LocaleManager;

namespace {

// The gaps are deliberate: the hour terms, MAX, RATIO and ONLY_EN have no German, and Klingon is
// disabled. The third plural form ends in a full stop so that a test can tell "days." from "days".
// The spaces in " 42 " exercise number parsing.
constexpr const char* kTable = R"({
  "languages": [{"name": "English", "code": "en", "enabled": true},
                {"name": "German", "code": "de", "enabled": true},
                {"name": "Klingon", "code": "tlh", "enabled": false}],
  "terms": {
    "TIME_DAYS_1": {"English": "day", "German": "Tag"},
    "TIME_DAYS_2": {"English": "days", "German": "Tage"},
    "TIME_DAYS_3": {"English": "days.", "German": "Tage."},
    "TIME_HOURS_1": {"English": "hour"},
    "TIME_HOURS_2": {"English": "hours"},
    "TIME_HOURS_3": {"English": "hours."},
    "LEVEL_NUMBER": {"English": "Level {0}", "German": "Stufe {0}"},
    "MAX": {"English": " 42 "},
    "RATIO": {"English": "0.25"},
    "ONLY_EN": {"English": "only english"}
  }})";

// Localization is shared by the whole process, so a language chosen in one test would reach the
// next one without the resets.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Localization::ResetStatics();
    auto table = engine::LocalizationTable::Parse(kTable);
    // A fatal failure here makes gtest skip the test body, so an unparsed table is neither
    // dereferenced nor installed.
    ASSERT_TRUE(table);
    Localization::Instance().SetTable(std::move(*table));
  }
  void TearDown() override { Localization::ResetStatics(); }
};

// Below an hour the minutes have no leading zero; from an hour on each part has two digits, and
// days come first once there are any. So 93600 s, which is 26 hours, gives "01:02:00:00".
// Fractions are cut, not rounded: 59.9994 stays "0:59".
TEST_F(TextTest, ClockTexts) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},          {9, "0:09"},        {605, "10:05"},       {660, "11:00"},
      {725, "12:05"},       {3599, "59:59"},    {3600, "01:00:00"},   {5 * 3600 + 7 * 60 + 9, "05:07:09"},
      {93600, "01:02:00:00"}, {2 * 86400 + 5 * 3600 + 7 * 60 + 9, "02:05:07:09"}, {59.9994, "0:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeHelper::GetTextTimeFormat(c.seconds, false), c.text) << c.seconds;
}

// Only the largest unit is shown, and its count picks the term: 11 days takes the third form,
// "days.", and 22 days the second. 21 takes the first form because it ends in 1, hence "21 hour".
// 24 hours already count as a day.
TEST_F(TextTest, LocalizedTimeTextsUseThreePluralForms) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {86400, "1 day"},          {3 * 3600, "3 hours"},     {11 * 86400, "11 days."}, {21 * 3600, "21 hour"},
      {24 * 3600, "1 day"},      {12 * 3600, "12 hours."},  {14 * 86400, "14 days."}, {22 * 86400, "22 days"},
      {65, "1:05"},  // below an hour the clock form is kept
  };
  for (const auto& c : cases) EXPECT_EQ(TimeHelper::GetTextTimeFormat(c.seconds, true), c.text) << c.seconds;
}

// The last digit decides, except for 11 to 14: 1 gives _1, 2 to 4 give _2, the rest _3. The
// exception looks at the last two digits, so 111 and 112 give _3 while 101 and 102 give _1 and _2.
TEST_F(TextTest, PluralSuffixTable) {
  const std::pair<long long, const char*> cases[] = {
      {1, "_1"},   {21, "_1"},  {31, "_1"},  {101, "_1"}, {11, "_3"}, {111, "_3"}, {2, "_2"},  {3, "_2"},
      {4, "_2"},   {22, "_2"},  {24, "_2"},  {12, "_3"},  {14, "_3"}, {0, "_3"},   {5, "_3"},  {20, "_3"},
      {25, "_3"},  {30, "_3"},  {112, "_3"}, {114, "_3"}, {102, "_2"},
  };
  for (const auto& [n, suffix] : cases) EXPECT_EQ(TimeHelper::PluralSuffix(n), suffix) << n;
}

TEST_F(TextTest, LookupsFallBackToEnglishThenToTheKey) {
  EXPECT_EQ(LocaleManager::GetString("LEVEL_NUMBER"), "Level {0}");
  EXPECT_EQ(LocaleManager::FormatString("LEVEL_NUMBER", {12}), "Level 12");
  EXPECT_EQ(LocaleManager::GetString("NO_SUCH_KEY"), "NO_SUCH_KEY");
  ASSERT_TRUE(Localization::Instance().SetLanguage("German"));
  EXPECT_EQ(LocaleManager::FormatString("LEVEL_NUMBER", {3}), "Stufe 3");
  // German is current here, but the term has English only, so the English text is returned rather
  // than the key.
  EXPECT_EQ(LocaleManager::GetString("ONLY_EN"), "only english");
  EXPECT_EQ(Localization::Instance().CurrentLanguageCode(), "de");
}

TEST_F(TextTest, NumbersFromTexts) {
  EXPECT_EQ(LocaleManager::GetInt("MAX", 4), 42);
  // "Level {0}" is no number, so the default passed in comes back.
  EXPECT_EQ(LocaleManager::GetInt("LEVEL_NUMBER", 4), 4);
  EXPECT_EQ(LocaleManager::GetInt("17", 4), 17);  // an untranslated key is parsed itself
  EXPECT_FLOAT_EQ(LocaleManager::GetFloat("RATIO", 1), 0.25f);
  EXPECT_FLOAT_EQ(LocaleManager::GetFloat("NO_SUCH_KEY", 1.5f), 1.5f);
}

// A region is dropped whether it follows a language name or a code: "en-GB" is found through "en".
// A refused SetLanguage returns false and leaves the current language as it was.
TEST_F(TextTest, LanguageLookupDropsRegionsAndSkipsDisabledOnes) {
  Localization& loc = Localization::Instance();
  EXPECT_EQ(loc.FindLanguage("German (Austria)"), "German");
  EXPECT_EQ(loc.FindLanguage("en-GB"), "English");
  EXPECT_FALSE(loc.HasLanguage("Klingon"));
  EXPECT_FALSE(loc.SetLanguage("Klingon"));
  EXPECT_FALSE(loc.SetLanguage("Elvish"));
  EXPECT_EQ(loc.CurrentLanguage(), "English");
}

TEST(TextFormatTest, CompositeFormatting) {
  EXPECT_EQ(FormatText("{0} {1}", {3, "hours"}), "3 hours");
  EXPECT_EQ(FormatText("{1}{0}{1}", {"a", "b"}), "bab");
  // Doubled braces are escapes for single ones, so the first {0} is literal text and only the
  // second is filled.
  EXPECT_EQ(FormatText("{{0}} is {0}", {"x"}), "{0} is x");
  // A positive width pads on the left, a negative one on the right.
  EXPECT_EQ(FormatText("[{0,4}|{0,-4}]", {7}), "[   7|7   ]");
  // A placeholder without an argument, or with a name for an index, is kept as written instead of
  // failing.
  EXPECT_EQ(FormatText("{2} and {x} stay", {1}), "{2} and {x} stay");
  EXPECT_EQ(FormatText("{0}", {0.5}), "0.5");
  EXPECT_EQ(ReplaceAll("Level %LEVEL% of %LEVEL%", "%LEVEL%", "12"), "Level 12 of 12");
}

// Section and key lookups ignore case, but the lists keep the spelling and order of the file. The
// first "=" splits a line, so "eq" holds "x = y".
TEST(IniReaderTest, SectionsKeysCommentsAndEscapes) {
  const IniReader ini(
      "top = 1\n"
      "\n"
      "[Main]\r\n"
      "name = a\\nb\n"
      "; name = commented\n"
      "# other = comment\n"
      "flag\n"
      "eq = x = y\n"
      "NAME2=v\n"
      "[Other]\n"
      "k=1\n"
      "[other]\n"
      "k2=2\n");
  EXPECT_EQ(ini.GetValue("name", "main"), "a\nb");
  EXPECT_EQ(ini.GetValue("NAME", "MAIN"), "a\nb");
  // Keys above the first header are read without a section name, and GetSections does not list
  // them.
  EXPECT_EQ(ini.GetValue("top"), "1");
  // A key without "=" exists with an empty value, so the default "d" is not used.
  EXPECT_EQ(ini.GetValue("flag", "Main", "d"), "");
  EXPECT_EQ(ini.GetValue("eq", "Main"), "x = y");
  EXPECT_EQ(ini.GetValue("missing", "Main", "d"), "d");
  EXPECT_EQ(ini.GetValue("k", "nowhere", "d"), "d");
  EXPECT_EQ(ini.GetSections(), (std::vector<std::string>{"Main", "Other"}));
  // The repeated section replaced the earlier one.
  EXPECT_EQ(ini.GetValue("k", "Other", "gone"), "gone");
  EXPECT_EQ(ini.GetValue("k2", "Other"), "2");
  EXPECT_EQ(ini.GetKeys("main"), (std::vector<std::string>{"name", "flag", "eq", "NAME2"}));
  EXPECT_TRUE(ini.GetKeys("nowhere").empty());
}

}  // namespace
