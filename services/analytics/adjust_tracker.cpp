/*
 * Turns the game's analytics calls into events for an attribution SDK and passes what the SDK
 * learns about the install back to other trackers. Initialize waits for the tracking-consent gate,
 * then Start configures and starts the SDK; attribution and deep links come back through callbacks
 * set in MakeConfig and go to the registered trackers in order. Events built as a dictionary go
 * through TrackEvent, while the general level events and the purchase event fill the SDK's event
 * directly. An empty token switches its event off. The shared alive flag keeps delayed work from
 * touching a destroyed tracker.
 */
#include "services/analytics/adjust_tracker.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/core/wait.h"
#include "foundation/logging/platform_logger.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"
#include "game/services/platform_services.h"

namespace Ostrel::Framework::Analytics {
namespace {

std::string Text(const Value& value) { return ToInvariantString(value); }

const char* AdTypeName(::AdFormat format) {
  switch (format) {
    case ::AdFormat::Banner:
      return "banner";
    case ::AdFormat::Interstitial:
      return "interstitial";
    case ::AdFormat::Rewarded:
      return "rewarded_video";
  }
  return "";
}

// Waits for the tracking-consent gate in 500 ms steps, then starts the service.
// (The awaitable is named before co_await: see engine/core/wait.h.)
engine::Task<> WaitAndStart(std::shared_ptr<bool> alive, std::function<void()> start) {
  // Checked before the first wait, so an open gate costs no delay. There is no timeout: while the
  // gate stays closed, the SDK is not started.
  while (!ATTInitializer::Ready) {
    engine::Delay step(500);
    co_await std::move(step);
    // The tracker may have been destroyed during the wait. The start function holds a bare this,
    // so the flag, of which the coroutine owns a share, must be read before going on.
    if (!*alive) co_return;
  }
  if (*alive) start();
}

}  // namespace

AdjustTracker::AdjustTracker(std::shared_ptr<Sdk::IAttributionSdk> sdk) : sdk_(std::move(sdk)) {}

// Tells a pending start and the SDK callbacks that use this tracker to do nothing from now on.
// They share ownership of the flag, so it outlives the tracker.
AdjustTracker::~AdjustTracker() { *alive_ = false; }

void AdjustTracker::Trace(const std::string& text) {
  if (!_logger) _logger = std::make_shared<Logging::Platform::PlatformLogger>("AdjustTracker");
  Logging::LoggerExtension::Log(*_logger, text);
}

// ---- start -------------------------------------------------------------------------------------

void AdjustTracker::Initialize(const std::string& appToken) {
  std::shared_ptr<bool> alive = alive_;
  WaitAndStart(alive, [this, appToken] { Start(appToken); }).Detach();
}

Sdk::AttributionConfig AdjustTracker::MakeConfig(const std::string& appToken) {
  Sdk::AttributionConfig config;
  config.appToken = appToken;
  config.environment = "production";
  config.logLevel = "info";
  config.sendInBackground = false;
  config.eventBuffering = false;
  config.launchDeferredDeeplink = true;
  // The SDK may keep the callbacks longer than the tracker lives, so the two that use this test
  // the flag first. The others only log and capture nothing.
  std::shared_ptr<bool> alive = alive_;
  config.onDeferredDeeplink = [alive, this](const std::string& link) {
    if (*alive) HandleDeeplink(link);
  };
  config.onAttributionChanged = [alive, this] {
    if (*alive) HandleAttribution();
  };
  config.onEventSuccess = [](const std::string& message, const std::string& token) {
    engine::Log("EventSuccessDelegate " + message + ", " + token);
  };
  config.onEventFailure = [](const std::string& message, const std::string& token) {
    engine::Log("EventFailureDelegate " + message + ", " + token);
  };
  config.onSessionSuccess = [](const std::string& message) { engine::Log("SessionSuccessDelegate " + message); };
  config.onSessionFailure = [](const std::string& message) { engine::Log("SessionFailureDelegate " + message); };
  config.onLog = [](const std::string& line) { engine::Log(line); };
  return config;
}

void AdjustTracker::Start(const std::string& appToken) {
  const Sdk::AttributionConfig config = MakeConfig(appToken);
  engine::Log("Adjust start");
  sdk_->Start(config);
  // Asks once straight after the start, so a record the SDK already holds is passed on without
  // waiting for a change callback.
  HandleAttribution();
}

void AdjustTracker::HandleAttribution() {
  const std::optional<Sdk::AttributionRecord> record = sdk_->Attribution();
  // Nothing is forwarded without a record or when its adid is the text "fake". A record lacking an
  // adid still goes through.
  if (!record || (record->adid && *record->adid == "fake")) return;
  auto map = std::make_shared<Dictionary>();
  // A missing value is stored as null instead of being left out, so the trackers get the same set
  // of keys each time.
  auto put = [&](const char* name, const std::optional<std::string>& value) {
    map->Set(name, value ? Value(*value) : Value());
  };
  put("adid", record->adid);
  put("network", record->network);
  put("adgroup", record->adgroup);
  put("campaign", record->campaign);
  put("creative", record->creative);
  put("clickLabel", record->clickLabel);
  put("trackerName", record->trackerName);
  put("trackerToken", record->trackerToken);
  put("costType", record->costType);
  map->Set("costAmount", record->costAmount ? Value(*record->costAmount) : Value());
  put("costCurrency", record->costCurrency);
  put("fbInstallReferrer", record->fbInstallReferrer);
  for (auto* tracker : attributionOrder_) tracker->SetAttribution(map);
}

void AdjustTracker::HandleDeeplink(const std::string& link) {
  for (auto* tracker : attributionOrder_) tracker->SetDeeplink(link);
  engine::Log("Deeplink URL: " + link);
}

// ---- events ------------------------------------------------------------------------------------

void AdjustTracker::TrackEvent(const std::string& eventToken, const DictionaryPtr& properties) {
  if (eventToken.empty()) return;
  Sdk::AttributionEvent event;
  event.token = eventToken;
  if (properties) {
    // A null property keeps its key and is sent with no value. SetCommonEventProperties differs:
    // there a null becomes an empty string.
    for (const auto& [key, value] : *properties)
      event.callbackParameters.emplace_back(key, value.IsNull() ? std::nullopt : std::optional<std::string>(Text(value)));
  }
  sdk_->TrackEvent(event);
}

void AdjustTracker::SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) {
  _commonEventPropertiesFormatter.Fill(common, [this](const std::string& key, const Value& value) {
    sdk_->AddSessionCallbackParameter(key, value.IsNull() ? std::string() : Text(value));
  });
}

