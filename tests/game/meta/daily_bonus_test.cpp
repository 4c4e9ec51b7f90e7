/*
 * Checks the daily bonus window from the configured reward list to the claim that changes tip
 * money, the current day and the total days. The window is built by hand from nodes and widgets,
 * and the clock is set to chosen times, so the 24-hour wait passes without running frames. Start
 * must come first, since it loads the configuration and makes the canvas that MakeWindow hangs the
 * window on; AddStrip may then add the five-box strip before ShowWindow opens it. The helpers turn
 * the widgets' states into short strings, so that one comparison covers a whole row of days.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"
#include "engine/ui/widgets.h"
#include "foundation/events/event_dispatcher.h"
#include "game/meta/daily_bonus.h"
#include "game/services/ad_controller.h"
#include "game/services/user_data.h"
#include "game/shell/app_config.h"
#include "game/shell/game.h"
#include "tests/game/support/fake_firebase_sdk.h"
#include "tests/game/support/game_test_support.h"

namespace {

// Times are whole seconds in UTC. The value is below 2,147,483,647, so it and the times derived
// from it still fit the int in which UserData keeps the moment of the last claim.
constexpr std::int64_t kT0 = 1'800'000'000;
constexpr std::int64_t kHour = 3600;

class DailyBonusTest : public gametest::GameFixture {
 protected:
  // The configuration has to be initialized before the clock is set and the game is loaded; the
  // wait gives up after its limit of 600 and fails the test.
  void Start(std::vector<std::pair<std::string, std::string>> remote) {
    gametest::InstallFakeFirebase(std::move(remote));
    ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
    SetNow(kT0);
    Game::Load();  // the balance listener
    canvas_ = &W().CreateNode("Canvas");
    engine::EnsureRect(*canvas_);
    canvas_->Add<engine::Canvas>();
  }
  engine::World& W() { return Engine().GetWorld(); }
  void SetNow(std::int64_t t) { Engine().GetClock().SetUtcNow(engine::Clock::UtcTime(std::chrono::seconds(t))); }
  // A day's state is the bar's value: 0 for waiting, 1 for ready to claim, 2 for claimed. That is
  // why the maximum is 2.
  static engine::ProgressBar& Indicator(engine::Node& n) {
    auto& bar = n.Add<engine::ProgressBar>();
    bar.maxValue = 2;
    bar.animationSeconds = 0.2f;
    return bar;
  }

  // The classic screen: seven day buttons with their effects, and the three buttons.
  DailyBonusWindow& MakeWindow() {
    engine::Node& n = W().CreateNode("Daily", canvas_);
    // The node stays inactive while the fields are wired, so the window is first shown by
    // ShowWindow, with its labels and buttons in place.
    n.SetActive(false);
    DailyBonusWindow& w = n.Add<DailyBonusWindow>();
    w.TipMoneyLabel = &W().CreateNode("Tips", &n).Add<engine::Text>();
    w.AdTipsCount = &W().CreateNode("AdCount", &n).Add<engine::Text>();
    for (int i = 0; i < 7; ++i) {
      engine::Node& b = W().CreateNode("Day" + std::to_string(i + 1), &n);
      Indicator(b);  // taken from the button's own object
      DailyBonusButton& button = b.Add<DailyBonusButton>();
      button.AmountLabel = &W().CreateNode("Amount", &b).Add<engine::Text>();
      w.DayButtons.push_back(&button);
      w.BoxParticles.push_back(&W().CreateNode("Particles", &b));
    }
    // The loop runs over the addresses of the three fields, so the assignment at its end fills the
    // window itself. Each button gets a CanvasGroup because dimming is read from its alpha.
    for (auto* field : {&w.ShowAdButton, &w.GetDayliButton, &w.GetDayliAdButton}) {
      engine::Node& b = W().CreateNode("Button", &n);
      b.Add<engine::CanvasGroup>();
      *field = &b;
    }
    return w;
  }
  // The five-box strip with its super box (the strip's children: a start mark, boxes, super box).
  DailyBonusProgressor& AddStrip(DailyBonusWindow& w) {
    // The order of creation is the sibling order. With the start mark at index 0, the simple boxes
    // take indexes 1 to 5 and the super box begins at the end, until the strip moves it.
    engine::Node& s = W().CreateNode("Strip", &w.GetNode());
    DailyBonusProgressor& strip = s.Add<DailyBonusProgressor>();
    W().CreateNode("Start", &s);
    for (int i = 0; i < 5; ++i) {
      engine::Node& box = W().CreateNode("Box" + std::to_string(i), &s);
      strip._simpleBoxes.push_back(&Indicator(box));
      W().CreateNode("Day", &box).Add<engine::Text>();
    }
    engine::Node& super = W().CreateNode("Super", &s);
    strip._boxSuper = &Indicator(super);
    W().CreateNode("Day", &super).Add<engine::Text>();
    strip._progressor = &W().CreateNode("Slider", &w.GetNode()).Add<engine::Slider>();
    w.DailyBonusProgressor = &strip;
    return strip;
  }
  // Switching off and on again counts as a new showing, even for a window that is already open.
  // The single step lets the window run one frame before anything is read.
  void ShowWindow(DailyBonusWindow& w) {
    w.GetNode().SetActive(false);
    w.GetNode().SetActive(true);
    Engine().Step();
  }
  // One digit per day, read from the target value and not the animated one, so the result does not
  // depend on how far a bar has moved.
  static std::string States(DailyBonusWindow& w) {
    std::string out;
    for (auto& b : w.DayButtons) out += std::to_string(static_cast<int>(b->Get<engine::ProgressBar>()->TargetValue()));
    return out;
  }
  static std::string Particles(DailyBonusWindow& w) {
    std::string out;
    for (auto& p : w.BoxParticles) out += p->ActiveSelf() ? '1' : '0';
    return out;
  }
  // Each shown slot as "<day>:<state>", in sibling order, the super box marked with *.
  static std::string Strip(DailyBonusProgressor& s) {
    // The start mark has no ProgressBar and is skipped, as are hidden boxes. Values are read as
    // currently displayed, unlike in States.
    std::string out;
    for (engine::Node* c : s.GetNode().Children()) {
      auto* bar = c->Get<engine::ProgressBar>();
      if (!bar || !c->ActiveSelf()) continue;
      if (!out.empty()) out += ' ';
      out += c->GetInChildren<engine::Text>(true)->text + (c->Name() == "Super" ? "*" : "") + ":" +
             std::to_string(static_cast<int>(bar->Value()));
    }
    return out;
  }

  engine::Node* canvas_ = nullptr;
};

TEST_F(DailyBonusTest, ANewPlayerClaimsTheFirstDayOnce) {
  Start({{"dailyRewards", "10,20,30,40,50,60,70"}});
  Game::TipMoney = 5;
  DailyBonusWindow& w = MakeWindow();
  // The claim runs in order: tip money, the event, then the cycle and the total days.
  std::vector<std::string> seen;
  // The listener records the balance and the day at the moment of the event. The text "0 tips 15
  // next day 0" therefore proves that 10 was already added to the 5 while the day had not yet
  // moved on.
  DailyBonusWindow::onDailyRewardReceived.Add([&](int day) {
    seen.push_back(std::to_string(day) + " tips " + std::to_string(Game::TipMoney.Value()) + " next day " +
                   std::to_string(UserData::Instance().DailyDay().Value()));
  });
  ShowWindow(w);
  EXPECT_EQ(States(w), "1000000");
  EXPECT_EQ(Particles(w), "1000000");
  EXPECT_EQ(w.DayButtons[1]->AmountLabel->text, "+20");
  EXPECT_EQ(w.TipMoneyLabel->text, "5");
  EXPECT_TRUE(w.GetDayliButton->ActiveSelf());
  EXPECT_FALSE(w.GetDayliAdButton->ActiveSelf());
  EXPECT_FALSE(w.ShowAdButton->ActiveSelf());
  EXPECT_EQ(Analytics().Named("Window shown").size(), 1u);

  w.OnDailyBonusGetButtonClick();
  EXPECT_EQ(seen, std::vector<std::string>{"0 tips 15 next day 0"});
  EXPECT_EQ(Game::TipMoney.Value(), 15);
  EXPECT_EQ(w.TipMoneyLabel->text, "15");
  UserData& data = UserData::Instance();
  EXPECT_EQ(data.DailyDay().Value(), 1);
  // The time of the claim is stored, and the next 24 hours are counted from it.
  EXPECT_EQ(data.DailyReceivedTS().Value(), kT0);
  EXPECT_EQ(data.DailyTotalDays().Value(), 1);
  EXPECT_FALSE(w.GetDayliButton->ActiveSelf());
  EXPECT_TRUE(w.GetDayliAdButton->ActiveSelf());  // tip money for an advertisement after the claim
  Engine().StepFrames(20);
  EXPECT_EQ(States(w), "2000000");
  w.OnDailyBonusGetButtonClick();  // a second press does nothing
  EXPECT_EQ(Game::TipMoney.Value(), 15);
  EXPECT_EQ(data.DailyTotalDays().Value(), 1);

  // Shown again within the 24 hours: nothing to claim, day 2 waits.
  ShowWindow(w);
  // The day buttons do not tell that day 2 is next, since it still reads 0; the particles do, by
  // moving to the second box.
  EXPECT_EQ(States(w), "2000000");
  EXPECT_EQ(Particles(w), "0100000");
  EXPECT_TRUE(w.ShowAdButton->ActiveSelf());
  EXPECT_FALSE(w.GetDayliButton->ActiveSelf());
  w.OnDailyBonusGetButtonClick();
  EXPECT_EQ(Game::TipMoney.Value(), 15);
}

TEST_F(DailyBonusTest, AFinishedCycleShowsEveryDayDoneUntilTheNextDay) {
  Start({{"dailyRewards", "10,20"}});
  UserData& data = UserData::Instance();
  data.DailyDay().SetValue(6);
  // 25 hours back is past the 24-hour wait, so the seventh day, stored as 6, can be claimed at
  // once.
  data.DailyReceivedTS().SetValue(static_cast<int>(kT0 - 25 * kHour));
  Game::TipMoney = 0;
  DailyBonusWindow& w = MakeWindow();
  ShowWindow(w);
  EXPECT_EQ(States(w), "2222221");
  w.OnDailyBonusGetButtonClick();
  EXPECT_EQ(Game::TipMoney.Value(), 20);  // day 6 takes the list's last amount
  // The day is an index from 0 to 6, so the claim of day 6 wraps to 0.
  EXPECT_EQ(data.DailyDay().Value(), 0);
  ShowWindow(w);
  // Day 0 with a fresh claim means a cycle just finished and not a new one, so all seven stay at 2
  // until the wait is over.
  EXPECT_EQ(States(w), "2222222");
  EXPECT_EQ(Particles(w), "0000000");
  // Exactly 24 hours after the claim is already enough; the limit itself counts as the next day.
  SetNow(kT0 + 24 * kHour);
  ShowWindow(w);
  EXPECT_EQ(States(w), "1000000");
}

TEST_F(DailyBonusTest, AmountsAreClampedToTheList) {
  Start({{"dailyRewards", "10,20"}});
  // Indexes below 0 take the first amount and those past the end take the last, so a list shorter
  // than seven days still pays on each day.
  const std::pair<int, int> cases[] = {{-1, 10}, {0, 10}, {1, 20}, {5, 20}};
  for (const auto& [day, amount] : cases) EXPECT_EQ(DailyBonusAmounts::GetAmount(day), amount) << day;
}

TEST_F(DailyBonusTest, WithoutADailyRewardListADayGivesNothingAndSaysSo) {
  Start({});  // the packaged defaults' list is set: an empty one stands for a missing list
  // Start has already loaded a configuration, so its statics are reset after the new values are
  // installed; the wait then covers a second load that sees the empty list.
  gametest::InstallFakeFirebase({{"dailyRewards", ""}});
  AppConfig::ResetStatics();
  ASSERT_TRUE(Engine().RunUntil([] { return AppConfig::Instance().Initialized(); }, 600));
  engine::LogCapture log;
  EXPECT_EQ(DailyBonusAmounts::GetAmount(3), 0);
  EXPECT_EQ(log.Count("[DailyBonusAmounts]"), 1u);
}

TEST_F(DailyBonusTest, TheStripShowsFiveDaysWithTheSuperBoxOnTheSeventh) {
  Start({{"dailyRewards", "10"}, {"dailyNewScreen", "1"}});
  UserData& data = UserData::Instance();
  // The total of claimed days picks the five days on the strip: 4 lies in days 1 to 5, while a
  // total of 5 leads to days 6 to 10. The day in the cycle is kept separately.
  data.DailyTotalDays().SetValue(4);
  data.DailyDay().SetValue(4);
  DailyBonusWindow& w = MakeWindow();
  DailyBonusProgressor& strip = AddStrip(w);
  ShowWindow(w);
  EXPECT_EQ(Strip(strip), "1:2 2:2 3:2 4:2 5:1");
  // This is the position after the one frame that ShowWindow steps; the 40 frames below let the
  // slider reach its end.
  EXPECT_NEAR(strip._progressor->Value(), 0.682f, 0.02f);  // the slider moves as the popup opens
  Engine().StepFrames(40);
  EXPECT_FLOAT_EQ(strip._progressor->Value(), 1.0f);
  // The claim that completes the five keeps them on the strip.
  w.OnDailyBonusGetButtonClick();
  // The total is now 5, but the strip changes its days only at the next showing, so the player
  // sees the fifth box turn to claimed.
  EXPECT_EQ(Strip(strip), "1:2 2:2 3:2 4:2 5:2");
  EXPECT_FALSE(w.GetDayliButton->ActiveSelf());
  EXPECT_TRUE(w.ShowAdButton->ActiveSelf());
  EXPECT_FALSE(w.BoxParticles[4]->ActiveSelf());
  // Shown later: days 6 to 10, with day 7 the super box in the second slot.
  SetNow(kT0 + 24 * kHour);
  ShowWindow(w);
  // There are six boxes for five slots. The super box stands in for one simple box, which is
  // hidden; on days 1 to 5 the super box was the hidden one.
  EXPECT_EQ(Strip(strip), "6:1 7*:0 8:0 9:0 10:0");
  Engine().StepFrames(40);
  EXPECT_FLOAT_EQ(strip._progressor->Value(), 0.124f);
  // Index 0 is the start mark and 1 is day 6, so day 7 sits at 2.
  EXPECT_EQ(strip._boxSuper->GetNode().SiblingIndex(), 2);
}

TEST_F(DailyBonusTest, TheAdvertisementClaimWaitsForItsAdvertisement) {
  Start({{"dailyRewards", "10"}, {"dailyNewScreen", "1"}, {"dailyGetForAd", "1"}, {"rewardedButtonsDisabled", "1"}});
  gametest::ScriptedAds ads;
  // Set before the window is shown, because the button is dimmed when no advertisement is ready at
  // that moment.
  ads.rewardedReady = false;
  AdController::SetAdService(&ads);
  Game::TipMoney = 0;
  DailyBonusWindow& w = MakeWindow();
  ShowWindow(w);
  EXPECT_FALSE(w.GetDayliButton->ActiveSelf());
  EXPECT_TRUE(w.GetDayliAdButton->ActiveSelf());
  EXPECT_FLOAT_EQ(w.GetDayliAdButton->Get<engine::CanvasGroup>()->alpha, 0.5f);
  // Dimmed: the press only asks for an advertisement, and the claim is spent for this showing.
  w.OnDailyBonusGetButtonClick();
  EXPECT_EQ(ads.loads, 1);
  EXPECT_TRUE(ads.rewardedShows.empty());
  ads.rewardedReady = true;
  // An advertisement becoming ready does not revive the spent claim: the next press shows none and
  // pays nothing. Only a new showing resets it.
  Ostrel::Framework::EventDispatcher::Dispatch(Ostrel::Framework::RewardedAdReadyEvent{});
  w.OnDailyBonusGetButtonClick();
  EXPECT_TRUE(ads.rewardedShows.empty());
  EXPECT_EQ(Game::TipMoney.Value(), 0);

  // Shown again with an advertisement ready: a failed one allows a retry, a watched one claims.
  ShowWindow(w);
  ads.rewardOutcome = false;
  w.OnDailyBonusGetButtonClick();
  EXPECT_EQ(Game::TipMoney.Value(), 0);
  EXPECT_FALSE(w.BonusReceived());
  ads.rewardOutcome = true;
  // The test enables the button itself before the retry. BonusReceived was still false after the
  // failed advertisement, so this press can lead to a claim.
  w.SetAdButtonEnabled(true);
  w.OnDailyBonusGetButtonClick();
  // Both attempts are listed, the failed one and the watched one, yet the balance holds a single
  // reward of 10.
  EXPECT_EQ(ads.rewardedShows, (std::vector<std::string>{"shop", "shop"}));
  EXPECT_EQ(Game::TipMoney.Value(), 10);
  EXPECT_EQ(UserData::Instance().DailyDay().Value(), 1);
  EXPECT_FALSE(w.GetDayliAdButton->ActiveSelf());
  EXPECT_TRUE(w.ShowAdButton->ActiveSelf());
  // The service is a local object of this test, so the controller must let go of its pointer
  // before the object ends.
  AdController::SetAdService(nullptr);
}

}  // namespace
