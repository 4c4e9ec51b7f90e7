#pragma once
// AdController: the game's advertisement facade.
//
//   if (IAdService* ads = AdController::AdService()) ads->Interstitial().Show("Game");
//   AdController::ShowRewardedVideo("level", [](bool ok) { if (ok) Game::TipMoney += reward; });
//   if (AdController::AdDisabled()) removeAdsButton.SetActive(false);
//
// The ad service is absent until the ad services create it (about 2 seconds after their
// controller starts) and hand it over with SetAdService; every advertisement request is skipped
// while it is absent. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "game/services/ad_service.h"

class AdController {
 public:
  static IAdService* AdService();
  // Hands over (or, with null, withdraws) the ad service. The caller keeps it alive.
  static void SetAdService(IAdService* service);

  // The preference "PolicyApproved" is not 1, or the starter offer's period without
  // advertisements still runs, or the preference "NoAdvertisements" is 1.
  static bool AdDisabled();
  // Seconds left of the period without advertisements after a starter-offer purchase
  // ("StarterOfferBuyDate" + the configured duration - now); negative once it is over.
  static std::int64_t GetAdOfftimeLeft();

  // The ad service exists and its rewarded advertisement is ready.
  static bool RewardedVideoIsReady();
  // When ready: cancels the next application-resume interstitial, keeps the callback (only the
  // latest), shows the advertisement and calls the kept callback once with whether the reward was
  // earned. When not ready: calls the callback with false at once and opens "PopupNoAds".
  static bool ShowRewardedVideo(const std::string& location, std::function<void(bool)> callback);

  // The next application-resume interstitial is to be skipped (read and cleared by the ad
  // services when the application resumes).
  static bool SkipNextResumeInterstitial();
  static void SetSkipNextResumeInterstitial(bool skip);

  static void ResetStatics();
};
