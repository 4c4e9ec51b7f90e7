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

TEST_F(LocalizableTextTest, AnUntranslatedKeyShowsEmptyText) {
  engine::Text* target = nullptr;
  LocalizableText& t = MakeText("NO_SUCH_KEY", target);
  target->text = "template text";
  Engine().Step();
  EXPECT_EQ(target->text, "");
  EXPECT_EQ(t.GetText(), "");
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
