/*
 * Implements the five analytics SDK interfaces by turning their reporting calls into a tag, a call
 * name and a JSON body, appended to one events file that all five share. LocalAnalyticsSdks builds
 * the set. Attribution also reads a record and a deep link from a JSON file in the data folder and
 * hands them over through the callbacks given to Start. That delivery and the social Init finish
 * through a post to the engine's main thread, or before the call returns when there is no engine,
 * so callers must cope with both orders. Game analytics becomes ready by elapsed time instead,
 * which callers poll.
 */
#include "services/analytics/sdk/local_analytics_sdks.h"

#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "foundation/analytics/local_events_file.h"
#include "foundation/message/type_converter.h"

namespace Ostrel::Framework::Analytics {
namespace {

using Json = nlohmann::ordered_json;
using Sdk::AttributionRecord;

// A null map is written as JSON null, so a bare event still has its "properties" key in the line.
Json Props(const DictionaryPtr& map) { return map ? LocalEventsFile::ToJson(*map) : Json(nullptr); }
// An absent value becomes an explicit null rather than a missing key, which keeps the shape of a
// line the same either way.
template <class T>
Json Maybe(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// ---- attribution -------------------------------------------------------------------------------

// The record and deep link of attribution_local.json: {"attribution": {...}, "deeplink": "..."},
// both optional. Fails with a reason for anything else.
struct LocalAttribution {
  // Stays empty when the file is missing or has no "attribution" key.
  std::optional<AttributionRecord> record;
  std::optional<std::string> deeplink;
};

// `why` is set only when the result is false. `out` may by then already hold the deep link,
// because that is read first, so the caller has to drop `out` on failure, as Start does.
bool ReadLocalAttribution(const std::filesystem::path& file, LocalAttribution& out, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;  // no file: no record
  std::stringstream text;
  text << in.rdbuf();
  // The last argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next check turns into a reason.
  nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) {
    why = "it is not JSON";
    return false;
  }
  // Valid JSON such as [] gets this far. Without the check the lookups below would find nothing in
  // it and it would pass as an empty file.
  if (!json.is_object()) {
    why = "it is not a JSON object";
    return false;
  }
  if (auto link = json.find("deeplink"); link != json.end()) {
    // A null link is refused here, unlike a null field of the record below, which counts as
    // absent.
    if (!link->is_string()) {
      why = "\"deeplink\" is not a text";
      return false;
    }
    out.deeplink = link->get<std::string>();
  }
  auto found = json.find("attribution");
  if (found == json.end()) return true;
  if (!found->is_object()) {
    why = "\"attribution\" is not an object";
    return false;
  }
  // Filled on the side and copied to `out` only at the end, so a bad field never leaves half a
  // record behind.
  AttributionRecord record;
  // Pairs each JSON key with the member it fills. A new text field of the record needs a row here
  // to be read; keys without a row are ignored.
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"adid", &record.adid},
      {"network", &record.network},
      {"adgroup", &record.adgroup},
      {"campaign", &record.campaign},
      {"creative", &record.creative},
      {"clickLabel", &record.clickLabel},
      {"trackerName", &record.trackerName},
      {"trackerToken", &record.trackerToken},
      {"costType", &record.costType},
      {"costCurrency", &record.costCurrency},
      {"fbInstallReferrer", &record.fbInstallReferrer}};
  for (const auto& [name, field] : texts) {
    auto it = found->find(name);
    if (it == found->end() || it->is_null()) continue;
    if (!it->is_string()) {
      why = std::string("\"") + name + "\" is not a text";
      return false;
    }
    *field = it->get<std::string>();
  }
  // Kept out of the table because it is a number. Whole numbers are accepted too: 2 is stored as
  // 2.0.
  if (auto cost = found->find("costAmount"); cost != found->end() && !cost->is_null()) {
    if (!cost->is_number()) {
      why = "\"costAmount\" is not a number";
      return false;
    }
    record.costAmount = cost->get<double>();
  }
  // An empty "attribution" object also ends here and gives a record that is present with every
  // field absent, so the change callback still runs for it.
  out.record = record;
  return true;
}

