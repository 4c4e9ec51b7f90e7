#include <gtest/gtest.h>

#include "engine/content/content.h"
#include "engine/content/scenes.h"
#include "engine/device/device.h"
#include "engine/ui/graphic.h"
#include "engine/ui/scroller.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "foundation/packaged/packaged_assets_reader.h"
#include "game/levelkit/game_level.h"
#include "game/services/user_data.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/shell/sprite_atlas_resolver.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

// The packaged game from a cold start: the fixture levels from level 1 to the final popup.
class GameFlowTest : public gametest::GameFixture {
 protected:
  void SetUp() override {
    Boot(OSTREL_CONTENT_DIR);
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    gametest::InstallFakeFirebase();
  }
  void TearDown() override {
    Ostrel::Platform::PackagedAssetsReader::ResetForTesting();
    GameFixture::TearDown();
  }
  int Sent(const std::string& name) {
    int n = 0;
    for (const auto& s : Engine().Module<engine::Ui>().SentLog()) n += s == name;
    return n;
  }
  bool Tap(const std::string& path) {
    const bool tapped = engine::TapNode(Engine(), path);
    Engine().StepFrames(2);
    return tapped;
  }
  bool ViewShown(const std::string& path) {
    engine::Node* n = Engine().GetWorld().FindByPath(path);
    return n && n->ActiveInHierarchy();
  }
  GameLevel* Level() { return GameScreen::Instance() ? GameScreen::Instance()->mGameLevel() : nullptr; }
};

