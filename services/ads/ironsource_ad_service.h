/*
 * Gives the game one ad service interface with interchangeable units behind it.
 * IronSourceAdService owns the consent service, the ad quality service and one unit per format;
 * each unit is either network-backed or a null unit that answers without a network. The
 * network-backed units supply only the Internal steps for their abstract bases and pass network
 * events back to them. MockAdService offers the same interface with units that need no SDK at all.
 */
#pragma once
// The ad service over the mediation network: consent first, then the network with the consent
// flag, then the three units; impression revenue with the user segment; ad quality.
//
//   IronSourceAdService service({key, true, true, true}, sink, sdks);
//   service.Initialize();   // waits for the tracking-consent gate, asks for consent, starts the network
//
// The service lives for the run; whatever it scheduled is dropped when it is destroyed (tests).
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/ads/ad_units.h"
#include "services/ads/consent_service.h"
#include "services/ads/sdk_seams.h"

namespace Ostrel::Framework {

struct IronSourceAdServiceConfig {
  std::string AppKey;
  bool InterstitialEnabled = true;
  bool RewardedEnabled = true;
  bool BannerEnabled = true;
  // Has three states: unset and true both make InitIronSource set the test suite metadata, false
  // leaves it out.
  std::optional<bool> TestSuiteEnabled;
};

enum class EcpmSegmentationStrategy : int { Never = 0, Always = 1, OncePerSession = 2 };

// The SDKs the service runs over.
struct AdSdks {
  // May be null: the service then uses null units and InitIronSource stops with an error log.
  std::shared_ptr<Ads::IMediationNetwork> network;
  std::shared_ptr<Ads::IConsentPlatform> consentPlatform;
  std::shared_ptr<Ads::IAdQualitySdk> adQuality;
};

class IronSourceInterstitialAd : public AbstractInterstitialAd {
 public:
  IronSourceInterstitialAd(Ads::IMediationNetwork& network, Ads::IConsentService* consentService,
                           IAdAnalyticsTracker* analyticsTracker);
  ~IronSourceInterstitialAd() override;

 protected:
  // Asks the network at each call instead of keeping a flag, so the answer can't go stale after a
  // show.
  bool InternalGetReady() override { return network_.IsInterstitialReady(); }
  // Interstitials are loaded on request, unlike rewarded ads, whose InternalLoad leaves loading to
  // the network.
  void InternalLoad() override { network_.LoadInterstitial(); }
  void InternalShow(const std::string& placement) override;

 private:
  // Not owned. The network must outlive the unit, because the destructor removes handlers from its
  // events.
  Ads::IMediationNetwork& network_;
  std::vector<std::function<void()>> unsubscribe_;
};

class IronSourceRewardedAd : public AbstractRewardedAd {
 public:
  IronSourceRewardedAd(Ads::IMediationNetwork& network, IInterstitialAd* interstitialAd,
                       Ads::IConsentService* consentService, IAdAnalyticsTracker* analyticsTracker);
  ~IronSourceRewardedAd() override;

 protected:
  bool InternalGetReady() override { return network_.IsRewardedVideoAvailable(); }
  void InternalLoad() override;
  void InternalShow(const std::string& placement) override;

 private:
  Ads::IMediationNetwork& network_;
  std::vector<std::function<void()>> unsubscribe_;
};

class IronSourceBannerAd : public AbstractBannerAd {
 public:
  IronSourceBannerAd(Ads::IMediationNetwork& network, Ads::IConsentService* consentService,
                     IAdAnalyticsTracker* analyticsTracker);
  ~IronSourceBannerAd() override;
  void Load() override;
  bool Loaded() const { return _loaded; }

 protected:
  void InternalInit() override;
  void InternalShow() override;
  void InternalHide() override { network_.HideBanner(); }

 private:
  void OnLoaded();
  void OnLoadFailed(const Ads::MediationError& error);

  Ads::IMediationNetwork& network_;
  // Follows the latest load result and decides whether InternalShow displays at once or loads
  // first.
  bool _loaded = false;
  bool subscribed_ = false;
  std::vector<std::function<void()>> unsubscribe_;
  // Its token goes into the delayed retry, which outlives the call that scheduled it.
  engine::CancelSource alive_;
};

// Bridges the gap between a user id that can arrive at any time and an SDK that accepts changes
// only once started. The object passes itself as the callback, so it must live until the SDK has
// answered.
class IronSourceAdQualityService : public Ads::IAdQualityInitCallback {
 public:
  explicit IronSourceAdQualityService(std::shared_ptr<Ads::IAdQualitySdk> sdk) : sdk_(std::move(sdk)) {}
  void Init(const std::string& appKey);
  void SetUserId(const std::string& userId);
  void adQualitySdkInitSuccess() override;
  void adQualitySdkInitFailed(const std::string& error, const std::string& message) override;
  bool Initialized() const { return _initialized; }

 private:
  std::shared_ptr<Ads::IAdQualitySdk> sdk_;
  // Stays false after a failed start; later ids are then stored but not forwarded.
  bool _initialized = false;
  std::string _userId;
};

class IronSourceAdService : public IAdService, public IOnApplicationPauseListener {
 public:
  IronSourceAdService(const std::string& appKey, bool interstitialEnabled, bool rewardedEnabled, bool bannerEnabled,
                      IAdAnalyticsTracker* analyticsTracker, AdSdks sdks);
  IronSourceAdService(IronSourceAdServiceConfig config, IAdAnalyticsTracker* analyticsTracker, AdSdks sdks);
  ~IronSourceAdService() override;