// Has to be owned by a shared_ptr: Start takes a weak reference to itself, and without a shared
// owner that reference would be empty and nothing would be delivered.
class LocalAttributionSdk final : public Sdk::IAttributionSdk, public std::enable_shared_from_this<LocalAttributionSdk> {
 public:
  // Marks which service a line of the shared events file belongs to; each class here has its own
  // tag.
  static constexpr const char* kTag = "attribution";
  LocalAttributionSdk(std::shared_ptr<LocalEventsFile> file, std::filesystem::path folder)
      : file_(std::move(file)), folder_(std::move(folder)) {}

  // Writes the start line first, then looks for the local attribution file. A rejected file costs
  // one error line and no callbacks, but the start itself stays recorded. Of the configuration's
  // callbacks only the attribution change and the deferred deep link are used here.
  void Start(const Sdk::AttributionConfig& config) override {
    // The app token is a credential: it is not written.
    file_->Append(kTag, "Start",
                  {{"environment", config.environment},
                   {"logLevel", config.logLevel},
                   {"sendInBackground", config.sendInBackground},
                   {"eventBuffering", config.eventBuffering},
                   {"launchDeferredDeeplink", config.launchDeferredDeeplink}});
    const std::filesystem::path path = folder_ / kLocalAttributionFile;
    LocalAttribution local;
    std::string why;
    if (!ReadLocalAttribution(path, local, why)) {
      engine::LogError("[Attribution] " + path.string() + " is not used: " + why);
      return;
    }
    // As the service does, the record and the deep link arrive after the start, through the
    // configuration's callbacks (on the next frame).
    auto deliver = [weak = weak_from_this(), local, changed = config.onAttributionChanged,
                    deeplink = config.launchDeferredDeeplink ? config.onDeferredDeeplink : nullptr] {
      // The post may run after the last owner has released this object; the callbacks are then
      // skipped.
      auto self = weak.lock();
      if (!self) return;
      // Stored before the callback runs, so a handler that asks Attribution() already sees the new
      // record.
      self->record_ = local.record;
      if (local.record && changed) changed();
      // `deeplink` is empty when launchDeferredDeeplink is off, and the link is then dropped. With
      // both present, the change callback comes before the link.
      if (local.deeplink && deeplink) deeplink(*local.deeplink);
    };
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
      e->GetMainThread().Post(std::move(deliver));
    } else {
      // With no main thread to post to, the callbacks run inside Start, before it returns.
      deliver();
    }
  }
  void TrackEvent(const Sdk::AttributionEvent& event) override {
    Json parameters = Json::object();
    // A JSON object holds a key once, so a repeated parameter keeps its last value: a=1 then a=2
    // is written as a=2. A parameter without text is written as null.
    for (const auto& [key, value] : event.callbackParameters) parameters[key] = Maybe(value);
    Json line = {{"token", event.token}, {"callbackParameters", parameters}};
    // The currency goes with the revenue; without a revenue neither key is written, even if the
    // currency is set.
    if (event.revenue) {
      line["revenue"] = *event.revenue;
      line["currency"] = event.currency;
    }
    if (!event.transactionId.empty()) line["transactionId"] = event.transactionId;
    file_->Append(kTag, "TrackEvent", line);
  }
  void AddSessionCallbackParameter(const std::string& key, const std::string& value) override {
    auto it = session_.find(key);
    // Setting a key again to the value it already has writes nothing; a changed value is stored
    // and gives a new line.
    if (it != session_.end() && it->second == value) return;
    session_[key] = value;
    file_->Append(kTag, "AddSessionCallbackParameter", {{"key", key}, {"value", value}});
  }
  void TrackAdRevenue(const Sdk::AttributionAdRevenue& r) override {
    file_->Append(kTag, "TrackAdRevenue",
                  {{"source", r.source},
                   {"revenue", r.revenue},
                   {"currency", r.currency},
                   {"network", r.network},
                   {"placement", r.placement},
                   {"adUnit", r.adUnit}});
  }
  void TrackThirdPartySharing(const Sdk::PartnerSharing& sharing) override {
    Json options = Json::array();
    for (const auto& o : sharing.granularOptions)
      options.push_back({{"partner", o.partner}, {"option", o.option}, {"value", o.value}});
    // `enabled` is null when the overall switch is to be left as it is, which keeps that case
    // apart from false.
    file_->Append(kTag, "TrackThirdPartySharing", {{"enabled", Maybe(sharing.enabled)}, {"granularOptions", options}});
  }
  // The signature and the purchase token are left out of the line.
  void TrackPlayStoreSubscription(const Sdk::StoreSubscription& s) override {
    file_->Append(kTag, "TrackPlayStoreSubscription",
                  {{"price", s.price},
                   {"currency", s.currency},
                   {"sku", s.sku},
                   {"orderId", Maybe(s.orderId)},
                   {"purchaseTime", Maybe(s.purchaseTime)}});
  }
  // Empty until the delivery begun by Start has run, and afterwards too if the file held no
  // record.
  std::optional<AttributionRecord> Attribution() override { return record_; }

 private:
  std::shared_ptr<LocalEventsFile> file_;
  std::filesystem::path folder_;
  std::optional<AttributionRecord> record_;
  // Last value per key, kept only to filter out repeats.
  std::map<std::string, std::string> session_;
};

