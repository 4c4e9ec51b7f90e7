#pragma once
// The outside SDKs the ad service talks to, each as the small interface of exactly the calls and
// events the service uses: the mediation network, the consent platform and the ad-quality SDK.
// The game runs over local stand-ins (local_ad_network.h); tests script them.
//
// Events and answers are delivered on the main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"

namespace Ostrel::Framework::Ads {

// ---- mediation network ------------------------------------------------------------------------

struct MediationError {
  int code = 0;
  std::string description;
};

struct ImpressionData {
  std::string adUnit;
  std::string adNetwork;
  std::string placement;
  std::string country;
  std::optional<double> revenue;
  std::string allData;  // the whole impression as text
};

enum class BannerSize { Smart };
enum class BannerPosition { Bottom };

class IMediationNetwork {
 public:
  virtual ~IMediationNetwork() = default;

  virtual void ShouldTrackNetworkState(bool track) = 0;
  virtual void SetConsent(bool consent) = 0;
  virtual void SetPauseGame(bool pause) = 0;
  virtual void SetMetaData(const std::string& key, const std::string& value) = 0;
  // Unit names: "INTERSTITIAL", "REWARDED_VIDEO", "BANNER".
  virtual void Init(const std::string& appKey, const std::vector<std::string>& adUnits) = 0;
  virtual void SetUserId(const std::string& userId) = 0;
  virtual void LaunchTestSuite() = 0;
  virtual void OnApplicationPause(bool pause) = 0;
  virtual bool IsInterstitialReady() = 0;
  virtual void LoadInterstitial() = 0;
  virtual void ShowInterstitial(const std::optional<std::string>& placement) = 0;
  virtual bool IsRewardedVideoAvailable() = 0;
  virtual void ShowRewardedVideo(const std::optional<std::string>& placement) = 0;
  virtual void LoadBanner(BannerSize size, BannerPosition position) = 0;
  virtual void DisplayBanner() = 0;
  virtual void HideBanner() = 0;
  virtual void SetSegment(const std::string& segmentName) = 0;

  engine::Event<> SdkInitializationCompleted;
  engine::Event<const ImpressionData&> ImpressionDataReady;
  engine::Event<const std::string&> SegmentReceived;

  engine::Event<> InterstitialReady;
  engine::Event<const MediationError&> InterstitialLoadFailed;
  engine::Event<> InterstitialOpened;
  engine::Event<const MediationError&> InterstitialShowFailed;
  engine::Event<> InterstitialClosed;

  engine::Event<> RewardedOpened;
  engine::Event<> RewardedClosed;
  engine::Event<> RewardedAvailable;
  engine::Event<const MediationError&> RewardedLoadFailed;
  engine::Event<const MediationError&> RewardedShowFailed;
  engine::Event<> RewardedRewarded;
  engine::Event<> RewardedClicked;

  engine::Event<> BannerLoaded;
  engine::Event<const MediationError&> BannerLoadFailed;
};

// ---- consent platform -------------------------------------------------------------------------

struct ConsentError {
  int code = 0;
  std::string message;
};
using ConsentAnswer = std::function<void(const std::optional<ConsentError>& error)>;

class IConsentPlatform {
 public:
  virtual ~IConsentPlatform() = default;
  // Refreshes the consent information; the answer carries an error or none.
  virtual void Update(bool tagForUnderAgeOfConsent, ConsentAnswer answer) = 0;
  // The platform's status: 0 unknown, 1 not required, 2 required, 3 obtained.
  virtual int ConsentStatus() const = 0;
  virtual bool CanRequestAds() const = 0;
  // Loads the consent form; then ShowForm shows it, answering when it is dismissed.
  virtual void LoadForm(ConsentAnswer loaded) = 0;
  virtual void ShowForm(ConsentAnswer dismissed) = 0;
};

// ---- ad quality -------------------------------------------------------------------------------

class IAdQualityInitCallback {
 public:
  virtual ~IAdQualityInitCallback() = default;
  virtual void adQualitySdkInitSuccess() = 0;
  virtual void adQualitySdkInitFailed(const std::string& error, const std::string& message) = 0;
};

class IAdQualitySdk {
 public:
  virtual ~IAdQualitySdk() = default;
  virtual void Initialize(const std::string& appKey, const std::optional<std::string>& userId,
                          IAdQualityInitCallback& callback) = 0;
  virtual void ChangeUserId(const std::string& userId) = 0;
};

}  // namespace Ostrel::Framework::Ads
