/*
 * Each double turns the call it receives into an entry of the one SdkLog it refers to, so the
 * order of calls across services is kept as well. RecordingSdks builds five doubles over a log;
 * the returned set keeps their concrete types for scripting, while Sdks() gives the same objects
 * as interfaces to the code under test. The log is held by reference and must outlive the doubles.
 * The Firebase double at the end is not in that set and is made on its own.
 */
#pragma once
// Recording doubles of the analytics SDK seams: every call is one SdkCall (service tag, call
// name, arguments as ordered JSON) in a shared SdkLog; the callbacks and completions a service
// would deliver are fired by the test (RecordingAttributionSdk::config, RecordingGameSdk::finished,
// RecordingSocialSdk::FinishInit).
//
//   SdkLog log;
//   Sdk::AnalyticsSdks sdks = RecordingSdks(log);
//   EXPECT_EQ(log.Calls("attribution", "TrackEvent").size(), 1u);

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "foundation/analytics/local_events_file.h"
#include "services/analytics/sdk/analytics_sdks.h"

namespace ServicesTest {

using OJson = nlohmann::ordered_json;
namespace Sdk = Ostrel::Framework::Analytics::Sdk;

// One recorded call. The ordered JSON keeps the arguments in the order the double wrote them.
struct SdkCall {
  std::string service;
  std::string call;
  OJson args;
};

// A list of calls guarded by a mutex, so doubles may record from different threads. Queries build
// on each other, Calls on Of and Of on All, and only All takes the lock; the mutex is not
// recursive, so a query that held it while calling All would block itself.
class SdkLog {
 public:
  // A call without arguments is stored with an empty object, not null, so queries can look for
  // keys in it.
  void Add(std::string service, std::string call, OJson args = OJson::object()) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(service), std::move(call), std::move(args)});
  }
  std::vector<SdkCall> All() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so a test can walk it while further calls are recorded.
    return calls_;
  }
  std::vector<SdkCall> Of(const std::string& service) const {
    std::vector<SdkCall> out;
    for (auto& c : All())
      if (c.service == service) out.push_back(c);
    return out;
  }
  std::vector<SdkCall> Calls(const std::string& service, const std::string& call) const {
    std::vector<SdkCall> out;
    for (auto& c : Of(service))
      if (c.call == call) out.push_back(c);
    return out;
  }
  // The events (attribution tokens, product and metrics events, game custom events) of a service, by name.
  std::vector<std::string> EventNames(const std::string& service) const {
    // The call name is checked besides the "name" key because other calls, such as
    // SetUserProperty, carry a name too. TrackEvent has no name and gives its token instead. The
    // result follows the order of the calls and keeps repeats.
    std::vector<std::string> out;
    for (auto& c : Of(service))
      if (c.args.contains("name") && (c.call == "LogEvent" || c.call == "ReportEvent" || c.call == "NewCustomEvent"))
        out.push_back(c.args["name"].get<std::string>());
      else if (c.call == "TrackEvent")
        out.push_back(c.args["token"].get<std::string>());
    return out;
  }
  // Empties the calls of all services at once. What the doubles keep in their own fields, such as
  // the attribution events, stays.
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SdkCall> calls_;
};

// A null map is recorded as JSON null, since there is nothing to dereference for the conversion.
inline OJson PropsJson(const Ostrel::DictionaryPtr& map) {
  return map ? Ostrel::Framework::LocalEventsFile::ToJson(*map) : OJson(nullptr);
}

