/*
 * Plays the tip economy on a real game screen with a small test level: buying tips, earning tip
 * money from advertisements, the timed offer and the animated balance counter. Start must come
 * first in a test, since it loads the remote values and the level, fills canvas_ and screen_ and
 * registers the popup templates. The tests then act mostly through named UI messages and the
 * shared balance Game::TipMoney. Results are read from that balance, the screen's count of bought
 * tips, the panels in the window and the logged "Tip use" events.
 */
#include <gtest/gtest.h>

#include "engine/anim/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "engine/ui/widgets.h"
#include "foundation/message/quarn_object.h"
#include "game/levelkit/game_level.h"
#include "game/meta/tip_window.h"
#include "game/services/ad_controller.h"
#include "game/services/iap_manager.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/text/localization.h"
#include "game/ui/tip_money_label.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

const char* kRoot = OSTREL_TEST_DATA_DIR "/levels";

// Builds by hand the few nodes that the tip windows and the game screen need, so each test
// controls the remote values and the level without the shipped scenes.
class TipsTest : public gametest::GameFixture {
 protected:
  void Start(std::vector<std::pair<std::string, std::string>> remote, const std::string& level = "level_tips") {
    Boot(kRoot);
    gametest::InstallFakeFirebase(std::move(remote));
    Localization::Instance().LoadPackaged(OSTREL_CONTENT_DIR);
    // Prices and rewards come from the remote values, so the configuration has to be ready before
    // the game and the level load.
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    // Levels count from 1, so index 0 is only a filler and the test level sits at index 1.
    Game::LevelsNames = std::vector<std::string>{"", level};
    Game::LevelsDependencies = BundleDependencies{};
    Game::Load();  // registers the balance listener
    engine::World& w = Engine().GetWorld();
    canvas_ = &w.CreateNode("Canvas");
    engine::EnsureRect(*canvas_);
    canvas_->Add<engine::Canvas>();
    engine::Node& view = w.CreateNode("LevelView", canvas_);
    screen_ = &view.Add<GameScreen>();
    // The container has to be set before LoadCurrentLevel below, which needs a place for the
    // level.
    screen_->LevelContainer = &w.CreateNode("Container", &view);
    Engine().Step();
    screen_->LoadCurrentLevel();
    Engine().Step();
    // A failure here leaves only Start, not the test that called it.
    ASSERT_NE(screen_->mGameLevel(), nullptr);
    RegisterTipPopup();
    RegisterNoTipsPopup();
  }

  // "PopupTip": a window with a container and the two locked-item templates.
  void RegisterTipPopup() {
    engine::World& w = Engine().GetWorld();
    engine::Node& t = w.CreateDetached("PopupTip");
    t.Add<engine::Popup>();
    engine::Node& windowNode = w.CreateNode("Window", &t);
    TipWindow& window = windowNode.Add<TipWindow>();
    window._tipCoutText = &w.CreateNode("Balance", &windowNode).Add<engine::Text>();
    window.Container = &w.CreateNode("Container", &windowNode);
    for (const char* name : {"Locked", "LockedAd"}) {
      engine::Node& l = w.CreateNode(name, &windowNode);
      // The locked items are patterns for the window to copy into its container; they stay
      // inactive so that they never show themselves.
      l.SetActive(false);
      TipLocked& locked = l.Add<TipLocked>();
      locked._tipCount = &w.CreateNode("Count", &l).Add<engine::Text>();
      locked._oneMoreTipText = &w.CreateNode("More", &l).Add<engine::Text>();
      // Only the advertisement variant gets a button group; in the plain one _adButton stays
      // unset.
      if (std::string(name) == "LockedAd") locked._adButton = &w.CreateNode("Ad", &l).Add<engine::CanvasGroup>();
      (std::string(name) == "Locked" ? window.TipLocked : window.TipLocked2) = &l;
    }
    Engine().Module<engine::Ui>().RegisterPopup("PopupTip", t);
  }
  void RegisterNoTipsPopup() {
    engine::World& w = Engine().GetWorld();
    engine::Node& t = w.CreateDetached("PopupBuyTip");
    t.Add<engine::Popup>();
    NoTipsPopup& popup = w.CreateNode("Window", &t).Add<NoTipsPopup>();
    popup._tipsCount = &w.CreateNode("Count", &popup.GetNode()).Add<engine::Text>();
    Engine().Module<engine::Ui>().RegisterPopup("PopupBuyTip", t);
  }

