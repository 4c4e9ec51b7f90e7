/*
 * Runs the life of fullscreen and banner ads, leaving the network calls to derived classes. A
 * fullscreen unit loads, retries failed loads with growing delays, and on Show marks itself as
 * being shown and hands over to InternalShow, with game time stopped while the ad is up. The
 * network's answers come back through the OnAd methods, which release the mark and the clock,
 * report the result and load the next ad. A rewarded unit also steers the interstitial unit, so
 * that returning from a rewarded ad does not start another ad. The saved time scale is shared by
 * the units.
 */
#include "services/ads/ad_units.h"

#include <chrono>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/core/type_name.h"
#include "foundation/events/bus_events.h"
#include "foundation/events/event_dispatcher.h"
#include "foundation/message/invariant.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"
#include "services/delayed_invoke.h"

namespace Ostrel::Framework::Ads {

namespace {
// 0 means that no scale has been saved since the start or the last ResetStatics.
float savedTimeScale = 0;

std::string FloatText(float value) { return Invariant::FormatFloat(value); }
}  // namespace

void AdTimeScaleController::Zero() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (!e) return;
  engine::Clock& clock = e->GetClock();
  // A clock that already stands still is left alone, so a second Zero cannot overwrite the saved
  // scale with 0. At scale 2, the first Zero saves 2 and stops the clock, the second does nothing,
  // and Restore brings back 2.
  if (clock.TimeScale() > 0) {
    savedTimeScale = clock.TimeScale();
    clock.SetTimeScale(0);
    engine::Log("[AdTimeScaleController] Zero - Saved time scale = " + FloatText(savedTimeScale));
  }
}

void AdTimeScaleController::Restore() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (!e) return;
  engine::Clock& clock = e->GetClock();
  // The saved value survives the call, so a second Restore within one show, as when a close is
  // followed by finalising, sets the same scale again. With nothing saved, a stopped clock goes to
  // 1 and a running one keeps its scale.
  if (savedTimeScale > 0)
    clock.SetTimeScale(savedTimeScale);
  else if (clock.TimeScale() == 0)
    clock.SetTimeScale(1);
  engine::Log("[AdTimeScaleController] Restored time scale = " + FloatText(clock.TimeScale()));
}

void AdTimeScaleController::ResetStatics() { savedTimeScale = 0; }

GAME_REGISTER_STATICS_RESET(AdTimeScaleController::ResetStatics);

void CallbackWrapper::AddCallback(engine::Delegate<> callback) {
  if (isInvoked_) {
    callback();
    return;
  }
  callback_.Add(std::move(callback));
}

void CallbackWrapper::RemoveCallback(const engine::Delegate<>& callback) { callback_.Remove(callback); }

void CallbackWrapper::Invoke() {
  // Set before the callbacks run, so one added from inside a callback runs at once instead of
  // waiting for an Invoke that may not come. The list is emptied first as well, so a nested Invoke
  // does not run the same callbacks again.
  isInvoked_ = true;
  engine::Event<> pending = callback_;
  callback_.Clear();
  pending.Invoke();
}

}  // namespace Ostrel::Framework::Ads

