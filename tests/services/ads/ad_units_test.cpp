/*
 * Tests the rules shared by interstitial, rewarded and banner units, with no network adapter
 * involved. Small subclasses record the loads and shows that the base classes ask for, and the
 * test plays the network by calling the OnAd methods itself. Engine frames are stepped to move
 * time on, so retry delays, the interval between interstitials and the wait for a late reward can
 * be checked. Outcomes are read from callbacks, dispatcher events and the clock's time scale.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "game/shell/game_statics.h"
#include "services/ads/ad_units.h"
#include "tests/services/support/services_test_support.h"

namespace {

using namespace Ostrel::Framework;
using Ostrel::Framework::Ads::AdTimeScaleController;
using Ostrel::Framework::Ads::CallbackWrapper;

// In seconds, from the engine that is current, so it needs a live one; WaitForLoads turns the
// difference into milliseconds.
double Now() { return engine::Engine::Current().GetClock().RealtimeSinceStartup(); }

// A unit over a scripted network: readiness is set by the test, loads and shows are recorded.
template <class Base>
struct Scripted : Base {
  using Base::Base;
  bool ready = false;
  bool throwOnLoad = false;
  std::vector<double> loadTimes;
  std::vector<std::string> shows;
  bool InternalGetReady() override { return ready; }
  void InternalLoad() override {
    // Recorded before the throw, so a load that fails with an exception still counts as an
    // attempt.
    loadTimes.push_back(Now());
    if (throwOnLoad) throw std::runtime_error("network gone");
  }
  void InternalShow(const std::string& placement) override { shows.push_back(placement); }
};
// A struct of its own and not an alias, because the log lines expected below contain the name
// TestInterstitial.
struct TestInterstitial : Scripted<AbstractInterstitialAd> {
  using Scripted<AbstractInterstitialAd>::Scripted;
};

struct TestRewarded : Scripted<AbstractRewardedAd> {
  using Scripted<AbstractRewardedAd>::Scripted;
};

// All hooks write to one list, so a test can check their order relative to each other. Load is
// only recorded here.
struct TestBanner : AbstractBannerAd {
  using AbstractBannerAd::AbstractBannerAd;
  std::vector<std::string> calls;
  void InternalInit() override { calls.push_back("init"); }
  void InternalShow() override { calls.push_back("show"); }
  void InternalHide() override { calls.push_back("hide"); }
  void Load() override { calls.push_back("load"); }
};

class AdUnitsTest : public ServicesTest::ServicesFixture {
 protected:
  void SetUp() override {
    ServicesFixture::SetUp();
    gamestatics::ResetAll();
    EventDispatcher::ResetForTesting();
    // Has to follow the reset, which would drop the listener. The listener captures the fixture,
    // so TearDown resets the dispatcher again before the fixture goes away.
    EventDispatcher::AddListener<RewardedAdResultEvent>(
        EventDispatcher::Callback<RewardedAdResultEvent>::FromCallable([this](const RewardedAdResultEvent& e) {
          results.push_back(e.Success);
        }));
  }
  void TearDown() override {
    EventDispatcher::ResetForTesting();
    gamestatics::ResetAll();
    ServicesFixture::TearDown();
  }
  // Steps 10 ms frames until the unit has made `count` network loads; the time it took.
  template <class U>
  double WaitForLoads(U& unit, std::size_t count, double limit = 20) {
    const double start = Now();
    // Ends at the wanted number of loads or once the limit has passed. At 10 ms a frame, the
    // default 20 s take about 2000 frames, so the limit is reached long before the frame cap, and
    // a load that never comes shows up as a time of about 20000 ms.
    engine_.RunUntil([&] { return unit.loadTimes.size() >= count || Now() - start > limit; }, 100000, 0.01f);
    return (Now() - start) * 1000;
  }
  float TimeScale() { return engine_.GetClock().TimeScale(); }

  std::vector<bool> results;  // RewardedAdResultEvent, in order
};

TEST_F(AdUnitsTest, LoadFailuresBackOffAndASuccessStartsAgain) {
  TestInterstitial unit(nullptr, nullptr);
  unit.Init();
  ASSERT_EQ(unit.loadTimes.size(), 1u);
  // The delay doubles with each failure and stops growing at 8000 ms. The tolerance of 15 ms
  // leaves room for a retry that lands one 10 ms frame late.
  for (int expected : {2000, 4000, 8000, 8000}) {
    const std::size_t before = unit.loadTimes.size();
    unit.OnAdLoadFailed();
    EXPECT_NEAR(WaitForLoads(unit, before + 1), expected, 15) << expected;
  }
  // A success resets the back-off, so the next failure waits 2000 ms again and not 8000.
  unit.OnAdLoaded();
  unit.OnAdLoadFailed();
  EXPECT_NEAR(WaitForLoads(unit, unit.loadTimes.size() + 1), 2000, 15);

  // A failure while a retry is pending neither retries twice nor doubles.
  unit.OnAdLoaded();
  unit.OnAdLoadFailed();
  // Were this second failure counted, the delay would be 4000 ms and two retries would be waiting.
  unit.OnAdLoadFailed();
  EXPECT_EQ(unit.RetryDelayMilliseconds(), 2000);
  const std::size_t before = unit.loadTimes.size();
  engine_.RunFor(10);
  // The retry fires once in these 10 s; no failure is reported for it, so nothing schedules
  // another.
  EXPECT_EQ(unit.loadTimes.size(), before + 1);

  // An exception out of the network's load counts as a failure.
  unit.throwOnLoad = true;
  // Without this reset the next failure would double the delay to 4000 ms, and the log line
  // expected below would not match.
  unit.OnAdLoaded();
  engine::LogCapture log;
  unit.Load();
  EXPECT_TRUE(unit.RetryPending());
  EXPECT_TRUE(log.Contains("[AbstractFullscreenAd] retryDelay = 2000ms"));
}

TEST_F(AdUnitsTest, LoadOnAReadyUnitOnlyCancelsThePendingRetry) {
  TestInterstitial unit(nullptr, nullptr);
  unit.Load();
  unit.OnAdLoadFailed();
  ASSERT_TRUE(unit.RetryPending());
  unit.ready = true;
  engine::LogCapture log;
  unit.Load();
  EXPECT_FALSE(unit.RetryPending());
  EXPECT_TRUE(log.Contains("[AbstractFullscreenAd][TestInterstitial] Ad is ready - no need to start loading"));
  // Well past the 2 s the cancelled retry would have taken; the count stays at the one load made
  // at the start.
  engine_.RunFor(5);
  EXPECT_EQ(unit.loadTimes.size(), 1u);
}

TEST_F(AdUnitsTest, ARetryEndingAfterItsUnitIsGoneTouchesNothing) {
  auto unit = std::make_unique<TestInterstitial>(nullptr, nullptr);
  unit->Load();
  unit->OnAdLoadFailed();
  // The retry is due 2 s after the failure, so it is still pending when the unit is destroyed, and
  // the 3 s below run past its end.
  unit.reset();
  engine_.RunFor(3);  // ASan reports a use of the freed unit
}

TEST_F(AdUnitsTest, InterstitialPacingAndShowRules) {
  TestInterstitial unit(nullptr, nullptr);
  unit.ready = true;
  std::vector<bool> answers;
  // Kept in one delegate because Show tells a repeat of the pending callback from a new one.
  auto cb = InterstitialCallback::FromCallable([&](bool ok) { answers.push_back(ok); });

  // The first show of a run is not held back by the interval.
  EXPECT_TRUE(unit.Show("Game", cb));
  EXPECT_EQ(unit.shows, (std::vector<std::string>{"Game"}));
  EXPECT_EQ(TimeScale(), 0);
  // While shown: the pending callback is not called again, a new one gets false.
  std::vector<bool> other;
  // The pending callback still has its real answer to come when the advertisement closes; calling
  // it with false now would answer it twice.
  EXPECT_FALSE(unit.Show("Game", cb));
  EXPECT_FALSE(unit.Show("Game", InterstitialCallback::FromCallable([&](bool ok) { other.push_back(ok); })));
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(other, (std::vector<bool>{false}));
  unit.OnAdOpened();
  unit.OnAdClosed();
  // Success is reported at closing, not when Show returns true or the advertisement opens.
  EXPECT_EQ(answers, (std::vector<bool>{true}));
  EXPECT_EQ(TimeScale(), 1);

  // Within the interval: refused, with a load.
  engine_.RunFor(10);
  {
    engine::LogCapture log;
    // A refused show still answers its callback, with false, and uses the occasion to load.
    EXPECT_FALSE(unit.Show("Game", cb));
    EXPECT_TRUE(log.Contains("[AbstractInterstitialAd] timeout - not showing"));
    EXPECT_TRUE(log.Contains("[AbstractFullscreenAd][TestInterstitial] Load"));
  }
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  // Forced: the interval does not count, but permission and readiness do.
  EXPECT_TRUE(unit.Show(true, "Forced", {}));
  // Ends the shown state; otherwise the two refusals below could come from the unit still being
  // shown instead of from permission and readiness.
  unit.OnAdShowFailed("no fill");
  EXPECT_FALSE(unit.IsBeingShown());
  unit.SetAllowed(false);
  EXPECT_FALSE(unit.Show(true, "Forced", {}));
  unit.SetAllowed(true);
  unit.ready = false;
  const std::size_t loads = unit.loadTimes.size();
  EXPECT_FALSE(unit.Show(true, "Forced", {}));
  // Refused for lack of readiness, the show starts a load for the next attempt.
  EXPECT_EQ(unit.loadTimes.size(), loads + 1);
  // After the interval it shows again.
  unit.ready = true;
  engine_.RunFor(36);
  EXPECT_TRUE(unit.Show("Later", {}));
  // Only accepted shows reach the network; none of the refused calls left an entry.
  EXPECT_EQ(unit.shows, (std::vector<std::string>{"Game", "Forced", "Later"}));
}

TEST_F(AdUnitsTest, RewardedFinalisation) {
  TestInterstitial interstitial(nullptr, nullptr);
  TestRewarded unit(&interstitial, nullptr, nullptr);
  unit.ready = true;
  std::vector<bool> answers;
  auto cb = RewardedCallback::FromCallable([&](bool ok, std::string) { answers.push_back(ok); });

  // Closed first, rewarded within 500 ms: one finalisation, with success.
  ASSERT_TRUE(unit.Show("", "level", cb));
  unit.OnAdOpened();
  EXPECT_EQ(TimeScale(), 0);
  // Closing without a reward does not settle the result at once: the unit waits 500 ms, as the
  // reward event may arrive after the close.
  unit.OnAdClosed();
  engine_.RunFor(0.2);
  unit.OnAdRewarded();
  // Runs past the 500 ms mark, at 1.2 s after closing, to show that the wait does not finalise a
  // second time.
  engine_.RunFor(1);
  EXPECT_EQ(answers, (std::vector<bool>{true}));
  EXPECT_EQ(results, (std::vector<bool>{true}));
  EXPECT_EQ(unit.RewardedAdsCount(), 1);
  // The count is also written to the preferences, not just held by the unit.
  EXPECT_EQ(Prefs().GetInt("rewardAdCount", 0), 1);
  EXPECT_EQ(TimeScale(), 1);

  // Rewarded only after the 500 ms finalisation: the caller got false, a second event counts it.
  answers.clear();
  results.clear();
  ASSERT_TRUE(unit.Show("", "shop", cb));
  unit.OnAdOpened();
  unit.OnAdClosed();
  engine_.RunFor(0.6);
  EXPECT_EQ(answers, (std::vector<bool>{false}));
  EXPECT_EQ(results, (std::vector<bool>{false}));
  // The caller has already been told false and is not called again. The late reward still raises a
  // second result event and raises the count to 2, so a listener must expect false followed by
  // true for one show.
  unit.OnAdRewarded();
  EXPECT_EQ(answers, (std::vector<bool>{false}));
  EXPECT_EQ(results, (std::vector<bool>{false, true}));
  EXPECT_EQ(unit.RewardedAdsCount(), 2);

  // Not ready: false at once, a load, no result event.
  unit.ready = false;
  answers.clear();
  results.clear();
  EXPECT_FALSE(unit.Show("", "level", cb));
  EXPECT_EQ(answers, (std::vector<bool>{false}));
  // The result event belongs to shows that started; a refusal reaches only the callback.
  EXPECT_TRUE(results.empty());
}

TEST_F(AdUnitsTest, ResumingRightAfterARewardedShowStartsNoInterstitialAndRearmsTheTrigger) {
  TestInterstitial interstitial(nullptr, nullptr);
  interstitial.ready = true;
  TestRewarded rewarded(&interstitial, nullptr, nullptr);
  rewarded.ready = true;
  ASSERT_TRUE(rewarded.Show("", "level", {}));
  // The rewarded show disarmed the interstitial it was constructed with, so returning from the
  // rewarded advertisement does not bring up another one.
  EXPECT_FALSE(interstitial.TriggerOnAppUnpaused());
  interstitial.OnApplicationPause(true);
  // This return is skipped and uses up the exemption: the trigger is armed again afterwards.
  interstitial.OnApplicationPause(false);
  EXPECT_TRUE(interstitial.shows.empty());
  EXPECT_TRUE(interstitial.TriggerOnAppUnpaused());
  // The next return offers one.
  interstitial.OnApplicationPause(true);
  interstitial.OnApplicationPause(false);
  EXPECT_EQ(interstitial.shows.size(), 1u);
}

TEST_F(AdUnitsTest, TimeScaleRestoreBeforeAnyZero) {
  engine::Clock& clock = engine_.GetClock();
  clock.SetTimeScale(0.5f);
  // With nothing saved, Restore leaves a running scale alone, but turns 0 into 1 so that the game
  // does not stay frozen.
  AdTimeScaleController::Restore();
  EXPECT_EQ(clock.TimeScale(), 0.5f);
  clock.SetTimeScale(0);
  AdTimeScaleController::Restore();
  EXPECT_EQ(clock.TimeScale(), 1);
  // The saved scale comes back, and again on a later Restore.
  clock.SetTimeScale(0.5f);
  AdTimeScaleController::Zero();
  EXPECT_EQ(clock.TimeScale(), 0);
  AdTimeScaleController::Restore();
  clock.SetTimeScale(2);
  // The saved 0.5 is not used up by the first Restore, so it replaces the 2 set in between.
  AdTimeScaleController::Restore();
  EXPECT_EQ(clock.TimeScale(), 0.5f);
}

TEST_F(AdUnitsTest, BannerRules) {
  int shown = 0, hidden = 0;
  EventDispatcher::AddListener<BannerShownEvent>(
      EventDispatcher::Callback<BannerShownEvent>::FromCallable([&](const BannerShownEvent&) { ++shown; }));
  EventDispatcher::AddListener<BannerHiddenEvent>(
      EventDispatcher::Callback<BannerHiddenEvent>::FromCallable([&](const BannerHiddenEvent&) { ++hidden; }));
  TestBanner banner(nullptr, nullptr);
  banner.SetAllowed(false);
  banner.Show();
  EXPECT_FALSE(banner.IsShowing());
  EXPECT_EQ(shown, 0);
  // Hiding a banner that was never shown still calls the network and raises the event.
  banner.Hide();
  EXPECT_EQ(hidden, 1);
  banner.SetAllowed(true);  // becoming allowed loads
  banner.Show();
  EXPECT_TRUE(banner.IsShowing());
  banner.Init();  // brings the network banner in line with the state
  // The refused Show at the start left no entry. The list begins with Hide, then the load from
  // regaining permission, the Show, and last Init, which repeats the show because the banner
  // counts as showing.
  EXPECT_EQ(banner.calls, (std::vector<std::string>{"hide", "load", "show", "init", "show"}));
  banner.SetAllowed(false);
  banner.Refresh();
  EXPECT_FALSE(banner.IsShowing());
  // Matches the two "show" calls in the list: Init's repeat raises the event as well.
  EXPECT_EQ(shown, 2);
}

TEST_F(AdUnitsTest, CallbackWrapperRunsLateCallbacksAtOnce) {
  CallbackWrapper wrapper;
  std::vector<int> order;
  wrapper.AddCallback(engine::Delegate<>::FromCallable([&] { order.push_back(1); }));
  wrapper.AddCallback(engine::Delegate<>::FromCallable([&] { order.push_back(2); }));
  wrapper.Invoke();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Once invoked, the wrapper no longer stores callbacks but runs each new one inside AddCallback,
  // so a late caller is not left waiting.
  wrapper.AddCallback(engine::Delegate<>::FromCallable([&] { order.push_back(3); }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  wrapper.Invoke();  // the list was emptied
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
