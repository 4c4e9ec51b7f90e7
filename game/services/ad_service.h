#pragma once
// The advertisement service and its units as the game shell, the services and the backend glue
// call them. The ad services implement them and AdController holds the run's service; tests hand
// it a scripted one.
//
//   if (IAdService* ads = AdController::AdService()) ads->Interstitial().Show("Game", {});
//   ads->Rewarded().Load();
//   if (ads->Consent() && ads->Consent()->ConsentGranted()) ...
//
// Show callbacks are engine delegates so that a show can tell the callback of the pending show
// from a new one (copies of one delegate compare equal). Main thread only.

#include <string>

#include "engine/core/event.h"
#include "foundation/events/application_pause_listener.h"

// The three kinds of advertisement.
enum class AdFormat : int { Banner = 0, Interstitial = 1, Rewarded = 2 };

// The user's consent state as the consent service knows it.
enum class ConsentStatus : int { Unknown = 0, NotRequired = 1, Required = 2, Obtained = 3 };

// One paid impression as the mediation network reports it (revenue in US dollars).
struct AdRevenueInfo {
  ::AdFormat AdFormat = ::AdFormat::Banner;
  std::string AdUnitIdentifier;
  std::string NetworkName;
  std::string Placement;
  double Revenue = 0;
  std::string CountryCode;
};

namespace Ostrel::Framework::Ads {

using ::ConsentStatus;

// The user's consent decision for advertising.
class IConsentStatusHolder {
 public:
  virtual ~IConsentStatusHolder() = default;
  virtual ::ConsentStatus ConsentStatus() const = 0;
  virtual bool ConsentStatusReady() const = 0;
  virtual bool ConsentGranted() const = 0;   // NotRequired or Obtained
  virtual bool ConsentResolved() const = 0;  // not Unknown
};

// Asks for the user's consent; the callback runs once the status is known.
class IConsentService : public virtual IConsentStatusHolder {
 public:
  virtual void RequestConsentInformation(engine::Delegate<> callback) = 0;
};

}  // namespace Ostrel::Framework::Ads

namespace Ostrel::Framework {

using ::AdFormat;
using ::AdRevenueInfo;

// Called with whether the interstitial was shown and closed.
using InterstitialCallback = engine::Delegate<bool>;
// Called with whether the reward was earned, and the reward text.
using RewardedCallback = engine::Delegate<bool, std::string>;

class IFullscreenAd {
 public:
  virtual ~IFullscreenAd() = default;
  virtual bool IsReady() const = 0;
  virtual bool IsBeingShown() const = 0;
  virtual std::string Placement() const = 0;
  virtual void Init() = 0;
  virtual void Load() = 0;
};

class IInterstitialAd : public virtual IFullscreenAd {
 public:
  virtual bool Allowed() const = 0;
  virtual void SetAllowed(bool allowed) = 0;
  virtual int ShowIntervalSeconds() const = 0;
  virtual void SetShowIntervalSeconds(int seconds) = 0;
  virtual bool ShowOnAppUnpause() const = 0;
  virtual void SetShowOnAppUnpause(bool show) = 0;
  virtual bool ResetTimerOnAppUnpaused() const = 0;
  virtual void SetResetTimerOnAppUnpaused(bool reset) = 0;
  virtual bool TriggerOnAppUnpaused() const = 0;
  virtual void SetTriggerOnAppUnpaused(bool trigger) = 0;
  // True when a show has started (or waits for the consent answer); false when nothing will be
  // shown, the callback having been called with false unless it is the pending show's own.
  virtual bool Show(const std::string& location, InterstitialCallback callback) = 0;
  virtual bool Show(bool force, const std::string& location, InterstitialCallback callback) = 0;
  virtual void ResetTimer() = 0;
};

class IRewardedAd : public virtual IFullscreenAd {
 public:
  virtual bool ResetIntersitialTimerOnShow() const = 0;
  virtual void SetResetIntersitialTimerOnShow(bool reset) = 0;
  virtual bool Show(const std::string& reward, const std::string& location, RewardedCallback callback) = 0;
};

class IBannerAd {
 public:
  virtual ~IBannerAd() = default;
  virtual bool Allowed() const = 0;
  virtual void SetAllowed(bool allowed) = 0;
  virtual bool CanChangeState() const = 0;
  virtual void SetCanChangeState(bool can) = 0;
  virtual bool VisibleByContext() const = 0;
  virtual void SetVisibleByContext(bool visible) = 0;
  virtual bool IsShowing() const = 0;
  virtual void Init() = 0;
  virtual void Refresh() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

// Implementations also implement IOnApplicationPauseListener; the holder forwards the
// application's pause and resume to them.
class IAdService {
 public:
  virtual ~IAdService() = default;
  virtual IInterstitialAd& Interstitial() = 0;
  virtual IRewardedAd& Rewarded() = 0;
  virtual IBannerAd& Banner() = 0;
  // The consent state; null while the service has none.
  virtual Ads::IConsentStatusHolder* Consent() = 0;
  virtual void Initialize() = 0;
  virtual void SetUserId(const std::string& userId) = 0;
  virtual void ShowDebugView() = 0;
};

}  // namespace Ostrel::Framework

// The game shell names these without the framework's namespaces.
using Ostrel::Framework::IAdService;
using Ostrel::Framework::IBannerAd;
using Ostrel::Framework::IFullscreenAd;
using Ostrel::Framework::IInterstitialAd;
using Ostrel::Framework::IRewardedAd;
using Ostrel::Framework::Ads::IConsentService;
using Ostrel::Framework::Ads::IConsentStatusHolder;
