/*
 * Drives the level screen through loading, winning, failing, skipping and unloading levels built
 * from small fixture bundles. StartScreen builds the screen by hand from plain nodes, so a test
 * can look at the signs, the preloader and the notice directly. Remote values have to be installed
 * before StartScreen, which waits for the configuration. After LoadCurrentLevel a level needs one
 * engine step to start and open its input, and then the tests finish or fail it. Results are read
 * from the sent UI messages, the analytics events, the store and the log.
 */
#include <gtest/gtest.h>

#include "engine/content/content.h"
#include "engine/content/instantiate.h"
#include "game/services/iap_manager.h"
#include "game/shell/assets_database.h"
#include "engine/core/type_registry.h"
#include "engine/device/device.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "game/levelkit/game_level.h"
#include "game/levelkit/game_level_item.h"
#include "game/meta/win_window.h"
#include "game/services/ad_controller.h"
#include "game/services/store_review_service.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/shell/sprite_atlas_resolver.h"
#include "game/text/localization.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

// A level that opens its input at its start, as the levels do.
class TestLevel : public GameLevel {
 protected:
  // ResetLevel is what opens the input. It also counts as the first reset, so ResetCount goes from
  // 0 to 1 on the frame after loading.
  void OnStart() override {
    GameLevel::OnStart();
    ResetLevel();
  }
};
ENGINE_REGISTER_TYPE(TestLevel, GameLevel) {}

// An item that counts its resets.
class TestItem : public GameLevelItem {
 public:
  void ResetLevel() override { ++resets; }
  int resets = 0;
};
// The tests look the item up in the loaded level and do not add it themselves: it comes with the
// level template, which needs the type to be registered.
ENGINE_REGISTER_TYPE(TestItem, GameLevelItem) {}

namespace {

const char* kRoot = OSTREL_TEST_DATA_DIR "/levels";

class LevelFlowTest : public gametest::GameFixture {
 protected:
  // The bundles come from the test data, but the texts come from the packaged content. remote_ is
  // still empty at this point, so a test that needs remote values fills it and installs the fake
  // again before StartScreen.
  void SetUp() override {
    Boot(kRoot);
    sdk_ = gametest::InstallFakeFirebase(remote_);
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
  }

  // Configuration, game state, resolver and a level screen (all enabled and started).
  void StartScreen() {
    // The configuration has to be ready before Game::Load below, which can take the starting
    // balance from it.
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    // Entry 0 is a filler because levels count from 1, so these four entries make three levels and
    // level 3 is the last.
    Game::LevelsNames = std::vector<std::string>{"", "level_win", "level_anim", "level_win"};
    Game::LevelsDependencies = BundleDependencies{};
    // Each line names a level bundle and, after the semicolon, the bundle it depends on.
    // missing_sprites does not exist, which makes level 2 the case of a level whose dependency
    // fails.
    ParseDependencies("level_win;common_sprites\nlevel_anim;missing_sprites\n", *Game::LevelsDependencies);
    Game::Load();
    engine::World& w = Engine().GetWorld();
    w.CreateNode("Resolver").Add<SpriteAtlasResolver>();
    engine::Node& canvas = w.CreateNode("Canvas");
    engine::EnsureRect(canvas);
    canvas.Add<engine::Canvas>();
    view_ = &w.CreateNode("LevelView", &canvas);
    engine::EnsureRect(*view_);
    container_ = &w.CreateNode("Container", view_);
    engine::EnsureRect(*container_);
    correct_ = &w.CreateNode("Correct", view_);
    wrong_ = &w.CreateNode("Wrong", view_);
    preloader_ = &w.CreateNode("Preloader", view_);
    notice_ = &w.CreateNode("LoadFailed", view_);
    skip_ = &w.CreateNode("Skip", view_);
    // Hidden from the start, so that finding one active later proves that the screen switched it
    // on.
    for (engine::Node* n : {correct_, wrong_, preloader_, notice_}) n->SetActive(false);
    label_ = &w.CreateNode("Label", view_).Add<engine::Text>();
    screen_ = &view_->Add<GameScreen>();
    // The references are set before the Step below, in which the screen starts.
    screen_->LevelContainer = container_;
    screen_->CorrectSign = correct_;
    screen_->WrongSign = wrong_;
    screen_->Preloader = preloader_;
    screen_->LevelLabel = label_;
    screen_->LoadFailedNotice = notice_;
    screen_->SkipButton = skip_;
    Engine().Step();
    // Drops what was sent during the start, so that Sent counts only messages caused by the test.
    Engine().Module<engine::Ui>().ClearSentLog();
  }

