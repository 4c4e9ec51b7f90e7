#pragma once
// The outside analytics SDKs as the tracker modules call them: one narrow interface per service,
// holding only the calls the modules make and the callbacks they take.
//
//   auto sdks = LocalAnalyticsSdks(dataFolder);      // the desktop game: every call to the events file
//   auto adjust = App::AdjustTrackerFabric::CreateAdjustTracker(sdks.attribution, settings);
//
// Implementations: the local stand-ins of local_analytics_sdks.h and the tests' recording doubles.
// Every call is made on the main thread; completions and callbacks are delivered there too.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/message/value.h"

namespace Ostrel::Framework::Analytics::Sdk {

// ---- attribution -------------------------------------------------------------------------------

// The attribution record, each field present or not.
struct AttributionRecord {
  std::optional<std::string> adid, network, adgroup, campaign, creative, clickLabel, trackerName, trackerToken,
      costType;
  std::optional<double> costAmount;
  std::optional<std::string> costCurrency, fbInstallReferrer;
};

struct AttributionConfig {
  std::string appToken;
  std::string environment = "production";
  std::string logLevel = "info";
  bool sendInBackground = false;
  bool eventBuffering = false;
  bool launchDeferredDeeplink = true;
  std::function<void(const std::string& link)> onDeferredDeeplink;
  std::function<void()> onAttributionChanged;
  std::function<void(const std::string& message, const std::string& eventToken)> onEventSuccess;
  std::function<void(const std::string& message, const std::string& eventToken)> onEventFailure;
  std::function<void(const std::string& message)> onSessionSuccess;
  std::function<void(const std::string& message)> onSessionFailure;
  // The SDK's own log lines.
  std::function<void(const std::string& line)> onLog;
};

struct AttributionEvent {
  std::string token;
  // In the order they were added; an absent value is a parameter without text.
  std::vector<std::pair<std::string, std::optional<std::string>>> callbackParameters;
  std::optional<double> revenue;
  std::string currency;
  std::string transactionId;
};

struct AttributionAdRevenue {
  std::string source;
  double revenue = 0;
  std::string currency;
  std::string network;
  std::string placement;
  std::string adUnit;
};

struct PartnerSharingOption {
  std::string partner;
  std::string option;
  std::string value;
};
struct PartnerSharing {
  std::optional<bool> enabled;  // the overall switch; absent: left as it is
  std::vector<PartnerSharingOption> granularOptions;
};

struct StoreSubscription {
  std::string price;  // micro-units of the currency, as text
  std::string currency;
  std::string sku;
  std::optional<std::string> orderId;
  std::string signature;
  std::string purchaseToken;
  std::optional<std::string> purchaseTime;  // Unix milliseconds, as text
};

class IAttributionSdk {
 public:
  virtual ~IAttributionSdk() = default;
  virtual void Start(const AttributionConfig& config) = 0;
  virtual void TrackEvent(const AttributionEvent& event) = 0;
  virtual void AddSessionCallbackParameter(const std::string& key, const std::string& value) = 0;
  virtual void TrackAdRevenue(const AttributionAdRevenue& revenue) = 0;
  virtual void TrackThirdPartySharing(const PartnerSharing& sharing) = 0;
  virtual void TrackPlayStoreSubscription(const StoreSubscription& subscription) = 0;
  // The current record; absent while none is known.
  virtual std::optional<AttributionRecord> Attribution() = 0;
};

// ---- product analytics -------------------------------------------------------------------------

struct ProductRevenue {
  std::string productId;
  int quantity = 1;
  double price = 0;
  std::string receipt;
  std::string receiptSignature;
  std::string revenueType;
  DictionaryPtr properties;
};

class IProductAnalyticsClient {
 public:
  virtual ~IProductAnalyticsClient() = default;
  virtual void TrackSessionEvents(bool on) = 0;
  virtual void EnableLogging(bool on) = 0;
  virtual void Init(const std::string& apiKey) = 0;
  // `properties` null: the bare event.
  virtual void LogEvent(const std::string& name, const DictionaryPtr& properties) = 0;
  virtual void LogRevenue(const ProductRevenue& revenue) = 0;
  virtual void SetUserId(const std::string& id) = 0;
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
  virtual void SetUserProperty(const std::string& name, int value) = 0;
  virtual void SetUserProperty(const std::string& name, bool value) = 0;
  virtual void AddUserProperty(const std::string& name, int value) = 0;
  virtual void AddUserProperty(const std::string& name, double value) = 0;
};

// ---- app metrics ---------------------------------------------------------------------------------

struct MetricsConfig {
  std::string apiKey;
  int sessionTimeoutSeconds = 60;
  bool locationTracking = false;
  bool logs = false;
  bool firstActivationAsUpdate = false;
  bool statisticsSending = true;
};

struct MetricsAdRevenue {
  double amount = 0;
  std::string currency;
  std::optional<std::string> adType;  // "banner", "interstitial", "rewarded"
  std::string network;
  std::string adUnitId;
  std::string placementId;
};

class IAppMetricsClient {
 public:
  virtual ~IAppMetricsClient() = default;
  virtual void Activate(const MetricsConfig& config) = 0;
  virtual void PauseSession() = 0;
  virtual void ResumeSession() = 0;
  // `properties` null: the bare event.
  virtual void ReportEvent(const std::string& name, const DictionaryPtr& properties) = 0;
  // From a log entry: its condition and stack trace, with a message.
  virtual void ReportError(const std::string& condition, const std::optional<std::string>& stackTrace,
                           const std::string& message) = 0;
  virtual void ReportError(std::exception_ptr exception, const std::string& condition) = 0;
  virtual void ReportAdRevenue(const MetricsAdRevenue& revenue) = 0;
  virtual void SetUserProfileId(const std::string& id) = 0;
  virtual void ReportProfileText(const std::string& name, const std::string& value) = 0;
  virtual void ReportProfileNumber(const std::string& name, double value) = 0;
  virtual void ReportProfileBool(const std::string& name, bool value) = 0;
  virtual void ReportProfileCounter(const std::string& name, double delta) = 0;
  virtual void ReportAppOpen(const std::string& link) = 0;
};

// ---- game analytics ------------------------------------------------------------------------------

enum class GameAdType { Banner, Interstitial, Reward };
enum class ProgressionKind { Started, Completed, Failed };

class IGameAnalyticsSdk {
 public:
  virtual ~IGameAnalyticsSdk() = default;
  // Starts the initialisation; IsInitialized turns true when it has finished.
  virtual void Initialize() = 0;
  virtual bool IsInitialized() = 0;
  virtual void NewCustomEvent(const std::string& name) = 0;
  virtual void NewCustomEvent(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) = 0;
  virtual void SetCustomUserDataAttribute(const std::string& name, bool value) = 0;
  virtual void SetCustomUserDataAttribute(const std::string& name, int value) = 0;
  virtual void SetCustomUserDataAttribute(const std::string& name, const std::string& value) = 0;
  virtual void TrackAdEvent(GameAdType type, const std::string& adProvider, const std::string& adId,
                            const std::string& location, double revenue) = 0;
  virtual void TrackInAppPurchaseEvent(const std::string& store, const std::string& currency, float price,
                                       const std::string& itemId, const std::string& category) = 0;
  virtual void NewProgressionEvent(ProgressionKind kind, const std::string& environment, const std::string& stage) = 0;
};

// ---- social --------------------------------------------------------------------------------------

class ISocialSdk {
 public:
  virtual ~ISocialSdk() = default;
  virtual bool IsInitialized() = 0;
  virtual void Init(std::function<void()> completion) = 0;
  virtual void ActivateApp() = 0;
  virtual void LogAppEvent(const std::string& name, std::optional<float> value, const Dictionary& parameters) = 0;
};

// The SDK set of one run.
struct AnalyticsSdks {
  std::shared_ptr<IAttributionSdk> attribution;
  std::shared_ptr<IProductAnalyticsClient> productAnalytics;
  std::shared_ptr<IAppMetricsClient> appMetrics;
  std::shared_ptr<IGameAnalyticsSdk> gameAnalytics;
  std::shared_ptr<ISocialSdk> social;
};

}  // namespace Ostrel::Framework::Analytics::Sdk