void AdjustTracker::TrackABTests(const std::map<std::string, std::string>& tests) {
  if (ABTestToken.empty()) return;
  // One event per test: {"a": "1", "b": "2"} sends two, each with its own map.
  for (const auto& [test, group] : tests) {
    auto map = std::make_shared<Dictionary>();
    map->Set("test_name", test);
    map->Set("test_group", group);
    TrackEvent(ABTestToken, map);
  }
}

void AdjustTracker::TrackTestsActivationEvent(const DictionaryPtr& properties) {
  TrackEvent(TestsActivationToken, properties);
}

// The set keeps a tracker registered twice from being notified twice, and the vector keeps the
// order of registration. Attribution and links received earlier are not replayed, so a tracker has
// to be registered before they arrive. It is held by address and must stay alive while it is
// listed.
void AdjustTracker::RegisterAttributionTracker(IAttributionAnalyticsTracker& tracker) {
  tracker.SetAttributionPropertyPrefix(kAttributionPrefix);
  if (_attributionTrackers.insert(&tracker).second) attributionOrder_.push_back(&tracker);
}

// ---- ads ---------------------------------------------------------------------------------------

void AdjustTracker::TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties&) {}

void AdjustTracker::TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& p) {
  // Looks up the exact total: with tokens for 5 and 10, the fifth and tenth ads send an event and
  // the seventh sends nothing.
  auto it = RewardedAdsCountTokens.find(p.TotalRewardedAdsCount());
  if (it == RewardedAdsCountTokens.end()) return;
  Trace("call TrackEvent RewardedAdShown");
  TrackEvent(it->second, nullptr);
}

