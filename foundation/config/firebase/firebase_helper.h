#pragma once
// FirebaseHelper: the single entry point to the remote-configuration and analytics SDK.
//
// The wrapper behind it races the SDK's dependency check against 3000 ms (Initialized turns true
// at the end of the check or at 3 s, Available possibly later), fetches once with a zero cache
// expiry, and hands every callback to the main thread through the main-thread queue captured at
// the first Init (a worker that delivers a result waits until the main thread has run it).
// Every event call does nothing while the SDK is not available; nothing is queued.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/task.h"
#include "foundation/config/config_provider.h"
#include "foundation/config/firebase/firebase_sdk.h"
#include "foundation/message/invariant.h"
#include "foundation/message/quarn_object.h"
#include "foundation/message/type_converter.h"

namespace engine {
class MainThreadQueue;
}

namespace Ostrel::Framework {

struct ActionUtility {
  // Main thread: runs now. Another thread: queued to the main thread, returning once it has run.
  static void RunSynchronously(engine::MainThreadQueue* scheduler, const std::function<void()>& action);
  // Calls each listener in isolation; a failure is logged "[ActionUtility] Exception in callback: {e}".
  template <class... A>
  static void SafeInvoke(const engine::Event<A...>& action, A... args) {
    action.InvokeGuarded([](const engine::Delegate<A...>&, std::exception_ptr e) { LogCallbackError(e); },
                         args...);
  }
  static void LogCallbackError(std::exception_ptr error);
};

namespace Firebase {

class IFirebaseWrapper {
 public:
  virtual ~IFirebaseWrapper() = default;
  virtual bool Available() const = 0;
  virtual bool Initialized() const = 0;
  virtual void Init(engine::Delegate<> callback) = 0;
  virtual void SetUserId(const std::string& userId) = 0;
};

class IFirebaseConfigWrapper {
 public:
  virtual ~IFirebaseConfigWrapper() = default;
  virtual bool Fetched() const = 0;
  virtual void FetchConfig(engine::Delegate<bool> callback) = 0;
  virtual DictionaryPtr GetConfig() = 0;
};

class FirebaseWrapper final : public IFirebaseWrapper, public IFirebaseConfigWrapper {
 public:
  enum class State { Initialization = 0, Initialized = 1, FetchingStarted = 2, FetchingFinished = 3 };

  explicit FirebaseWrapper(std::shared_ptr<IFirebaseSdk> sdk);
  ~FirebaseWrapper() override;

  bool Available() const override { return available_.load(); }
  bool Initialized() const override { return _state.load() != State::Initialization; }
  void Init(engine::Delegate<> callback) override;
  void SetUserId(const std::string& userId) override;
  bool Fetched() const override { return fetched_.load(); }
  void FetchConfig(engine::Delegate<bool> callback) override;
  DictionaryPtr GetConfig() override;

  // Not available or absent: the default. Booleans: "" gives the default, a 32-bit integer or
  // float text is read as that number. A failed conversion throws. T = Value gives the text.
  template <class T>
  T GetConfigValue(std::string_view key, T default_value) {
    std::optional<std::string> text = ValueText(key);
    if (!text) return default_value;
    if constexpr (std::is_same_v<T, Value>) {
      return Value(*text);
    } else {
      Value v(*text);
      if constexpr (std::is_same_v<T, bool>) {
        if (text->empty()) return default_value;
        std::int32_t whole = 0;
        double number = 0;
        if (Invariant::ParseInt32(*text, whole) == Invariant::ParseStatus::Ok) {
          v = Value(whole);
        } else if (Invariant::ParseDouble(*text, number) == Invariant::ParseStatus::Ok) {
          v = Value(number);
        }
      }
      return TypeConverter::Convert<T>(v);
    }
  }

  State CurrentState() const { return _state.load(); }
  IFirebaseSdk& Sdk() { return *sdk_; }

 private:
  engine::Task<> Initialize();
  void OnDependencies(const std::string& status);
  void FetchAsync();
  void OnRemoteConfigUpdate(const std::vector<std::string>& keys, const std::string& error);
  void InvokeOnInitializedCallback();
  void InvokeOnFetchedCallback(bool success);
  void DoSetUserId(const std::string& userId);
  std::optional<std::string> ValueText(std::string_view key);

  std::shared_ptr<IFirebaseSdk> sdk_;
  // Cleared by the destructor: a start-up task still waiting reads it before touching the wrapper.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<State> _state{State::Initialization};
  std::atomic<bool> available_{false};
  std::atomic<bool> fetched_{false};
  std::atomic<int> dependency_result_{-1};  // -1 pending, 0 unavailable, 1 available
  std::mutex mutex_;                        // the callback lists and the user id
  engine::Event<> _onInitializedCallback;
  engine::Event<bool> _onFetchedCallback;
  engine::MainThreadQueue* _mainThreadScheduler = nullptr;
  bool _initializationStarted = false;
  std::atomic<bool> _startFetching{false};
  std::string _userId;
};

}  // namespace Firebase

class FirebaseHelper {
 public:
  static Firebase::FirebaseWrapper& Instance();
  // The SDK the wrapper is made with (before the first use); by default the local SDK over the
  // running engine's data folder.
  static void SetSdk(std::shared_ptr<Firebase::IFirebaseSdk> sdk);
  static void ResetForTesting();

  static void Init(engine::Delegate<> callback = {}) { Instance().Init(std::move(callback)); }
  static bool Initialized() { return Instance().Initialized(); }
  static bool Available() { return Instance().Available(); }
  static bool Fetched() { return Instance().Fetched(); }
  static void FetchConfig(engine::Delegate<bool> callback) { Instance().FetchConfig(std::move(callback)); }
  static DictionaryPtr GetConfig() { return Instance().GetConfig(); }
  template <class T>
  static T GetConfigValue(std::string_view key, T default_value) {
    return Instance().GetConfigValue<T>(key, std::move(default_value));
  }
  static void SetUserId(const std::string& userId) { Instance().SetUserId(userId); }

  static void LogEvent(const std::string& name);
  static void LogEvent(const std::string& name, const std::vector<Firebase::Parameter>& parameters);
  // Integers (32/64-bit) give integer parameters, floats floating ones, anything else its text.
  static void LogEvent(const std::string& name, const Dictionary& parameters);
  static void LogEventAdImpression(const std::string& adPlatform, const std::string& adSource,
                                   const std::string& adUnitName, const std::string& adFormat,
                                   const std::string& currency, double value);
  static void LogEventPurchase(const std::string& productId, const std::string& currencyCode, double price);
};

namespace Configuration::ConfigProvider {

// The configuration's provider over FirebaseHelper.
class FirebaseConfigProvider final : public IConfigProvider {
 public:
  bool Initialized() const override { return FirebaseHelper::Initialized(); }
  bool Available() const override { return FirebaseHelper::Available(); }
  void Initialize(std::function<void()> callback) override;
  void Fetch(std::function<void(bool success)> callback) override;
  DictionaryPtr GetConfig() override { return FirebaseHelper::GetConfig(); }
  Value GetConfigValue(std::string_view key, const Value& defaultValue) override {
    return FirebaseHelper::GetConfigValue<Value>(key, defaultValue);
  }
};

}  // namespace Configuration::ConfigProvider

}  // namespace Ostrel::Framework
