/*
 * Turns the game's analytics reports into calls on a game-analytics SDK. The tracker at the bottom
 * shapes each report into names, text pairs or typed calls and passes it to a static helper, which
 * shares one SDK, one wrapper and one queue among its callers. The helper forwards a report at
 * once when the wrapper is initialized, queues it while initialization is under way, and drops it
 * before that. The wrapper starts the SDK and polls until it is ready, and then the queue is
 * drained in order. The SDK therefore has to be set before the first Init, and Init called before
 * the first report.
 */
#include "services/analytics/byte_brew_tracker.h"

#include <cctype>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/task.h"
#include "engine/core/wait.h"
#include "engine/core/world.h"
#include "engine/platform/preference_store.h"
#include "foundation/message/type_converter.h"
#include "services/analytics/amplitude_tracker.h"
#include "services/analytics/common_event_properties_formatter.h"

namespace Ostrel::Framework {
namespace {

// The state behind the static helper, guarded by two mutexes with separate jobs. The queue pointer
// stays null until a report first has to wait, so its users test it before reading.
struct HelperStatics {
  std::mutex lock;  // the wrapper and the SDK
  std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk;
  std::unique_ptr<ByteBrew::IByteBrewWrapper> instance;
  std::mutex s_queueSemaphore;  // one slot: the queue's work
  std::unique_ptr<std::deque<std::function<void()>>> s_preinitAnalyticsEventsQueue;
};
// A function-local static is built on first use, so the state exists even when another static
// object reports during start-up.
HelperStatics& S() {
  static HelperStatics s;
  return s;
}

// Returns a shared copy, so the caller can go on using the SDK after the lock is released, even if
// SetSdk replaces it meanwhile.
std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> CurrentSdk() {
  std::lock_guard guard(S().lock);
  return S().sdk;
}

// Polls the SDK's finished flag every 100 ms. (The awaitable is named before co_await: see
// engine/core/wait.h.)
engine::Task<> PollInitialized(std::shared_ptr<bool> alive, std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk,
                               std::function<void()> finished) {
  while (!sdk->IsInitialized()) {
    engine::Delay step(100);
    co_await std::move(step);
    // Checked after each wait, since the owner may have gone during those 100 ms.
    if (!*alive) co_return;
  }
  if (*alive) finished();
}

}  // namespace

namespace ByteBrew {

// The callback runs at once if initialization has already finished, otherwise when the poll
// succeeds.
void ByteBrewWrapper::Init(std::function<void()> callback) {
  if (initialized_) {
    if (callback) callback();
    return;
  }
  if (initializationStarted_) return;  // under way: this callback is dropped
  initializationStarted_ = true;
  // The component is added once and its node is kept across scenes, so a scene change does not
  // remove it. With no engine running this step is skipped and the SDK is still started.
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
    engine::World& world = e->GetWorld();
    if (world.FindOne<ByteBrewSdkComponent>(true) == nullptr) {
      engine::Node& node = world.CreateNode("ByteBrew");
      world.KeepAcrossScenes(node);
      node.Add<ByteBrewSdkComponent>();
    }
  }
  InitializeByteBrew(std::move(callback));
}

void ByteBrewWrapper::InitializeByteBrew(std::function<void()> callback) {
  engine::Log("[ByteBrewWrapper] InitializeByteBrew");
  if (!sdk_) {
    engine::LogError("[ByteBrewWrapper] No SDK is set: the game-analytics service stays off");
    return;
  }
  sdk_->Initialize();
  // The lambda below holds a raw this pointer, so the poll carries its own share of the flag and
  // does not call the lambda once the flag is false.
  std::shared_ptr<bool> alive = alive_;
  PollInitialized(alive, sdk_, [this, callback = std::move(callback)] {
    engine::Log("[ByteBrewWrapper] Initizlied");
    // Set before the callback, because the callback drains the queue: a report arriving after the
    // drain must find the wrapper initialized, or it would be queued with nothing left to send it.
    initialized_ = true;
    if (callback) callback();
  }).Detach();
}

}  // namespace ByteBrew

void ByteBrewHelper::SetSdk(std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk) {
  std::lock_guard guard(S().lock);
  S().sdk = std::move(sdk);
}

// The wrapper is built on the first call with the SDK set at that moment. A later SetSdk does not
// change the SDK that this wrapper starts.
ByteBrew::IByteBrewWrapper& ByteBrewHelper::Instance() {
  std::lock_guard guard(S().lock);
  if (!S().instance) S().instance = std::make_unique<ByteBrew::ByteBrewWrapper>(S().sdk);
  return *S().instance;
}

