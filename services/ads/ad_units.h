#pragma once
// The network-independent ad units: loading with back-off, interstitial pacing, rewarded
// finalisation, banner state, the consent gate in front of shows, the stop of game time while a
// fullscreen ad is on screen and a one-shot callback list.
//
//   class MyInterstitial : public AbstractInterstitialAd {
//     bool InternalGetReady() override { return network.Ready(); }
//     void InternalLoad() override { network.Load(); }            // answers OnAdLoaded / OnAdLoadFailed
//     void InternalShow(const std::string& p) override { network.Show(p); }
//   };
//
// Delays (retries, the rewarded finalisation) wait real time on the main thread and are
// cancelled when their unit is destroyed. Bus listeners' exceptions leave the unit's operation.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/wait.h"
#include "game/services/ad_service.h"
#include "services/ads/ad_analytics.h"

namespace Ostrel::Framework::Ads {

// Stops game time while a fullscreen ad or the consent form is on screen.
class AdTimeScaleController {
 public:
  static void Zero();
  static void Restore();
  static void ResetStatics();
};

// A one-shot list of callbacks: Invoke runs those added so far, in order; a callback added after
// that runs at once.
class CallbackWrapper {
 public:
  void AddCallback(engine::Delegate<> callback);
  void RemoveCallback(const engine::Delegate<>& callback);
  void Invoke();
  bool IsInvoked() const { return isInvoked_; }

 private:
  engine::Event<> callback_;
  bool isInvoked_ = false;
};

}  // namespace Ostrel::Framework::Ads

namespace Ostrel::Framework {

using Analytics::IAdAnalyticsTracker;

class AbstractAd {
 public:
  explicit AbstractAd(Ads::IConsentService* consentService) : consentService_(consentService) {}
  virtual ~AbstractAd() = default;

 protected:
  // Runs the action now unless the consent status is still unknown; then once it is known.
  void CheckConsentAndRun(engine::Delegate<> action);
  // The unit's class name for log lines.
  std::string ClassName() const;

  Ads::IConsentService* consentService_;
};

class AbstractFullscreenAd : public AbstractAd, public virtual IFullscreenAd {
 public:
  AbstractFullscreenAd(Ads::IConsentService* consentService, IAdAnalyticsTracker* analyticsTracker);
  ~AbstractFullscreenAd() override;

  bool IsReady() const override { return const_cast<AbstractFullscreenAd*>(this)->GetReady(); }
  bool IsBeingShown() const override { return isBeingShown_; }
  std::string Placement() const override { return placement_; }
  void Init() override;
  void Load() override;
  virtual void OnAdLoaded();
  virtual void OnAdShowFailed(const std::string& error);
  void OnAdLoadFailed();

  // Runs `action` after `milliseconds` of real time unless `token` is cancelled first.
  static void DelayedInvoke(int milliseconds, engine::CancelToken token, std::function<void()> action);

  int RetryDelayMilliseconds() const { return retryDelayMilliseconds_; }
  bool RetryPending() const { return retryCancellation_ != nullptr; }

 protected:
  virtual bool InternalGetReady() = 0;
  virtual void InternalLoad() = 0;
  virtual void InternalShow(const std::string& placement) = 0;
  virtual bool GetReady() { return InternalGetReady(); }
  virtual void InvokeInternalShow(const std::string& placement) { InternalShow(placement); }
  virtual void InvokeInternalLoad();

  template <class T>
  T* Sink() const {
    return dynamic_cast<T*>(analyticsTracker_);
  }

