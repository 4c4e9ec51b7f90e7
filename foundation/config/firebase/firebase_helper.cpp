/*
 * Connects the game to a Firebase SDK interface: start-up, remote configuration, user id and
 * analytics events. SDK callbacks record their outcome in atomics, which the Initialize coroutine
 * polls, while the mutex guards the callback lists, the scheduler pointer and the user id.
 * Requests that come too early are stored and carried out once the dependencies prove available;
 * events are dropped instead. FirebaseHelper holds the single wrapper, created on first use, and
 * the provider at the end adapts it to the interface that the configuration code expects.
 */
#include "foundation/config/firebase/firebase_helper.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/main_thread.h"
#include "engine/core/wait.h"
#include "engine/platform/application_info.h"
#include "engine/platform/platform.h"

namespace Ostrel::Framework {

// --- ActionUtility -----------------------------------------------------------------------------

void ActionUtility::RunSynchronously(engine::MainThreadQueue* scheduler, const std::function<void()>& action) {
  // With no scheduler, or when already on the main thread, the action runs in place and has
  // finished when this returns.
  if (scheduler == nullptr || scheduler->IsMainThread()) {
    action();
    return;
  }
  scheduler->RunSynchronously(action);
}

void ActionUtility::LogCallbackError(std::exception_ptr error) {
  engine::LogException(error, "[ActionUtility] Exception in callback");
}

namespace Firebase {

// --- FirebaseWrapper ---------------------------------------------------------------------------

FirebaseWrapper::FirebaseWrapper(std::shared_ptr<IFirebaseSdk> sdk) : sdk_(std::move(sdk)) {}

// Initialize holds its own share of this flag, so a task still waiting can read it after the
// wrapper is gone and stop.
FirebaseWrapper::~FirebaseWrapper() { alive_->store(false); }

// Before initialisation ends, the callback joins a list and the first call starts Initialize.
// Afterwards nothing is stored and the callback is posted to the main thread by itself.
void FirebaseWrapper::Init(engine::Delegate<> callback) {
  if (_state.load() == State::Initialization) {
    bool start = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Picked up by the first call that finds a running engine. Until then the callbacks stay in
      // their lists, because both Invoke methods return early without a scheduler.
      if (_mainThreadScheduler == nullptr) {
        if (engine::Engine* e = engine::Engine::CurrentOrNull()) _mainThreadScheduler = &e->GetMainThread();
      }
      if (callback) _onInitializedCallback.AddUnique(callback);
      // Read and set under the lock, so that of several threads calling at once exactly one starts
      // Initialize.
      start = !_initializationStarted;
      _initializationStarted = true;
    }
    // Started outside the lock because Initialize reaches code that takes the same mutex, which is
    // not recursive.
    if (start) Initialize().Detach();
    return;
  }
  if (!callback) return;
  // Yield once, then call the callback without a guard.
  auto run = [callback] {
    engine::Log("[FirebaseHelper] Init - Already initialized. Invoke callback");
    callback();
  };
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
    e->GetMainThread().Post(run);
  } else {
    run();
  }
}

// Turns the status into dependency_result_: below 0 means no answer yet, 0 unavailable and 1
// available. A service that is simply not set up counts as unavailable without an error in the
// log.
void FirebaseWrapper::OnDependencies(const std::string& status) {
  engine::Log("[FirebaseHelper] CheckAndFixDependenciesAsync - done");
  if (status != "Available") {
    if (status != IFirebaseSdk::kNotSetUp) {
      engine::LogError("[FirebaseHelper] Could not resolve all Firebase dependencies: " + status);
    }
    dependency_result_.store(0);
    return;
  }
  sdk_->SubscribeConfigUpdates([this](std::vector<std::string> keys, std::string error) {
    OnRemoteConfigUpdate(keys, error);
  });
  // Stored last, since this value releases the waits in Initialize; by then the update
  // subscription has been made.
  dependency_result_.store(1);
}

