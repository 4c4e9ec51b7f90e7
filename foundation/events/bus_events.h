#pragma once
// The events that travel on the bus (announced by the ad and purchase services).

#include <memory>
#include <string>

#include "foundation/events/event_dispatcher.h"

namespace Ostrel::Purchasing {
// The store's product record; the purchasing layer defines it.
class Product;
}  // namespace Ostrel::Purchasing

namespace Ostrel::Framework {

// A rewarded ad has finished loading.
struct RewardedAdReadyEvent : IEvent {};

// A rewarded show is finalised: whether the reward was earned, and the show's reward name.
struct RewardedAdResultEvent : IEvent {
  bool Success = false;
  std::string Reward;
  RewardedAdResultEvent() = default;
  RewardedAdResultEvent(bool success, std::string reward) : Success(success), Reward(std::move(reward)) {}
};

// A rewarded show was asked for while no ad was ready.
struct RewardedAdNotAvailableEvent : IEvent {};

// An interstitial has finished loading.
struct InterstitialAdReadyEvent : IEvent {};

struct BannerShownEvent : IEvent {};
struct BannerHiddenEvent : IEvent {};

// A purchase succeeded, was restored or re-delivered.
struct PurchaseSucceededEvent : IEvent {
  std::shared_ptr<const Purchasing::Product> product;
  PurchaseSucceededEvent() = default;
  explicit PurchaseSucceededEvent(std::shared_ptr<const Purchasing::Product> p) : product(std::move(p)) {}
};

// A purchase failed.
struct PurchaseFailedEvent : IEvent {};

}  // namespace Ostrel::Framework
