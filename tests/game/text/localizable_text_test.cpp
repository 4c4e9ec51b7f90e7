#include <gtest/gtest.h>

#include "engine/content/localization_table.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui.h"
#include "game/text/locale_manager.h"
#include "game/text/localizable_text.h"
#include "game/text/localization.h"
#include "game/text/select_language_window.h"
#include "tests/game/support/game_test_support.h"

namespace {

constexpr const char* kTable = R"({
  "languages": [{"name": "English", "code": "en", "enabled": true},
                {"name": "German", "code": "de", "enabled": true}],
  "terms": {"LEVEL_REACHED": {"English": "Level %LEVEL%!", "German": "Stufe %LEVEL%!"}}})";

class LocalizableTextTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    auto table = engine::LocalizationTable::Parse(kTable);
    ASSERT_TRUE(table);
    Localization::Instance().SetTable(std::move(*table));
  }
  LocalizableText& MakeText(const std::string& key, engine::Text*& target) {
    engine::Node& n = Engine().GetWorld().CreateNode("Label");
    target = &n.Add<engine::Text>();
    auto& t = n.Add<LocalizableText>();
    t.value = key;
    return t;
  }
};

TEST_F(LocalizableTextTest, ReplacementsSurviveALanguageChange) {
  engine::Text* target = nullptr;
  LocalizableText& t = MakeText("  LEVEL_REACHED ", target);
  t.Replace("%LEVEL%", "12", false);
  Engine().Step();  // starts: registers and shows the text
  EXPECT_EQ(target->text, "Level 12!");
  EXPECT_EQ(LocalizableText::Instances().size(), 1u);

  // The language popup: a known language switches and refreshes every text; the popup closes.
  auto& ui = Engine().Module<engine::Ui>();
  engine::Node& templ = Engine().GetWorld().CreateDetached("PopupLanguages");
  templ.Add<engine::Popup>();
  Engine().GetWorld().CreateNode("Window", &templ).Add<SelectLanguageWindow>();
  ui.RegisterPopup("PopupLanguages", templ);
  auto open = [&] {
    engine::Popup* popup = ui.ShowPopup("PopupLanguages");
    EXPECT_NE(popup, nullptr);
    Engine().StepFrames(30);
    return popup->GetNode().GetInChildren<SelectLanguageWindow>();
  };
  open()->SelectGerman();
  EXPECT_EQ(Localization::Instance().CurrentLanguage(), "German");
  EXPECT_EQ(target->text, "Stufe 12!");
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());

  open()->SelectLanguage("Klingon");  // unknown: nothing changes, the popup still closes
  EXPECT_EQ(Localization::Instance().CurrentLanguage(), "German");
  EXPECT_EQ(target->text, "Stufe 12!");
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());

  Engine().GetWorld().Destroy(t.GetNode());
  Engine().Step();
  EXPECT_TRUE(LocalizableText::Instances().empty());
}

// A key the table lacks shows the English the template was written with (with its replacements),
// else the game's own English of the key; each missing key is logged once, however often shown.
TEST_F(LocalizableTextTest, AKeyTheTableLacksShowsEnglishAndIsLoggedOnce) {
  engine::LogCapture log;
  engine::Text* authored = nullptr;
  LocalizableText& t = MakeText("NO_SUCH_KEY", authored);
  authored->text = "Reach level %LEVEL%";
  t.Replace("%LEVEL%", "4", false);
  engine::Text* builtIn = nullptr;
  MakeText("TIP_GET_MORE", builtIn);
  Engine().Step();
  EXPECT_EQ(authored->text, "Reach level 4");
  EXPECT_EQ(builtIn->text, "Get more tips");

  ASSERT_TRUE(Localization::Instance().SetLanguage("German"));
  LocalizableText::UpdateAll();
  t.Replace("%LEVEL%", "5", true);
  EXPECT_EQ(authored->text, "Reach level 5");
  int errors = 0;
  for (const auto& line : log.Lines()) errors += line.level == engine::LogLevel::Error;
  EXPECT_EQ(errors, 2);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error,
                           "[Localization] No text for the key \"NO_SUCH_KEY\"; showing the English text"));
}

}  // namespace

namespace {

// The packaged table: loaded on first use, English by default, the chosen language kept.
class PackagedLocalizationTest : public gametest::GameFixture {};

TEST_F(PackagedLocalizationTest, TheTableLoadsOnFirstUseAndTheChoiceIsKept) {
  EXPECT_EQ(Ostrel::Utils::LocaleManager::FormatString("LEVEL_NUMBER", {3}), "Level 3");
  ASSERT_TRUE(Localization::Instance().SetLanguage("German"));
  EXPECT_EQ(Store().GetString(Localization::kLanguagePreference), "German");
  Localization::ResetStatics();
  EXPECT_EQ(Localization::Instance().CurrentLanguage(), "German");
  for (const char* lang : {"English", "Russian", "German", "Spanish", "French", "Italian", "Portuguese"})
    EXPECT_TRUE(Localization::Instance().HasLanguage(lang)) << lang;
}

}  // namespace

namespace {

// Without a table (a packaged root that lacks it) the code's own lookups show English, with errors.
class MissingTableTest : public gametest::GameFixture {
 protected:
  void SetUp() override { Boot(empty_.path()); }
  gametest::ScratchDir empty_;
};

TEST_F(MissingTableTest, LookupsShowEnglishAndTheFaultIsLogged) {
  engine::LogCapture log;
  EXPECT_EQ(Ostrel::Utils::LocaleManager::FormatString("LEVEL_NUMBER", {3}), "Level 3");
  EXPECT_EQ(Ostrel::Utils::LocaleManager::GetString("NO_SUCH_KEY"), "NO_SUCH_KEY");  // no English anywhere
  EXPECT_EQ(Ostrel::Utils::LocaleManager::GetString("TIP_GET_MORE"), "Get more tips");
  // The missing table is the one fault, told once: not again for every key.
  std::vector<std::string> errors;
  for (const auto& line : log.Lines())
    if (line.level == engine::LogLevel::Error) errors.push_back(line.text);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("[Localization] Cannot read the localization table"), std::string::npos);
  EXPECT_EQ(errors[1], "[Localization] No localization table: showing the English texts");
}

}  // namespace
