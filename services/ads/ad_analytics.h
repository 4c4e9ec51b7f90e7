/*
 * Defines the data that goes with ad analytics events and the interfaces that receive it. An event
 * with data has a read-only interface, which a sink sees, and a concrete class with setters, which
 * the sender fills before the call. The two sides are parallel inheritance chains joined by
 * virtual bases. A fullscreen unit sends a start before asking the network to show, a shown event
 * on opening or on reward, and a finish with the outcome.
 */
#pragma once
// What the ad units and the ad service report, and the sinks they report to (the analytics hub
// implements them all). A unit holds one IAdAnalyticsTracker and reaches the optional sinks
// through the same object:
//
//   if (auto* revenue = dynamic_cast<IAdRevenueAnalyticsTracker*>(tracker_)) revenue->TrackAdRevenue(p);
//
// An absent sink skips the call.

#include <string>

#include "game/services/ad_service.h"
#include "services/analytics/analytics_event_properties.h"

namespace Ostrel::Framework::Analytics {

// Virtual inheritance keeps one copy of this base in a concrete event, so the Placement()
// implemented in AdAnalyticsEventProperties also serves the interfaces derived from this one. With
// plain inheritance a second copy would stay pure virtual and the concrete classes could not be
// instantiated.
class IAdAnalyticsEventProperties : public virtual IAnalyticsEventProperties {
 public:
  virtual std::string Placement() const = 0;
};
class IAdShownAnalyticsEventProperties : public virtual IAdAnalyticsEventProperties {};
class IRewardedAdShownAnalyticsEventProperties : public virtual IAdShownAnalyticsEventProperties {
 public:
  virtual int TotalRewardedAdsCount() const = 0;
};
class IAdStartAnalyticsEventProperties : public virtual IAdAnalyticsEventProperties {
 public:
  // The leading :: is required: inside the class the method's name hides the type of the same
  // name.
  virtual ::AdFormat AdFormat() const = 0;
  virtual bool IsAdReady() const = 0;
};
class IAdFinishAnalyticsEventProperties : public virtual IAdAnalyticsEventProperties {
 public:
  virtual ::AdFormat AdFormat() const = 0;
  virtual bool Success() const = 0;
  virtual bool Clicked() const = 0;
  // A rewarded unit puts its finalising reason here, such as "closed" for an ad left without a
  // reward; a granted reward comes with an empty string.
  virtual std::string Error() const = 0;
};
class IAdRevenueAnalyticsEventProperties : public virtual IAdAnalyticsEventProperties {
 public:
  virtual std::string AdPlatform() const = 0;
  virtual ::AdRevenueInfo AdRevenueInfo() const = 0;
};

class AdAnalyticsEventProperties : public AnalyticsEventProperties, public virtual IAdAnalyticsEventProperties {
 public:
  std::string Placement() const override { return placement_; }
  void SetPlacement(std::string placement) { placement_ = std::move(placement); }

 private:
  std::string placement_;
};

class AdShownAnalyticsEventProperties : public AdAnalyticsEventProperties,
                                        public virtual IAdShownAnalyticsEventProperties {};

class RewardedAdShownAnalyticsEventProperties : public AdShownAnalyticsEventProperties,
                                                public virtual IRewardedAdShownAnalyticsEventProperties {
 public:
  int TotalRewardedAdsCount() const override { return totalRewardedAdsCount_; }
  void SetTotalRewardedAdsCount(int count) { totalRewardedAdsCount_ = count; }

 private:
  int totalRewardedAdsCount_ = 0;
};

class AdStartAnalyticsEventProperties : public AdAnalyticsEventProperties,
                                        public virtual IAdStartAnalyticsEventProperties {
 public:
  ::AdFormat AdFormat() const override { return adFormat_; }
  void SetAdFormat(::AdFormat format) { adFormat_ = format; }
  bool IsAdReady() const override { return isAdReady_; }
  void SetIsAdReady(bool ready) { isAdReady_ = ready; }

 private:
  ::AdFormat adFormat_ = ::AdFormat::Banner;
  bool isAdReady_ = true;
};

class AdFinishAnalyticsEventProperties : public AdAnalyticsEventProperties,
                                         public virtual IAdFinishAnalyticsEventProperties {
 public:
  ::AdFormat AdFormat() const override { return adFormat_; }
  void SetAdFormat(::AdFormat format) { adFormat_ = format; }
  bool Success() const override { return success_; }
  void SetSuccess(bool success) { success_ = success; }
  bool Clicked() const override { return clicked_; }
  void SetClicked(bool clicked) { clicked_ = clicked; }
  std::string Error() const override { return error_; }
  void SetError(std::string error) { error_ = std::move(error); }

 private:
  ::AdFormat adFormat_ = ::AdFormat::Banner;
  // Failure is the default, so a finish event whose outcome was not set does not count as a
  // success.
  bool success_ = false;
  bool clicked_ = false;
  std::string error_;
};

class AdRevenueAnalyticsEventProperties : public AdAnalyticsEventProperties,
                                          public virtual IAdRevenueAnalyticsEventProperties {
 public:
  std::string AdPlatform() const override { return adPlatform_; }
  void SetAdPlatform(std::string platform) { adPlatform_ = std::move(platform); }
  ::AdRevenueInfo AdRevenueInfo() const override { return info_; }
  void SetAdRevenueInfo(::AdRevenueInfo info) { info_ = std::move(info); }

 private:
  std::string adPlatform_;
  ::AdRevenueInfo info_;
};

// ---- sinks ----------------------------------------------------------------------------------

class IAdAnalyticsTracker {
 public:
  virtual ~IAdAnalyticsTracker() = default;
  // The units pass an object on their own stack, so an implementation must copy whatever it keeps
  // after the call returns.
  virtual void TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties& properties) = 0;
  // Sent once the reward is granted, not when the ad opens, with a total that already includes
  // this ad.
  virtual void TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& properties) = 0;
  virtual void TrackAdSdkInitialized() = 0;
  virtual void TrackInterstitialAdLoaded() = 0;
  virtual void TrackRewardedAdLoaded() = 0;
  virtual void TrackBannerAdLoaded() = 0;
};

// Separate from IAdAnalyticsTracker rather than derived from it, so a tracker may support revenue
// or not. The cast from one to the other succeeds only when the same object publicly inherits
// both.
class IAdRevenueAnalyticsTracker {
 public:
  virtual ~IAdRevenueAnalyticsTracker() = default;
  virtual void TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& properties) = 0;
};

class IAdStartFinishAnalyticsTracker {
 public:
  virtual ~IAdStartFinishAnalyticsTracker() = default;
  // Sent right before the network is asked to show the ad; a Show that is refused sends no start.
  virtual void TrackAdStart(const IAdStartAnalyticsEventProperties& properties) = 0;
  virtual void TrackAdFinish(const IAdFinishAnalyticsEventProperties& properties) = 0;
};

class IConsentTracker {
 public:
  virtual ~IConsentTracker() = default;
  virtual void TrackConsentStatus(ConsentStatus status) = 0;
};

}  // namespace Ostrel::Framework::Analytics