  // Null once a win has unloaded the level and after a failed load, and a different object after
  // the next load, so tests ask again rather than keep the pointer.
  GameLevel* Level() { return screen_->mGameLevel(); }
  // Each comparison adds 0 or 1. The log is not cleared between checks, so a second message of the
  // same name is expected as 2.
  int Sent(const std::string& name) {
    int n = 0;
    for (const auto& s : Engine().Module<engine::Ui>().SentLog()) n += s == name;
    return n;
  }
  int Vibrations() { return Engine().Module<engine::Device>().VibrationCount(); }
  // A bare node with a Popup component is enough here, since the tests look at which popup opened
  // and not at its contents.
  void RegisterPopup(const std::string& name) {
    engine::Node& t = Engine().GetWorld().CreateDetached(name);
    t.Add<engine::Popup>();
    Engine().Module<engine::Ui>().RegisterPopup(name, t);
  }
  // Keeps the order of VisiblePopups. The tip test relies on the popup opened last being at the
  // back.
  std::vector<std::string> OpenPopups() {
    std::vector<std::string> names;
    for (engine::Popup* p : Engine().Module<engine::Ui>().VisiblePopups()) names.push_back(p->popupName);
    return names;
  }

  // Pairs of remote key and value. Changing them has no effect on a fake that is already
  // installed, so each change is followed by InstallFakeFirebase.
  std::vector<std::pair<std::string, std::string>> remote_;
  std::shared_ptr<gametest::FakeFirebaseSdk> sdk_;
  // Pointers to nodes that live in the engine's world; null until StartScreen has run.
  engine::Node *view_ = nullptr, *container_ = nullptr, *correct_ = nullptr, *wrong_ = nullptr, *preloader_ = nullptr;
  engine::Node *notice_ = nullptr, *skip_ = nullptr;
  engine::Text* label_ = nullptr;
  GameScreen* screen_ = nullptr;
};

// Loading is finished when LoadCurrentLevel returns: the level is placed, its dependency's atlas
// is available and the start event is sent, all without a frame passing. Only the level's own
// start waits for the next step.
TEST_F(LevelFlowTest, ALevelIsLoadedFromItsBundlesPlacedAndReported) {
  StartScreen();
  engine::LogCapture log;
  screen_->LoadCurrentLevel();
  ASSERT_NE(Level(), nullptr);
  EXPECT_EQ(Level()->GetNode().Parent(), container_);
  EXPECT_EQ(label_->text, "Level 1");
  EXPECT_FALSE(preloader_->ActiveSelf());
  // The second number is the size of the whole list with its filler entry, not the three playable
  // levels.
  EXPECT_TRUE(log.Contains("- level bundle: level_win (1 / 4)"));
  EXPECT_TRUE(log.Contains("- Loading dependencie bundle: common_sprites"));
  EXPECT_TRUE(log.Contains("-- dependencie atlas: assets/sprites/common.spriteatlas"));
  EXPECT_TRUE(log.Contains("--- atlas loaded"));
  EXPECT_NE(SpriteAtlasResolver::Instance()->AtlasOf("common"), nullptr);
  const auto starts = Analytics().Named("Level Start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(Ostrel::QuarnObject(starts[0]->properties).SafeGetString("game_title", ""), "level_win");
  // The level starts on the next frame and opens its input.
  EXPECT_FALSE(Level()->LevelActive);
  Engine().Step();
  EXPECT_TRUE(Level()->LevelActive);
  auto* item = Level()->GetNode().GetInChildren<TestItem>();
  ASSERT_NE(item, nullptr);
  // The one reset comes from TestLevel's start and shows that resetting a level reaches the items
  // below it.
  EXPECT_EQ(item->resets, 1);
}

TEST_F(LevelFlowTest, AWinShowsTheSignThenAdvancesSavesAndUnloads) {
  StartScreen();
  screen_->LoadCurrentLevel();
  Engine().Step();
  // A Ref becomes empty when its node is destroyed. Level() is null as soon as the win is sent,
  // but the node itself is gone only after one more step.
  engine::Ref<engine::Node> levelNode = &Level()->GetNode();
  const int savesBefore = Store().SaveCount();
  Level()->FinishLevel();
  Level()->FinishLevel();  // a second report of the same win changes nothing
  EXPECT_FALSE(Level()->LevelActive);
  EXPECT_TRUE(correct_->ActiveSelf());
  EXPECT_EQ(Analytics().Named("Level Finish").size(), 1u);
  // The sign shows for one second, about 60 frames. After 58 the win must not have been sent yet,
  // and the short wait that follows allows for a frame or two of rounding.
  Engine().StepFrames(58);
  EXPECT_EQ(Sent("OnGameWin"), 0);
  EXPECT_TRUE(Engine().RunUntil([&] { return Sent("OnGameWin") > 0; }, 5));
  EXPECT_EQ(Sent("OnGameWin"), 1);
  EXPECT_FALSE(correct_->ActiveSelf());
  EXPECT_EQ(Game::Level(), 2);
  EXPECT_EQ(Game::MaxLevel, 2);
  EXPECT_EQ(Store().GetInt("MaxLevel", -1), 2);
  EXPECT_GT(Store().SaveCount(), savesBefore);
  EXPECT_EQ(WinWindow::CurrentLevelWinNote, "LEVEL_FIXTURE_NOTE");
  EXPECT_EQ(UserData::Instance().CharProgress().Value(), 1);  // the best level was played
  EXPECT_EQ(Level(), nullptr);
  Engine().Step();
  EXPECT_FALSE(levelNode);
  EXPECT_EQ(SpriteAtlasResolver::Instance()->AtlasOf("common"), nullptr);
  // The level's bundle and the sprite bundle it depends on are both released.
  EXPECT_TRUE(Engine().Module<engine::Content>().LoadedBundles().empty());
}

// Level 2 has a win animation, so FinishLevel does not show the correct sign at once. The sign
// waits for the UI message that the animation sends at its end, and the one second until OnGameWin
// is measured from there.
TEST_F(LevelFlowTest, AWinAnimationEndsThroughItsUiEvent) {
  StartScreen();
  Game::SetLevel(2);
  engine::LogCapture log;
  screen_->LoadCurrentLevel();
  EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Failed to load dependencie bundle: missing_sprites"));
  ASSERT_NE(Level(), nullptr);  // the level still loads
  Engine().Step();
  Level()->FinishLevel();
  // An unrelated message reaches the level and is logged, but must not be taken for the end of the
  // animation.
  Engine().Module<engine::Ui>().Send("SomethingElse");
  EXPECT_TRUE(log.Contains("[GameLevel] OnUiEventMessage SomethingElse"));
  EXPECT_FALSE(correct_->ActiveSelf());
  ASSERT_TRUE(Engine().RunUntil([&] { return correct_->ActiveSelf(); }, 60));  // the animation ended
  const int ended = static_cast<int>(Engine().GetClock().FrameCount());
  ASSERT_TRUE(Engine().RunUntil([&] { return Sent("OnGameWin") > 0; }, 120));
  const int won = static_cast<int>(Engine().GetClock().FrameCount());
  EXPECT_NEAR(won - ended, 60, 2);
}

TEST_F(LevelFlowTest, AFailureVibratesShowsTheWrongSignAndResetsInPlace) {
  StartScreen();
  screen_->LoadCurrentLevel();
  Engine().Step();
  auto* item = Level()->GetNode().GetInChildren<TestItem>();
  const int before = Vibrations();
  Level()->LevelFailed();
  EXPECT_EQ(Vibrations(), before + 1);
  EXPECT_TRUE(wrong_->ActiveSelf());
  EXPECT_TRUE(Level()->LevelActive);  // reset at once, while the sign shows
  // One reset from the level's start and one from the failure.
  EXPECT_EQ(item->resets, 2);
  // With the sign up for one second, it is still there after 59 frames and gone after 61.
  Engine().StepFrames(59);
  EXPECT_TRUE(wrong_->ActiveSelf());
  Engine().StepFrames(2);
  EXPECT_FALSE(wrong_->ActiveSelf());

  // The setting is read at the time of a failure, so it works on the level already running.
  Store().SetInt("VibrationEnabled", 0);
  // Without the automatic reset a failure leaves the input closed until RestartLevel opens it
  // again.
  Level()->ResetOnLevelFailed = false;
  Level()->LevelFailed();
  EXPECT_EQ(Vibrations(), before + 1);
  EXPECT_FALSE(Level()->LevelActive);
  screen_->RestartLevel();
  EXPECT_TRUE(Level()->LevelActive);
}

// The outcome events in the order they happen: the accepted win once per placement; a failure,
// its wrong sign and its reset in one call; a restart counts as a reset too.
TEST_F(LevelFlowTest, OutcomeEventsAndResetCountFollowTheFlow) {
  StartScreen();
  std::vector<std::string> outcomes;
  screen_->WinAccepted.Add([&] { outcomes.push_back("win"); });
  screen_->LevelFailRan.Add([&] { outcomes.push_back("fail"); });
  screen_->WrongSignShown.Add([&] { outcomes.push_back("wrongSign"); });
  screen_->LoadCurrentLevel();
  EXPECT_EQ(Level()->ResetCount(), 0);
  Engine().Step();
  EXPECT_EQ(Level()->ResetCount(), 1);  // the level's own start
  Level()->LevelFailed();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"fail", "wrongSign"}));
  EXPECT_EQ(Level()->ResetCount(), 2);
  // Showing the sign alone adds a "wrongSign" but neither a "fail" nor a reset, so the restart
  // below brings the count from 2 to 3.
  Level()->ShowWrongSign();
  screen_->RestartLevel();
  EXPECT_EQ(Level()->ResetCount(), 3);
  Level()->FinishLevel();
  Level()->FinishLevel();
  // The second FinishLevel adds no second "win".
  EXPECT_EQ(outcomes, (std::vector<std::string>{"fail", "wrongSign", "wrongSign", "win"}));
}

