/*
 * Drives the win window, the level-up popup, the character list and the final window inside a
 * running test engine, and reads the outcome from labels, node states and saved data. Each test
 * calls Start with its remote values first, because the windows read the configuration when they
 * are shown. It then sets the saved level and progress, builds the node tree by hand, activates it
 * and steps the engine. Ads and purchases come from scripted objects whose answers the test
 * chooses. An ad service is registered by address and lives on the test's stack, so it is
 * unregistered before the test ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/character_levels.h"
#include "game/meta/character_window.h"
#include "game/meta/one_time_offer.h"
#include "game/meta/win_window.h"
#include "game/services/ad_controller.h"
#include "game/services/iap_manager.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/text/locale_manager.h"
#include "game/text/localization.h"
#include "game/ui/ui_event_popup.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"
#include "tests/game/support/scripted_shop.h"

namespace {

using Ostrel::Framework::EventDispatcher;
using Ostrel::Framework::RewardedAdReadyEvent;

// Holds the helpers that both suites in this file build on. The windows expect their fields to be
// wired before they run, so the widget tree is assembled here in code, field by field.
class WinWindowTest : public gametest::GameFixture {
 protected:
  // Installs the remote values before the first use of AppConfig, then runs the engine until the
  // configuration is ready. ASSERT_TRUE leaves only this function, so after a failed wait canvas_
  // is still null.
  void Start(std::vector<std::pair<std::string, std::string>> remote) {
    gametest::InstallFakeFirebase(std::move(remote));
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    canvas_ = &W().CreateNode("Canvas");
    engine::EnsureRect(*canvas_);
    canvas_->Add<engine::Canvas>();
    // Records the argument of each purchase event. It is not the number of tips granted: the tests
    // below receive 1 both for a grant of 4 and for a grant of 12.
    IAPManager::onTipsPurcachedSuccesfully.Add([this](int v) { granted_.push_back(v); });
  }
  engine::World& W() { return Engine().GetWorld(); }
  engine::Text* NewText(const char* name, engine::Node& parent) { return &W().CreateNode(name, &parent).Add<engine::Text>(); }

  // The win view with every field set, hidden until Show.
  WinWindow& MakeWindow() {
    engine::Node& n = W().CreateNode("WinView", canvas_);
    // Switched off before the component is added, so the window does not start up while its fields
    // are still unset.
    n.SetActive(false);
    WinWindow& w = n.Add<WinWindow>();
    w.LevelLabel = NewText("Level", n);
    w.NoteLabel = NewText("Note", n);
    w.AdTipsCount = NewText("AdTipsCount", n);
    w.NewAdButtonText = NewText("NewAdButtonText", n);
    w.ProgressorText = NewText("ProgressorText", n);
    w.ProgressorAdButtonText = NewText("ProgressorAdButtonText", n);
    w.CharacterLevelLabel = NewText("CharLevel", n);
    w.CharacterLevelNameLabel = NewText("CharName", n);
    w.CharacterContainer = &W().CreateNode("Character", &n);
    // The three ad buttons are canvas groups because the window dims them through their alpha;
    // Alphas reads the same fields.
    w.AdTipButton = &W().CreateNode("AdTips", &n).Add<engine::CanvasGroup>();
    w.AdTipButtonAB = &W().CreateNode("AdTipsAB", &n).Add<engine::CanvasGroup>();
    w.AddLevelUpProgressButton = &W().CreateNode("AddProgress", &n).Add<engine::CanvasGroup>();
    w._oneTimeOfferButton = &W().CreateNode("Offer", &n);
    w._noAdsButton = &W().CreateNode("NoAds", &n);
    w._scaleContent = &W().CreateNode("Content", &n);
    w._topPanel = &W().CreateNode("TopPanel", &n);
    engine::Node& bar = W().CreateNode("Bar", &n);
    w.LevelUpProgressor = &bar.Add<engine::ProgressBar>();
    w.LevelUpProgressor->animationSeconds = 0.3f;
    return w;
  }
  // Activates the window and gives it one frame to fill its labels. To show it a second time,
  // switch it off first, so that the call is a fresh activation.
  void ShowWindow(WinWindow& w) {
    w.GetNode().SetActive(true);
    Engine().Step();
  }
  // Sums the three ad buttons, so one number covers them all: 3 when they are fully lit, 1.5 when
  // each is at half alpha.
  float Alphas(WinWindow& w) { return w.AdTipButton->alpha + w.AdTipButtonAB->alpha + w.AddLevelUpProgressButton->alpha; }

  engine::Node* canvas_ = nullptr;
  std::vector<int> granted_;
};

// Covers the note, which is used up by the first showing, and the classic layout that applies when
// no remote value turns on the progress mode.
TEST_F(WinWindowTest, ShowsTheWonLevelAndItsNoteOnce) {
  Start({});
  Game::SetLevel(3);
  WinWindow& w = MakeWindow();
  struct Case {
    std::string note, shown;
  };
  // An empty note and a key without a translation both fall back to the default text; only a known
  // key is translated.
  const Case cases[] = {{"", "Well done!"}, {"NO_SUCH_NOTE_KEY", "Well done!"}, {"BUTTON_NEXT", "Next"}};
  for (const Case& c : cases) {
    WinWindow::CurrentLevelWinNote = c.note;
    ShowWindow(w);
    EXPECT_EQ(w.NoteLabel->text, c.shown) << c.note;
    EXPECT_EQ(WinWindow::CurrentLevelWinNote, "") << c.note;
    // Hiding makes the next round a new activation. After the last round it also leaves the window
    // hidden, which the listener count at the end depends on.
    w.GetNode().SetActive(false);
  }
  EXPECT_EQ(w.LevelLabel->text, "Level 3");
  EXPECT_EQ(w.mCurrentCharacterLevel, 1);
  EXPECT_EQ(w.CharacterLevelLabel->text, "Level 1");
  // Classic mode: the top panel, no bar, full scale.
  EXPECT_TRUE(w._topPanel->ActiveSelf());
  EXPECT_FALSE(w.LevelUpProgressor->GetNode().ActiveSelf());
  EXPECT_EQ(w._scaleContent->GetTransform().LocalScale().x, 1.f);
  // No shop, no policy approval: neither purchase button.
  EXPECT_FALSE(w._oneTimeOfferButton->ActiveSelf());
  EXPECT_FALSE(w._noAdsButton->ActiveSelf());
  EXPECT_EQ(Engine().Module<engine::Ui>().SubscriberCount(), 0u);  // hidden: no UI listener left
}

// Level 1 spans 10 points and the player has 5 after the win, so the labels and the bar can be
// checked as simple tenths.
TEST_F(WinWindowTest, ProgressModeFillsTheBarFromBeforeToAfterTheWin) {
  Start({{"gameoverLevelupProgress", "1"}, {"charBoostProgress", "5"}, {"adReward", "4"}});
  UserData::Instance().CharProgress().SetValue(5);  // level 1 spans 10
  WinWindow& w = MakeWindow();
  ShowWindow(w);
  EXPECT_EQ(w._scaleContent->GetTransform().LocalScale().x, 0.9f);
  EXPECT_FALSE(w._topPanel->ActiveSelf());
  EXPECT_TRUE(w.LevelUpProgressor->GetNode().ActiveSelf());
  // The bar first aims at the state before the win, one point lower: (5 - 1) / 10 = 0.4. The label
  // already gives the new state, 5 / 10 = 50%.
  EXPECT_FLOAT_EQ(w.LevelUpProgressor->TargetValue(), 0.4f);
  EXPECT_EQ(w.ProgressorText->text, "50%");
  // The offered boost is also given as a share of the span: charBoostProgress 5 out of 10.
  EXPECT_EQ(w.ProgressorAdButtonText->text, "+50%");
  EXPECT_EQ(w.AdTipsCount->text, "+4");
  // ShowWindow has already taken one frame, so the target must still be 0.4 after 125 frames and
  // 0.5 by frame 128. Changing the window's delay means changing these two counts. TargetValue is
  // read rather than the animated value, so the bar's own animation time does not matter.
  Engine().StepFrames(124);
  EXPECT_FLOAT_EQ(w.LevelUpProgressor->TargetValue(), 0.4f);
  Engine().StepFrames(3);
  EXPECT_FLOAT_EQ(w.LevelUpProgressor->TargetValue(), 0.5f);

  // At the last character level: no bar, the top panel, full scale, 0 %.
  w.GetNode().SetActive(false);
  // Saved while the window is hidden; the next activation picks the new level up.
  UserData::Instance().CharLevel().SetValue(5);
  ShowWindow(w);
  EXPECT_TRUE(w._topPanel->ActiveSelf());
  EXPECT_FALSE(w.LevelUpProgressor->GetNode().ActiveSelf());
  EXPECT_EQ(w._scaleContent->GetTransform().LocalScale().x, 1.f);
  EXPECT_EQ(w.ProgressorAdButtonText->text, "+0%");
  EXPECT_EQ(w.mCurrentCharacterLevel, 5);
}

// Follows both rewards through the same ShowRewardedAd call, where the string names the button and
// so the reward. Refused ads must change neither money nor progress.
TEST_F(WinWindowTest, RewardedAdsGrantTipMoneyOrExtraProgress) {
  Start({{"gameoverLevelupProgress", "1"}, {"charBoostProgress", "5"}, {"adReward", "4"}});
  gametest::ScriptedAds ads;
  // The service is kept as a pointer to this local object, so it has to be set back to null before
  // ads goes out of scope.
  AdController::SetAdService(&ads);
  Game::TipMoney = 10;
  WinWindow& w = MakeWindow();
  ShowWindow(w);
  // The scripted ad closes at once, so the reward is already applied when the call returns: 10 + 4
  // = 14, without stepping the engine.
  w.ShowRewardedAd("adTips");
  EXPECT_EQ(Game::TipMoney.Value(), 14);
  EXPECT_EQ(granted_, std::vector<int>{1});
  // From here the ads are still shown but end without a reward, so money stays at 14 and progress
  // at 0.
  ads.rewardOutcome = false;
  w.ShowRewardedAd("adTips");
  w.ShowRewardedAd("addLevelUpProgress");
  EXPECT_EQ(Game::TipMoney.Value(), 14);
  EXPECT_EQ(UserData::Instance().CharProgress().Value(), 0);
  // Extra progress beyond the span raises the level; the surplus is lost.
  ads.rewardOutcome = true;
  // 8 + 5 = 13 passes the span of 10. The level becomes 2 and progress restarts at 0, not at the 3
  // points left over.
  UserData::Instance().CharProgress().SetValue(8);
  w.ShowRewardedAd("addLevelUpProgress");
  EXPECT_EQ(UserData::Instance().CharLevel().Value(), 2);
  EXPECT_EQ(UserData::Instance().CharProgress().Value(), 0);
  EXPECT_EQ(w.mCurrentCharacterLevel, 2);
  // Two shows per button, including the two without a reward. The ad service gets the window's
  // name as the placement, not the button's.
  EXPECT_EQ(ads.rewardedShows, (std::vector<std::string>(4, "Win Window")));
  AdController::SetAdService(nullptr);
}

// With rewardedButtonsDisabled on, the buttons reflect whether an ad is ready. A press on a dimmed
// button starts a load and shows nothing.
TEST_F(WinWindowTest, DimmedButtonsOnlyAskForAnAdvertisement) {
  Start({{"rewardedButtonsDisabled", "1"}, {"adReward", "4"}});
  gametest::ScriptedAds ads;
  ads.rewardedReady = false;
  AdController::SetAdService(&ads);
  Game::TipMoney = 10;
  WinWindow& w = MakeWindow();
  ShowWindow(w);
  // Three buttons at alpha 0.5.
  EXPECT_FLOAT_EQ(Alphas(w), 1.5f);
  w.ShowRewardedAd("adTips");
  EXPECT_EQ(ads.loads, 1);
  EXPECT_TRUE(ads.rewardedShows.empty());
  ads.rewardedReady = true;
  // Setting the field above sends nothing by itself; this event is what makes the visible window
  // light its buttons again.
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
  EXPECT_FLOAT_EQ(Alphas(w), 3.f);
  w.ShowRewardedAd("adTips");  // lit: dims the buttons and shows the advertisement
  EXPECT_FLOAT_EQ(Alphas(w), 1.5f);
  EXPECT_EQ(Game::TipMoney.Value(), 14);
  // Hidden, the window no longer follows readiness.
  w.GetNode().SetActive(false);
  // A window that still listened would light up to 3 here, because the scripted ad is still ready.
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
  EXPECT_FLOAT_EQ(Alphas(w), 1.5f);
  AdController::SetAdService(nullptr);
}

// Sets up everything the first test lacks, so that both purchase buttons appear: the two remote
// switches, the approved policy, a reached level and a shop with the starter product.
TEST_F(WinWindowTest, APurchaseHidesBothPurchaseButtons) {
  Start({{"starterEnabled", "1"}, {"gameoverDisableAds", "1"}});
  Store().SetInt("PolicyApproved", 1);
  Game::MaxLevel = 2;
  W().CreateNode("Shop").Add<gametest::ScriptedShop>().products = {{"tk2_starter", "$1.99"}};
  WinWindow& w = MakeWindow();
  ShowWindow(w);
  EXPECT_TRUE(w._oneTimeOfferButton->ActiveSelf());
  EXPECT_TRUE(w._noAdsButton->ActiveSelf());
  w.NoAdsButtonClick();  // the shop grants at once: "NoAdBuyed"
  EXPECT_FALSE(w._oneTimeOfferButton->ActiveSelf());
  EXPECT_FALSE(w._noAdsButton->ActiveSelf());
  w.GetNode().SetActive(false);
  // A new activation decides the buttons' state again from saved data, so this shows that the
  // purchase was stored and not merely that the nodes were switched off.
  ShowWindow(w);  // and they stay hidden: advertisements are now removed
  EXPECT_FALSE(w._oneTimeOfferButton->ActiveSelf());
  EXPECT_FALSE(w._noAdsButton->ActiveSelf());
}

// Adds the popup route: a UI event reaches an opener, which queues a registered template, and the
// test then looks the window up among the visible popups.
class CharacterPopupsTest : public WinWindowTest {
 protected:
  // "PopupLevelUp" opened by "ShowCharacterLevelUpPopup" through the queue.
  CharacterLevelUpWindow* RegisterLevelUp() {
    // The template is detached from the world and is only handed to the UI under its name. The
    // returned window belongs to this template; the test reads the visible one through Open
    // instead.
    engine::Node& t = W().CreateDetached("PopupLevelUp");
    t.Add<engine::Popup>();
    CharacterLevelUpWindow& w = W().CreateNode("Window", &t).Add<CharacterLevelUpWindow>();
    w._tipAddCount = NewText("Count", w.GetNode());
    w._buttonsAB = &W().CreateNode("AB", &w.GetNode());
    w._takeButton = &W().CreateNode("Take", &w.GetNode());
    w._doubleRewardButton = &W().CreateNode("Double", &*w._buttonsAB).Add<engine::CanvasGroup>();
    Engine().Module<engine::Ui>().RegisterPopup("PopupLevelUp", t);
    UiEventPopup& opener = W().CreateNode("Opener").Add<UiEventPopup>();
    opener.uiEvent = "ShowCharacterLevelUpPopup";
    opener.popupName = "PopupLevelUp";
    opener.queued = true;
    return &w;
  }
  template <class T>
  T* Open() {
    // Takes the last popup in the visible list. The result is null when nothing is open, so check
    // it before use.
    std::vector<engine::Popup*> open = Engine().Module<engine::Ui>().VisiblePopups();
    return open.empty() ? nullptr : open.back()->GetNode().GetInChildren<T>(true);
  }
};

// Follows one level-up from the progress point to the money: 9 + 1 fills the span of 10, the popup
// offers 6 tips, the ad doubles them to 12, and closing pays them out.
TEST_F(CharacterPopupsTest, ALevelUpOpensItsPopupAndItsDoubledRewardLands) {
  Start({{"gameoverLevelupProgress", "1"}, {"levelupReward", "6"}, {"levelupDoubleReward", "1"}});
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  RegisterLevelUp();
  // Lets the opener start before the level-up happens; the UI event reaches only those already
  // listening.
  Engine().Step();
  UserData::Instance().CharProgress().SetValue(9);
  Game::TipMoney = 10;
  CharacterLevels::IncreaseCharacterProgress(1);
  EXPECT_EQ(UserData::Instance().CharLevel().Value(), 2);
  EXPECT_EQ(UserData::Instance().CharProgress().Value(), 0);
  // The popup goes through the queue, so it is looked for after two frames rather than right after
  // the level-up.
  Engine().StepFrames(2);
  CharacterLevelUpWindow* w = Open<CharacterLevelUpWindow>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->_tipAddCount->text, "+6");
  // levelupDoubleReward picks the layout with the doubling button. Once the ad is rewarded, the
  // layouts swap and only the plain take button is left.
  EXPECT_TRUE(w->_buttonsAB->ActiveSelf());
  EXPECT_FALSE(w->_takeButton->ActiveSelf());
  EXPECT_EQ(w->mCurrentCharacterLevel, 2);
  w->ShowRewardedAd();
  EXPECT_EQ(ads.rewardedShows, std::vector<std::string>{"levelUp"});
  EXPECT_EQ(w->_tipAddCount->text, "+12");
  EXPECT_FALSE(w->_buttonsAB->ActiveSelf());
  EXPECT_TRUE(w->_takeButton->ActiveSelf());
  w->ContinueBtnClick();
  // 10 + 12 = 22: the doubled amount replaces the first 6 and is not added to it.
  EXPECT_EQ(Game::TipMoney.Value(), 22);
  EXPECT_EQ(granted_, std::vector<int>{1});
  // Closing takes some frames, so the popup is given 30 to disappear.
  Engine().StepFrames(30);
  EXPECT_FALSE(Engine().Module<engine::Ui>().AnyPopupVisible());
  AdController::SetAdService(nullptr);
}

// Pins a difference of one between two windows in classic mode: at best level 10 one has already
// reached character level 2, while the other still counts it as locked.
TEST_F(CharacterPopupsTest, ClassicListMarksTheLevelBeforeTheBestLevel) {
  Start({});
  Game::MaxLevel = 10;
  // The character window shows level 2 (best level 10)...
  WinWindow& win = MakeWindow();
  ShowWindow(win);
  EXPECT_EQ(win.mCurrentCharacterLevel, 2);
  // ...while the list counts from level 9: level 1 is current, one game to go.
  engine::Node& listNode = W().CreateNode("List", canvas_);
  // Kept inactive while the rows are built, so the list first runs with all its items in place.
  listNode.SetActive(false);
  CharactersListWindow& list = listNode.Add<CharactersListWindow>();
  std::vector<CharactersListItem*> rows;
  for (int k = 1; k <= 3; ++k) {
    engine::Node& r = W().CreateNode("Row" + std::to_string(k), &listNode);
    CharactersListItem& row = r.Add<CharactersListItem>();
    row.CharacterLevel = k;
    row.StateProgressor = &r.Add<engine::ProgressBar>();
    // This bar shows a state rather than a share: below, the current level reads 1 and a locked
    // one 0.
    row.StateProgressor->maxValue = 2;
    row.CharacterLevelLabel = NewText("Level", r);
    row.CharacterLevelNameLabel = NewText("Name", r);
    row.GameLevelLabel = NewText("Games", r);
    row.CharacterNextLevelLabel = NewText("Next", r);
    row.CharacterLockedText = &W().CreateNode("Locked", &r);
    list.Items.push_back(&row);
    rows.push_back(&row);
  }
  listNode.SetActive(true);
  Engine().Step();
  EXPECT_EQ(rows[0]->StateProgressor->Value(), 1.f);
  EXPECT_EQ(rows[1]->StateProgressor->Value(), 0.f);
  // Level 2 opens at 10 and the list counts from 9, so 10 - 9 = 1 game is left. Only the current
  // row has this text.
  EXPECT_EQ(rows[0]->CharacterNextLevelLabel->text, "Games to the next level: 1");
  EXPECT_EQ(rows[1]->CharacterNextLevelLabel->text, "");
  EXPECT_EQ(rows[0]->GameLevelLabel->text, "");  // the first level opens at once
  EXPECT_EQ(rows[1]->GameLevelLabel->text, "Opens at level 10");
  EXPECT_EQ(rows[2]->GameLevelLabel->text, "Opens at level 25");
  EXPECT_EQ(rows[1]->CharacterLevelLabel->text, "Level 2");
  EXPECT_FALSE(rows[0]->CharacterLockedText->ActiveSelf());
  EXPECT_TRUE(rows[1]->CharacterLockedText->ActiveSelf());
  EXPECT_EQ(rows[1]->CharacterLevelNameLabel->text, Ostrel::Utils::LocaleManager::GetString("CHAR_LEVEL_NAME_2"));
}

// The restart is split over two frames: the exit request arrives first, and the window sends the
// follow-up events on the next frame.
TEST_F(CharacterPopupsTest, TheFinalWindowStartsAgainFromLevelOneAFrameLater) {
  Start({});
  Game::MaxLevel = 5;
  Game::SetLevel(4);
  GameFinalWindow& w = W().CreateNode("Final", canvas_).Add<GameFinalWindow>();
  Engine().Step();
  EXPECT_EQ(Analytics().Named("Window shown").size(), 1u);
  engine::Ui& ui = Engine().Module<engine::Ui>();
  // Drops what was sent while the window opened, so the log below holds the restart sequence
  // alone.
  ui.ClearSentLog();
  ui.Send("OnGameExitAndStart");
  // Only the request itself is logged so far. If the window answered at once, the follow-up events
  // would already be here.
  EXPECT_EQ(ui.SentLog().size(), 1u);
  Engine().Step();
  EXPECT_EQ(ui.SentLog(), (std::vector<std::string>{"OnGameExitAndStart", "OnGameExit", "OnBtnLevel"}));
  EXPECT_EQ(Game::Level(), 1);
  // Destruction is completed by the next step, after which the window must have removed its UI
  // listeners.
  W().Destroy(w.GetNode());
  Engine().Step();
  EXPECT_EQ(ui.SubscriberCount(), 0u);
}

}  // namespace