TEST_F(GameFlowTest, FromTheFirstLevelToTheFinalPopup) {
  engine::LogCapture log;
  auto loads = [&] {
    int n = 0;
    for (const std::string& line : log.Texts()) n += line.rfind("[GameScreen] - LoadLevel ", 0) == 0;
    return n;
  };
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  Engine().StepFrames(30);
  ASSERT_TRUE(Game::LevelsNames);
  // The flow plays the three fixture levels at the head of the list; the levels listed after them
  // are each won by their autoplay script (the levels tests).
  ASSERT_GE(Game::FinalLevel(), 3);
  Game::LevelsNames->resize(4);
  ASSERT_EQ(Game::FinalLevel(), 3);

  // A new player goes from the start screen straight into level 1 (loaded once).
  EXPECT_EQ(Sent("OnBtnLevel"), 1);
  EXPECT_EQ(loads(), 1);
  Engine().StepFrames(30);
  EXPECT_TRUE(ViewShown("Canvas/LevelView"));
  EXPECT_FALSE(ViewShown("Canvas/MainView"));
  ASSERT_NE(Level(), nullptr);
  EXPECT_EQ(Level()->GetNode().Parent()->Name(), "LevelContainer");
  const auto starts = Analytics().Named("Level Start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Ostrel::QuarnObject(starts[0]->properties).SafeGetString("game_title", ""), "fixture_tap_star");
  ASSERT_NE(SpriteAtlasResolver::Instance()->AtlasOf("common"), nullptr);
  engine::Ref<engine::Node> levelNode = &Level()->GetNode();

  // A tap on the star wins: the win animation, then the correct sign for 1 second.
  ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/" + levelNode->Name() + "/Star"));
  engine::Node* correct = Engine().GetWorld().FindByPath("Canvas/LevelView/CorrectSign");
  ASSERT_TRUE(Engine().RunUntil([&] { return correct->ActiveSelf(); }, 60));
  const auto ended = Engine().GetClock().FrameCount();
  ASSERT_TRUE(Engine().RunUntil([&] { return Sent("OnGameWin") == 1; }, 120));
  EXPECT_NEAR(Engine().GetClock().FrameCount() - ended, 60, 2);
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 2);
  EXPECT_EQ(Game::Level(), 2);
  Engine().StepFrames(30);
  EXPECT_FALSE(levelNode);
  // Only the character templates stay loaded for the whole run.
  for (const auto& bundle : Engine().Module<engine::Content>().LoadedBundles()) EXPECT_EQ(bundle->Name(), "characters");
  EXPECT_EQ(SpriteAtlasResolver::Instance()->AtlasOf("common"), nullptr);
  EXPECT_TRUE(ViewShown("Canvas/WinView"));
  // The win view was filled inside "OnGameWin": the won level, and the first character.
  auto textOf = [&](const std::string& path) {
    engine::Node* n = Engine().GetWorld().FindByPath(path);
    engine::Text* t = n ? n->Get<engine::Text>() : nullptr;
    return t ? t->text : std::string("<none>");
  };
  EXPECT_EQ(textOf("Canvas/WinView/Content/Level"), "Level 1");
  EXPECT_EQ(textOf("Canvas/WinView/Content/CharacterLevel"), "Level 1");
  EXPECT_EQ(textOf("Canvas/WinView/Content/CharacterName"), "Beginner");
  EXPECT_NE(Engine().GetWorld().FindByPath("Canvas/WinView/Content/Character/Character1"), nullptr);

  // Level 2: the wrong button fails and resets in place; the right one wins.
  ASSERT_TRUE(Tap("Canvas/WinView/Next"));
  EXPECT_EQ(loads(), 2);
  Engine().StepFrames(30);
  ASSERT_NE(Level(), nullptr);
  const std::string level2 = Level()->GetNode().Name();
  const int vibrations = Engine().Module<engine::Device>().VibrationCount();
  ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/" + level2 + "/Green"));
  EXPECT_EQ(Engine().Module<engine::Device>().VibrationCount(), vibrations + 1);
  EXPECT_TRUE(Level()->LevelActive);
  Engine().StepFrames(70);
  ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/" + level2 + "/Star"));
  ASSERT_TRUE(Engine().RunUntil([&] { return Sent("OnGameWin") == 2; }, 120));
  Engine().StepFrames(30);

  // Level 3, the last: the final popup, and back to level 1 without saving.
  ASSERT_TRUE(Tap("Canvas/WinView/Next"));
  EXPECT_EQ(loads(), 3);
  Engine().StepFrames(30);
  ASSERT_NE(Level(), nullptr);
  const int saves = Store().SaveCount();
  ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/" + Level()->GetNode().Name() + "/Block"));
  ASSERT_TRUE(Engine().RunUntil([&] { return Sent("ShowFinalPopup") == 1; }, 120));
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_EQ(Game::MaxLevel, 3);
  EXPECT_EQ(Store().SaveCount(), saves);
  Engine().StepFrames(30);
  auto& ui = Engine().Module<engine::Ui>();
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  engine::Node* again = ui.VisiblePopups()[0]->GetNode().Find("Panel/Again");
  ASSERT_NE(again, nullptr);
  // Again starts over: one frame later the game leaves to the main view and loads level 1.
  ASSERT_TRUE(engine::TapNode(Engine(), *again));
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());
  EXPECT_EQ(loads(), 4);
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_TRUE(ViewShown("Canvas/LevelView"));
  ASSERT_NE(Level(), nullptr);
  const auto restarts = Analytics().Named("Level Start");
  EXPECT_EQ(Ostrel::QuarnObject(restarts.back()->properties).SafeGetString("game_title", ""), "fixture_tap_star");
}