TEST_F(LevelFlowTest, TheLastLevelSendsTheFinalPopupAndSavesNothing) {
  StartScreen();
  Game::SetLevel(3);
  screen_->LoadCurrentLevel();
  Engine().Step();
  // Taken after SetLevel(3), because reaching a new best level saves by itself.
  const int saves = Store().SaveCount();
  Level()->FinishLevel();
  ASSERT_TRUE(Engine().RunUntil([&] { return Sent("ShowFinalPopup") > 0; }, 120));
  EXPECT_EQ(Game::Level(), 1);
  // The current level goes back to 1 while the best level stays, so the player keeps access to
  // what was reached.
  EXPECT_EQ(Game::MaxLevel, 3);
  EXPECT_EQ(Store().SaveCount(), saves);
  EXPECT_EQ(Sent("OnGameWin"), 0);
  EXPECT_EQ(Level(), nullptr);
}

// A skip is free below the best level and costs skipPrice on it. The same button therefore leads
// to three results: an immediate skip, a popup about missing money, or a popup that asks for
// confirmation.
TEST_F(LevelFlowTest, SkipRules) {
  remote_ = {{"skipPrice", "10"}};
  sdk_ = gametest::InstallFakeFirebase(remote_);
  StartScreen();
  // Below the best level: free.
  Game::MaxLevel = 3;
  Game::SetLevel(1);
  Game::TipMoney = 5;
  screen_->LoadCurrentLevel();
  screen_->OnButtonSkipLevelPressed();
  EXPECT_EQ(Game::TipMoney.Value(), 5);
  EXPECT_EQ(Sent("OnGameWin"), 1);  // no correct sign: at once
  EXPECT_EQ(Game::Level(), 2);
  EXPECT_EQ(Analytics().Named("Level Finish").size(), 1u);

  // On the best level without enough money.
  Game::SetLevel(3);
  // One short of the price of 10, so the button only sends the message for the missing money and
  // the level stays.
  Game::TipMoney = 9;
  screen_->LoadCurrentLevel();
  screen_->OnButtonSkipLevelPressed();
  EXPECT_EQ(Sent("ShowSkipLevelNoMoneyPopup"), 1);
  // Enough money, classic layout: the skip popup, whose confirmation pays.
  Game::TipMoney = 12;
  screen_->OnButtonSkipLevelPressed();
  EXPECT_EQ(Sent("ShowSkipLevelPopup"), 1);
  EXPECT_EQ(Game::TipMoney.Value(), 12);
  // The payment happens here and not when the popup is asked for: 12 - 10 = 2.
  screen_->SkipLevel();
  EXPECT_EQ(Game::TipMoney.Value(), 2);
  EXPECT_TRUE(screen_->LevelFinished());
  screen_->SkipLevel();  // finished: nothing more
  EXPECT_EQ(Game::TipMoney.Value(), 2);
}