// ---- product analytics -------------------------------------------------------------------------

class LocalProductAnalyticsClient final : public Sdk::IProductAnalyticsClient {
 public:
  static constexpr const char* kTag = "product_analytics";
  explicit LocalProductAnalyticsClient(std::shared_ptr<LocalEventsFile> file) : file_(std::move(file)) {}

  void TrackSessionEvents(bool on) override { file_->Append(kTag, "TrackSessionEvents", {{"on", on}}); }
  void EnableLogging(bool on) override { file_->Append(kTag, "EnableLogging", {{"on", on}}); }
  void Init(const std::string& /*apiKey: a credential, not written*/) override { file_->Append(kTag, "Init", Json::object()); }
  void LogEvent(const std::string& name, const DictionaryPtr& properties) override {
    file_->Append(kTag, "LogEvent", {{"name", name}, {"properties", Props(properties)}});
  }
  // The receipt and its signature are left out of the line.
  void LogRevenue(const Sdk::ProductRevenue& r) override {
    file_->Append(kTag, "LogRevenue",
                  {{"productId", r.productId},
                   {"quantity", r.quantity},
                   {"price", r.price},
                   {"revenueType", r.revenueType},
                   {"properties", Props(r.properties)}});
  }
  void SetUserId(const std::string& id) override { file_->Append(kTag, "SetUserId", {{"id", id}}); }
  void SetUserProperty(const std::string& name, const std::string& value) override { Set(name, value); }
  void SetUserProperty(const std::string& name, int value) override { Set(name, value); }
  void SetUserProperty(const std::string& name, bool value) override { Set(name, value); }
  // Writes the amount to add as it was given; no running total is kept here.
  void AddUserProperty(const std::string& name, int value) override {
    file_->Append(kTag, "AddUserProperty", {{"name", name}, {"value", value}});
  }
  void AddUserProperty(const std::string& name, double value) override {
    file_->Append(kTag, "AddUserProperty", {{"name", name}, {"value", value}});
  }

 private:
  // The overloads meet here with the value already converted to JSON, so its type survives: text
  // "5", number 5 and true stay distinct in the file.
  void Set(const std::string& name, Json value) {
    file_->Append(kTag, "SetUserProperty", {{"name", name}, {"value", std::move(value)}});
  }
  std::shared_ptr<LocalEventsFile> file_;
};

// ---- app metrics -------------------------------------------------------------------------------

class LocalAppMetricsClient final : public Sdk::IAppMetricsClient {
 public:
  static constexpr const char* kTag = "app_metrics";
  explicit LocalAppMetricsClient(std::shared_ptr<LocalEventsFile> file) : file_(std::move(file)) {}