void AdjustTracker::TrackAdSdkInitialized() { _adSdkInitializedTime = UtcNow(); }

void AdjustTracker::TrackInterstitialAdLoaded() { TrackAdLoaded("Interstitial"); }
void AdjustTracker::TrackRewardedAdLoaded() { TrackAdLoaded("Rewarded"); }
void AdjustTracker::TrackBannerAdLoaded() { TrackAdLoaded("Banner"); }

void AdjustTracker::TrackAdLoaded(const char* kind) {
  if (AdLoadedToken.empty()) return;
  Trace("call TrackEvent AdLoaded");
  auto map = std::make_shared<Dictionary>();
  map->Set("type", kind);
  // Seconds with a fraction, so 1500 ms gives 1.5. It stays 0 when no initialisation was recorded.
  double sinceInit = 0;
  if (_adSdkInitializedTime) sinceInit = std::chrono::duration<double>(UtcNow() - *_adSdkInitializedTime).count();
  map->Set("time_from_sdk_init", sinceInit);
  TrackEvent(AdLoadedToken, map);
}

void AdjustTracker::TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) {
  const ::AdRevenueInfo info = p.AdRevenueInfo();
  // Full-screen formats send an extra event; the revenue record below goes out for banners too.
  // With no token set, TrackEvent drops the extra event and the record is still sent.
  if (info.AdFormat == ::AdFormat::Interstitial || info.AdFormat == ::AdFormat::Rewarded) {
    Trace("call TrackEvent FullscreenAdRevenue");
    auto map = std::make_shared<Dictionary>();
    map->Set("revenue", info.Revenue);
    map->Set("ad_placement", info.Placement);
    TrackEvent(FullscreenAdRevenueToken, map);
  }
  Trace("TrackAdRevenue " + info.AdUnitIdentifier + " " + info.Placement);
  Sdk::AttributionAdRevenue revenue;
  revenue.source = "ironsource_sdk";
  revenue.revenue = info.Revenue;
  // Fixed, so info.Revenue has to be in US dollars already; nothing is converted here.
  revenue.currency = "USD";
  revenue.network = info.NetworkName;
  revenue.placement = info.Placement;
  revenue.adUnit = info.AdUnitIdentifier;
  sdk_->TrackAdRevenue(revenue);
}

void AdjustTracker::TrackAdStart(const IAdStartAnalyticsEventProperties& p) {
  if (FullscreenAdStartToken.empty()) return;
  const std::string type = AdTypeName(p.AdFormat());
  Trace("call TrackEvent FullscreenAdStart " + type);
  auto map = std::make_shared<Dictionary>();
  map->Set("ad_type", type);
  map->Set("ad_unit", type);
  map->Set("ad_placement", p.Placement());
  map->Set("is_ad_available", p.IsAdReady());
  TrackEvent(FullscreenAdStartToken, map);
}

void AdjustTracker::TrackAdFinish(const IAdFinishAnalyticsEventProperties& p) {
  if (FullscreenAdFinishToken.empty()) return;
  const std::string type = AdTypeName(p.AdFormat());
  Trace("call TrackEvent FullscreenAdFinish " + type);
  auto map = std::make_shared<Dictionary>();
  map->Set("ad_type", type);
  map->Set("ad_unit", type);
  map->Set("ad_placement", p.Placement());
  map->Set("ad_revenue_network", "ironsource_sdk");
  // A click wins over the success flag: clicked but unsuccessful is reported as "clicked", and
  // "fail" needs both to be false.
  map->Set("result", p.Clicked() ? "clicked" : p.Success() ? "complete" : "fail");
  TrackEvent(FullscreenAdFinishToken, map);
}

// Consent that is not required counts like consent obtained and gives "1"; any other status gives
// "0". All three options carry the same value.
void AdjustTracker::TrackConsentStatus(ConsentStatus status) {
  const std::string value = status == ConsentStatus::NotRequired || status == ConsentStatus::Obtained ? "1" : "0";
  Sdk::PartnerSharing sharing;
  for (const char* option : {"eea", "ad_personalization", "ad_user_data"})
    sharing.granularOptions.push_back({"google_dma", option, value});
  sdk_->TrackThirdPartySharing(sharing);
}