// Besides the log, this double keeps the typed config and events, for checks on what the JSON
// entry leaves out.
class RecordingAttributionSdk : public Sdk::IAttributionSdk {
 public:
  explicit RecordingAttributionSdk(SdkLog& log) : log_(log) {}
  void Start(const Sdk::AttributionConfig& c) override {
    // Kept whole, as the log entry holds just the app token. Until Start is called the optional is
    // empty, which tells a test that the service was not started.
    config = c;
    log_.Add("attribution", "Start", {{"appToken", c.appToken}});
  }
  void TrackEvent(const Sdk::AttributionEvent& e) override {
    // Thrown before anything is stored, so a failed event appears neither in events nor in the
    // log.
    if (failOnEvents) throw std::runtime_error("attribution service down");
    events.push_back(e);
    OJson params = OJson::object();
    // A parameter without a value keeps its key and becomes JSON null, so it can be told from one
    // that was not passed.
    for (const auto& [k, v] : e.callbackParameters) params[k] = v ? OJson(*v) : OJson(nullptr);
    OJson args = {{"token", e.token}, {"callbackParameters", params}};
    // The key is added only when the event has revenue, so a test looks for the key first; an
    // event without revenue is not recorded as zero.
    if (e.revenue) args["revenue"] = *e.revenue;
    log_.Add("attribution", "TrackEvent", args);
  }
  void AddSessionCallbackParameter(const std::string& k, const std::string& v) override {
    log_.Add("attribution", "AddSessionCallbackParameter", {{"key", k}, {"value", v}});
  }
  void TrackAdRevenue(const Sdk::AttributionAdRevenue& r) override {
    log_.Add("attribution", "TrackAdRevenue", {{"source", r.source}, {"revenue", r.revenue}, {"currency", r.currency}});
  }
  void TrackThirdPartySharing(const Sdk::PartnerSharing& s) override {
    OJson options = OJson::array();
    // Each option becomes an array of three, partner, option and value, in the order given.
    for (const auto& o : s.granularOptions) options.push_back({o.partner, o.option, o.value});
    log_.Add("attribution", "TrackThirdPartySharing", {{"options", options}});
  }
  void TrackPlayStoreSubscription(const Sdk::StoreSubscription& s) override {
    log_.Add("attribution", "TrackPlayStoreSubscription", {{"sku", s.sku}});
  }
  // Empty until the test fills record, which stands for an install whose attribution is not known
  // yet.
  std::optional<Sdk::AttributionRecord> Attribution() override { return record; }

  // Read by TrackEvent alone; the other calls go on recording while it is set.
  bool failOnEvents = false;
  std::optional<Sdk::AttributionConfig> config;
  std::optional<Sdk::AttributionRecord> record;
  std::vector<Sdk::AttributionEvent> events;

 private:
  SdkLog& log_;
};

// Records the product analytics calls under kTag, which is also the service name to pass to the
// log's queries.
class RecordingProductClient : public Sdk::IProductAnalyticsClient {
 public:
  explicit RecordingProductClient(SdkLog& log) : log_(log) {}
  void TrackSessionEvents(bool on) override { log_.Add(kTag, "TrackSessionEvents", {{"on", on}}); }
  void EnableLogging(bool on) override { log_.Add(kTag, "EnableLogging", {{"on", on}}); }
  void Init(const std::string& key) override { log_.Add(kTag, "Init", {{"apiKey", key}}); }
  void LogEvent(const std::string& name, const Ostrel::DictionaryPtr& p) override {
    log_.Add(kTag, "LogEvent", {{"name", name}, {"properties", PropsJson(p)}});
  }
  void LogRevenue(const Sdk::ProductRevenue& r) override {
    log_.Add(kTag, "LogRevenue", {{"productId", r.productId}, {"price", r.price}, {"revenueType", r.revenueType}});
  }
  void SetUserId(const std::string& id) override { log_.Add(kTag, "SetUserId", {{"id", id}}); }
  // The three overloads end in one recorded call, but the JSON value keeps its type: the text "1",
  // the number 1 and true stay different in the log.
  void SetUserProperty(const std::string& n, const std::string& v) override { Set(n, v); }
  void SetUserProperty(const std::string& n, int v) override { Set(n, v); }
  void SetUserProperty(const std::string& n, bool v) override { Set(n, v); }
  // Recorded under its own call name, so adding to a property is not mistaken for setting it.
  void AddUserProperty(const std::string& n, int v) override { log_.Add(kTag, "AddUserProperty", {{"name", n}, {"value", v}}); }
  void AddUserProperty(const std::string& n, double v) override { log_.Add(kTag, "AddUserProperty", {{"name", n}, {"value", v}}); }
  static constexpr const char* kTag = "product_analytics";

 private:
  // Taking the value as JSON lets each overload convert its own type on the way in.
  void Set(const std::string& n, OJson v) { log_.Add(kTag, "SetUserProperty", {{"name", n}, {"value", std::move(v)}}); }
  SdkLog& log_;
};