  void Activate(const Sdk::MetricsConfig& c) override {
    // The API key is a credential: it is not written.
    file_->Append(kTag, "Activate",
                  {{"sessionTimeout", c.sessionTimeoutSeconds},
                   {"locationTracking", c.locationTracking},
                   {"logs", c.logs},
                   {"firstActivationAsUpdate", c.firstActivationAsUpdate},
                   {"statisticsSending", c.statisticsSending}});
  }
  void PauseSession() override { file_->Append(kTag, "PauseSession", Json::object()); }
  void ResumeSession() override { file_->Append(kTag, "ResumeSession", Json::object()); }
  void ReportEvent(const std::string& name, const DictionaryPtr& properties) override {
    file_->Append(kTag, "ReportEvent", {{"name", name}, {"properties", Props(properties)}});
  }
  void ReportError(const std::string& condition, const std::optional<std::string>& stackTrace,
                   const std::string& message) override {
    file_->Append(kTag, "ReportError", {{"condition", condition}, {"stackTrace", Maybe(stackTrace)}, {"message", message}});
  }
  void ReportError(std::exception_ptr exception, const std::string& condition) override {
    // Folds the exception into one text, its type name and message joined by ": ".
    file_->Append(kTag, "ReportError",
                  {{"exception", engine::ExceptionTypeName(exception) + ": " + engine::ExceptionMessage(exception)},
                   {"condition", condition}});
  }
  void ReportAdRevenue(const Sdk::MetricsAdRevenue& r) override {
    file_->Append(kTag, "ReportAdRevenue",
                  {{"amount", r.amount},
                   {"currency", r.currency},
                   {"adType", Maybe(r.adType)},
                   {"network", r.network},
                   {"adUnitId", r.adUnitId},
                   {"placementId", r.placementId}});
  }
  void SetUserProfileId(const std::string& id) override { file_->Append(kTag, "SetUserProfileId", {{"id", id}}); }
  void ReportProfileText(const std::string& name, const std::string& value) override { Profile("text", name, value); }
  void ReportProfileNumber(const std::string& name, double value) override { Profile("number", name, value); }
  void ReportProfileBool(const std::string& name, bool value) override { Profile("bool", name, value); }
  void ReportProfileCounter(const std::string& name, double delta) override { Profile("counter", name, delta); }
  void ReportAppOpen(const std::string& link) override { file_->Append(kTag, "ReportAppOpen", {{"link", link}}); }

 private:
  // All four profile reports share the call name "ReportUserProfile"; `kind` is what tells a
  // counter's delta from a plain number.
  void Profile(const char* kind, const std::string& name, Json value) {
    file_->Append(kTag, "ReportUserProfile", {{"attribute", kind}, {"name", name}, {"value", std::move(value)}});
  }
  std::shared_ptr<LocalEventsFile> file_;
};

// ---- game analytics ----------------------------------------------------------------------------

