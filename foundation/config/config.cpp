/*
 * Fills one dictionary of settings from local data and then from the remote provider, and limits
 * what may change afterwards. The constructor starts Init, which awaits the local load and then
 * the fetch. The fetch reports back through OnRemoteConfigUpdated, which passes values to
 * UpdateConfig, and OnStoppedWaitingFetching, which sets initialized_ and runs the waiting
 * callbacks. That flag decides whether UpdateConfig merges everything or just the listed keys.
 */
#include "foundation/config/config.h"

#include <cctype>

#include <charconv>

#include "engine/core/log.h"
#include "foundation/message/type_converter.h"

namespace Ostrel::Framework {

using Configuration::ConfigFile;
using Configuration::ConfigProvider::ConfigProviderController;

Config::Config(std::shared_ptr<IConfigProvider> provider, std::chrono::milliseconds timeout)
    : Config(std::move(provider), timeout, ConfigFile::FromPlatform()) {}

Config::Config(std::shared_ptr<IConfigProvider> provider, std::chrono::milliseconds timeout,
               ConfigFile configFile)
    : _configFile(std::move(configFile)), _configProvider(std::move(provider)) {
  // Init uses the controller as soon as the local load ends, so it has to exist before Init
  // starts.
  _configProviderController = std::make_unique<ConfigProviderController>(_configProvider);
  // Fire and forget: a failure (a throwing initialised callback) is logged when it happens.
  Init(timeout).Detach();
}

// Init and its fetch callbacks hold their own reference to this flag, so they can still read it
// once the object is gone.
Config::~Config() { alive_->store(false); }

engine::Task<> Config::Init(std::chrono::milliseconds timeout) {
  // The configuration may go away while this task waits (tests, a shut-down run): after each
  // wait, and in the fetch's callbacks, it is looked for first.
  const std::shared_ptr<std::atomic<bool>> alive = alive_;
  // (Everything with a destructor is named before it is awaited: g++ 12 mishandles such
  // temporaries inside a co_await expression.)
  engine::Task<> load = _configFile.LoadAndMerge(_config, _rules);
  co_await std::move(load);
  // Reads the local copy, not the member: after destruction, touching any member would be invalid.
  if (!alive->load()) co_return;
  // Set before the fetch starts, because UpdateConfig writes the cache only when this is true.
  local_loaded_ = true;
  std::function<void()> fetched = [this, alive] {
    if (alive->load()) OnRemoteConfigUpdated();
  };
  std::function<void(bool)> stopped = [this, alive](bool finished) {
    if (alive->load()) OnStoppedWaitingFetching(finished);
  };
  engine::Task<> fetch = _configProviderController->Fetch(std::move(fetched), std::move(stopped), timeout);
  co_await std::move(fetch);
}

void Config::AddOnInitializedCallback(Callback callback) {
  // The mutex is recursive because a callback run under it may register another one on the same
  // thread.
  std::lock_guard<std::recursive_mutex> lock(_callbackLock);
  if (initialized_) {
    callback(*this);
    return;
  }
  _onInitializedCallback.AddUnique(std::move(callback));
}

std::vector<std::string> Config::GetKeysByPrefix(std::string_view prefix) const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : *_config) {
    // A key shorter than the prefix compares unequal, and an empty prefix matches every key.
    if (key.compare(0, prefix.size(), prefix) == 0) keys.push_back(key);
  }
  return keys;
}

std::optional<std::vector<int>> Config::ParseIntArray(std::string_view key) const {
  std::string text;
  if (!QuarnObject::TryGetValue<std::string>(_config.get(), key, text)) return std::nullopt;
  return ParseIntArrayValue(text);
}

// Anything that is not a digit only separates numbers, signs and points included: "10, 20;x3"
// gives 10, 20, 3, while "-5" gives 5 and "1.5" gives 1 and 5.
std::optional<std::vector<int>> Config::ParseIntArrayValue(const std::optional<std::string>& arrayString) {
  if (!arrayString || arrayString->empty()) return std::nullopt;
  const std::string& s = *arrayString;
  std::vector<int> numbers;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    int n = 0;
    auto r = std::from_chars(s.data() + i, s.data() + j, n);
    // One such run, for example 2147483648, discards the whole list, not just that number.
    if (r.ec != std::errc()) return std::nullopt;  // too large for 32 bits
    numbers.push_back(n);
    i = j;
  }
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