TEST_F(LevelFlowTest, TheTipButtonOpensTheTipOrTheBuyPopup) {
  // The prices go by tip: the first costs 3, the second 5.
  remote_ = {{"tipsPrice", "3,5"}};
  sdk_ = gametest::InstallFakeFirebase(remote_);
  StartScreen();
  RegisterPopup("PopupTip");
  RegisterPopup("PopupBuyTip");
  screen_->LoadCurrentLevel();
  // Less than the first price of 3, so the button leads to the buy popup and reports the price and
  // the balance as text.
  Game::TipMoney = 2;
  Engine().Module<engine::Ui>().Send("OnBtnTip");
  EXPECT_EQ(OpenPopups(), std::vector<std::string>{"PopupBuyTip"});
  const auto fails = Analytics().Named("Tip fail event");
  ASSERT_EQ(fails.size(), 1u);
  EXPECT_EQ(Ostrel::QuarnObject(fails[0]->properties).SafeGetString("tip price", ""), "3");
  EXPECT_EQ(Ostrel::QuarnObject(fails[0]->properties).SafeGetString("tips", ""), "2");
  // The balance of 2 still cannot pay for another tip, but a level with a bought tip has something
  // to show.
  screen_->LevelTipsBought = 1;  // a tip of this level was bought: always the tip popup
  Engine().Module<engine::Ui>().Send("OnBtnTip");
  EXPECT_EQ(OpenPopups().back(), "PopupTip");
}