const char* AdTypeText(Sdk::GameAdType type) {
  switch (type) {
    case Sdk::GameAdType::Banner:
      return "Banner";
    case Sdk::GameAdType::Interstitial:
      return "Interstitial";
    case Sdk::GameAdType::Reward:
      return "Reward";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator lacks a case.
  return "";
}
const char* ProgressionText(Sdk::ProgressionKind kind) {
  switch (kind) {
    case Sdk::ProgressionKind::Started:
      return "Started";
    case Sdk::ProgressionKind::Completed:
      return "Completed";
    case Sdk::ProgressionKind::Failed:
      return "Failed";
  }
  return "";
}

class LocalGameAnalyticsSdk final : public Sdk::IGameAnalyticsSdk {
 public:
  static constexpr const char* kTag = "game_analytics";
  LocalGameAnalyticsSdk(std::shared_ptr<LocalEventsFile> file, std::chrono::milliseconds startTime)
      : file_(std::move(file)), startTime_(startTime) {}

  void Initialize() override {
    // A second call moves the start time forward, so IsInitialized can turn false again until the
    // wait has passed once more.
    askedAt_ = Now();
    file_->Append(kTag, "Initialize", Json::object());
  }
  bool IsInitialized() override {
    // False before Initialize. Otherwise the wait is compared in seconds: a start time of 1500 ms
    // needs a difference of at least 1.5, and 0 ms is ready at once.
    return askedAt_ && Now() - *askedAt_ >= std::chrono::duration<double>(startTime_).count();
  }
  void NewCustomEvent(const std::string& name) override { file_->Append(kTag, "NewCustomEvent", {{"name", name}}); }
  void NewCustomEvent(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) override {
    Json map = Json::object();
    // A repeated key keeps its last value.
    for (const auto& [key, value] : values) map[key] = value;
    file_->Append(kTag, "NewCustomEvent", {{"name", name}, {"values", map}});
  }
  void SetCustomUserDataAttribute(const std::string& name, bool value) override { Attribute(name, value); }
  void SetCustomUserDataAttribute(const std::string& name, int value) override { Attribute(name, value); }
  void SetCustomUserDataAttribute(const std::string& name, const std::string& value) override { Attribute(name, value); }
  void TrackAdEvent(Sdk::GameAdType type, const std::string& adProvider, const std::string& adId,
                    const std::string& location, double revenue) override {
    file_->Append(kTag, "TrackAdEvent",
                  {{"type", AdTypeText(type)},
                   {"adProvider", adProvider},
                   {"adId", adId},
                   {"location", location},
                   {"revenue", revenue}});
  }
  void TrackInAppPurchaseEvent(const std::string& store, const std::string& currency, float price,
                               const std::string& itemId, const std::string& category) override {
    file_->Append(kTag, "TrackInAppPurchaseEvent",
                  {{"store", store},
                   {"currency", currency},
                   {"price", LocalEventsFile::FloatAsDouble(price)},
                   {"itemId", itemId},
                   {"category", category}});
  }
  void NewProgressionEvent(Sdk::ProgressionKind kind, const std::string& environment, const std::string& stage) override {
    file_->Append(kTag, "NewProgressionEvent",
                  {{"kind", ProgressionText(kind)}, {"environment", environment}, {"stage", stage}});
  }

 private:
  // Shared end of the three overloads; the value keeps its JSON type.
  void Attribute(const std::string& name, Json value) {
    file_->Append(kTag, "SetCustomUserDataAttribute", {{"name", name}, {"value", std::move(value)}});
  }
  std::shared_ptr<LocalEventsFile> file_;
  std::chrono::milliseconds startTime_;
  // The engine clock's real seconds (no engine: the process's steady clock).
  static double Now() {
    // The two clocks need not count from the same point, so a difference means something only when
    // both readings come from the same one.
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) return e->GetClock().RealtimeSinceStartup();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // Time of the latest Initialize in seconds; empty means it was never called.
  std::optional<double> askedAt_;
};

// ---- social ------------------------------------------------------------------------------------

class LocalSocialSdk final : public Sdk::ISocialSdk, public std::enable_shared_from_this<LocalSocialSdk> {
 public:
  static constexpr const char* kTag = "social";
  explicit LocalSocialSdk(std::shared_ptr<LocalEventsFile> file) : file_(std::move(file)) {}

  bool IsInitialized() override { return initialized_; }
  void Init(std::function<void()> completion) override {
    file_->Append(kTag, "Init", Json::object());
    // The posted step holds only a weak reference, so a pending Init does not keep this object
    // alive, and `completion` is not called if the object has gone by then.
    std::weak_ptr<LocalSocialSdk> weak = weak_from_this();
    auto finish = [weak, completion = std::move(completion)] {
      auto self = weak.lock();
      if (!self) return;
      // Set before the completion runs, so code in it that checks IsInitialized gets true.
      self->initialized_ = true;
      if (completion) completion();
    };
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
      e->GetMainThread().Post(std::move(finish));  // the next frame
    } else {
      // Without an engine the completion runs before Init returns, so the caller must have its own
      // state ready before calling.
      finish();
    }
  }
  void ActivateApp() override { file_->Append(kTag, "ActivateApp", Json::object()); }
  void LogAppEvent(const std::string& name, std::optional<float> value, const Dictionary& parameters) override {
    file_->Append(kTag, "LogAppEvent",
                  {{"name", name},
                   {"value", value ? Json(LocalEventsFile::FloatAsDouble(*value)) : Json(nullptr)},
                   {"parameters", LocalEventsFile::ToJson(parameters)}});
  }

 private:
  std::shared_ptr<LocalEventsFile> file_;
  bool initialized_ = false;
};

}  // namespace

// `gameAnalyticsStart` is how long the game analytics object reports itself as not ready after
// Initialize. The data folder is used twice: for the events file and as the place where
// attribution looks for its local JSON file.
Sdk::AnalyticsSdks LocalAnalyticsSdks(const std::filesystem::path& dataFolder, std::chrono::milliseconds gameAnalyticsStart) {
  // Each object holds a share of this one file, so it lives until the last of them is released,
  // even if the returned set is dropped earlier.
  std::shared_ptr<LocalEventsFile> file = LocalEventsFile::For(dataFolder);
  Sdk::AnalyticsSdks sdks;
  sdks.attribution = std::make_shared<LocalAttributionSdk>(file, dataFolder);
  sdks.productAnalytics = std::make_shared<LocalProductAnalyticsClient>(file);
  sdks.appMetrics = std::make_shared<LocalAppMetricsClient>(file);
  sdks.gameAnalytics = std::make_shared<LocalGameAnalyticsSdk>(file, gameAnalyticsStart);
  sdks.social = std::make_shared<LocalSocialSdk>(file);
  return sdks;
}

}  // namespace Ostrel::Framework::Analytics