// Waits twice for the same answer: first for at most three seconds, so that start-up is not held
// up, then without limit. If the answer takes five seconds, the callbacks run at three, and the
// stored user id and pending fetch follow at five.
engine::Task<> FirebaseWrapper::Initialize() {
  engine::Log("[FirebaseHelper] CheckAndFixDependenciesAsync - start");
  try {
    sdk_->CheckAndFixDependencies([this](std::string status) { OnDependencies(status); });
  } catch (const std::exception& e) {
    OnDependencies(std::string("Error: ") + e.what());  // any error counts as unavailable
  }
  // The wrapper may be replaced (or the run end) while this task waits: each wait and each step
  // after it first asks whether the wrapper still exists.
  const std::shared_ptr<std::atomic<bool>> alive = alive_;
  // The flag is captured by value and tested first, so the condition does not touch a destroyed
  // wrapper.
  engine::WaitUntil race{[this, alive] { return !alive->load() || dependency_result_.load() >= 0; },
                         3.0};
  co_await std::move(race);
  if (!alive->load()) co_return;
  // After a time-out there is no answer yet, so available_ keeps its value.
  if (dependency_result_.load() >= 0) available_.store(dependency_result_.load() == 1);
  // Set before the callbacks run, so one that calls FetchConfig already sees the initialised state
  // and can fetch at once.
  _state.store(State::Initialized);
  InvokeOnInitializedCallback();

  engine::WaitUntil result{[this, alive] { return !alive->load() || dependency_result_.load() >= 0; }};
  co_await std::move(result);
  if (!alive->load()) co_return;
  available_.store(dependency_result_.load() == 1);
  if (available_.load()) {
    std::string user;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      user = _userId;
    }
    // Sends an id that SetUserId could only store while the service was not yet available.
    if (!user.empty()) DoSetUserId(user);
    // The state test prevents a second fetch when an initialisation callback has already started
    // one.
    if (_startFetching.load() && _state.load() == State::Initialized) FetchAsync();
  }
}

// Hands each registered callback over once. The list is copied and cleared under the lock but
// invoked after its release, so a callback may itself call Init or FetchConfig, which take the
// same mutex.
void FirebaseWrapper::InvokeOnInitializedCallback() {
  engine::MainThreadQueue* scheduler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduler = _mainThreadScheduler;
    if (scheduler == nullptr || _onInitializedCallback.Empty()) return;
  }
  engine::Log("[FirebaseHelper] InvokeOnInitializedCallback");
  ActionUtility::RunSynchronously(scheduler, [this] {
    engine::Event<> callbacks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callbacks = _onInitializedCallback;
      _onInitializedCallback.Clear();
    }
    ActionUtility::SafeInvoke(callbacks);
  });
}

// The callback is registered before anything starts, so even an immediate result finds it. If the
// service is not ready, only a flag is set, and Initialize starts the fetch when the dependencies
// turn out available.
void FirebaseWrapper::FetchConfig(engine::Delegate<bool> callback) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callback) _onFetchedCallback.AddUnique(callback);
  }
  if (_state.load() == State::Initialized && available_.load()) {
    FetchAsync();
  } else {
    _startFetching.store(true);
  }
}

void FirebaseWrapper::FetchAsync() {
  // Leaving the Initialized state first keeps FetchConfig and Initialize from starting another
  // fetch while this one runs.
  _state.store(State::FetchingStarted);
  engine::Log("[FirebaseHelper] Start fetching config");
  sdk_->Fetch(0, [this](bool success) {
    _state.store(State::FetchingFinished);
    engine::Log(std::string("[FirebaseHelper] Config fetching finished: ") + (success ? "FETCHED" : "FAILED"));
    if (!success) {
      InvokeOnFetchedCallback(false);
      return;
    }
    // Fetched values are activated before success is reported, so callbacks run after activation;
    // a failed fetch skips this step.
    sdk_->Activate([this] {
      fetched_.store(true);
      InvokeOnFetchedCallback(true);
    });
  });
}