// The two mutexes are taken one after the other, not nested, so no lock order arises between them.
// Reports still queued are discarded unsent.
void ByteBrewHelper::ResetStatics() {
  {
    std::lock_guard guard(S().lock);
    S().instance.reset();
    S().sdk.reset();
  }
  std::lock_guard queue(S().s_queueSemaphore);
  S().s_preinitAnalyticsEventsQueue.reset();
}

// The backlog is sent before the caller's callback runs, so events reported from that callback
// come after the earlier ones.
void ByteBrewHelper::Init(std::function<void()> callback) {
  Instance().Init([callback = std::move(callback)] {
    ProcessEventsQueue();
    if (callback) callback();
  });
}

// Reads the wrapper without creating it, so a report made before Init does not fix the SDK choice.
// An action runs with the queue mutex held and must not call back into the helper, as that mutex
// is not recursive.
void ByteBrewHelper::InvokeWhenInitialized(SdkAction action) {
  std::shared_ptr<Analytics::Sdk::IGameAnalyticsSdk> sdk = CurrentSdk();
  ByteBrew::IByteBrewWrapper* wrapper;
  {
    std::lock_guard guard(S().lock);
    wrapper = S().instance.get();
  }
  // The state is checked under the same mutex that the drain takes. If initialization finishes
  // just after the check, the drain waits for the push and still sends the event.
  std::lock_guard slot(S().s_queueSemaphore);
  if (wrapper != nullptr && wrapper->Initialized()) {
    if (sdk) action(*sdk);
  } else if (wrapper != nullptr && wrapper->InitializationStarted()) {
    auto& queue = S().s_preinitAnalyticsEventsQueue;
    if (!queue) queue = std::make_unique<std::deque<std::function<void()>>>();
    // The action keeps its own share of the SDK, so it goes to the one that was set when the
    // report was made.
    queue->push_back([sdk, action = std::move(action)] {
      if (sdk) action(*sdk);
    });
  }
  // Before Init the call is dropped.
}

// Runs the waiting actions oldest first. The mutex is held throughout, so reports from other
// threads wait until the backlog is out and cannot overtake it.
void ByteBrewHelper::ProcessEventsQueue() {
  std::lock_guard slot(S().s_queueSemaphore);
  auto& queue = S().s_preinitAnalyticsEventsQueue;
  while (queue && !queue->empty()) {
    // Moved out and popped before the call, so an action that throws is not left at the front to
    // run again.
    auto action = std::move(queue->front());
    queue->pop_front();
    action();
  }
}

void ByteBrewHelper::SetUserAttribute(const std::string& name, bool value) {
  // Captured by value here and in the methods below, because a queued action can run long after
  // the caller's arguments are gone.
  InvokeWhenInitialized([name, value](auto& sdk) { sdk.SetCustomUserDataAttribute(name, value); });
}
void ByteBrewHelper::SetUserAttribute(const std::string& name, int value) {
  InvokeWhenInitialized([name, value](auto& sdk) { sdk.SetCustomUserDataAttribute(name, value); });
}
void ByteBrewHelper::SetUserAttribute(const std::string& name, const std::string& value) {
  InvokeWhenInitialized([name, value](auto& sdk) { sdk.SetCustomUserDataAttribute(name, value); });
}
void ByteBrewHelper::TrackEvent(const std::string& name) {
  InvokeWhenInitialized([name](auto& sdk) { sdk.NewCustomEvent(name); });
}
void ByteBrewHelper::TrackEvent(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) {
  InvokeWhenInitialized([name, values](auto& sdk) { sdk.NewCustomEvent(name, values); });
}
void ByteBrewHelper::TrackAdRevenue(Analytics::Sdk::GameAdType type, const ByteBrewAdRevenueInfo& info) {
  InvokeWhenInitialized(
      [type, info](auto& sdk) { sdk.TrackAdEvent(type, info.AdProvider, info.AdID, info.Location, info.Revenue); });
}
void ByteBrewHelper::TrackBannerAdRevenue(const ByteBrewAdRevenueInfo& info) {
  TrackAdRevenue(Analytics::Sdk::GameAdType::Banner, info);
}
void ByteBrewHelper::TrackInterstitialAdRevenue(const ByteBrewAdRevenueInfo& info) {
  TrackAdRevenue(Analytics::Sdk::GameAdType::Interstitial, info);
}
void ByteBrewHelper::TrackRewardedAdRevenue(const ByteBrewAdRevenueInfo& info) {
  TrackAdRevenue(Analytics::Sdk::GameAdType::Reward, info);
}
void ByteBrewHelper::TrackInAppPurchase(const std::string& store, const std::string& currency, float price,
                                        const std::string& itemID, const std::string& category) {
  InvokeWhenInitialized([=](auto& sdk) { sdk.TrackInAppPurchaseEvent(store, currency, price, itemID, category); });
}
void ByteBrewHelper::TrackProgressionStartedEvent(const std::string& environment, const std::string& stage) {
  InvokeWhenInitialized([=](auto& sdk) {
    sdk.NewProgressionEvent(Analytics::Sdk::ProgressionKind::Started, environment, stage);
  });
}
void ByteBrewHelper::TrackProgressionCompletedEvent(const std::string& environment, const std::string& stage) {
  InvokeWhenInitialized([=](auto& sdk) {
    sdk.NewProgressionEvent(Analytics::Sdk::ProgressionKind::Completed, environment, stage);
  });
}
void ByteBrewHelper::TrackProgressionFailedEvent(const std::string& environment, const std::string& stage) {
  InvokeWhenInitialized([=](auto& sdk) {
    sdk.NewProgressionEvent(Analytics::Sdk::ProgressionKind::Failed, environment, stage);
  });
}

}  // namespace Ostrel::Framework