TEST_F(GameFlowTest, ATipIsBoughtFromTheLevelView) {
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  Engine().StepFrames(30);
  // A new player is in level 1 already.
  ASSERT_EQ(Game::TipMoney.Value(), 10);  // the packaged starting balance
  engine::Node* counter = Engine().GetWorld().FindByPath("Canvas/LevelView/TipMoney/Value");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Get<engine::Text>()->text, "10");
  Game::TipMoney = 1;  // enough for the first tip only
  Engine().RunFor(1.2);  // the counter runs to the new value
  EXPECT_EQ(counter->Get<engine::Text>()->text, "1");

  ASSERT_TRUE(Tap("Canvas/LevelView/BottomPanel/Tip"));
  Engine().StepFrames(30);
  auto& ui = Engine().Module<engine::Ui>();
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  EXPECT_EQ(ui.VisiblePopups()[0]->popupName, "PopupTip");
  EXPECT_EQ(Game::TipMoney.Value(), 0);  // the first tip (price 1) is bought on opening
  EXPECT_EQ(GameScreen::Instance()->LevelTipsBought, 1);
  engine::Node* container = ui.VisiblePopups()[0]->GetNode().Find("Panel/Container");
  ASSERT_NE(container, nullptr);
  ASSERT_GE(container->ChildCount(), 2u);
  EXPECT_EQ(container->Child(0)->Name(), "Tip1");
  EXPECT_EQ(container->Child(1)->Name(), "TipLocked2");  // 0 < 2: tip money for an advertisement
  Engine().RunFor(1.2);
  EXPECT_EQ(counter->Get<engine::Text>()->text, "0");

  // Without an ad service the advertisement button opens the no-advertisement popup.
  ASSERT_TRUE(engine::TapNode(Engine(), *container->Child(1)->Find("Ad")));
  Engine().StepFrames(30);
  bool noAds = false;
  for (engine::Popup* p : ui.VisiblePopups()) noAds |= p->popupName == "PopupNoAds";
  EXPECT_TRUE(noAds);
}

TEST_F(GameFlowTest, ALevelThatCannotLoadNeverLeavesThePlayerOnLoading) {
  Store().SetInt("MaxLevel", 999);  // saved with a longer level list
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  Engine().StepFrames(30);
  auto& ui = Engine().Module<engine::Ui>();

  // Beyond the list: the final popup, then level 1 from the start screen.
  ASSERT_TRUE(Tap("Canvas/MainView/Classic/Play"));
  Engine().StepFrames(30);
  EXPECT_FALSE(ViewShown("Canvas/LevelView/Preloader"));
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  EXPECT_EQ(ui.VisiblePopups()[0]->popupName, "PopupFinal");
  ASSERT_TRUE(engine::TapNode(Engine(), *ui.VisiblePopups()[0]->GetNode().Find("Panel/Again")));
  Engine().StepFrames(30);
  EXPECT_TRUE(ViewShown("Canvas/LevelView"));
  EXPECT_EQ(Game::Level(), 1);
  ui.Send("OnGameExit");
  Engine().StepFrames(30);

  // A level whose bundle is missing: told on screen; Home and Skip work.
  (*Game::LevelsNames)[1] = "no_such_level";
  auto chooseFirstLevel = [&] {  // as the levels list does
    Game::SetLevel(1);
    ui.Send("OnBtnLevel");
    Engine().StepFrames(2);
  };
  chooseFirstLevel();
  Engine().StepFrames(30);
  EXPECT_TRUE(ViewShown("Canvas/LevelView/LoadFailed"));
  EXPECT_FALSE(ViewShown("Canvas/LevelView/Preloader"));
  ASSERT_TRUE(Tap("Canvas/LevelView/BottomPanel/Home"));
  Engine().StepFrames(30);
  EXPECT_TRUE(ViewShown("Canvas/MainView"));
  EXPECT_FALSE(ViewShown("Canvas/LevelView"));
  chooseFirstLevel();
  Engine().StepFrames(30);
  EXPECT_TRUE(ViewShown("Canvas/LevelView/LoadFailed"));
  ASSERT_TRUE(Tap("Canvas/LevelView/BottomPanel/Skip"));
  Engine().StepFrames(30);
  EXPECT_EQ(Game::Level(), 2);
  ASSERT_NE(Level(), nullptr);
  EXPECT_EQ(Level()->GetNode().Name(), "fixture_wrong_button");
  EXPECT_FALSE(ViewShown("Canvas/LevelView/LoadFailed"));
  EXPECT_FALSE(ViewShown("Canvas/LevelView/Preloader"));
}

