/*
 * Translates the hub's tracker calls into FirebaseHelper events. Each method reads what it needs
 * from the properties it is given, sends at once and keeps nothing between calls.
 */
#include "services/analytics/firebase_tracker.h"

#include "engine/core/log.h"
#include "foundation/config/firebase/firebase_helper.h"
#include "foundation/message/type_converter.h"
#include "services/analytics/amplitude_tracker.h"

namespace Ostrel::Framework::Analytics {

void FirebaseTracker::TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) {
  const ::AdRevenueInfo info = p.AdRevenueInfo();
  engine::Log("[FirebaseTracker] TrackAdRevenue - " + std::string(AdFormatName(info.AdFormat)) + " " +
              ToInvariantString(Value(info.Revenue)));
  // One revenue report gives two events: first a bare one named after the format, then the ad
  // impression with the amount. A banner worth 0.002 sends "BAN" and then an impression of 0.002
  // USD. A format outside these cases would send the impression alone.
  switch (info.AdFormat) {
    case ::AdFormat::Banner:
      FirebaseHelper::LogEvent("BAN");
      break;
    case ::AdFormat::Interstitial:
      FirebaseHelper::LogEvent("INT");
      break;
    case ::AdFormat::Rewarded:
      FirebaseHelper::LogEvent("REW");
      break;
  }
  FirebaseHelper::LogEventAdImpression(p.AdPlatform(), info.NetworkName, info.AdUnitIdentifier,
                                       AdFormatName(info.AdFormat), "USD", info.Revenue);
}

void FirebaseTracker::SetUserId(const std::string& id) { FirebaseHelper::SetUserId(id); }

void FirebaseTracker::TrackPurchase(const IPurchaseAnalyticsProperties& p) {
  const auto product = p.Product();
  // A purchase without a product sends nothing, because the id, the currency and the price are all
  // read from it.
  if (!product) return;
  FirebaseHelper::LogEventPurchase(product->definition.id, product->metadata.isoCurrencyCode,
                                   product->metadata.localizedPrice.value);
}

void FirebaseTracker::TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) {
  Dictionary map;
  map.Set("id", p.ProductID());
  map.Set("location", p.Location());
  map.Set("reason", p.Reason());
  FirebaseHelper::LogEvent("Purchase Failed", map);
}

void FirebaseTracker::TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) {
  Dictionary map;
  map.Set("id", p.ProductID());
  map.Set("priceUsd", p.PriceUsd());
  FirebaseHelper::LogEvent("Start Subscription Trial", map);
}

void FirebaseTracker::TrackNotificationReceived(const INotificationReceivedAnalyticsProperties&) {
  FirebaseHelper::LogEvent("push_open");
}

}  // namespace Ostrel::Framework::Analytics