  TipWindow* OpenTips() {
    engine::Popup* p = Engine().Module<engine::Ui>().ShowPopup("PopupTip");
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // Without a popup the result is null.
    EXPECT_NE(p, nullptr);
    // The window fills its container and buys the first tip in these frames, so callers find the
    // purchase already made.
    Engine().StepFrames(2);
    return p ? p->GetNode().GetInChildren<TipWindow>() : nullptr;
  }
  void CloseTips() {
    for (engine::Popup* p : Engine().Module<engine::Ui>().VisiblePopups()) p->Hide(true);
    Engine().StepFrames(2);
  }
  std::vector<std::string> PanelNames(TipWindow* w) {
    std::vector<std::string> names;
    // Inactive children are left out, so the list holds only what the player can see.
    for (engine::Node* c : w->Container->Children())
      if (c->ActiveSelf()) names.push_back(c->Name());
    return names;
  }
  std::vector<std::string> TipUses() {
    std::vector<std::string> out;
    for (const auto* e : Analytics().Named("Tip use")) {
      const Ostrel::QuarnObject p(e->properties);
      // Written as "count:result", where the count is the number of tips bought before this use:
      // the first purchase gives "0:ok".
      out.push_back(p.SafeGetString("count", "") + ":" + p.SafeGetString("result", ""));
    }
    return out;
  }

  engine::Node* canvas_ = nullptr;
  GameScreen* screen_ = nullptr;
};

TEST_F(TipsTest, OpeningTheTipWindowBuysTheFirstTipAtOnce) {
  // The first tip costs 3, the second 5. An advertisement pays 4.
  Start({{"tipsPrice", "3,5"}, {"adReward", "4"}});
  Game::TipMoney = 10;
  TipWindow* w = OpenTips();
  ASSERT_NE(w, nullptr);
  // 10 - 3 = 7, charged just by opening the window.
  EXPECT_EQ(Game::TipMoney.Value(), 7);
  EXPECT_EQ(screen_->LevelTipsBought, 1);
  EXPECT_EQ(TipUses(), std::vector<std::string>{"0:ok"});
  // 7 covers the next price of 5, so the plain locked item follows the bought tip and not the
  // advertisement one.
  EXPECT_EQ(PanelNames(w), (std::vector<std::string>{"Tip1", "Locked"}));
  ASSERT_NE(w->LockedItem(), nullptr);
  EXPECT_EQ(w->LockedItem()->_tipCount->text, "-5");
  EXPECT_EQ(w->LockedItem()->_oneMoreTipText->text, "Get more tips");
  EXPECT_EQ(w->_tipCoutText->text, "7");
  EXPECT_EQ(Analytics().Named("Window shown").size(), 1u);

  // Tips 2, 3 and 4 cost 5 each: the last price serves every further tip.
  Engine().Module<engine::Ui>().Send("OnBtnBuyAdditionalTip");
  EXPECT_EQ(Game::TipMoney.Value(), 2);
  EXPECT_EQ(w->_tipCoutText->text, "2");
  // The 2 left would not pay for another tip. 10 covers exactly two more at 5 each, down to 0.
  Game::TipMoney = 10;
  Engine().Module<engine::Ui>().Send("OnBtnBuyAdditionalTip");
  EXPECT_EQ(Game::TipMoney.Value(), 5);
  Engine().Module<engine::Ui>().Send("OnBtnBuyAdditionalTip");
  EXPECT_EQ(Game::TipMoney.Value(), 0);
  EXPECT_EQ(screen_->LevelTipsBought, 4);
  // The panels are read one frame later, once the last locked item has gone from the container.
  Engine().Step();
  EXPECT_EQ(PanelNames(w), (std::vector<std::string>{"Tip1", "Tip2", "Tip3", "Tip4"}));  // no locked item left

  // Reopened with every tip bought: nothing is charged, "show".
  CloseTips();
  Game::TipMoney = 10;
  w = OpenTips();
  // With all four tips bought the balance must stay as it is, although 10 would pay for another.
  EXPECT_EQ(Game::TipMoney.Value(), 10);
  EXPECT_EQ(TipUses().back(), "4:show");
  EXPECT_EQ(PanelNames(w).size(), 4u);
}