namespace Ostrel::Framework {

using Ads::AdTimeScaleController;
using namespace Analytics;

namespace {

std::int64_t UtcMilliseconds() {
  // The engine clock is preferred, and the system clock stands in when no engine exists. Both
  // count from the epoch, which keeps the stored close time comparable.
  engine::Engine* e = engine::Engine::CurrentOrNull();
  const auto now = e ? e->GetClock().UtcNow() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// ---- AbstractAd -------------------------------------------------------------------------------

void AbstractAd::CheckConsentAndRun(engine::Delegate<> action) {
  // A resolved status is enough even without a grant, and a unit without a consent service runs at
  // once. Otherwise the action runs after this call has returned, so callers must set up their
  // state beforehand.
  if (!consentService_ || consentService_->ConsentGranted() || consentService_->ConsentResolved()) {
    action();
    return;
  }
  consentService_->RequestConsentInformation(std::move(action));
}

std::string AbstractAd::ClassName() const {
  std::string name = engine::TypeNameOf(*this);
  // Template arguments go first, or the search for the last :: could land inside them:
  // "A::B<C::D>" becomes "A::B" and then "B". Without a '<', find gives npos and substr keeps the
  // whole name.
  name = name.substr(0, name.find('<'));
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// ---- AbstractFullscreenAd ---------------------------------------------------------------------

AbstractFullscreenAd::AbstractFullscreenAd(Ads::IConsentService* consentService, IAdAnalyticsTracker* analyticsTracker)
    : AbstractAd(consentService), analyticsTracker_(analyticsTracker) {}

AbstractFullscreenAd::~AbstractFullscreenAd() {
  // Pending delays hold a raw pointer to this unit, so both tokens are cancelled before its
  // members go away.
  alive_.Cancel();
  if (retryCancellation_) retryCancellation_->Cancel();
}

void AbstractFullscreenAd::Init() { Load(); }

void AbstractFullscreenAd::Load() {
  engine::Log("[AbstractFullscreenAd][" + ClassName() + "] Load");
  // A load started by hand replaces the waiting retry. When the retry itself calls Load, this also
  // clears the pending mark; otherwise OnAdLoadFailed would return early and the retries would
  // stop after the first one.
  if (retryCancellation_) {
    retryCancellation_->Cancel();
    retryCancellation_.reset();
  }
  if (GetReady()) {
    engine::Log("[AbstractFullscreenAd][" + ClassName() + "] Ad is ready - no need to start loading");
    return;
  }
  InvokeInternalLoad();
}

void AbstractFullscreenAd::InvokeInternalLoad() {
  try {
    InternalLoad();
  } catch (...) {
    engine::LogException(std::current_exception(), "[AbstractFullscreenAd][" + ClassName() + "] InternalLoad");
    // An exception counts as a failed load and so leads to a retry. If InternalLoad had already
    // reported a failure before throwing, the pending retry makes this second report a no-op.
    OnAdLoadFailed();
  }
}

void AbstractFullscreenAd::OnAdLoaded() {
  engine::Log("[AbstractFullscreenAd][" + ClassName() + "] OnAdLoaded");
  // The next failure starts the back-off afresh and waits 2000 ms, because the delay is doubled
  // before use.
  retryDelayMilliseconds_ = 1000;
  if (retryCancellation_) {
    retryCancellation_->Cancel();
    retryCancellation_.reset();
  }
}

void AbstractFullscreenAd::OnAdLoadFailed() {
  engine::Log("[AbstractFullscreenAd][" + ClassName() + "] OnAdLoadFailed");
  // One retry at a time: repeated failure reports neither double the delay again nor start a
  // second timer.
  if (retryCancellation_) return;
  // Starting from 1000, successive failures wait 2000, 4000 and 8000 ms; 8000 is above the limit,
  // so the delay stays there.
  if (retryDelayMilliseconds_ <= 7999) retryDelayMilliseconds_ *= 2;
  engine::Log("[AbstractFullscreenAd] retryDelay = " + std::to_string(retryDelayMilliseconds_) + "ms");
  retryCancellation_ = std::make_unique<engine::CancelSource>();
  // The retry's own token, and the unit's: either ends it without a call.
  engine::CancelToken retry = retryCancellation_->Token();
  engine::CancelToken alive = alive_.Token();
  DelayedInvoke(retryDelayMilliseconds_, retry, [this, alive] {
    // Tested before any member is touched, since `this` may be gone by now.
    if (alive.IsCanceled()) return;
    Load();
  });
}

void AbstractFullscreenAd::OnAdShowFailed(const std::string& error) {
  engine::Log("[AbstractFullscreenAd][" + ClassName() + "] OnAdShowFailed: " + error);
  // The mark and the clock are released before loading, so a failed show blocks neither the next
  // Show nor the game.
  isBeingShown_ = false;
  AdTimeScaleController::Restore();
  Load();
}

void AbstractFullscreenAd::DelayedInvoke(int milliseconds, engine::CancelToken token, std::function<void()> action) {
  Services::DelayedInvokeTask(milliseconds, std::move(token), std::move(action)).Detach();
}

// ---- AbstractBaseInterstitialAd ---------------------------------------------------------------

void AbstractBaseInterstitialAd::Init() {
  if (Allowed()) {
    engine::Log("[AbstractInterstitialAd] Init");
    Load();
  } else {
    engine::Log("[AbstractInterstitialAd] Init - Not allowed");
  }
}

void AbstractBaseInterstitialAd::OnAdLoaded() {
  // The base call comes first, so the back-off is reset and the retry cancelled before listeners
  // hear of the ad and possibly show it.
  AbstractFullscreenAd::OnAdLoaded();
  if (analyticsTracker_) analyticsTracker_->TrackInterstitialAdLoaded();
  EventDispatcher::Dispatch(InterstitialAdReadyEvent{});
}

void AbstractBaseInterstitialAd::OnAdShowFailed(const std::string& error) {
  AbstractFullscreenAd::OnAdShowFailed(error);
  InvokeCallback(false, "");
}

void AbstractBaseInterstitialAd::SetAllowed(bool allowed) {
  if (allowed == allowed_) return;
  allowed_ = allowed;
  // Allowing the unit fetches an ad if none is ready. Disallowing keeps a loaded ad, but
  // CheckCondition refuses to show it.
  if (allowed && !GetReady()) Load();
}

void AbstractBaseInterstitialAd::SetTriggerOnAppUnpaused(bool trigger) {
  if (trigger == triggerOnAppUnpaused_) return;
  triggerOnAppUnpaused_ = trigger;
  engine::Log(std::string("[AbstractInterstitialAd] TriggerOnAppUnpaused = ") + BoolText(trigger));
}

bool AbstractBaseInterstitialAd::Show(const std::string& placement, InterstitialCallback callback) {
  return Show(false, placement, std::move(callback));
}

bool AbstractBaseInterstitialAd::Show(bool force, const std::string& placement, InterstitialCallback callback) {
  engine::Log("[AbstractInterstitialAd] Show");
  if (isBeingShown_) {
    engine::Log("[AbstractInterstitialAd] Being shown already. Returning");
    // A different callback is told at once that its request failed. The one already stored is
    // skipped, because it will get the result of the running show.
    if (callback && !(callback == callback_)) callback(false);
    return false;
  }
  // Marked before the consent check, which may wait for an answer; a second Show during that wait
  // is refused above.
  isBeingShown_ = CheckCondition(force);
  if (isBeingShown_) {
    CheckConsentAndRun(engine::Delegate<>::FromCallable(
        [this, placement, callback]() mutable { DoShow(placement, std::move(callback)); }));
    // The member is returned rather than true, because the show may already have run and failed
    // inside the call above, where OnAdShowFailed clears the mark.
    return isBeingShown_;
  }
  if (callback) callback(false);
  return false;
}

// Forcing a show skips only the interval; the unit must still be allowed and have an ad ready.
bool AbstractBaseInterstitialAd::CheckCondition(bool ignoreTimeout) {
  if (!Allowed()) {
    engine::Log("[AbstractInterstitialAd] DoShowAd - Not allowed");
    return false;
  }
  if (!GetReady()) {
    engine::Log("[AbstractInterstitialAd] not ready");
    Load();
    return false;
  }
  if (ignoreTimeout) return true;
  // Before the first close the elapsed time is taken as the full interval, so the first ad is not
  // held back. Otherwise whole seconds count, rounded down: with an interval of 45, a close 44999
  // ms ago gives 44 and is refused, while 45000 ms gives 45 and passes.
  const std::int64_t elapsed =
      viewedTimeMs_ ? (UtcMilliseconds() - *viewedTimeMs_) / 1000 : static_cast<std::int64_t>(showIntervalSeconds_);
  engine::Log("[AbstractInterstitialAd] Time passed: " + std::to_string(elapsed) + " / " +
              std::to_string(showIntervalSeconds_) + " seconds");
  if (elapsed >= showIntervalSeconds_) return true;
  engine::Log("[AbstractInterstitialAd] timeout - not showing");
  Load();
  return false;
}

void AbstractBaseInterstitialAd::DoShow(const std::string& placement, InterstitialCallback callback) {
  engine::Log("[AbstractInterstitialAd] DoShow " + placement);
  AdTimeScaleController::Zero();
  // The placement and callback are stored before the network is called, as it may answer from
  // within InvokeInternalShow, and the handlers read both.
  placement_ = placement;
  callback_ = std::move(callback);
  if (auto* sink = Sink<IAdStartFinishAnalyticsTracker>()) {
    AdStartAnalyticsEventProperties p;
    p.SetAdFormat(AdFormat::Interstitial);
    p.SetIsAdReady(true);
    p.SetPlacement(placement_);
    sink->TrackAdStart(p);
  }
  InvokeInternalShow(placement);
}

void AbstractBaseInterstitialAd::OnAdOpened() {
  if (!analyticsTracker_) return;
  AdShownAnalyticsEventProperties p;
  p.SetPlacement(placement_);
  analyticsTracker_->TrackInterstitialAdShown(p);
}

void AbstractBaseInterstitialAd::OnAdClosed() {
  // Released before the callback runs, so the game code in it sees running time and a unit that is
  // no longer busy.
  isBeingShown_ = false;
  AdTimeScaleController::Restore();
  InvokeCallback(true, "");
  ResetTimer();
  Load();
}

void AbstractBaseInterstitialAd::InvokeCallback(bool success, const std::string& error) {
  if (auto* sink = Sink<IAdStartFinishAnalyticsTracker>()) {
    AdFinishAnalyticsEventProperties p;
    p.SetAdFormat(AdFormat::Interstitial);
    p.SetSuccess(success);
    p.SetClicked(false);
    p.SetError(error);
    p.SetPlacement(placement_);
    sink->TrackAdFinish(p);
  }
  // Moved out and cleared before the call: a callback that starts another show can store its own
  // without it being wiped here, and no callback runs twice.
  InterstitialCallback callback = std::move(callback_);
  callback_ = {};
  if (callback) callback(success);
}

// Pacing counts from this moment, which is the close of an interstitial or, on request, the return
// to the app after a rewarded ad.
void AbstractBaseInterstitialAd::ResetTimer() { viewedTimeMs_ = UtcMilliseconds(); }

void AbstractBaseInterstitialAd::OnApplicationPause(bool pause) {
  if (pause == appPaused_) return;
  appPaused_ = pause;
  engine::Log(std::string("[AbstractInterstitialAd] OnApplicationPause pause = ") + BoolText(pause));
  if (pause) return;
  // Done before the Show below, so that a rewarded ad just watched counts like an interstitial and
  // the interval starts over. The request holds for one return only.
  if (resetTimerOnAppUnpaused_) {
    ResetTimer();
    resetTimerOnAppUnpaused_ = false;
  }
  // The flags are tested first, so Show is not even tried, and loads nothing, when the unpause ad
  // is switched off.
  if (!(triggerOnAppUnpaused_ && showOnAppUnpause_ && Show(false, "", {}))) {
    engine::Log("[AbstractInterstitialAd] Unpause ad not shown");
    // A show still marked as running on return to the app is treated as over, which frees the unit
    // for later requests and restarts game time.
    if (isBeingShown_) {
      isBeingShown_ = false;
      AdTimeScaleController::Restore();
    }
  }
  // Suppression lasts for one return: the rewarded unit switches the trigger off before its ad,
  // and this switches it on again.
  SetTriggerOnAppUnpaused(true);
}

// ---- AbstractBaseRewardedAd -------------------------------------------------------------------

AbstractBaseRewardedAd::AbstractBaseRewardedAd(IInterstitialAd* interstitialAd, Ads::IConsentService* consentService,
                                               IAdAnalyticsTracker* analyticsTracker)
    : AbstractFullscreenAd(consentService, analyticsTracker), interstitialAd_(interstitialAd) {
  // The count continues from earlier sessions; without a preference store it starts at 0.
  if (engine::PreferenceStore* prefs = GamePrefsOrNull()) rewardedAdsCount_ = prefs->GetInt(PREFS_REWARDED_ADS_COUNT, 0);
}

AbstractBaseRewardedAd::~AbstractBaseRewardedAd() {
  if (finalizeCancellation_) finalizeCancellation_->Cancel();
}

void AbstractBaseRewardedAd::OnAdLoaded() {
  AbstractFullscreenAd::OnAdLoaded();
  if (analyticsTracker_) analyticsTracker_->TrackRewardedAdLoaded();
  EventDispatcher::Dispatch(RewardedAdReadyEvent{});
}

void AbstractBaseRewardedAd::OnAdShowFailed(const std::string& error) {
  AbstractFullscreenAd::OnAdShowFailed(error);
  if (auto* sink = Sink<IAdStartFinishAnalyticsTracker>()) {
    AdFinishAnalyticsEventProperties p;
    p.SetAdFormat(AdFormat::Rewarded);
    p.SetSuccess(false);
    p.SetClicked(false);
    p.SetError(error);
    p.SetPlacement(placement_);
    sink->TrackAdFinish(p);
  }
}

bool AbstractBaseRewardedAd::Show(const std::string& reward, const std::string& placement, RewardedCallback callback) {
  engine::Log("[AbstractRewardedAd] Show");
  if (isBeingShown_) {
    engine::Log("[AbstractRewardedAd] Being shown already. Returning");
    if (callback && !(callback == callback_)) callback(false, reward);
    return false;
  }
  if (GetReady()) {
    isBeingShown_ = true;
    // These flags describe a single show, so what the previous ad left behind must not reach this
    // one.
    opened_ = unpaused_ = success_ = clicked_ = false;
    engine::Log("[AbstractRewardedAd] is READY");
    DoShow(reward, placement, std::move(callback));
    return true;
  }
  engine::Log("[AbstractRewardedAd] is NOT READY");
  if (callback) callback(false, reward);
  EventDispatcher::Dispatch(RewardedAdNotAvailableEvent{});
  Load();
  return false;
}

void AbstractBaseRewardedAd::DoShow(const std::string& reward, const std::string& placement, RewardedCallback callback) {
  engine::Log("[AbstractRewardedAd] DoShow");
  if (interstitialAd_) {
    // A rewarded ad can pause the app, and coming back would otherwise trigger an unpause
    // interstitial straight after it.
    interstitialAd_->SetTriggerOnAppUnpaused(false);
    if (resetIntersitialTimerOnShow_) interstitialAd_->SetResetTimerOnAppUnpaused(true);
  }
  placement_ = placement;
  reward_ = reward;
  callback_ = std::move(callback);
  if (auto* sink = Sink<IAdStartFinishAnalyticsTracker>()) {
    AdStartAnalyticsEventProperties p;
    p.SetAdFormat(AdFormat::Rewarded);
    p.SetIsAdReady(true);
    p.SetPlacement(placement_);
    sink->TrackAdStart(p);
  }
  InvokeInternalShow(placement);
}

void AbstractBaseRewardedAd::OnAdOpened() {
  engine::Log("[AbstractRewardedAd] OnAdOpened");
  if (!isBeingShown_) {
    engine::Log("[AbstractRewardedAd] Not being shown - force finalizing");
    FinalizeShow("fail");
    return;
  }
  opened_ = true;
  AdTimeScaleController::Zero();
  // The app was already resumed before this opening was reported, so finalising is scheduled now;
  // a reward that arrives during the delay still wins.
  if (unpaused_) DelayedFinalizeShow("");
}

void AbstractBaseRewardedAd::OnAdClicked() {
  engine::Log("[AbstractRewardedAd] OnAdClicked");
  clicked_ = true;
}

void AbstractBaseRewardedAd::OnAdRewarded() {
  engine::Log("[AbstractRewardedAd] OnAdRewarded " + reward_);
  // Set before FinalizeShow, which takes the outcome from this flag.
  success_ = true;
  FinalizeShow("");
}

void AbstractBaseRewardedAd::OnAdClosed() {
  engine::Log("[AbstractRewardedAd] OnAdClosed");
  isBeingShown_ = false;
  AdTimeScaleController::Restore();
  // The reward may be reported after the close, so failure is not declared at once. If
  // OnAdRewarded comes 200 ms after the close, it cancels the 500 ms delay and the show counts as
  // a success. An ad already rewarded has been finalised and needs nothing more.
  if (!success_) DelayedFinalizeShow("closed");
}

void AbstractBaseRewardedAd::DelayedFinalizeShow(const std::string& reason) {
  // While a finalisation is pending, later requests are dropped, so the first reason and the first
  // deadline stand.
  if (finalizeCancellation_) return;
  finalizeCancellation_ = std::make_unique<engine::CancelSource>();
  engine::CancelToken finalize = finalizeCancellation_->Token();
  engine::CancelToken alive = alive_.Token();
  DelayedInvoke(500, finalize, [this, alive, reason] {
    if (alive.IsCanceled()) return;
    FinalizeShow(reason);
  });
}

void AbstractBaseRewardedAd::FinalizeShow(const std::string& reason) {
  engine::Log(std::string("[AbstractRewardedAd] FinalizeShow success = ") + BoolText(success_) + " - " + reason);
  // Whoever finalises first cancels the waiting delay, so that it cannot report the same show a
  // second time.
  if (finalizeCancellation_) {
    finalizeCancellation_->Cancel();
    finalizeCancellation_.reset();
  }
  RewardedCallback callback = std::move(callback_);
  callback_ = {};
  if (callback) callback(success_, reward_);
  EventDispatcher::Dispatch(RewardedAdResultEvent(success_, reward_));
  if (success_) {
    // Counted and saved before reporting, so the event includes this ad: a stored 4 becomes 5 in
    // both the preferences and the event.
    ++rewardedAdsCount_;
    if (engine::PreferenceStore* prefs = GamePrefsOrNull()) prefs->SetInt(PREFS_REWARDED_ADS_COUNT, rewardedAdsCount_);
    if (analyticsTracker_) {
      RewardedAdShownAnalyticsEventProperties p;
      p.SetTotalRewardedAdsCount(rewardedAdsCount_);
      p.SetPlacement(placement_);
      analyticsTracker_->TrackRewardedAdShown(p);
    }
  } else {
    // Only a failed show is released here. After a reward the ad may still be on screen, so
    // OnAdClosed or the return to the app does it.
    isBeingShown_ = false;
    AdTimeScaleController::Restore();
  }
  if (auto* sink = Sink<IAdStartFinishAnalyticsTracker>()) {
    AdFinishAnalyticsEventProperties p;
    p.SetAdFormat(AdFormat::Rewarded);
    p.SetSuccess(success_);
    p.SetClicked(clicked_);
    p.SetError(reason);
    p.SetPlacement(placement_);
    sink->TrackAdFinish(p);
  }
  Load();
}

void AbstractBaseRewardedAd::OnApplicationPause(bool pause) {
  if (pause == appPaused_) return;
  appPaused_ = pause;
  if (pause) return;
  engine::Log("[AbstractRewardedAd] Application unpaused");
  // Remembered for OnAdOpened, in case the opening is reported only after the app has resumed.
  if (isBeingShown_) unpaused_ = true;
  // Returning after the ad had opened frees the unit and the clock without waiting for a close
  // report.
  if (opened_) {
    isBeingShown_ = false;
    AdTimeScaleController::Restore();
  }
}

// ---- AbstractBaseBannerAd ---------------------------------------------------------------------

void AbstractBaseBannerAd::SetAllowed(bool allowed) {
  if (allowed == allowed_) return;
  allowed_ = allowed;
  // Only a change to allowed loads a banner; after a change to disallowed, a showing banner is
  // hidden by the next Refresh.
  if (allowed) InvokeLoad();
}

void AbstractBaseBannerAd::SetCanChangeState(bool can) {
  canChangeState_ = can;
  Refresh();
}

void AbstractBaseBannerAd::SetVisibleByContext(bool visible) {
  visibleByContext_ = visible;
  Refresh();
}

void AbstractBaseBannerAd::Init() {
  InvokeInternalInit();
  // Brings the network's view in line with the state held here. A Show made before Init is
  // repeated; otherwise the banner is hidden, and listeners get BannerHiddenEvent even though
  // nothing was visible.
  if (isShowing_)
    Show();
  else
    Hide();
}

void AbstractBaseBannerAd::Refresh() {
  // A hidden banner needs context, permission and the right to change state before it appears. A
  // showing one is taken down here only when it is no longer allowed.
  if (visibleByContext_ && !isShowing_) {
    if (canChangeState_ && allowed_) Show();
  } else if (isShowing_) {
    if (!allowed_) Hide();
  }
}

void AbstractBaseBannerAd::Show() {
  if (!allowed_) return;
  // IsShowing stays false while consent is awaited, because the state changes in DoShow.
  CheckConsentAndRun(engine::Delegate<>::FromCallable([this] { DoShow(); }));
}

void AbstractBaseBannerAd::DoShow() {
  // Listeners run before the state changes, so IsShowing still gives the old value to them, and an
  // exception from one leaves both the flag and the network untouched. Hide keeps the same order.
  EventDispatcher::Dispatch(BannerShownEvent{});
  isShowing_ = true;
  InvokeInternalShow();
}

void AbstractBaseBannerAd::Hide() {
  EventDispatcher::Dispatch(BannerHiddenEvent{});
  isShowing_ = false;
  InvokeInternalHide();
}

}  // namespace Ostrel::Framework