TEST_F(LevelFlowTest, ALevelThatCannotLoadIsReportedAndSkippedForFree) {
  // The skip is paid and switched off on level 1, and the balance cannot pay it: a level that
  // cannot be played is still skipped, for free.
  remote_ = {{"skipPrice", "10"}, {"abDisableSkipOnLevels", "1"}};
  sdk_ = gametest::InstallFakeFirebase(remote_);
  StartScreen();
  RegisterPopup("PopupTip");
  RegisterPopup("PopupBuyTip");
  // Four ways to fail: a bundle that does not exist, one that cannot be loaded, a template without
  // a level component, and a bundle without an asset named after it.
  struct Case {
    const char* bundle;
    const char* reason;  // the one error line that says why
  };
  const Case cases[] = {
      {"no_such_level", "Failed to load AssetBundle for level: no_such_level"},
      {"level_broken", "Failed to load AssetBundle for level: level_broken"},
      {"level_nolevel",
       "[GameScreen] - FAILED to load GameLevel asset !!!!!!!!!!!!!! level 1 (level_nolevel): its template "
       "assets/levels/level_nolevel.template has no level component"},
      {"common", "level 1 (common): the bundle holds no asset ending with common.template"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundle);
    // The failing bundle is level 1 and a good one follows, so the skip has a level to land on.
    Game::LevelsNames = std::vector<std::string>{"", c.bundle, "level_win"};
    Game::MaxLevel = 1;
    Game::SetLevel(1);
    Game::TipMoney = 0;
    // Created anew in each pass, so that the counts cover this case alone.
    engine::LogCapture log;
    screen_->LoadCurrentLevel();
    EXPECT_EQ(log.Count(c.reason), 1u);
    // The content and bundle layers log errors of their own. With those left out, the screen must
    // have reported the failure exactly once.
    std::size_t screenErrors = 0;
    for (const auto& line : log.Lines())
      screenErrors += line.level == engine::LogLevel::Error && line.text.find("[Content]") == std::string::npos &&
                      line.text.find("[Bundle]") == std::string::npos;
    EXPECT_EQ(screenErrors, 1u);
    EXPECT_EQ(Level(), nullptr);
    EXPECT_TRUE(screen_->LoadFailed());
    EXPECT_FALSE(preloader_->ActiveSelf());
    EXPECT_TRUE(notice_->ActiveSelf());
    EXPECT_TRUE(skip_->ActiveSelf());
    EXPECT_TRUE(Engine().Module<engine::Content>().LoadedBundles().empty());  // nothing kept of it

    // No tip is sold for a level that is not there.
    Engine().Module<engine::Ui>().Send("OnBtnTip");
    EXPECT_TRUE(OpenPopups().empty());

    screen_->OnButtonSkipLevelPressed();
    // The skip moves on and stores the new best level like a win would, but the checks below make
    // sure that neither a win message nor a finish event is sent.
    EXPECT_EQ(Game::Level(), 2);
    EXPECT_EQ(Game::MaxLevel, 2);
    EXPECT_EQ(Store().GetInt("MaxLevel", -1), 2);
    EXPECT_EQ(Game::TipMoney.Value(), 0);
    ASSERT_NE(Level(), nullptr);  // the next level is placed at once
    EXPECT_FALSE(screen_->LoadFailed());
    EXPECT_FALSE(notice_->ActiveSelf());
    EXPECT_FALSE(preloader_->ActiveSelf());
    EXPECT_EQ(Sent("OnGameWin"), 0);
    EXPECT_TRUE(Analytics().Named("Level Finish").empty());
    // The good level's bundles have to be gone before the next pass, which expects no loaded
    // bundle after its own failure.
    screen_->DisposeLevel();
    Engine().Step();
  }
}