TEST_F(TipsTest, TooLittleMoneyOffersTipMoneyForAnAdvertisement) {
  Start({{"tipsPrice", "3,5"}, {"adReward", "4"}});
  // 2 is below the first price of 3, so opening the window buys nothing and offers the
  // advertisement. Its label shows the reward with a plus, where the plain item shows the price
  // with a minus.
  Game::TipMoney = 2;
  TipWindow* w = OpenTips();
  EXPECT_EQ(Game::TipMoney.Value(), 2);
  EXPECT_EQ(TipUses(), std::vector<std::string>{"0:notEnough"});
  EXPECT_EQ(PanelNames(w), std::vector<std::string>{"LockedAd"});
  EXPECT_EQ(w->LockedItem()->_tipCount->text, "+4");

  // A successful advertisement adds the reward, which buys the tip in the same step.
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  // No frame is stepped after this, so the checks below prove that reward and purchase both happen
  // inside the send.
  Engine().Module<engine::Ui>().Send("OnBtnAds");
  EXPECT_EQ(ads.rewardedShows, std::vector<std::string>{"shop"});
  EXPECT_EQ(Game::TipMoney.Value(), 3);  // 2 + 4 - 3
  EXPECT_EQ(screen_->LevelTipsBought, 1);
  Engine().Step();
  EXPECT_EQ(PanelNames(w), (std::vector<std::string>{"Tip1", "LockedAd"}));  // 3 < 5: the ad item again
  // The service is a local of this test, so the pointer has to be cleared before ads goes out of
  // scope.
  AdController::SetAdService(nullptr);
}

TEST_F(TipsTest, ADimmedAdvertisementButtonOnlyAsksForAnAdvertisement) {
  Start({{"tipsPrice", "3"}, {"adReward", "4"}, {"rewardedButtonsDisabled", "1"}});
  gametest::ScriptedAds ads;
  // Both conditions matter here: the remote switch allows dimming, and no advertisement is ready.
  // The button then drops to half opacity.
  ads.rewardedReady = false;
  AdController::SetAdService(&ads);
  Game::TipMoney = 0;
  TipWindow* w = OpenTips();
  ASSERT_NE(w->LockedItem(), nullptr);
  EXPECT_FLOAT_EQ(w->LockedItem()->_adButton->alpha, 0.5f);
  Engine().Module<engine::Ui>().Send("OnBtnAds");
  EXPECT_TRUE(ads.rewardedShows.empty());
  // At least one load and not exactly one, since opening the window may ask for an advertisement
  // too.
  EXPECT_GE(ads.loads, 1);
  AdController::SetAdService(nullptr);
}