// Records the app metrics calls. Optional texts are written as JSON null when absent, so their
// keys are there in every entry of that kind.
class RecordingMetricsClient : public Sdk::IAppMetricsClient {
 public:
  explicit RecordingMetricsClient(SdkLog& log) : log_(log) {}
  void Activate(const Sdk::MetricsConfig& c) override {
    log_.Add(kTag, "Activate", {{"apiKey", c.apiKey}, {"sessionTimeout", c.sessionTimeoutSeconds}});
  }
  void PauseSession() override { log_.Add(kTag, "PauseSession"); }
  void ResumeSession() override { log_.Add(kTag, "ResumeSession"); }
  void ReportEvent(const std::string& name, const Ostrel::DictionaryPtr& p) override {
    log_.Add(kTag, "ReportEvent", {{"name", name}, {"properties", PropsJson(p)}});
  }
  void ReportError(const std::string& condition, const std::optional<std::string>& stack, const std::string& message) override {
    // Shares the call name with the overload below. An entry of this one has "stackTrace" and
    // "message", an entry of the other has "exception", so the keys tell them apart.
    log_.Add(kTag, "ReportError", {{"condition", condition}, {"stackTrace", stack ? OJson(*stack) : OJson(nullptr)}, {"message", message}});
  }
  void ReportError(std::exception_ptr e, const std::string& condition) override {
    // The exception pointer is turned into its message text, as JSON cannot hold the exception.
    log_.Add(kTag, "ReportError", {{"exception", engine::ExceptionMessage(e)}, {"condition", condition}});
  }
  void ReportAdRevenue(const Sdk::MetricsAdRevenue& r) override {
    log_.Add(kTag, "ReportAdRevenue", {{"amount", r.amount}, {"adType", r.adType ? OJson(*r.adType) : OJson(nullptr)}});
  }
  void SetUserProfileId(const std::string& id) override { log_.Add(kTag, "SetUserProfileId", {{"id", id}}); }
  // All four profile kinds become one ReportUserProfile call. The "attribute" text is what
  // separates a number from a counter, since both carry a double.
  void ReportProfileText(const std::string& n, const std::string& v) override { Profile("text", n, v); }
  void ReportProfileNumber(const std::string& n, double v) override { Profile("number", n, v); }
  void ReportProfileBool(const std::string& n, bool v) override { Profile("bool", n, v); }
  void ReportProfileCounter(const std::string& n, double v) override { Profile("counter", n, v); }
  void ReportAppOpen(const std::string& link) override { log_.Add(kTag, "ReportAppOpen", {{"link", link}}); }
  static constexpr const char* kTag = "app_metrics";

 private:
  void Profile(const char* kind, const std::string& n, OJson v) {
    log_.Add(kTag, "ReportUserProfile", {{"attribute", kind}, {"name", n}, {"value", std::move(v)}});
  }
  SdkLog& log_;
};

// Records the game analytics calls. Enum arguments are stored as their integer values, so a test
// compares with the cast enum.
class RecordingGameSdk : public Sdk::IGameAnalyticsSdk {
 public:
  explicit RecordingGameSdk(SdkLog& log) : log_(log) {}
  void Initialize() override { log_.Add(kTag, "Initialize"); }
  // Answers from the finished field, which Initialize does not change. It is true from the start;
  // a test of the time before the SDK is ready sets it to false, and back to true when it should
  // be ready.
  bool IsInitialized() override { return finished; }
  void NewCustomEvent(const std::string& name) override { log_.Add(kTag, "NewCustomEvent", {{"name", name}}); }
  void NewCustomEvent(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) override {
    OJson map = OJson::object();
    // A key given twice ends with its last value, at the place where it first appeared. Entries
    // from the overload without values have no "values" key at all.
    for (const auto& [k, v] : values) map[k] = v;
    log_.Add(kTag, "NewCustomEvent", {{"name", name}, {"values", map}});
  }
  void SetCustomUserDataAttribute(const std::string& n, bool v) override { Attr(n, v); }
  void SetCustomUserDataAttribute(const std::string& n, int v) override { Attr(n, v); }
  void SetCustomUserDataAttribute(const std::string& n, const std::string& v) override { Attr(n, v); }
  // The unnamed third text is not recorded, so a check on it has to be made some other way.
  void TrackAdEvent(Sdk::GameAdType type, const std::string& provider, const std::string&, const std::string& location,
                    double revenue) override {
    log_.Add(kTag, "TrackAdEvent", {{"type", static_cast<int>(type)}, {"adProvider", provider}, {"location", location}, {"revenue", revenue}});
  }
  void TrackInAppPurchaseEvent(const std::string& store, const std::string& currency, float price, const std::string& item,
                               const std::string& category) override {
    log_.Add(kTag, "TrackInAppPurchaseEvent",
             {{"store", store}, {"currency", currency}, {"price", price}, {"itemId", item}, {"category", category}});
  }
  void NewProgressionEvent(Sdk::ProgressionKind kind, const std::string& environment, const std::string& stage) override {
    log_.Add(kTag, "NewProgressionEvent", {{"kind", static_cast<int>(kind)}, {"environment", environment}, {"stage", stage}});
  }
  bool finished = true;
  static constexpr const char* kTag = "game_analytics";