TEST_F(GameFlowTest, TheHiddenOfferTakesNoTaps) {
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  Engine().StepFrames(30);
  // A new player is in level 1 already.
  ASSERT_NE(Level(), nullptr);
  engine::Node* holder = Engine().GetWorld().FindByPath("Canvas/LevelView/OfferHolder");
  ASSERT_NE(holder, nullptr);
  EXPECT_FALSE(ViewShown("Canvas/LevelView/OfferHolder/Offer"));
  engine::Tap(Engine(), engine::ScreenCenterOf(*holder));
  Engine().StepFrames(30);
  EXPECT_FALSE(Engine().Module<engine::Ui>().AnyPopupVisible());
}

}  // namespace

namespace {

// The packaged game with low level-up thresholds: the second new win raises the character, and
// the main view's daily bonus can be claimed once a day.
TEST_F(GameFlowTest, ALevelUpAndTheDailyBonusFromTheMainView) {
  gametest::InstallFakeFirebase({{"levelupLevels", "0,2,3,4,5"}, {"gameoverLevelupProgress", "1"}, {"levelupReward", "6"},
                                 {"dailyRewards", "7,8"}});
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  Engine().StepFrames(30);
  auto& ui = Engine().Module<engine::Ui>();
  auto win = [&](const std::string& target) {
    ASSERT_NE(Level(), nullptr);
    ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/" + Level()->GetNode().Name() + "/" + target));
    ASSERT_TRUE(Engine().RunUntil([&] { return ViewShown("Canvas/WinView"); }, 180));
    Engine().StepFrames(30);
  };
  win("Star");
  EXPECT_FALSE(ui.AnyPopupVisible());
  ASSERT_TRUE(Tap("Canvas/WinView/Next"));
  Engine().StepFrames(30);
  win("Star");
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  EXPECT_EQ(ui.VisiblePopups()[0]->popupName, "PopupLevelUp");
  const int tips = Game::TipMoney.Value();
  auto tapIn = [&](const std::string& path) {
    engine::Node* n = ui.VisiblePopups().empty() ? nullptr : ui.VisiblePopups()[0]->GetNode().Find(path);
    const bool tapped = n && engine::TapNode(Engine(), *n);
    Engine().StepFrames(2);
    return tapped;
  };
  ASSERT_TRUE(tapIn("Panel/Take"));
  EXPECT_EQ(Game::TipMoney.Value(), tips + 6);
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());

  // Home, then the daily bonus: claimed once, due again 24 hours later.
  ASSERT_TRUE(Tap("Canvas/WinView/Home"));
  Engine().StepFrames(30);
  ASSERT_TRUE(Tap("Canvas/MainView/DailyBonus"));
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  engine::Node& daily = ui.VisiblePopups()[0]->GetNode();
  ASSERT_TRUE(tapIn("Panel/Claim"));
  EXPECT_EQ(Game::TipMoney.Value(), tips + 6 + 7);
  EXPECT_EQ(UserData::Instance().DailyDay().Value(), 1);
  EXPECT_EQ(UserData::Instance().DailyTotalDays().Value(), 1);
  EXPECT_EQ(UserData::Instance().DailyReceivedTS().Value(), Engine().GetClock().UtcUnixSeconds());
  EXPECT_TRUE(daily.Find("Panel/ClaimAd")->ActiveSelf());
  ASSERT_TRUE(tapIn("Panel/Close"));
  Engine().StepFrames(30);
  ASSERT_TRUE(Tap("Canvas/MainView/DailyBonus"));
  EXPECT_FALSE(ui.VisiblePopups()[0]->GetNode().Find("Panel/Claim")->ActiveSelf());
  ui.VisiblePopups()[0]->Hide(true);
  Engine().StepFrames(2);
  Engine().GetClock().SetUtcNow(Engine().GetClock().UtcNow() + std::chrono::hours(24));
  ASSERT_TRUE(Tap("Canvas/MainView/DailyBonus"));
  EXPECT_TRUE(ui.VisiblePopups()[0]->GetNode().Find("Panel/Claim")->ActiveSelf());
}

}  // namespace