TEST_F(LevelFlowTest, TheEndOfTheListAndABrokenLastLevelGoToTheFinalPopup) {
  StartScreen();
  // A stored level beyond a shorter list: every level is solved.
  Game::MaxLevel = 7;
  // The list has four entries, so its last level is 3 and level 7 lies past the end. This is
  // treated as a finished game and not as a load failure: the popup message is sent at once and
  // the notice stays hidden.
  Game::SetLevel(7);
  engine::LogCapture log;
  screen_->LoadCurrentLevel();
  EXPECT_EQ(Sent("ShowFinalPopup"), 1);
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_EQ(Game::MaxLevel, 7);
  EXPECT_FALSE(preloader_->ActiveSelf());
  EXPECT_FALSE(notice_->ActiveSelf());
  EXPECT_TRUE(log.Contains("[GameScreen] - level 7 is beyond the level list (3 levels): the end of the list"));
  EXPECT_FALSE(log.Contains(engine::LogLevel::Error, ""));
  // Level 1 is played next.
  screen_->LoadCurrentLevel();
  EXPECT_NE(Level(), nullptr);

  // The last level cannot load: its skip ends the list.
  Game::LevelsNames = std::vector<std::string>{"", "level_win", "no_such_level"};
  // Level 2 is the last of this list, so skipping it goes to the final popup instead of another
  // load.
  Game::SetLevel(2);
  screen_->LoadCurrentLevel();
  ASSERT_TRUE(screen_->LoadFailed());
  screen_->OnButtonSkipLevelPressed();
  EXPECT_EQ(Sent("ShowFinalPopup"), 2);
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_FALSE(notice_->ActiveSelf());

  // An empty list (unreadable) has no end: the level fails, and there is nothing to skip to.
  Game::LevelsNames = std::vector<std::string>{""};
  // With the filler entry alone the last level would be 0, and level 1 would count as past the
  // end. The screen must show the failure instead of congratulating the player, so the popup count
  // stays at 2.
  screen_->LoadCurrentLevel();
  EXPECT_TRUE(screen_->LoadFailed());
  screen_->OnButtonSkipLevelPressed();
  EXPECT_EQ(Sent("ShowFinalPopup"), 2);
  EXPECT_EQ(Game::Level(), 1);
  EXPECT_EQ(Game::MaxLevel, 7);
  EXPECT_TRUE(notice_->ActiveSelf());
}

