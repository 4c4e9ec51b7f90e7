#pragma once
// Config: the application configuration. One dictionary of setting values, filled at start-up
// from the packaged defaults with the cached copy of the last remote values over them, then
// overlaid with the remote values fetched within a time budget counted from the end of the
// local load. After the start-up wait only the keys named in "updatable_values" may still
// change. Cached and remote values are checked against the defaults' rules
// (ConfigValueRules): one that breaks them is left out with a warning and the default stands.
//
//   class AppConfig : public Ostrel::Framework::Config { ... GetQuarnProjectKeys() ... };
//   config.AddOnInitializedCallback([](Config& c) { ... });      // main thread, once
//   int timeout = config.GetConfigValue<int>("ad_timeout", 60);
//
// Everything runs on the main thread except the cache save (a worker writes a snapshot).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/task.h"
#include "foundation/config/config_file.h"
#include "foundation/config/config_provider.h"
#include "foundation/message/dictionary_utility.h"
#include "foundation/message/quarn_object.h"

namespace Ostrel::Framework {

struct QuarnProjectKeys {
  std::string ProjectId;
  std::string ClientKeyLive;
  std::string ClientKeyDev;
};

class Config {
 public:
  using IConfigProvider = Configuration::ConfigProvider::IConfigProvider;
  using Callback = engine::Delegate<Config&>;
  // Looks a backend game variable up: true with `out` set when one of that name exists whose
  // type is exactly `type`. Installed by the backend client; by default there is none.
  using QuarnApiVarLookup = std::function<bool(std::string_view key, const std::type_info& type, Value& out)>;

  // Starts the provider, the local load and then the fetch; returns before the local load ends.
  Config(std::shared_ptr<IConfigProvider> provider, std::chrono::milliseconds timeout);
  Config(std::shared_ptr<IConfigProvider> provider, std::chrono::milliseconds timeout,
         Configuration::ConfigFile configFile);
  virtual ~Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  bool Initialized() const { return initialized_; }
  bool LocalLoaded() const { return local_loaded_; }
  bool Fetched() const { return fetched_; }

  // Runs at once (inside the lock) when initialised; otherwise registered once (an earlier
  // equal registration is replaced) and run, in registration order, when the wait ends.
  void AddOnInitializedCallback(Callback callback);
  template <class C, class M>
  void AddOnInitializedCallback(C* target, M method) {
    AddOnInitializedCallback(Callback::Bind(target, method));
  }
  // A callable: returns its delegate (equal only to its own copies).
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback>>>
  Callback AddOnInitializedCallback(F&& f) {
    Callback d = Callback::FromCallable(std::forward<F>(f));
    AddOnInitializedCallback(d);
    return d;
  }

  // A backend game variable of that name and exact type first, then the values
  // (DictionaryUtility::GetValue: booleans from their text, a non-boolean text that is neither
  // "true"/"false" nor a number throws FormatError).
  template <class TValue>
  TValue GetConfigValue(std::string_view key, TValue default_value) const {
    TValue value{};
    if (TryGetQuarnApiVarValue<TValue>(key, value)) return value;
    return Utils::DictionaryUtility::GetValue<TValue>(_config.get(), key, std::move(default_value));
  }

  std::vector<std::string> GetKeysByPrefix(std::string_view prefix) const;
  // The runs of decimal digits of the value's text; nothing for no text, no digits, a run too
  // large for 32 bits, or a value that is not a text (a JSON list).
  std::optional<std::vector<int>> ParseIntArray(std::string_view key) const;
  static std::optional<std::vector<int>> ParseIntArrayValue(const std::optional<std::string>& arrayString);
  // The backend client's section: "quarnUdpHost", "quarnUdpPort", "quarnHttpUrl", "quarnWssUrl",
  // "quarnDev", "log_reporter", "compression", each when present and not null.
  DictionaryPtr GetQuarnConfig() const;
  virtual QuarnProjectKeys GetQuarnProjectKeys() = 0;

  const Dictionary& Values() const { return *_config; }

  static void SetQuarnApiVarLookup(QuarnApiVarLookup lookup);

 protected:
  void UpdateConfig(const Dictionary& config);
  void OnRemoteConfigUpdated();
  void OnStoppedWaitingFetching(bool fetchingFinished);
  void LogConfigValues() const;

  template <class TValue>
  bool TryGetQuarnApiVarValue(std::string_view key, TValue& value) const {
    const QuarnApiVarLookup& lookup = Lookup();
    if (!lookup) return false;
    Value found;
    if (!lookup(key, typeid(TValue), found)) return false;
    if constexpr (std::is_same_v<TValue, Value>) {
      value = found;
      return true;
    } else {
      if (const TValue* exact = found.GetIf<TValue>()) {
        value = *exact;
        return true;
      }
      return false;
    }
  }

 private:
  engine::Task<> Init(std::chrono::milliseconds timeout);
  static QuarnApiVarLookup& Lookup();

  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  bool initialized_ = false;
  bool local_loaded_ = false;
  bool fetched_ = false;
  std::shared_ptr<Dictionary> _config = std::make_shared<Dictionary>();
  std::shared_ptr<Configuration::ConfigValueRules> _rules = std::make_shared<Configuration::ConfigValueRules>();
  engine::Event<Config&> _onInitializedCallback;
  std::recursive_mutex _callbackLock;
  Configuration::ConfigFile _configFile;
  std::shared_ptr<IConfigProvider> _configProvider;
  std::unique_ptr<Configuration::ConfigProvider::ConfigProviderController> _configProviderController;
};

}  // namespace Ostrel::Framework