  bool isBeingShown_ = false;
  std::string placement_;
  int retryDelayMilliseconds_ = 1000;
  std::unique_ptr<engine::CancelSource> retryCancellation_;
  IAdAnalyticsTracker* analyticsTracker_;
  // Cancelled with the unit: a delay that ends after it touches nothing.
  engine::CancelSource alive_;
};

class AbstractBaseInterstitialAd : public AbstractFullscreenAd,
                                   public virtual IInterstitialAd,
                                   public IOnApplicationPauseListener {
 public:
  using AbstractFullscreenAd::AbstractFullscreenAd;

  void Init() override;
  void OnAdLoaded() override;
  void OnAdShowFailed(const std::string& error) override;

  bool Allowed() const override { return allowed_; }
  void SetAllowed(bool allowed) override;
  int ShowIntervalSeconds() const override { return showIntervalSeconds_; }
  void SetShowIntervalSeconds(int seconds) override { showIntervalSeconds_ = seconds; }
  bool ShowOnAppUnpause() const override { return showOnAppUnpause_; }
  void SetShowOnAppUnpause(bool show) override { showOnAppUnpause_ = show; }
  bool ResetTimerOnAppUnpaused() const override { return resetTimerOnAppUnpaused_; }
  void SetResetTimerOnAppUnpaused(bool reset) override { resetTimerOnAppUnpaused_ = reset; }
  bool TriggerOnAppUnpaused() const override { return triggerOnAppUnpaused_; }
  void SetTriggerOnAppUnpaused(bool trigger) override;
  bool Show(const std::string& placement, InterstitialCallback callback) override;
  bool Show(bool force, const std::string& placement, InterstitialCallback callback) override;
  void ResetTimer() override;
  void OnApplicationPause(bool pause) override;

  void OnAdOpened();
  void OnAdClosed();

 private:
  bool CheckCondition(bool ignoreTimeout);
  void DoShow(const std::string& placement, InterstitialCallback callback);
  void InvokeCallback(bool success, const std::string& error);

  int showIntervalSeconds_ = 45;
  bool allowed_ = true;
  bool showOnAppUnpause_ = true;
  bool resetTimerOnAppUnpaused_ = false;
  bool triggerOnAppUnpaused_ = true;
  std::optional<std::int64_t> viewedTimeMs_;  // UTC milliseconds of the last close
  InterstitialCallback callback_;
  bool appPaused_ = false;
};

class AbstractInterstitialAd : public AbstractBaseInterstitialAd {
 public:
  using AbstractBaseInterstitialAd::AbstractBaseInterstitialAd;
};

class AbstractBaseRewardedAd : public AbstractFullscreenAd,
                               public virtual IRewardedAd,
                               public IOnApplicationPauseListener {
 public:
  static constexpr const char* PREFS_REWARDED_ADS_COUNT = "rewardAdCount";

  AbstractBaseRewardedAd(IInterstitialAd* interstitialAd, Ads::IConsentService* consentService,
                         IAdAnalyticsTracker* analyticsTracker);
  ~AbstractBaseRewardedAd() override;

  void OnAdLoaded() override;
  void OnAdShowFailed(const std::string& error) override;

  bool ResetIntersitialTimerOnShow() const override { return resetIntersitialTimerOnShow_; }
  void SetResetIntersitialTimerOnShow(bool reset) override { resetIntersitialTimerOnShow_ = reset; }
  bool Show(const std::string& reward, const std::string& placement, RewardedCallback callback) override;
  void OnApplicationPause(bool pause) override;

  void OnAdOpened();
  void OnAdClicked();
  void OnAdClosed();
  void OnAdRewarded();

  int RewardedAdsCount() const { return rewardedAdsCount_; }

 private:
  void DoShow(const std::string& reward, const std::string& placement, RewardedCallback callback);
  void DelayedFinalizeShow(const std::string& reason);
  void FinalizeShow(const std::string& reason);

  bool resetIntersitialTimerOnShow_ = false;
  IInterstitialAd* interstitialAd_;
  std::string reward_;
  bool opened_ = false;
  bool unpaused_ = false;
  bool success_ = false;
  bool clicked_ = false;
  std::unique_ptr<engine::CancelSource> finalizeCancellation_;
  int rewardedAdsCount_ = 0;
  RewardedCallback callback_;
  bool appPaused_ = false;
};

class AbstractRewardedAd : public AbstractBaseRewardedAd {
 public:
  using AbstractBaseRewardedAd::AbstractBaseRewardedAd;
};

class AbstractBaseBannerAd : public AbstractAd, public IBannerAd {
 public:
  using AbstractAd::AbstractAd;

  bool Allowed() const override { return allowed_; }
  void SetAllowed(bool allowed) override;
  bool CanChangeState() const override { return canChangeState_; }
  void SetCanChangeState(bool can) override;
  bool VisibleByContext() const override { return visibleByContext_; }
  void SetVisibleByContext(bool visible) override;
  bool IsShowing() const override { return isShowing_; }
  void Init() override;
  void Refresh() override;
  void Show() override;
  void Hide() override;
  virtual void Load() {}

 protected:
  virtual void InternalInit() = 0;
  virtual void InternalShow() = 0;
  virtual void InternalHide() = 0;
  virtual void InvokeInternalInit() { InternalInit(); }
  virtual void InvokeInternalShow() { InternalShow(); }
  virtual void InvokeInternalHide() { InternalHide(); }
  virtual void InvokeLoad() { Load(); }

 private:
  void DoShow();

  bool allowed_ = true;
  bool canChangeState_ = true;
  bool visibleByContext_ = false;
  bool isShowing_ = false;
};

class AbstractBannerAd : public AbstractBaseBannerAd {
 public:
  AbstractBannerAd(Ads::IConsentService* consentService, IAdAnalyticsTracker* analyticsTracker)
      : AbstractBaseBannerAd(consentService), analyticsTracker_(analyticsTracker) {}

 protected:
  IAdAnalyticsTracker* analyticsTracker_;
};

}  // namespace Ostrel::Framework