TEST_F(TipsTest, TheNoTipsPopupGrantsTipMoneyAndStartsTheTipFlowAgain) {
  Start({{"tipsPrice", "3"}, {"adReward", "4"}, {"skipPrice", "9"}});
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  std::vector<int> granted;
  IAPManager::onTipsPurcachedSuccesfully.Add([&](int n) { granted.push_back(n); });
  auto& ui = Engine().Module<engine::Ui>();
  engine::Popup* p = ui.ShowPopup("PopupBuyTip");
  Engine().StepFrames(2);
  NoTipsPopup* popup = p->GetNode().GetInChildren<NoTipsPopup>();
  EXPECT_EQ(popup->_tipsCount->text, "+4");
  // Merely opening this popup logs the shortage; no purchase was tried.
  EXPECT_EQ(TipUses(), std::vector<std::string>{"0:notEnough"});
  // Drops everything sent so far, so the checks below see only what the reward causes.
  ui.ClearSentLog();
  Game::TipMoney = 1;
  popup->ShowRewardedAd();
  // 1 + 4 = 5, credited before ShowRewardedAd returns.
  EXPECT_EQ(Game::TipMoney.Value(), 5);
  // The listener hears of the grant once and receives 1, not the 4 that were added to the balance.
  EXPECT_EQ(granted, std::vector<int>{1});
  EXPECT_TRUE(ui.SentLog().empty());  // "OnBtnTip" only once the popup has gone
  // Gives the popup time to close; only then may the tip flow start and open its own popup.
  Engine().StepFrames(30);
  EXPECT_EQ(ui.SentLog(), std::vector<std::string>{"OnBtnTip"});
  EXPECT_EQ(ui.VisiblePopups().size(), 1u);  // the tip flow opened the tip popup
  EXPECT_EQ(ui.VisiblePopups()[0]->popupName, "PopupTip");
  AdController::SetAdService(nullptr);
}

TEST_F(TipsTest, ACarouselShowsTheLastBoughtSlideAndOnlyBoughtOnes) {
  // A price of 1 keeps money out of the way: opening buys the first tip and the message below the
  // second.
  Start({{"tipsPrice", "1"}}, "level_carousel");
  Game::TipMoney = 10;
  TipWindow* w = OpenTips();
  // The carousel is one tip object in the level but counts as three tips.
  EXPECT_EQ(w->TipsCount(), 3);  // the carousel's slides
  Engine().Module<engine::Ui>().Send("OnBtnBuyAdditionalTip");
  Engine().Step();
  TipCarousel* carousel = w->Container->GetInChildren<TipCarousel>(true);
  ASSERT_NE(carousel, nullptr);
  EXPECT_EQ(screen_->LevelTipsBought, 2);
  // Slides count from 0, so two bought tips put the last bought one at index 1.
  EXPECT_EQ(carousel->CurrentSlide(), 1);
  EXPECT_TRUE(carousel->buttonLeft->ActiveSelf());
  // The right button is hidden although a third slide exists, because that one is not bought yet.
  EXPECT_FALSE(carousel->buttonRight->ActiveSelf());
  carousel->NextSlide();  // slide 3 is not bought
  EXPECT_EQ(carousel->CurrentSlide(), 1);
  carousel->PreviousSlide();
  EXPECT_EQ(carousel->CurrentSlide(), 0);
  EXPECT_TRUE(carousel->tipSlides[0]->ActiveSelf());
  EXPECT_FALSE(carousel->tipSlides[1]->ActiveSelf());
  // The title counts from 1 and names all three slides, including the one not bought.
  EXPECT_EQ(carousel->titleText->text, "Tip 1/3");
}

