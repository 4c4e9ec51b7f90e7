#pragma once
// The local stand-ins of the ad SDKs: a mediation network, a consent platform and an ad-quality
// SDK of our own, driven by the ad script ("services/ad_script.json" in the packaged files; a
// file "ad_script.json" in the persistent data folder replaces it).
//
//   auto script = AdScript::Load(app);              // the reason is logged when it fails
//   auto network = std::make_shared<LocalAdNetwork>(script);
//
// A show runs its countdown on real time (game time is stopped) and then ends itself, so headless
// runs go on. A presenter, when installed, shows the full-screen placeholder and the banner strip
// and may end a show early. A broken script leaves the network silent: it never reports its
// initialisation, so nothing loads or shows in that run. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/wait.h"
#include "services/ads/sdk_seams.h"

namespace Ostrel::Framework::Ads {

struct AdScript {
  struct Load {
    enum Kind { Fill, NoFill, Error } kind = Fill;
    std::string message;
  };
  struct Show {
    enum Kind { Complete, ShowFailed, Clicked, ClosedWithoutReward, RewardAfterClose } kind = Complete;
    std::string message;
    int delayMs = 0;  // RewardAfterClose: the reward this long after the close
  };
  struct Format {
    std::vector<Load> loads{Load{}};  // in order; the last repeats
    int loadDelayMs = 500;
    std::vector<Show> shows{Show{}};  // in order; the last repeats
    int countdownSeconds = 3;
    double revenue = 0;  // per impression, US dollars; 0: no impression
    std::string networkName = "local";
    std::string country = "US";
  };
  struct Consent {
    int status = 1;  // as the platform reads it
    bool canRequestAds = true;
    enum FormKind { LoadError, Dismissed, Ask } form = Dismissed;
    int formStatus = 3;  // Dismissed: the status afterwards
    std::string formMessage;
  };

  int initDelayMs = 500;
  Format interstitial;
  Format rewarded;
  Format banner;
  std::optional<std::string> segment;
  Consent consent;
  bool adQualityFails = false;
  std::string adQualityError = "network";

  static constexpr const char* FILE_NAME = "ad_script.json";
  // Parses a script; an error names the reason.
  static AdScript Parse(const std::string& text);
  // The data folder's script, else the packaged one; none (after one error line naming the file
  // and the reason) when the chosen file cannot be read or parsed.
  static std::optional<AdScript> LoadFrom(const std::filesystem::path& dataFolder, const std::filesystem::path& packagedRoot);
};

// What the player sees; installed by the game's presentation.
class ILocalAdPresenter {
 public:
  virtual ~ILocalAdPresenter() = default;
  // A full-screen placeholder with a countdown; calling `close` ends the show early.
  virtual void ShowPlaceholder(const std::string& format, const std::string& placement, int countdownSeconds,
                               std::function<void()> close) = 0;
  virtual void HidePlaceholder() = 0;
  virtual void SetBannerVisible(bool visible) = 0;
  // The consent form; `answer` takes whether the player accepted.
  virtual void AskConsent(std::function<void(bool accepted)> answer) = 0;
};

class LocalAdNetwork : public IMediationNetwork {
 public:
  // Without a script the network stays silent.
  explicit LocalAdNetwork(std::optional<AdScript> script);
  ~LocalAdNetwork() override;

  void SetPresenter(ILocalAdPresenter* presenter) { presenter_ = presenter; }

  void ShouldTrackNetworkState(bool track) override;
  void SetConsent(bool consent) override;
  void SetPauseGame(bool pause) override;
  void SetMetaData(const std::string& key, const std::string& value) override;
  void Init(const std::string& appKey, const std::vector<std::string>& adUnits) override;
  void SetUserId(const std::string& userId) override;
  void LaunchTestSuite() override;
  void OnApplicationPause(bool pause) override;
  bool IsInterstitialReady() override { return interstitialReady_; }
  void LoadInterstitial() override;
  void ShowInterstitial(const std::optional<std::string>& placement) override;
  bool IsRewardedVideoAvailable() override { return rewardedReady_; }
  void ShowRewardedVideo(const std::optional<std::string>& placement) override;
  void LoadBanner(BannerSize size, BannerPosition position) override;
  void DisplayBanner() override;
  void HideBanner() override;
  void SetSegment(const std::string& segmentName) override;

  // The end of the show in progress, as the placeholder's close button does.
  void CloseShow();
  bool Showing() const { return showing_.has_value(); }

 private:
  struct Counter {
    std::size_t loads = 0;
    std::size_t shows = 0;
  };
  struct ShowState {
    bool rewarded = false;
    AdScript::Show outcome;
    std::string placement;
    std::shared_ptr<engine::CancelSource> countdown;
  };
  void After(int milliseconds, std::function<void()> action);
  const AdScript::Load& NextLoad(const AdScript::Format& format, std::size_t& index);
  const AdScript::Show& NextShow(const AdScript::Format& format, std::size_t& index);
  void LoadRewarded();
  void StartShow(bool rewarded, const std::optional<std::string>& placement);
  void EndShow(bool early);
  void Impression(const AdScript::Format& format, const std::string& unit, const std::string& placement);

  std::optional<AdScript> script_;
  ILocalAdPresenter* presenter_ = nullptr;
  bool initialised_ = false;
  bool interstitialReady_ = false;
  bool interstitialLoading_ = false;
  bool rewardedReady_ = false;
  bool rewardedLoading_ = false;
  bool bannerLoaded_ = false;
  bool bannerDisplayed_ = false;
  Counter interstitialCount_, rewardedCount_, bannerCount_;
  std::optional<ShowState> showing_;
  engine::CancelSource alive_;
};

class LocalConsentPlatform : public IConsentPlatform {
 public:
  explicit LocalConsentPlatform(std::optional<AdScript> script);
  ~LocalConsentPlatform() override;
  void SetPresenter(ILocalAdPresenter* presenter) { presenter_ = presenter; }

  void Update(bool tagForUnderAgeOfConsent, ConsentAnswer answer) override;
  int ConsentStatus() const override { return status_; }
  bool CanRequestAds() const override { return canRequestAds_; }
  void LoadForm(ConsentAnswer loaded) override;
  void ShowForm(ConsentAnswer dismissed) override;

 private:
  std::optional<AdScript> script_;
  ILocalAdPresenter* presenter_ = nullptr;
  int status_ = 0;
  bool canRequestAds_ = false;
  engine::CancelSource alive_;
};

class LocalAdQuality : public IAdQualitySdk {
 public:
  explicit LocalAdQuality(std::optional<AdScript> script) : script_(std::move(script)) {}
  void Initialize(const std::string& appKey, const std::optional<std::string>& userId,
                  IAdQualityInitCallback& callback) override;
  void ChangeUserId(const std::string& userId) override;

 private:
  std::optional<AdScript> script_;
};

}  // namespace Ostrel::Framework::Ads
