/*
 * Checks how a level tracks its mechanics, what a win switches on and off, and how tip panels fill
 * in their text. MakeLevel assembles a level on an inactive node, so its fields are complete
 * before activation and one engine step start it. The tests then complete mechanics or finish the
 * level directly and read the state back. Tip replacements are reached through static functions
 * and outlive a panel, so that test empties them at its end.
 */
#include <gtest/gtest.h>

#include "engine/ui/graphic.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_tip.h"
#include "game/levelkit/game_mechanics.h"
#include "game/text/localizable_text.h"
#include "game/text/localization.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

struct OtherMechanics : GameMechanics {};

class LevelBaseTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    gametest::InstallFakeFirebase();
  }
  // mechanics_ keeps growing over calls within one test, so its indices match a level's own
  // entries only for the first level made. Even a count of 0 leaves one null entry in
  // level.Mechanics.
  GameLevel& MakeLevel(int mechanicsCount, bool winOnAll) {
    engine::Node& root = Engine().GetWorld().CreateNode("Level");
    root.SetActive(false);
    GameLevel& level = root.Add<GameLevel>();
    level.WinOnAllMechanicsComplete = winOnAll;
    for (int i = 0; i < mechanicsCount; ++i) {
      engine::Node& n = Engine().GetWorld().CreateNode("M" + std::to_string(i), &root);
      mechanics_.push_back(&n.Add<GameMechanics>());
      level.Mechanics.emplace_back(mechanics_.back());
    }
    level.Mechanics.emplace_back(nullptr);  // empty entries are skipped
    root.SetActive(true);
    Engine().Step();  // the base start: InitLevel
    return level;
  }
  std::vector<GameMechanics*> mechanics_;
};

TEST_F(LevelBaseTest, AllMechanicsCompletedWinTheLevel) {
  GameLevel& level = MakeLevel(3, true);
  level.LevelActive = true;
  mechanics_[0]->Complete();
  mechanics_[1]->Complete();
  EXPECT_TRUE(level.LevelActive);
  // Two of three are done here, so counting calls instead of finished mechanics would win too
  // early.
  mechanics_[1]->Complete();  // a second completion does nothing
  EXPECT_TRUE(level.LevelActive);
  mechanics_[2]->Complete();
  EXPECT_FALSE(level.LevelActive);  // won: input closed (no level screen to hand over to)
  EXPECT_TRUE(level.CheckAllMechanicsComplete());
  level.ResetLevel();
  EXPECT_FALSE(level.CheckAllMechanicsComplete());
  EXPECT_TRUE(level.LevelActive);
}

TEST_F(LevelBaseTest, FindMechanicsTakesTheFirstOfTheType) {
  GameLevel& level = MakeLevel(2, false);
  EXPECT_EQ(level.FindMechanics<GameMechanics>(), mechanics_[0]);
  OtherMechanics* other = nullptr;
  EXPECT_FALSE(level.TryGetMechanics(other));
  EXPECT_EQ(other, nullptr);
  // With nothing but a null entry, the level counts as complete at once.
  GameLevel& empty = MakeLevel(0, true);
  EXPECT_TRUE(empty.CheckAllMechanicsComplete());
}

TEST_F(LevelBaseTest, ActivateAndDeactivateOnWin) {
  GameLevel& level = MakeLevel(0, false);
  engine::Node& on = Engine().GetWorld().CreateNode("On", &level.GetNode());
  engine::Node& off = Engine().GetWorld().CreateNode("Off", &level.GetNode());
  // Starts inactive so that the win has something to change.
  on.SetActive(false);
  level.ActivateOnWin = {&on, nullptr};
  level.DeactivateOnWin = {&off};
  level.FinishLevel();
  EXPECT_TRUE(on.ActiveSelf());
  EXPECT_FALSE(off.ActiveSelf());
}

TEST_F(LevelBaseTest, TipPanelsTakeTheSharedReplacements) {
  engine::Node& panel = Engine().GetWorld().CreateNode("Tip");
  panel.SetActive(false);
  engine::Text& text = Engine().GetWorld().CreateNode("Text", &panel).Add<engine::Text>();
  LocalizableText& loc = text.GetNode().Add<LocalizableText>();
  loc.value = "LEVEL_NUMBER";
  GameLevelTip& tip = panel.Add<GameLevelTip>();
  tip.Texts = {&loc};
  GameLevelTip::AddReplaceValue("{0}", "1");
  GameLevelTip::AddReplaceValue("{0}", "7");  // replaces the earlier value
  GameLevelTip::AddReplaceValue("%X%", "x");
  // The key alone decides: the stored value is x, the argument differs, and the entry still goes,
  // leaving only {0}.
  GameLevelTip::RemoveReplaceValue("%X%", "whatever");
  ASSERT_EQ(GameLevelTip::ReplaceValues()->size(), 1u);
  panel.SetActive(true);
  Engine().Step();
  EXPECT_EQ(text.text, "Level 7");
  GameLevelTip::ClearReplaceValues();
  EXPECT_TRUE(GameLevelTip::ReplaceValues()->empty());
}

}  // namespace