namespace Ostrel::Framework::Analytics {
namespace {

std::string Lower(std::string text) {
  // The cast matters: passing a negative char to tolower is undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The SDK's progression events take an environment and a stage. A level without a line falls under
// "Levels".
std::string Environment(const ILevelProgressAnalyticsProperties& p) {
  const std::string line = p.LevelLine();
  return line.empty() ? "Levels" : line;
}
std::string Stage(const ILevelProgressAnalyticsProperties& p) {
  const std::string name = p.LevelName();
  // For example, level number 7 with an empty name becomes "Level 7".
  return name.empty() ? "Level " + std::to_string(p.LevelNumber()) : name;
}

}  // namespace

ByteBrewTracker::ByteBrewTracker(bool enabledByDefault, engine::PreferenceStore& prefs) : prefs_(prefs) {
  // A stored value wins over the default: with 0 stored the tracker starts disabled even if
  // enabledByDefault is true.
  _enabled = prefs_.GetInt(PREFS_ENABLED, enabledByDefault ? 1 : 0) == 1;
}

void ByteBrewTracker::SetEnabled(bool enabled) {
  _enabled = enabled;
  prefs_.SetInt(PREFS_ENABLED, enabled ? 1 : 0);
}

// The dictionary is created on the first call and refilled later. The lock keeps TrackEvent from
// copying it half filled.
void ByteBrewTracker::SetCommonEventProperties(const ICommonAnalyticsEventProperties& common) {
  std::lock_guard guard(_commonEventPropertiesLock);
  if (!_commonEventProperties) _commonEventProperties = std::make_shared<Dictionary>();
  DefaultCommonEventPropertiesFormatter::Instance().Fill(*_commonEventProperties, common);
}

// An event with an empty name is dropped, as is one sent while the tracker is disabled. Null
// properties are allowed; the common ones then go out alone.
void ByteBrewTracker::TrackEvent(const std::string& name, const DictionaryPtr& properties) {
  if (name.empty() || !_enabled) return;
  Dictionary merged;
  {
    std::lock_guard guard(_commonEventPropertiesLock);
    if (!properties && !_commonEventProperties) {
      ByteBrewHelper::TrackEvent(name);
      return;
    }
    if (_commonEventProperties) merged = *_commonEventProperties;
  }
  // The event's own values are set last, so they win over common ones: a common "type" of "a" and
  // an event "type" of "b" send "b".
  if (properties)
    for (const auto& [key, value] : *properties) merged.Set(key, value);
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& [key, value] : merged) values.emplace_back(key, ToInvariantString(value));
  ByteBrewHelper::TrackEvent(name, values);
}

void ByteBrewTracker::TrackAdRevenue(const IAdRevenueAnalyticsEventProperties& p) {
  const ::AdRevenueInfo info = p.AdRevenueInfo();
  engine::Log("[ByteBrewTracker] TrackAdRevenue - " + std::string(AdFormatName(info.AdFormat)) + " " +
              ToInvariantString(Value(info.Revenue)));
  // Filled by position, so the order of these values must match what the struct expects.
  const ByteBrewAdRevenueInfo revenue{info.Revenue, info.NetworkName, info.AdUnitIdentifier, info.Placement};
  // A format other than these three makes no typed ad call, but the custom event below is still
  // sent.
  switch (info.AdFormat) {
    case ::AdFormat::Rewarded:
      ByteBrewHelper::TrackRewardedAdRevenue(revenue);
      break;
    case ::AdFormat::Interstitial:
      ByteBrewHelper::TrackInterstitialAdRevenue(revenue);
      break;
    case ::AdFormat::Banner:
      ByteBrewHelper::TrackBannerAdRevenue(revenue);
      break;
  }
  auto map = std::make_shared<Dictionary>();
  map->Set("Status", "Complete");
  map->Set("revenue", info.Revenue);
  map->Set("network", info.NetworkName);
  map->Set("placement", info.Placement);
  map->Set("type", Lower(AdFormatName(info.AdFormat)));
  TrackEvent("adImpressionComplete", map);
}

namespace {
DictionaryPtr LoadMap(const char* type) {
  auto map = std::make_shared<Dictionary>();
  map->Set("Status", "Load");
  map->Set("type", type);
  return map;
}
// Loaded and shown ads share one event name, so "Status" tells them apart; shown ads also carry a
// location.
DictionaryPtr ShowMap(const char* type, const std::string& location) {
  auto map = std::make_shared<Dictionary>();
  map->Set("Status", "Show");
  map->Set("type", type);
  map->Set("location", location);
  return map;
}
}  // namespace

void ByteBrewTracker::TrackBannerAdLoaded() { TrackEvent("adImpressionLoad", LoadMap("banner")); }
void ByteBrewTracker::TrackInterstitialAdLoaded() { TrackEvent("adImpressionLoad", LoadMap("interstitial")); }
void ByteBrewTracker::TrackRewardedAdLoaded() { TrackEvent("adImpressionLoad", LoadMap("rewarded")); }
void ByteBrewTracker::TrackInterstitialAdShown(const IAdShownAnalyticsEventProperties& p) {
  TrackEvent("adImpressionLoad", ShowMap("interstitial", p.Placement()));
}
void ByteBrewTracker::TrackRewardedAdShown(const IRewardedAdShownAnalyticsEventProperties& p) {
  TrackEvent("adImpressionLoad", ShowMap("rewarded", p.Placement()));
}

// Level reports go straight to the helper as progression events, so common properties are not
// merged in.
void ByteBrewTracker::TrackLevelStarted(const ILevelStartedAnalyticsProperties& p) {
  ByteBrewHelper::TrackProgressionStartedEvent(Environment(p), Stage(p));
}
void ByteBrewTracker::TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& p) {
  ByteBrewHelper::TrackProgressionCompletedEvent(Environment(p), Stage(p));
}
void ByteBrewTracker::TrackLevelFailed(const ILevelFailedAnalyticsProperties& p) {
  ByteBrewHelper::TrackProgressionFailedEvent(Environment(p), Stage(p));
}