// Handles an update pushed by the service. It only activates, without a fetch of its own, and then
// reports success along the same path as a fetch.
void FirebaseWrapper::OnRemoteConfigUpdate(const std::vector<std::string>& keys, const std::string& error) {
  if (!error.empty()) {
    engine::LogError("[FirebaseHelper] OnRemoteConfigUpdate. Error: " + error);
    return;
  }
  std::string joined;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) joined += ", ";
    joined += keys[i];
  }
  engine::Log("[FirebaseHelper] OnRemoteConfigUpdate. Updated keys: " + joined);
  sdk_->Activate([this] {
    fetched_.store(true);
    InvokeOnFetchedCallback(true);
  });
}

// Whichever finishes first, a fetch or a pushed update, answers the callbacks registered so far.
// Each hears one result, and must be registered again through FetchConfig to hear another.
void FirebaseWrapper::InvokeOnFetchedCallback(bool success) {
  engine::MainThreadQueue* scheduler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduler = _mainThreadScheduler;
    if (scheduler == nullptr || _onFetchedCallback.Empty()) return;
  }
  engine::Log(std::string("[FirebaseHelper] InvokeOnFetchedCallback ") + (success ? "True" : "False"));
  ActionUtility::RunSynchronously(scheduler, [this, success] {
    engine::Event<bool> callbacks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      callbacks = _onFetchedCallback;
      // Cleared before the calls, so a callback that registers again is kept for the next result
      // rather than wiped.
      _onFetchedCallback.Clear();
    }
    // One guarded step: the first failing callback stops the rest.
    engine::Event<> step;
    step.Add([&callbacks, success] { callbacks.Invoke(success); });
    ActionUtility::SafeInvoke(step);
  });
}

void FirebaseWrapper::SetUserId(const std::string& userId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    _userId = userId;
  }
  // While the service is unavailable the id is only stored, and Initialize sends it later.
  if (available_.load()) DoSetUserId(userId);
}

void FirebaseWrapper::DoSetUserId(const std::string& userId) {
  sdk_->SetUserId(userId);
  sdk_->SetUserProperty("quarn_user_id", userId);
}

// Gives an empty dictionary, not a null pointer, while the service is unavailable.
DictionaryPtr FirebaseWrapper::GetConfig() {
  auto values = std::make_shared<Dictionary>();
  if (!available_.load()) return values;
  for (auto& [key, text] : sdk_->AllValues()) values->Set(key, Value(std::move(text)));
  return values;
}

// Returns nothing both for an unavailable service and for an unknown key, so a caller cannot tell
// the two apart.
std::optional<std::string> FirebaseWrapper::ValueText(std::string_view key) {
  if (!available_.load()) return std::nullopt;
  for (auto& [k, text] : sdk_->AllValues()) {
    if (k == key) return text;
  }
  return std::nullopt;
}

}  // namespace Firebase

// --- FirebaseHelper ----------------------------------------------------------------------------

namespace {
// A local static is built on first use, so this slot and the next do not depend on the
// initialisation order of other globals.
std::shared_ptr<Firebase::IFirebaseSdk>& SdkSlot() {
  static std::shared_ptr<Firebase::IFirebaseSdk> sdk;
  return sdk;
}
std::unique_ptr<Firebase::FirebaseWrapper>& InstanceSlot() {
  static std::unique_ptr<Firebase::FirebaseWrapper> instance;
  return instance;
}
}  // namespace

// Creates the wrapper on the first call, with the SDK from SetSdk or else a local one. The wrapper
// keeps that SDK for life, so SetSdk has to come before the first use.
Firebase::FirebaseWrapper& FirebaseHelper::Instance() {
  auto& instance = InstanceSlot();
  if (!instance) {
    std::shared_ptr<Firebase::IFirebaseSdk> sdk = SdkSlot();
    if (!sdk) {
      std::filesystem::path folder;
      if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
        // Only a platform that has started is asked for its data path; otherwise the folder is
        // left at its default.
        if (auto* platform = e->FindModule<engine::Platform>(); platform && platform->Started()) {
          folder = platform->App().PersistentDataPath();
        }
      }
      sdk = std::make_shared<Firebase::LocalFirebaseSdk>(folder);
    }
    instance = std::make_unique<Firebase::FirebaseWrapper>(std::move(sdk));
  }
  return *instance;
}