TEST_F(LevelFlowTest, PostWinReviewAndInterstitial) {
  StartScreen();
  // Twenty entries put the last level at 19, so the levels played below, 6, 9 and 14, take the
  // normal way through a win.
  Game::LevelsNames = std::vector<std::string>(20, "level_win");
  gametest::ScriptedAds ads;
  // The service still records the request, but no advertisement is shown.
  ads.interstitialShows = false;
  AdController::SetAdService(&ads);
  Store().SetInt("PolicyApproved", 1);
  auto winAt = [&](int best) {
    Game::MaxLevel = best;
    // Plays the level just below the best one, so the win moves the current level up to the best
    // without raising it: winAt(10) plays level 9 and ends on 10.
    Game::SetLevel(best - 1);
    screen_->LoadCurrentLevel();
    Engine().Step();
    Level()->FinishLevel();
    // The level becoming null marks the end of the win sequence; the two frames after it leave
    // time for what follows the win.
    ASSERT_TRUE(Engine().RunUntil([&] { return !Level(); }, 120));
    Engine().StepFrames(2);
  };
  winAt(7);
  // A best level of 7 brings no review request; the first one comes with 10, and 15 adds no
  // second.
  EXPECT_EQ(StoreReviewService::RecordedRequests(), 0);
  EXPECT_EQ(ads.interstitials, std::vector<std::string>{"Game"});
  winAt(10);
  EXPECT_EQ(StoreReviewService::RecordedRequests(), 1);
  winAt(15);
  EXPECT_EQ(StoreReviewService::RecordedRequests(), 1);  // once per run
  // The service is a local object, so the controller has to let go of it before the test returns.
  AdController::SetAdService(nullptr);
}

TEST_F(LevelFlowTest, TheAlternativeModeAsksForTheLevelStartAdTwicePerLoad) {
  remote_ = {{"alternative_ads", "1"}};
  sdk_ = gametest::InstallFakeFirebase(remote_);
  StartScreen();
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  Store().SetInt("PolicyApproved", 1);
  Game::MaxLevel = 3;
  Game::SetLevel(1);
  screen_->LoadCurrentLevel();
  Engine().Step();
  // Both requests have been made by the end of the level's first frame. A failure then asks once
  // more, which makes three.
  EXPECT_EQ(ads.interstitials, (std::vector<std::string>{"Game level", "Game level"}));
  Level()->LevelFailed();
  EXPECT_EQ(ads.interstitials.size(), 3u);
  AdController::SetAdService(nullptr);
}

TEST_F(LevelFlowTest, HidingTheScreenMidLevelReportsABreak) {
  StartScreen();
  screen_->LoadCurrentLevel();
  Engine().Step();
  screen_->LevelTipsBought = 2;
  Engine().RunFor(3.0);
  // Switching the view off is the only trigger here: the level was neither won nor failed, so the
  // event gives "break" as the result.
  view_->SetActive(false);
  const auto finishes = Analytics().Named("Level Finish");
  ASSERT_EQ(finishes.size(), 1u);
  const Ostrel::QuarnObject f(finishes[0]->properties);
  EXPECT_EQ(f.SafeGetString("result", ""), "break");
  // The hints are the tips bought on this level, and the time is in whole seconds, both sent as
  // text.
  EXPECT_EQ(f.SafeGetString("hints", ""), "2");
  EXPECT_EQ(f.SafeGetString("time", ""), "3");
}