 private:
  void Attr(const std::string& n, OJson v) { log_.Add(kTag, "SetCustomUserDataAttribute", {{"name", n}, {"value", std::move(v)}}); }
  SdkLog& log_;
};

// Starts out as initialized. A test that wants to follow Init first sets initialized to false,
// lets the service call Init, and then ends it with FinishInit.
class RecordingSocialSdk : public Sdk::ISocialSdk {
 public:
  explicit RecordingSocialSdk(SdkLog& log) : log_(log) {}
  bool IsInitialized() override { return initialized; }
  void Init(std::function<void()> completion) override {
    log_.Add(kTag, "Init");
    // The completion is held and not run, so the service stays in its waiting state until the test
    // decides. A second Init replaces the one held.
    pending = std::move(completion);
  }
  void FinishInit() {
    // Set before the completion runs, because the completion may ask IsInitialized and must see
    // true.
    initialized = true;
    // Moved out before it is called, so a completion that calls Init again does not overwrite the
    // function being run. Without a held completion only the flag changes.
    if (auto done = std::move(pending)) done();
  }
  void ActivateApp() override { log_.Add(kTag, "ActivateApp"); }
  void LogAppEvent(const std::string& name, std::optional<float> value, const Ostrel::Dictionary& parameters) override {
    log_.Add(kTag, "LogAppEvent",
             {{"name", name}, {"value", value ? OJson(*value) : OJson(nullptr)},
              {"parameters", Ostrel::Framework::LocalEventsFile::ToJson(parameters)}});
  }
  bool initialized = true;
  std::function<void()> pending;
  static constexpr const char* kTag = "social";

 private:
  SdkLog& log_;
};

// Shares ownership of the doubles with the code under test, so they can be read after that code
// has let them go.
struct RecordingSdkSet {
  std::shared_ptr<RecordingAttributionSdk> attribution;
  std::shared_ptr<RecordingProductClient> product;
  std::shared_ptr<RecordingMetricsClient> metrics;
  std::shared_ptr<RecordingGameSdk> game;
  std::shared_ptr<RecordingSocialSdk> social;
  // The values fill the target's members by position, so their order has to follow the order of
  // its declaration.
  Sdk::AnalyticsSdks Sdks() const { return {attribution, product, metrics, game, social}; }
};

inline RecordingSdkSet RecordingSdks(SdkLog& log) {
  return {std::make_shared<RecordingAttributionSdk>(log), std::make_shared<RecordingProductClient>(log),
          std::make_shared<RecordingMetricsClient>(log), std::make_shared<RecordingGameSdk>(log),
          std::make_shared<RecordingSocialSdk>(log)};
}

}  // namespace ServicesTest

#include "foundation/config/firebase/firebase_sdk.h"

namespace ServicesTest {

// The remote-configuration SDK: available at once, a fetch succeeds with no remote values, and
// every analytics call is recorded under "remote_config".
class RecordingFirebaseSdk : public Ostrel::Framework::Firebase::IFirebaseSdk {
 public:
  explicit RecordingFirebaseSdk(SdkLog& log) : log_(log) {}
  // This and the other callbacks run inside the call, before it returns, so the caller must be
  // ready for the answer when it asks. They are called without a check and must not be empty.
  void CheckAndFixDependencies(std::function<void(std::string)> done) override { done("Available"); }
  // The listener is dropped, so no configuration update arrives during a test.
  void SubscribeConfigUpdates(std::function<void(std::vector<std::string>, std::string)>) override {}
  void Fetch(int, std::function<void(bool)> done) override { done(true); }
  void Activate(std::function<void()> done) override { done(); }
  std::vector<std::pair<std::string, std::string>> AllValues() override { return {}; }
  void LogEvent(const std::string& name, const std::vector<Ostrel::Framework::Firebase::Parameter>& parameters) override {
    OJson params = OJson::object();
    // Writes whichever type the parameter holds, so numbers stay numbers in the log.
    for (const auto& p : parameters) std::visit([&](const auto& v) { params[p.Name] = v; }, p.Value);
    log_.Add("remote_config", "LogEvent", {{"name", name}, {"params", params}});
  }
  void SetUserId(const std::string& id) override { log_.Add("remote_config", "SetUserId", {{"id", id}}); }
  void SetUserProperty(const std::string& name, const std::string& value) override {
    log_.Add("remote_config", "SetUserProperty", {{"name", name}, {"value", value}});
  }

 private:
  SdkLog& log_;
};

}  // namespace ServicesTest