void FirebaseHelper::SetSdk(std::shared_ptr<Firebase::IFirebaseSdk> sdk) { SdkSlot() = std::move(sdk); }

void FirebaseHelper::ResetForTesting() {
  // Destroying the wrapper also ends an Initialize task that is still waiting. The SDK slot is
  // cleared too, so a test has to call SetSdk again after this.
  InstanceSlot().reset();
  SdkSlot().reset();
}

void FirebaseHelper::LogEvent(const std::string& name) { LogEvent(name, std::vector<Firebase::Parameter>{}); }

void FirebaseHelper::LogEvent(const std::string& name, const std::vector<Firebase::Parameter>& parameters) {
  // Nothing is queued: an event logged while the service is unavailable is lost.
  if (!Available()) return;
  Instance().Sdk().LogEvent(name, parameters);
}

void FirebaseHelper::LogEvent(const std::string& name, const Dictionary& parameters) {
  if (!Available()) return;
  std::vector<Firebase::Parameter> converted;
  converted.reserve(parameters.Count());
  for (const auto& [key, value] : parameters) {
    // These four kinds stay numeric, widened to 64 bits where needed; the rest, such as booleans
    // and unsigned integers, are sent as text.
    switch (value.Kind()) {
      case ValueKind::Int32: converted.push_back({key, std::int64_t{*value.GetIf<std::int32_t>()}}); break;
      case ValueKind::Int64: converted.push_back({key, *value.GetIf<std::int64_t>()}); break;
      case ValueKind::Float: converted.push_back({key, static_cast<double>(*value.GetIf<float>())}); break;
      case ValueKind::Double: converted.push_back({key, *value.GetIf<double>()}); break;
      default: converted.push_back({key, ToInvariantString(value)}); break;
    }
  }
  Instance().Sdk().LogEvent(name, converted);
}

void FirebaseHelper::LogEventAdImpression(const std::string& adPlatform, const std::string& adSource,
                                          const std::string& adUnitName, const std::string& adFormat,
                                          const std::string& currency, double value) {
  if (!Available()) return;
  using N = Firebase::SdkNames;
  std::vector<Firebase::Parameter> p = {
      {N::ParameterAdPlatform, adPlatform}, {N::ParameterAdSource, adSource},
      {N::ParameterAdUnitName, adUnitName}, {N::ParameterAdFormat, adFormat},
      {N::ParameterCurrency, currency},     {N::ParameterValue, value}};
  Instance().Sdk().LogEvent(N::EventAdImpression, p);
  // The same parameters are reused for the purchase, with the item name "Ads" put in front, so
  // this must come after the impression event is sent.
  p.insert(p.begin(), Firebase::Parameter{N::ParameterItems, std::string("Ads")});
  Instance().Sdk().LogEvent(N::EventPurchase, p);
}

void FirebaseHelper::LogEventPurchase(const std::string& productId, const std::string& currencyCode, double price) {
  if (!Available()) return;
  using N = Firebase::SdkNames;
  Instance().Sdk().LogEvent(N::EventPurchase, {{N::ParameterItems, productId},
                                               {N::ParameterCurrency, currencyCode},
                                               {N::ParameterValue, price}});
}

namespace Configuration::ConfigProvider {

void FirebaseConfigProvider::Initialize(std::function<void()> callback) {
  // An empty function is not wrapped, since the resulting delegate could look like a real callback
  // and be called.
  if (callback) {
    FirebaseHelper::Init(engine::Delegate<>::FromCallable(std::move(callback)));
  } else {
    FirebaseHelper::Init();
  }
}

void FirebaseConfigProvider::Fetch(std::function<void(bool)> callback) {
  FirebaseHelper::FetchConfig(engine::Delegate<bool>::FromCallable(std::move(callback)));
}

}  // namespace Configuration::ConfigProvider

}  // namespace Ostrel::Framework