namespace {

// A returning player: the daily bonus at start (the policy approved earlier), its tip money
// flying to the counter, then a level from the list, won, and home again.
TEST_F(GameFlowTest, AReturningPlayerGetsTheDailyBonusAndPicksALevelFromTheList) {
  Store().SetInt("MaxLevel", 2);
  Store().SetInt("PolicyApproved", 1);
  auto& scenes = Engine().Module<engine::Scenes>();
  ASSERT_TRUE(scenes.Load("Loading"));
  ASSERT_TRUE(Engine().RunUntil([&] { return scenes.ActiveScene() == "Main"; }, 600));
  Engine().StepFrames(30);
  auto& ui = Engine().Module<engine::Ui>();
  EXPECT_EQ(Sent("OnBtnLevel"), 0);
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  EXPECT_EQ(ui.VisiblePopups()[0]->popupName, "PopupDailyBonus");

  // The claim adds the first day's amount, and its icon flies to the start screen's counter.
  const int tips = Game::TipMoney.Value();
  engine::Node& daily = ui.VisiblePopups()[0]->GetNode();
  engine::Node* icon = Engine().GetWorld().FindByPath("FlightCanvas/TipFlight/Icon");
  engine::Node* counter = Engine().GetWorld().FindByPath("Canvas/MainView/TopBar/TipMoney");
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(counter, nullptr);
  EXPECT_FALSE(icon->ActiveSelf());
  ASSERT_TRUE(engine::TapNode(Engine(), *daily.Find("Panel/Claim")));
  Engine().Step();
  EXPECT_EQ(Game::TipMoney.Value(), tips + 5);
  EXPECT_TRUE(icon->ActiveSelf());
  const float start = icon->GetTransform().Position().y;
  Engine().RunFor(0.9);
  const float near = icon->GetTransform().Position().y;
  EXPECT_GT(near, start + 100);
  EXPECT_LT(std::abs(near - counter->GetTransform().Position().y), 60.f);
  Engine().RunFor(0.3);
  EXPECT_FALSE(icon->ActiveSelf());
  ASSERT_TRUE(engine::TapNode(Engine(), *daily.Find("Panel/Close")));
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());

  // The list: level 2 (the best) starts; its win leads through the win view back home.
  ASSERT_TRUE(Tap("Canvas/MainView/Classic/Levels"));
  Engine().StepFrames(30);
  ASSERT_EQ(ui.VisiblePopups().size(), 1u);
  engine::Node* container = ui.VisiblePopups()[0]->GetNode().Find("Panel/Scroller/Container");
  ASSERT_NE(container, nullptr);
  engine::Node* cell2 = nullptr;
  for (engine::Node* row : container->Children())
    if (row->ActiveSelf() && row->Get<engine::ScrollerCell>()->dataIndex == 0) cell2 = row->Child(1);
  ASSERT_NE(cell2, nullptr);
  ASSERT_TRUE(engine::TapNode(Engine(), *cell2));
  Engine().StepFrames(30);
  EXPECT_FALSE(ui.AnyPopupVisible());
  ASSERT_NE(Level(), nullptr);
  EXPECT_EQ(Level()->GetNode().Name(), "fixture_wrong_button");
  ASSERT_TRUE(Tap("Canvas/LevelView/LevelArea/LevelContainer/fixture_wrong_button/Star"));
  ASSERT_TRUE(Engine().RunUntil([&] { return ViewShown("Canvas/WinView"); }, 180));
  Engine().StepFrames(30);
  ASSERT_TRUE(Tap("Canvas/WinView/Home"));
  Engine().StepFrames(30);
  EXPECT_TRUE(ViewShown("Canvas/MainView"));
  engine::Node* label = Engine().GetWorld().FindByPath("Canvas/MainView/GameLevel");
  EXPECT_EQ(label->Get<engine::Text>()->text, "Level 3");
}

}  // namespace