void ByteBrewTracker::TrackNotificationReceived(const INotificationReceivedAnalyticsProperties&) {
  ByteBrewHelper::TrackEvent("push_open");
}

void ByteBrewTracker::TrackPurchase(const IPurchaseAnalyticsProperties& p) {
  // Checked here because a purchase bypasses TrackEvent, which does this check for custom events.
  if (!_enabled) return;
  const auto product = p.Product();
  if (!product) return;
  ByteBrewHelper::TrackInAppPurchase("Google", product->metadata.isoCurrencyCode,
                                     static_cast<float>(product->metadata.localizedPrice.value),
                                     product->definition.id, "purchase");
}

void ByteBrewTracker::TrackPurchaseFailed(const IPurchaseFailedAnalyticsProperties& p) {
  auto map = std::make_shared<Dictionary>();
  map->Set("id", p.ProductID());
  map->Set("location", p.Location());
  map->Set("reason", p.Reason());
  TrackEvent("Purchase Failed", map);
}

void ByteBrewTracker::TrackStartSubscriptionTrial(const IStartSubscriptionTrialAnalyticsProperties& p) {
  auto map = std::make_shared<Dictionary>();
  map->Set("id", p.ProductID());
  map->Set("priceUsd", p.PriceUsd());
  TrackEvent("Start Subscription Trial", map);
}

// The three overloads pass the value on in its own type, unlike event properties, which are turned
// into text.
void ByteBrewTracker::SetUserProperty(const std::string& name, const std::string& value) {
  ByteBrewHelper::SetUserAttribute(name, value);
}
void ByteBrewTracker::SetUserProperty(const std::string& name, int value) { ByteBrewHelper::SetUserAttribute(name, value); }
void ByteBrewTracker::SetUserProperty(const std::string& name, bool value) { ByteBrewHelper::SetUserAttribute(name, value); }

}  // namespace Ostrel::Framework::Analytics