DictionaryPtr Config::GetQuarnConfig() const {
  auto section = std::make_shared<Dictionary>();
  for (const char* key : {"quarnUdpHost", "quarnUdpPort", "quarnHttpUrl", "quarnWssUrl", "quarnDev",
                          "log_reporter", "compression"}) {
    // The null default makes a missing key and a stored null look the same, so both are left out.
    Value v = GetConfigValue<Value>(key, Value());
    if (!v.IsNull()) section->Set(key, std::move(v));
  }
  return section;
}

namespace {
constexpr std::string_view kRemoteSource = "the remote configuration";
}  // namespace

void Config::UpdateConfig(const Dictionary& config) {
  if (!initialized_) {
    _rules->MergeChecked(*_config, config, kRemoteSource);
  } else {
    // The incoming list of keys wins over the stored one. With neither, nothing changes and the
    // cache is not saved.
    std::string updatable = QuarnObject::SafeGetString(&config, "updatable_values", "");
    if (updatable.empty()) updatable = GetConfigValue<std::string>("updatable_values", "");
    if (updatable.empty()) return;
    // Each run of word characters is a key.
    for (std::size_t i = 0; i < updatable.size();) {
      auto word = [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      };
      if (!word(updatable[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < updatable.size() && word(updatable[j])) ++j;
      // For "ad_timeout, log-level" the keys are ad_timeout, log and level, as a hyphen ends a
      // word.
      const std::string key = updatable.substr(i, j - i);
      // A listed key that the update lacks keeps its current value.
      if (const Value* v = config.Find(key); v && _rules->SetChecked(*_config, key, *v, kRemoteSource)) {
        engine::Log("[Config] Updated: " + key + " = " + ToInvariantString(*v));
      }
      i = j;
    }
  }
  // Before the local load ends the dictionary may lack the defaults and cached values, so saving
  // then could replace the cache with an incomplete copy.
  if (local_loaded_) _configFile.SaveConfig(*_config);
}

void Config::OnRemoteConfigUpdated() {
  DictionaryPtr remote = _configProvider->GetConfig();
  // Without a whole dictionary, the provider is asked key by key with the current value as the
  // fallback, which can reach only keys already present.
  if (remote && !remote->Empty()) {
    UpdateConfig(*remote);
    return;
  }
  // Collected separately so that _config is not modified while it is being iterated.
  Dictionary current_values;
  for (const auto& [key, value] : *_config) {
    current_values.Set(key, _configProvider->GetConfigValue(key, value));
  }
  UpdateConfig(current_values);
}

void Config::OnStoppedWaitingFetching(bool fetchingFinished) {
  engine::Log(std::string("[Config] OnConfigProviderInitialized - Fetching task finished = ") +
              (fetchingFinished ? "True" : "False"));
  fetched_ = fetchingFinished;
  LogConfigValues();
  std::lock_guard<std::recursive_mutex> lock(_callbackLock);
  // Set before the callbacks run, so one that registers another has it called at once instead of
  // added to a list that is no longer run.
  initialized_ = true;
  // Moving the list to a local leaves the member free to change during the calls. The Clear that
  // follows is needed because a moved-from object need not be empty.
  engine::Event<Config&> callbacks = std::move(_onInitializedCallback);
  _onInitializedCallback.Clear();
  callbacks.Invoke(*this);  // a failing callback stops the later ones and reaches the fetch
}

namespace {

// Settings whose values are credentials (the backend client keys, tokens, passwords): the values
// log line shows that they are set, never what they are.
bool IsSecretKey(std::string_view key) {
  // Matching is by substring of the lower-cased key, so "quarnClientKeyLive" is masked through
  // "clientkey".
  std::string lower(key);
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view word : {"clientkey", "secret", "token", "password", "authkey"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void Config::LogConfigValues() const {
  std::string entry = "---- RC values ---- ";
  Invariant::AppendUInt64(entry, _config->Count());
  for (const auto& [key, value] : *_config) {
    entry += "\n  " + key + " = " + (IsSecretKey(key) ? std::string("***") : ToInvariantString(value));
  }
  engine::Log(entry);
}

Config::QuarnApiVarLookup& Config::Lookup() {
  // A function-local static is built on first use, so a lookup can be installed even during static
  // initialisation. All Config objects share it.
  static QuarnApiVarLookup lookup;
  return lookup;
}

// Passing an empty function removes the lookup, and GetConfigValue then reads only the dictionary.
void Config::SetQuarnApiVarLookup(QuarnApiVarLookup lookup) { Lookup() = std::move(lookup); }

}  // namespace Ostrel::Framework