TEST_F(LevelFlowTest, TheNewLayoutShowsTheTipAndSkipPrices) {
  remote_ = {{"gameplayNewUI", "1"}, {"tipsPrice", "3,5"}, {"skipPrice", "10"}, {"adReward", "4"}};
  sdk_ = gametest::InstallFakeFirebase(remote_);
  StartScreen();
  engine::World& w = Engine().GetWorld();
  auto node = [&](const char* name) { return &w.CreateNode(name, view_); };
  // StartScreen leaves these references unset, and the other tests run without them. They are set
  // before the load because the load fills in the prices.
  screen_->TipPrice = node("TipPrice");
  screen_->TipCurrentPrice = &node("TipCurrentPrice")->Add<engine::Text>();
  screen_->SkipPrice = node("SkipPrice");
  screen_->SkipPriceText = &node("SkipPriceText")->Add<engine::Text>();
  screen_->AdTipMoneyCount = &node("AdCount")->Add<engine::Text>();
  screen_->AdTipMoneyCountDisabled = &node("AdCountOff")->Add<engine::Text>();
  screen_->BottomPanel = node("Bottom");
  screen_->BottomPanelNew = node("BottomNew");
  screen_->NewRestartButton = node("Restart");
  Game::LevelsNames = std::vector<std::string>{"", "level_tips"};  // four tips
  screen_->LoadCurrentLevel();
  EXPECT_TRUE(screen_->TipPrice->ActiveSelf());
  EXPECT_EQ(screen_->TipCurrentPrice->text, "3");
  EXPECT_EQ(screen_->SkipPriceText->text, "10");
  // The advertisement label shows adReward with a plus sign.
  EXPECT_EQ(screen_->AdTipMoneyCount->text, "+4");
  EXPECT_TRUE(screen_->SkipPrice->ActiveSelf());  // the best level: a paid skip
  EXPECT_FALSE(screen_->BottomPanel->ActiveSelf());
  EXPECT_TRUE(screen_->BottomPanelNew->ActiveSelf());
  // After one tip the price shown is still the first; with every tip bought it hides.
  screen_->LevelTipsBought = 1;
  screen_->RefreshTipButton();
  EXPECT_EQ(screen_->TipCurrentPrice->text, "3");
  // The price shown trails the number bought by one: none or one bought shows the first price, 3,
  // and two show the second, 5.
  screen_->LevelTipsBought = 2;
  screen_->RefreshTipButton();
  EXPECT_EQ(screen_->TipCurrentPrice->text, "5");
  // As many as the level has, so there is nothing left to put a price on.
  screen_->LevelTipsBought = 4;
  screen_->RefreshTipButton();
  EXPECT_FALSE(screen_->TipPrice->ActiveSelf());
  // A skip below the best level is free: no price shown.
  Game::MaxLevel = 3;
  // The current level is still 1, now below the best level of 3.
  screen_->RefreshTipButton();
  EXPECT_FALSE(screen_->SkipPrice->ActiveSelf());
}

TEST_F(LevelFlowTest, TheAdvertisementButtonGrantsTipMoney) {
  remote_ = {{"adReward", "4"}};
  sdk_ = gametest::InstallFakeFirebase(remote_);
  StartScreen();
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  std::vector<int> granted;
  IAPManager::onTipsPurcachedSuccesfully.Add([&](int n) { granted.push_back(n); });
  Game::TipMoney = 1;
  screen_->ShowRewardedAd("lamps");
  EXPECT_EQ(ads.rewardedShows, std::vector<std::string>{"level"});
  // The balance grows by adReward, 1 + 4 = 5, while the listeners are called with 1 and not with
  // the amount.
  EXPECT_EQ(Game::TipMoney.Value(), 5);
  EXPECT_EQ(granted, std::vector<int>{1});
  // An advertisement that ends without its reward leaves the balance as it was.
  ads.rewardOutcome = false;  // closed early: nothing
  screen_->ShowRewardedAd("lamps");
  EXPECT_EQ(Game::TipMoney.Value(), 5);
  AdController::SetAdService(nullptr);
}

// The lookup compares names with their case, so "character1" finds nothing. If several templates
// share a name the first in the list is returned, and an empty database gives null.
TEST_F(LevelFlowTest, CharacterTemplatesAreFoundByExactName) {
  auto bundle = Engine().Module<engine::Content>().LoadBundle("levels/characters");
  ASSERT_NE(bundle, nullptr);
  auto data = bundle->Load<engine::DataAsset>("assets/characters.asset");
  ASSERT_NE(data, nullptr);
  auto db = engine::BuildData<CharactersDatabase>(*data, &Engine().Module<engine::Content>());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->FindByName("Character2")->Name(), "assets/characters/two.template");  // the first match
  EXPECT_EQ(db->FindByName("character1"), nullptr);
  EXPECT_EQ(CharactersDatabase{}.FindByName("Character1"), nullptr);
}

}  // namespace
