#pragma once
// IAdService: the advertisement service as the game shell calls it. The ad services implement it
// and hand it to AdController once it exists; tests hand it a scripted one.

#include <functional>
#include <string>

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

// The user's consent decision for advertising.
class IConsentStatusHolder {
 public:
  virtual ~IConsentStatusHolder() = default;
  virtual bool ConsentResolved() const = 0;  // the decision is known
  virtual bool ConsentGranted() const = 0;   // it allows advertising
};

class IInterstitialAd {
 public:
  virtual ~IInterstitialAd() = default;
  // True when the interstitial is shown now; its own pacing may refuse (false).
  virtual bool Show(const std::string& placement, std::function<void()> callback = nullptr) = 0;
};

class IRewardedAd {
 public:
  virtual ~IRewardedAd() = default;
  // Asks for an advertisement; readiness is announced later by RewardedAdReadyEvent.
  virtual void Load() = 0;
  virtual bool IsReady() const = 0;
  // Shows it at the placement; `closed` gets whether the reward was earned, once.
  virtual void Show(const std::string& placement, std::function<void(bool rewarded)> closed) = 0;
};

class IAdService {
 public:
  virtual ~IAdService() = default;
  virtual IInterstitialAd& Interstitial() = 0;
  virtual IRewardedAd& Rewarded() = 0;
  // Absent until the service has its consent holder.
  virtual IConsentStatusHolder* Consent() = 0;
};