// ---- levels ------------------------------------------------------------------------------------

void AdjustTracker::TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) {
  if (!LevelStartToken.empty()) {
    Sdk::AttributionEvent event;
    event.token = LevelStartToken;
    event.callbackParameters = {{"level_id", std::to_string(p.LevelNumber())},
                                {"level_name", p.LevelName()},
                                {"level_line", p.LevelLine()}};
    sdk_->TrackEvent(event);
  }
  // Independent of the general event above: a level whose number is in the table sends its own
  // event too, even when LevelStartToken is empty.
  auto it = LevelsStartedCountTokens.find(p.LevelNumber());
  if (it != LevelsStartedCountTokens.end()) TrackEvent(it->second, nullptr);
}

// Shared by wins and losses: result is "win" for a completed level and the caller's reason for a
// failed one. level_time is the bare count, in whatever unit LevelTime uses.
void AdjustTracker::TrackLevelFinished(const ILevelFinishedAnalyticsProperties& p, const std::string& result) {
  if (LevelFinishToken.empty()) return;
  Sdk::AttributionEvent event;
  event.token = LevelFinishToken;
  event.callbackParameters = {{"level_result", result},
                              {"level_id", std::to_string(p.LevelNumber())},
                              {"level_time", Text(Value(p.LevelTime().count()))},
                              {"level_name", p.LevelName()},
                              {"level_line", p.LevelLine()}};
  sdk_->TrackEvent(event);
}

void AdjustTracker::TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) { TrackLevelFinished(p, "win"); }
void AdjustTracker::TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) { TrackLevelFinished(p, p.Reason()); }

// ---- purchases ---------------------------------------------------------------------------------

void AdjustTracker::TrackPurchase(const IPurchaseAnalyticsProperties& p) {
  const auto product = p.Product();
  if (!product) return;
  if (!PurchaseToken.empty()) {
    Sdk::AttributionEvent event;
    event.token = PurchaseToken;
    event.revenue = product->metadata.localizedPrice.value;
    event.currency = product->metadata.isoCurrencyCode;
    event.transactionId = product->transactionID;
    event.callbackParameters = {{"product_id", product->definition.id},
                                {"transaction_id", product->transactionID},
                                {"is_first_payment", p.IsFirstPayment() ? "1" : "0"}};
    sdk_->TrackEvent(event);
  }
  // Subscriptions are reported in their own form as well, whether or not the purchase event above
  // was enabled.
  if (product->definition.type != Purchasing::ProductType::Subscription) return;
  Sdk::StoreSubscription subscription;
  // The price goes out as text in whole millionths of the currency unit: 2.5 becomes "2500000".
  // The cast drops any remaining fraction.
  subscription.price = std::to_string(static_cast<std::int64_t>(product->metadata.localizedPrice.value * 1000000.0));
  subscription.currency = product->metadata.isoCurrencyCode;
  subscription.sku = product->definition.id;
  // The receipt is read only for the order id. If it can't be parsed, or has no orderId, the
  // subscription is still sent with that field left as it was.
  try {
    if (QuarnObjectPtr receipt = QuarnObject::FromJSONString(p.Receipt())) {
      std::string orderId;
      if (receipt->TryGetValue<std::string>("orderId", orderId)) subscription.orderId = orderId;
    }
  } catch (const std::exception& e) {
    engine::LogWarning(std::string("[AdjustTracker] The receipt of a subscription is not JSON: ") + e.what());
  }
  subscription.signature = p.ReceiptSignature();
  subscription.purchaseToken = p.PurchaseToken();
  // A default time point counts as no purchase date, and purchaseTime is then not filled in.
  // Otherwise it is milliseconds since the clock's epoch, so two seconds after it gives "2000".
  if (p.PurchaseDate() != std::chrono::system_clock::time_point{})
    subscription.purchaseTime = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(p.PurchaseDate().time_since_epoch()).count());
  sdk_->TrackPlayStoreSubscription(subscription);
}

}  // namespace Ostrel::Framework::Analytics