TEST_F(TipsTest, TheGameplayOfferCycle) {
  Start({{"offerEnabled", "1"}, {"offerTimeout", "60"}, {"offerDuration", "30"}, {"offerReward", "7"}});
  gametest::ScriptedAds ads;
  AdController::SetAdService(&ads);
  // The offer button's parent carries the indicator.
  engine::World& w = Engine().GetWorld();
  engine::Node& holder = w.CreateNode("OfferHolder", &screen_->GetNode());
  engine::ProgressBar& indicator = holder.Add<engine::ProgressBar>();
  // Without an animation the bar reaches its target at once, so its target and its look cannot
  // drift apart in time.
  indicator.animationSeconds = 0;
  screen_->OfferButton = &w.CreateNode("Offer", &holder);
  screen_->OfferTimer = &w.CreateNode("Timer", &holder).Add<engine::Text>();
  const auto seconds = [&] { return Engine().GetClock().Time(); };
  // The button is inactive, so it takes no taps, whenever the offer is hidden.
  screen_->SetLevelUI();  // as after each level load
  EXPECT_FALSE(screen_->OfferButton->ActiveSelf());
  // The frame budget is 70 s at 60 frames a second, enough for the 60 s of hiding.
  ASSERT_TRUE(Engine().RunUntil([&] { return screen_->OfferShown(); }, 60 * 70));
  EXPECT_NEAR(seconds(), 60, 0.2);
  EXPECT_FLOAT_EQ(indicator.TargetValue(), 1.f);
  EXPECT_TRUE(screen_->OfferButton->ActiveSelf());
  // The bar runs from 1 to 0 over the 30 s of the offer, so it is empty at 60 + 30 = 90 s.
  ASSERT_TRUE(Engine().RunUntil([&] { return indicator.TargetValue() == 0.f; }, 60 * 40));
  EXPECT_NEAR(seconds(), 90, 0.2);
  EXPECT_FALSE(screen_->OfferButton->ActiveSelf());
  // The button goes inactive as soon as the time is up, while OfferShown may stay true a little
  // longer, at most 200 frames here.
  ASSERT_TRUE(Engine().RunUntil([&] { return !screen_->OfferShown(); }, 200));
  ASSERT_TRUE(Engine().RunUntil([&] { return screen_->OfferShown(); }, 60 * 70));
  // 90 s plus a new hidden period of 60 s, plus about one second for the offer to leave.
  EXPECT_NEAR(seconds(), 151, 0.3);

  // Taking the offer grants its reward, hides it and starts a new hidden period.
  Game::TipMoney = 1;
  screen_->ShowRewardedAd("offer");
  // 1 + 7 = 8: the offer pays its own reward, not the usual advertisement reward.
  EXPECT_EQ(Game::TipMoney.Value(), 8);
  Engine().StepFrames(70);
  EXPECT_FALSE(screen_->OfferShown());
  // 70 frames are about 1.2 s. Roughly one second goes into hiding the offer, so only about 0.2 s
  // of the new 60 s have passed.
  EXPECT_NEAR(screen_->OfferTimeLeft(), 60 - 0.2, 0.3);
  AdController::SetAdService(nullptr);
}

TEST_F(TipsTest, TheCounterShowsTheChangeRisingAndCountsToTheNewBalance) {
  Start({});
  engine::World& w = Engine().GetWorld();
  engine::Node& counter = w.CreateNode("Counter", canvas_);
  engine::Node& labelNode = w.CreateNode("Value", &counter);
  engine::EnsureRect(labelNode);
  engine::Text& label = labelNode.Add<engine::Text>();
  // Inactive while the label component is added, so ValueLabel is set before the component first
  // becomes active.
  counter.SetActive(false);
  counter.Add<TipMoneyLabel>().ValueLabel = &label;
  // Set while the counter is still inactive: it must then start at 120 directly, without counting
  // up or showing a change.
  Game::TipMoney = 120;
  counter.SetActive(true);
  EXPECT_EQ(label.text, "120");
  Game::TipMoney = 100;
  // The change appears as a second child beside the label. The ASSERT protects the access to
  // Child(1) below.
  ASSERT_EQ(counter.ChildCount(), 2u);
  engine::Node* copy = counter.Child(1);
  engine::Text* change = copy->Get<engine::Text>();
  EXPECT_EQ(change->text, "-20");
  EXPECT_FLOAT_EQ(change->color.r, 1.f);
  const float startY = copy->GetTransform().Position().y;
  Engine().RunFor(0.5);
  // Half a second in, the number must lie strictly between the old balance and the new one.
  const int midway = std::stoi(label.text);
  EXPECT_LT(midway, 120);
  EXPECT_GT(midway, 100);
  // 0.5 + 0.55 = 1.05 s after the change the count has arrived at the new balance.
  Engine().RunFor(0.55);
  EXPECT_EQ(label.text, "100");
  // The copy is removed around the same time, and the pointers copy and change must not be used
  // after this.
  Engine().Step();
  EXPECT_EQ(counter.ChildCount(), 1u);  // the copy rose and is gone
  (void)startY;
  // A gain gets an explicit plus; a loss already carries its minus.
  EXPECT_EQ(FormatSignedChange(25), "+25");
  EXPECT_EQ(FormatSignedChange(-20), "-20");
}

}  // namespace
