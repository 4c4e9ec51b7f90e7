/*
 * Opens the account conflict popup and checks which texts it picks and which level it answers
 * with. A resolver component receives the local level, the server level and a callback; some
 * frames later the window is in the world, and its two button methods pass the chosen level back.
 */
#include "backend/data/gamelink/merge_accounts_window.h"

#include <gtest/gtest.h>

#include "engine/ui/ui.h"
#include "game/text/localization.h"
#include "tests/backend/data/gamelink/gamelink_test_support.h"

namespace {

using namespace Ostrel::Quarn::GameLink;

class MergeAccountsWindowTest : public OstrelTest::GameLinkFixture {
 protected:
  // Texts and language are set before a window opens, since the expected strings are the English
  // ones.
  MergeAccountsWindowTest() {
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
    Localization::Instance().SetLanguage("English");
    engine_->Module<engine::Ui>().RefreshPopupDatabase();
  }
  ~MergeAccountsWindowTest() override {
    MergeAccountsWindow::ResetStatics();
    Localization::ResetStatics();
  }
  MergeAccountsWindow* Open(int local, int server, std::vector<int>& answers) {
    auto& resolver = engine_->GetWorld().CreateNode("Resolver").Add<UserDataConflictResolver>();
    EXPECT_EQ(UserDataConflictResolver::Instance, &resolver);
    // The callback holds answers by reference, so the caller's vector must outlive any answer.
    resolver.ResolveUserData(local, server, [&answers](int level) { answers.push_back(level); });
    engine_->StepFrames(5);
    return engine_->GetWorld().FindOne<MergeAccountsWindow>();
  }
  static std::string TextOf(const engine::Ref<engine::Text>& t) { return t ? t->text : "<none>"; }
};

TEST_F(MergeAccountsWindowTest, ALowerLocalLevelShowsTheLessTextsAndEachButtonAnswersOnce) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep" : "change");
    std::vector<int> answers;
    MergeAccountsWindow* window = Open(5, 9, answers);
    ASSERT_NE(window, nullptr);
    const Localization& texts = Localization::Instance();
    EXPECT_EQ(TextOf(window->_message),
              "This account has more progress: level 9 on the server, level 5 on this device.");
    EXPECT_EQ(TextOf(window->_keepButtonText), "Keep level 5");
    EXPECT_EQ(TextOf(window->_changeButtonText), "Continue from level 9");
    EXPECT_TRUE(texts.HasTerm("MERGE_ACCOUNT_WINDOW_GREATER_MESSAGE"));

    keep ? window->KeepLocal() : window->ChangeToServer();
    // Checked before another frame is stepped: the answer arrives during the button call, not when
    // the popup has gone.
    EXPECT_EQ(answers, std::vector<int>{keep ? 5 : 9});
    engine_->StepFrames(60);  // the hide ends and the popup goes
    EXPECT_EQ(engine_->GetWorld().FindOne<MergeAccountsWindow>(), nullptr);
    // Open expects the resolver it adds to become the Instance, so the old one has to be gone
    // before the second round.
    engine_->GetWorld().Destroy(UserDataConflictResolver::Instance->GetNode());
    engine_->StepFrames(1);
  }
}

TEST_F(MergeAccountsWindowTest, AHigherLocalLevelShowsTheGreaterTexts) {
  std::vector<int> answers;
  MergeAccountsWindow* window = Open(12, 4, answers);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TextOf(window->_keepButtonText), "Keep level 12");
  EXPECT_EQ(TextOf(window->_changeButtonText), "Go back to level 4");
}

}  // namespace