  // The units are created in the constructor and never replaced, so these references stay valid as
  // long as the service does.
  IInterstitialAd& Interstitial() override { return *interstitial_; }
  IRewardedAd& Rewarded() override { return *rewarded_; }
  IBannerAd& Banner() override { return *banner_; }
  Ads::IConsentStatusHolder* Consent() override { return _consentService.get(); }
  void Initialize() override;
  void SetUserId(const std::string& userId) override;
  void ShowDebugView() override;
  void OnApplicationPause(bool pause) override;

  // Fixed at Never; the other two strategies are not used by this service.
  EcpmSegmentationStrategy EcpmSegmentation() const { return EcpmSegmentationStrategy::Never; }
  const std::string& SegmentName() const { return _segmentName; }

 private:
  void ContinueAfterGate();
  void InitIronSource();
  void OnSdkInitialized();
  void OnImpressionDataReady(const Ads::ImpressionData& impression);
  void OnSegmentReceived(const std::string& name);
  void RefreshUserSegment(double revenue);
  void ApplySegment(const std::string& name);

  IronSourceAdServiceConfig _config;
  IAdAnalyticsTracker* _analyticsTracker;
  // Member order matters here. Members are destroyed in reverse, so the units go before the
  // consent service and the network they point to, and the rewarded unit goes before the
  // interstitial it is linked with.
  AdSdks sdks_;
  std::unique_ptr<Ads::ConsentService> _consentService;
  std::unique_ptr<IronSourceAdQualityService> _adQualityService;
  std::unique_ptr<AbstractInterstitialAd> interstitial_;
  std::unique_ptr<AbstractRewardedAd> rewarded_;
  std::unique_ptr<AbstractBannerAd> banner_;
  bool _initializationStarted = false;
  // Empty until the first interstitial impression with revenue sets "geo" or the network reports a
  // segment of its own.
  std::string _segmentName;
  bool _segmentRefreshed = false;
  std::vector<std::function<void()>> unsubscribe_;
  // Cancelled in the destructor so that a pending wait for the tracking gate doesn't call into a
  // destroyed service.
  engine::CancelSource alive_;
};

// ---- switched-off and test units --------------------------------------------------------------

// Never ready; a load reports loaded at once; a show reports opened.
class NullInterstitialAd : public AbstractInterstitialAd {
 public:
  // No consent service and no tracker are passed, so the unit has nothing to ask or report to.
  NullInterstitialAd() : AbstractInterstitialAd(nullptr, nullptr) {}

 protected:
  bool InternalGetReady() override { return false; }
  void InternalLoad() override { OnAdLoaded(); }
  void InternalShow(const std::string&) override { OnAdOpened(); }
};

// Answers as NullInterstitialAd does, but still hands the interstitial to its base, so the link
// between the two formats exists even when rewarded ads are off.
class NullRewardedAd : public AbstractRewardedAd {
 public:
  explicit NullRewardedAd(IInterstitialAd* interstitialAd) : AbstractRewardedAd(interstitialAd, nullptr, nullptr) {}

 protected:
  bool InternalGetReady() override { return false; }
  void InternalLoad() override { OnAdLoaded(); }
  void InternalShow(const std::string&) override { OnAdOpened(); }
};

// Accepts each call and does nothing, so no load, display or impression follows.
class NullBannerAd : public AbstractBannerAd {
 public:
  NullBannerAd() : AbstractBannerAd(nullptr, nullptr) {}

 protected:
  void InternalInit() override {}
  void InternalShow() override {}
  void InternalHide() override {}
};

// Always ready; never closes or rewards.
class MockInterstitialAd : public AbstractInterstitialAd {
 public:
  MockInterstitialAd() : AbstractInterstitialAd(nullptr, nullptr) {}

 protected:
  bool InternalGetReady() override { return true; }
  void InternalLoad() override { OnAdLoaded(); }
  void InternalShow(const std::string&) override { OnAdOpened(); }
};

// Ready at any time and reports opened from within the show call. No close or reward follows, so
// code that waits for either must be tested another way.
class MockRewardedAd : public AbstractRewardedAd {
 public:
  explicit MockRewardedAd(IInterstitialAd* interstitialAd) : AbstractRewardedAd(interstitialAd, nullptr, nullptr) {}

 protected:
  bool InternalGetReady() override { return true; }
  void InternalLoad() override { OnAdLoaded(); }
  void InternalShow(const std::string&) override { OnAdOpened(); }
};

class MockBannerAd : public NullBannerAd {};

class MockAdService : public IAdService, public IOnApplicationPauseListener {
 public:
  // Takes the address of interstitial_, which is declared before rewarded_ and so is built earlier
  // and destroyed later.
  MockAdService() : rewarded_(&interstitial_) {}
  IInterstitialAd& Interstitial() override { return interstitial_; }
  IRewardedAd& Rewarded() override { return rewarded_; }
  IBannerAd& Banner() override { return banner_; }
  Ads::IConsentStatusHolder* Consent() override { return &consent_; }
  void Initialize() override {}
  void SetUserId(const std::string&) override {}
  void ShowDebugView() override {}
  void OnApplicationPause(bool pause) override {
    // Only the fullscreen units are told, as in IronSourceAdService.
    interstitial_.OnApplicationPause(pause);
    rewarded_.OnApplicationPause(pause);
  }

 private:
  MockInterstitialAd interstitial_;
  MockRewardedAd rewarded_;
  MockBannerAd banner_;
  Ads::MockConsentService consent_;
};

}  // namespace Ostrel::Framework
