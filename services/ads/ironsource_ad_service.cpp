/*
 * Brings up advertising in a fixed sequence and turns network events into unit callbacks and
 * revenue reports. Initialize waits for the tracking gate and then for the consent request;
 * InitIronSource subscribes, passes on the consent flag and starts the network, and the units are
 * initialised only once the network reports completion. From then on network events drive the
 * units, while impressions go to OnImpressionDataReady, which tags them with the current segment.
 * Gate polling and banner retries hold cancel tokens, which the destructors cancel before members
 * go away.
 */
#include "services/ads/ironsource_ad_service.h"

#include <algorithm>
#include <cctype>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "game/services/platform_services.h"
#include "services/analytics/analytics_tracker_modules.h"

namespace Ostrel::Framework {

using namespace Analytics;

namespace {

// Adds the handler and stores the action that removes it again. That action keeps a reference to
// the event, so the network that owns the event must still exist when UnsubscribeAll runs.
template <class E, class F>
void Subscribe(std::vector<std::function<void()>>& unsubscribe, E& event, F&& handler) {
  auto delegate = event.Add(std::forward<F>(handler));
  unsubscribe.push_back([&event, delegate] { event.Remove(delegate); });
}

void UnsubscribeAll(std::vector<std::function<void()>>& unsubscribe) {
  for (auto& off : unsubscribe) off();
  unsubscribe.clear();
}

// Turns an empty placement into "no placement", so the network can tell a missing name from a
// given one: "shop" is passed on as it is, an empty text becomes nullopt.
std::optional<std::string> PlacementOrNone(const std::string& placement) {
  if (placement.empty()) return std::nullopt;
  return placement;
}

std::string Lower(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Polls the tracking-consent gate every 500 ms on the main thread, then continues.
engine::Task<> WaitForGate(engine::CancelToken alive, std::function<void()> next) {
  // The gate is looked at only between delays: if it opens 700 ms after the wait began, the second
  // look at about 1000 ms lets the start continue.
  while (!ATTInitializer::Ready) {
    engine::Delay delay(500, alive);
    try {
      co_await std::move(delay);
    } catch (const engine::TaskCanceled&) {
      co_return;
    }
  }
  // The owner may have been destroyed although no delay threw. The action captures the service's
  // this pointer, so it must not run after cancellation.
  if (alive.IsCanceled()) co_return;
  next();
}

}  // namespace

// ---- network units ----------------------------------------------------------------------------

IronSourceInterstitialAd::IronSourceInterstitialAd(Ads::IMediationNetwork& network, Ads::IConsentService* consentService,
                                                   IAdAnalyticsTracker* analyticsTracker)
    : AbstractInterstitialAd(consentService, analyticsTracker), network_(network) {
  // The handlers capture this, so the destructor has to remove them. Subscribing in the
  // constructor means that a result reported before the unit is initialised still reaches it.
  Subscribe(unsubscribe_, network_.InterstitialReady, [this] { OnAdLoaded(); });
  Subscribe(unsubscribe_, network_.InterstitialLoadFailed, [this](const Ads::MediationError& error) {
    engine::Log("[IronSourceInterstitialAd] OnAdLoadFailed: " + std::to_string(error.code) + " " + error.description);
    OnAdLoadFailed();
  });
  Subscribe(unsubscribe_, network_.InterstitialOpened, [this] { OnAdOpened(); });
  Subscribe(unsubscribe_, network_.InterstitialShowFailed,
            [this](const Ads::MediationError& error) { OnAdShowFailed(error.description); });
  Subscribe(unsubscribe_, network_.InterstitialClosed, [this] { OnAdClosed(); });
}

IronSourceInterstitialAd::~IronSourceInterstitialAd() { UnsubscribeAll(unsubscribe_); }

void IronSourceInterstitialAd::InternalShow(const std::string& placement) {
  network_.ShowInterstitial(PlacementOrNone(placement));
}

IronSourceRewardedAd::IronSourceRewardedAd(Ads::IMediationNetwork& network, IInterstitialAd* interstitialAd,
                                           Ads::IConsentService* consentService, IAdAnalyticsTracker* analyticsTracker)
    : AbstractRewardedAd(interstitialAd, consentService, analyticsTracker), network_(network) {
  auto logged = [](const char* name) { engine::Log(std::string("[IronSourceRewardedAd] ") + name); };
  Subscribe(unsubscribe_, network_.RewardedOpened, [this, logged] {
    logged("OnAdOpened");
    OnAdOpened();
  });
  Subscribe(unsubscribe_, network_.RewardedClosed, [this, logged] {
    logged("OnAdClosed");
    OnAdClosed();
  });
  // Since InternalLoad does nothing, this event is how the unit learns that the network has filled
  // an ad by itself.
  Subscribe(unsubscribe_, network_.RewardedAvailable, [this, logged] {
    logged("OnAdAvailable");
    OnAdLoaded();
  });
  Subscribe(unsubscribe_, network_.RewardedLoadFailed, [this, logged](const Ads::MediationError&) {
    logged("OnAdLoadFailed");
    OnAdLoadFailed();
  });
  Subscribe(unsubscribe_, network_.RewardedShowFailed, [this, logged](const Ads::MediationError& error) {
    logged("OnAdShowFailed");
    OnAdShowFailed(error.description);
  });
  // Don't rely on the reward coming before the close. The local network sends it before
  // RewardedClosed for a completed show, but after it, with a delay, for a RewardAfterClose
  // outcome.
  Subscribe(unsubscribe_, network_.RewardedRewarded, [this, logged] {
    logged("OnAdRewarded");
    OnAdRewarded();
  });
  Subscribe(unsubscribe_, network_.RewardedClicked, [this, logged] {
    logged("OnAdClicked");
    OnAdClicked();
  });
}

IronSourceRewardedAd::~IronSourceRewardedAd() { UnsubscribeAll(unsubscribe_); }

void IronSourceRewardedAd::InternalLoad() {
  engine::Log("[IronSourceRewardedAd] InternalLoad - Do nothing (autoloading is used)");
}

void IronSourceRewardedAd::InternalShow(const std::string& placement) {
  network_.ShowRewardedVideo(PlacementOrNone(placement));
}

IronSourceBannerAd::IronSourceBannerAd(Ads::IMediationNetwork& network, Ads::IConsentService* consentService,
                                       IAdAnalyticsTracker* analyticsTracker)
    : AbstractBannerAd(consentService, analyticsTracker), network_(network) {}

IronSourceBannerAd::~IronSourceBannerAd() {
  // Cancelled first so that a pending retry from OnLoadFailed can't call Load on a destroyed
  // banner.
  alive_.Cancel();
  UnsubscribeAll(unsubscribe_);
}

void IronSourceBannerAd::InternalInit() {
  // A repeated initialisation asks for another load but must not add the handlers twice, or each
  // load result would be handled twice.
  if (!subscribed_) {
    subscribed_ = true;
    Subscribe(unsubscribe_, network_.BannerLoaded, [this] { OnLoaded(); });
    Subscribe(unsubscribe_, network_.BannerLoadFailed, [this](const Ads::MediationError& error) { OnLoadFailed(error); });
  }
  Load();
}

void IronSourceBannerAd::Load() { network_.LoadBanner(Ads::BannerSize::Smart, Ads::BannerPosition::Bottom); }

void IronSourceBannerAd::InternalShow() {
  // With nothing loaded, showing only starts a load; OnLoaded displays the banner afterwards if it
  // is still meant to be showing.
  if (_loaded)
    network_.DisplayBanner();
  else
    Load();
}

void IronSourceBannerAd::OnLoaded() {
  _loaded = true;
  if (analyticsTracker_) analyticsTracker_->TrackBannerAdLoaded();
  // If the banner was hidden while the load ran, it stays loaded and undisplayed until the next
  // InternalShow.
  if (IsShowing()) network_.DisplayBanner();
}

void IronSourceBannerAd::OnLoadFailed(const Ads::MediationError& error) {
  engine::Log("[IronSourceBannerAd] OnBannerAdLoadFailed: " + std::to_string(error.code) + " " + error.description);
  _loaded = false;
  engine::CancelToken alive = alive_.Token();
  AbstractFullscreenAd::DelayedInvoke(5000, alive, [this, alive] {
    // After five seconds the token is tested first, because _loaded may be read only while the
    // banner exists. A load started in the meantime, for example by InternalShow, may have
    // succeeded, and then no retry is needed.
    if (!alive.IsCanceled() && !_loaded) Load();
  });
}

// ---- ad quality -------------------------------------------------------------------------------

void IronSourceAdQualityService::Init(const std::string& appKey) {
  if (!sdk_) return;
  // A user id set before this call goes along with the start; without one the SDK gets nullopt.
  // The SDK may answer through the callback before Initialize returns.
  sdk_->Initialize(appKey, _userId.empty() ? std::nullopt : std::optional<std::string>(_userId), *this);
}

void IronSourceAdQualityService::SetUserId(const std::string& userId) {
  _userId = userId;
  // The id is stored in every case but forwarded only after a successful start. An earlier id is
  // delivered by Init or by adQualitySdkInitSuccess.
  if (_initialized && !userId.empty() && sdk_) sdk_->ChangeUserId(userId);
}

void IronSourceAdQualityService::adQualitySdkInitSuccess() {
  engine::Log("[IronSourceAdQualityService] adQualitySdkInitSuccess");
  _initialized = true;
  // Catches an id set between Initialize and this answer. An id already given to Initialize is
  // simply sent again.
  if (!_userId.empty() && sdk_) sdk_->ChangeUserId(_userId);
}

void IronSourceAdQualityService::adQualitySdkInitFailed(const std::string& error, const std::string& message) {
  engine::Log("[IronSourceAdQualityService] adQualitySdkInitFailed " + error + " message: " + message);
}

// ---- the service ------------------------------------------------------------------------------

IronSourceAdService::IronSourceAdService(const std::string& appKey, bool interstitialEnabled, bool rewardedEnabled,
                                         bool bannerEnabled, IAdAnalyticsTracker* analyticsTracker, AdSdks sdks)
    : IronSourceAdService(IronSourceAdServiceConfig{appKey, interstitialEnabled, rewardedEnabled, bannerEnabled, std::nullopt},
                          analyticsTracker, std::move(sdks)) {}

IronSourceAdService::IronSourceAdService(IronSourceAdServiceConfig config, IAdAnalyticsTracker* analyticsTracker,
                                         AdSdks sdks)
    : _config(std::move(config)), _analyticsTracker(analyticsTracker), sdks_(std::move(sdks)) {
  _adQualityService = std::make_unique<IronSourceAdQualityService>(sdks_.adQuality);
  // The cast gives null if the tracker is null or doesn't implement IConsentTracker, and the
  // consent service then skips its report.
  _consentService =
      std::make_unique<Ads::ConsentService>(sdks_.consentPlatform, dynamic_cast<IConsentTracker*>(analyticsTracker));
  Ads::IConsentService* consent = _consentService.get();
  Ads::IMediationNetwork* network = sdks_.network.get();
  // A switched-off format or an absent network gets a null unit instead of an empty pointer, so
  // the accessors and OnSdkInitialized can use the units without checks.
  if (_config.InterstitialEnabled && network)
    interstitial_ = std::make_unique<IronSourceInterstitialAd>(*network, consent, analyticsTracker);
  else
    interstitial_ = std::make_unique<NullInterstitialAd>();
  // The rewarded unit keeps a link to the interstitial, which is why the interstitial has to be
  // built first.
  if (_config.RewardedEnabled && network)
    rewarded_ = std::make_unique<IronSourceRewardedAd>(*network, interstitial_.get(), consent, analyticsTracker);
  else
    rewarded_ = std::make_unique<NullRewardedAd>(interstitial_.get());
  if (_config.BannerEnabled && network)
    banner_ = std::make_unique<IronSourceBannerAd>(*network, consent, analyticsTracker);
  else
    banner_ = std::make_unique<NullBannerAd>();
}

IronSourceAdService::~IronSourceAdService() {
  alive_.Cancel();
  UnsubscribeAll(unsubscribe_);
}

void IronSourceAdService::Initialize() {
  // The flag is never reset, so a second call does nothing even while the first still waits for
  // the gate or for consent.
  if (_initializationStarted) return;
  _initializationStarted = true;
  if (ATTInitializer::Ready) {
    ContinueAfterGate();
    return;
  }
  WaitForGate(alive_.Token(), [this] { ContinueAfterGate(); }).Detach();
}

void IronSourceAdService::ContinueAfterGate() {
  // The callback runs when the request is settled, not only when consent is given. After an error,
  // or with no consent platform, the network still starts and learns the outcome from
  // ConsentGranted.
  _consentService->RequestConsentInformation(engine::Delegate<>::FromCallable([this] { InitIronSource(); }));
}

void IronSourceAdService::InitIronSource() {
  Ads::IMediationNetwork* network = sdks_.network.get();
  if (!network) {
    engine::LogError("[IronSourceAdService] no mediation network");
    return;
  }
  // The handlers are in place before Init, so a network that completes its start inside that call
  // is not missed.
  Subscribe(unsubscribe_, network->SdkInitializationCompleted, [this] { OnSdkInitialized(); });
  Subscribe(unsubscribe_, network->ImpressionDataReady,
            [this](const Ads::ImpressionData& impression) { OnImpressionDataReady(impression); });
  Subscribe(unsubscribe_, network->SegmentReceived, [this](const std::string& name) { OnSegmentReceived(name); });
  network->ShouldTrackNetworkState(true);
  // True for NotRequired and Obtained, false for Required and Unknown. It is set before Init so
  // that the network starts with the flag already known.
  network->SetConsent(_consentService->ConsentGranted());
  network->SetPauseGame(true);
  // Only an explicit false leaves this metadata out; an unset option counts as on.
  if (!_config.TestSuiteEnabled.has_value() || *_config.TestSuiteEnabled) network->SetMetaData("is_test_suite", "enable");
  std::vector<std::string> units;
  if (interstitial_) units.push_back("INTERSTITIAL");
  if (rewarded_) units.push_back("REWARDED_VIDEO");
  if (banner_) units.push_back("BANNER");
  network->Init(_config.AppKey, units);
  _adQualityService->Init(_config.AppKey);
}

void IronSourceAdService::OnSdkInitialized() {
  if (_analyticsTracker) _analyticsTracker->TrackAdSdkInitialized();
  // The units wait for this event because a network may ignore earlier loads, as the local one
  // does until it is initialised.
  interstitial_->Init();
  rewarded_->Init();
  banner_->Init();
}

void IronSourceAdService::SetUserId(const std::string& userId) {
  // An empty id is ignored rather than treated as a sign-out: the previous id stays in force in
  // both SDKs.
  if (userId.empty()) return;
  if (sdks_.network) sdks_.network->SetUserId(userId);
  _adQualityService->SetUserId(userId);
}

void IronSourceAdService::ShowDebugView() {
  if (sdks_.network) sdks_.network->LaunchTestSuite();
}

void IronSourceAdService::OnApplicationPause(bool pause) {
  if (sdks_.network) sdks_.network->OnApplicationPause(pause);
  interstitial_->OnApplicationPause(pause);
  rewarded_->OnApplicationPause(pause);
}

void IronSourceAdService::OnImpressionDataReady(const Ads::ImpressionData& impression) {
  // Impressions with no revenue or zero revenue are dropped before the segment or analytics is
  // touched.
  if (!impression.revenue || *impression.revenue == 0) return;
  engine::Log("[IronSourceAdService] OnImpressionDataReady: " + impression.adUnit);
  const std::string unit = Lower(impression.adUnit);
  AdRevenueInfo info;
  // The format is found by a substring of the lowered unit name, so "REWARDED_VIDEO" matches. The
  // order matters: a name holding both "rewarded" and "interstitial" counts as rewarded.
  if (unit.find("rewarded") != std::string::npos) {
    info.AdFormat = AdFormat::Rewarded;
    // Fullscreen placements come from the unit that was asked to show; the banner branch takes the
    // one in the impression.
    info.Placement = rewarded_->Placement();
  } else if (unit.find("interstitial") != std::string::npos) {
    info.AdFormat = AdFormat::Interstitial;
    info.Placement = interstitial_->Placement();
    // Has to run before the segment is copied into the event below, so that the first interstitial
    // impression already reports "geo".
    RefreshUserSegment(*impression.revenue);
  } else if (unit.find("banner") != std::string::npos) {
    info.AdFormat = AdFormat::Banner;
    info.Placement = impression.placement;
  } else {
    engine::LogError("[IronSourceAdService] Unknown AdFormat: " + impression.adUnit);
    return;
  }
  info.AdUnitIdentifier = impression.adUnit;
  info.NetworkName = impression.adNetwork;
  info.Revenue = *impression.revenue;
  info.CountryCode = impression.country;

  AdRevenueAnalyticsEventProperties properties;
  properties.SetAdPlatform("IronSource");
  properties.SetPlacement(info.Placement);
  properties.SetAdRevenueInfo(info);
  properties.CustomProperties()->Set("impressionData", impression.allData);
  properties.CustomProperties()->Set("segment", _segmentName);
  // Revenue and user properties are optional abilities of the tracker: the cast yields null when
  // one is absent, and that report is skipped.
  if (auto* revenue = dynamic_cast<IAdRevenueAnalyticsTracker*>(_analyticsTracker)) revenue->TrackAdRevenue(properties);
  if (auto* userProperties = dynamic_cast<ISetUserPropertyAnalyticsTracker*>(_analyticsTracker);
      userProperties && !_segmentName.empty())
    userProperties->SetUserProperty("ecmp_segment", _segmentName);
}

void IronSourceAdService::RefreshUserSegment(double /*revenue*/) {
  // Only the "geo" segment can be in force: the strategy stays Never.
  ApplySegment("geo");
}

void IronSourceAdService::ApplySegment(const std::string& name) {
  // The network hears only of changes. A second interstitial impression finds "geo" in force and
  // sends nothing; if OnSegmentReceived stored another name in between, "geo" is sent again.
  if (name != _segmentName) {
    _segmentName = name;
    if (sdks_.network) sdks_.network->SetSegment(name);
  }
  _segmentRefreshed = true;
}

void IronSourceAdService::OnSegmentReceived(const std::string& name) {
  engine::Log("[IronSourceAdService] OnSegmentReceived: " + name);
  // Only stored, not sent back through SetSegment, since the name came from the network itself.
  _segmentName = name;
}

}  // namespace Ostrel::Framework
