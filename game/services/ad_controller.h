#pragma once
// AdController: the game's advertisement facade, a scene component that persists across scenes.
//
//   if (IAdService* ads = AdController::AdService()) ads->Interstitial().Show("Game", {});
//   AdController::ShowRewardedVideo("level", [](bool ok) { if (ok) Game::TipMoney += reward; });
//   if (AdController::AdDisabled()) removeAdsButton.SetActive(false);
//
// Its start routine makes the run's ad service about 2 seconds after it starts, through the
// factory the services layer installs (without one, as in the game tests, no service is made).
// Every advertisement request is skipped while the service is absent. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/ui/ui.h"
#include "foundation/events/bus_events.h"
#include "game/services/ad_service.h"

class AnalyticsTracker;

class AdController : public engine::Component {
 public:
  // Makes the run's ad service from the mediation key and the game's analytics tracker.
  using Factory = std::function<std::unique_ptr<IAdService>(const std::string& appKey, AnalyticsTracker* tracker)>;
  static void SetFactory(Factory factory);
  // The mediation application key (from the services settings).
  static void SetAppKey(std::string appKey);

  static IAdService* AdService();
  // Hands over (or, with null, withdraws) an ad service the caller keeps alive; used by tests
  // and by code that makes the service itself.
  static void SetAdService(IAdService* service);

  // The preference "PolicyApproved" is not 1, or the starter offer's period without
  // advertisements still runs, or the preference "NoAdvertisements" is 1.
  static bool AdDisabled();
  // Seconds left of the period without advertisements after a starter-offer purchase
  // ("StarterOfferBuyDate" + the configured duration - now); negative once it is over.
  static std::int64_t GetAdOfftimeLeft();

  // The ad service exists and its rewarded advertisement is ready.
  static bool RewardedVideoIsReady();
  // When ready: clears the interstitial's resume trigger, keeps the callback (only the latest)
  // and shows the advertisement; the result event answers the kept callback. When not ready:
  // calls the callback with false at once and opens "PopupNoAds".
  static bool ShowRewardedVideo(const std::string& location, std::function<void(bool)> callback);
  static void DisableTriggerOnAppUnpaused();
  static void ShowBanner();
  static void HideBanner();
  // Switches the interstitial and the banner off for the rest of the run, once the service
  // exists (a routine on the controller of the scene; without one, at once when possible).
  static void DisableAds();
  // Keeps the level view clear of the banner.
  static void AdjustUI();
  static void OnUiEventMessage(const engine::UiMessage& message);

  static void ResetStatics();

  // The rectangle the level is placed in.
  engine::Ref<engine::Node> LevelView;

  bool Payer() const { return _payer; }

 protected:
  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;
  void OnAppPause(bool paused) override;

 private:
  engine::Routine StartSequence();
  void HandleUiMessage(const engine::UiMessage& message) { OnUiEventMessage(message); }
  engine::Routine DisableAdsRoutine();
  static void OnRewardedAdResult(const Ostrel::Framework::RewardedAdResultEvent& e);
  static void ListenForResults();

  bool _payer = false;
  bool listening_ = false;
  bool second_ = false;
};
