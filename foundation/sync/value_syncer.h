#pragma once
// One logical value kept in several stores (a local preference, a server attribute).
//
//   auto prefs = std::make_shared<LocalPrefsIntValueProvider>("Persistent_charLevel");
//   ValueSyncer<int> charLevel(&ValueResolution::Max<int>, prefs, attributeProvider);
//   int level = charLevel;          // first read: resolves over every store, writes nothing back
//   charLevel.SetValue(level + 1);  // every assignment goes to every store
//
// A store that reports a value different from the cache re-resolves; only a result different
// from the cache is written to all stores (the reporter included). Nothing is caught; changing
// a provider's observer list or a syncer's provider list while it is being walked throws
// std::logic_error. Main thread only.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/message/invariant.h"
#include "foundation/message/value.h"

namespace Ostrel::Framework::ValueSyncer {

template <class T>
struct IObserver {
  virtual ~IObserver() = default;
  virtual void OnNext(const T& value) = 0;
  virtual void OnError(std::exception_ptr error) = 0;
  virtual void OnCompleted() = 0;
};

template <class T>
class IValueProvider : public IDisposable {
 public:
  virtual T Get() = 0;
  virtual void Set(const T& value) = 0;
  // Returns the subscription handle; disposing a provider removes all of its observers.
  virtual std::shared_ptr<IDisposable> Subscribe(std::shared_ptr<IObserver<T>> observer) = 0;
};

namespace Detail {
[[noreturn]] inline void CollectionModified() {
  throw std::logic_error("Collection was modified; enumeration operation may not execute.");
}
}  // namespace Detail

// A store read through a getter and written through a setter (either may be absent), with
// observers. Hold it in a shared_ptr: Subscribe hands out the provider itself as the handle.
template <class T>
class ValueProvider : public IValueProvider<T>, public std::enable_shared_from_this<ValueProvider<T>> {
 public:
  using Getter = std::function<T()>;
  using Setter = std::function<void(const T&)>;

  ValueProvider(Getter getter, Setter setter) : _getter(std::move(getter)), _setter(std::move(setter)) {
    _observers.reserve(1);
  }

  T Get() override {
    Initialize();
    return _getter ? _getter() : T{};
  }

  // Writes (when there is a setter) and always notifies the observers.
  void Set(const T& value) override {
    Initialize();
    if (_setter) _setter(value);
    NotifyObservers(value);
  }

  std::shared_ptr<IDisposable> Subscribe(std::shared_ptr<IObserver<T>> observer) override {
    bool present = false;
    for (const auto& o : _observers) present = present || o == observer;
    if (!present && observer) {
      _observers.push_back(std::move(observer));
      ++version_;
    }
    return this->shared_from_this();
  }

  // Removes every observer; the getter and setter stay usable.
  void Dispose() override {
    _observers.clear();
    ++version_;
  }

 protected:
  // Hooks applied once to the functions given at construction (before the first read or write,
  // so that a derived provider's overrides take part).
  virtual Getter InitializeGetter(Getter getter) { return getter; }
  virtual Setter InitializeSetter(Setter setter) { return setter; }

  void NotifyObservers(const T& value) {
    const std::size_t version = version_;
    for (std::size_t i = 0; i < _observers.size(); ++i) {
      std::shared_ptr<IObserver<T>> o = _observers[i];
      o->OnNext(value);
      if (version_ != version) Detail::CollectionModified();
    }
  }

 private:
  void Initialize() {
    if (initialized_) return;
    initialized_ = true;
    _getter = InitializeGetter(std::move(_getter));
    _setter = InitializeSetter(std::move(_setter));
  }

  Getter _getter;
  Setter _setter;
  std::vector<std::shared_ptr<IObserver<T>>> _observers;
  std::size_t version_ = 0;
  bool initialized_ = false;
};

template <class T>
class ValueProviderObserver final : public IObserver<T> {
 public:
  explicit ValueProviderObserver(std::function<void(const T&)> onProviderValueChanged)
      : _onProviderValueChanged(std::move(onProviderValueChanged)) {}
  void OnNext(const T& value) override {
    if (_onProviderValueChanged) _onProviderValueChanged(value);
  }
  // Stops forwarding (its syncer is gone while a provider still holds the observer).
  void Detach() { _onProviderValueChanged = nullptr; }
  void OnError(std::exception_ptr) override {}
  void OnCompleted() override {}

 private:
  std::function<void(const T&)> _onProviderValueChanged;
};

struct ValueResolution {
  template <class T>
  static T First(const std::vector<T>& values) {
    return values.empty() ? T{} : values.front();
  }

  template <class T, class F>
  static T Aggregate(const std::vector<T>& values, F func) {
    if (values.empty()) return T{};
    T result = values.front();
    for (std::size_t i = 1; i < values.size(); ++i) result = func(result, values[i]);
    return result;
  }

  // Keeps the earliest of equal maxima.
  template <class T>
  static T Max(const std::vector<T>& values) {
    return Aggregate(values, [](const T& a, const T& b) { return b > a ? b : a; });
  }
};

template <class T>
class ValueSyncer final : public IDisposable {
 public:
  using Resolution = std::function<T(const std::vector<T>&)>;
  using Provider = std::shared_ptr<IValueProvider<T>>;

  // Reads and writes no store and resolves nothing.
  template <class... P>
  explicit ValueSyncer(Resolution resolution, std::shared_ptr<P>... providers)
      : _resolutionFunc(std::move(resolution)) {
    _observer = std::make_shared<ValueProviderObserver<T>>(
        [this](const T& value) { OnProviderValueChanged(value); });
    _providers.reserve(sizeof...(P));
    (AddProvider(Provider(std::move(providers))), ...);
  }
  ValueSyncer(const ValueSyncer&) = delete;
  ValueSyncer& operator=(const ValueSyncer&) = delete;
  // A provider that outlives the syncer keeps its observer, which then does nothing.
  ~ValueSyncer() override { _observer->Detach(); }

  // The same provider twice is kept once. Throws InvalidCastError when the subscription handle
  // is not a provider of T.
  void AddProvider(const Provider& provider) {
    if (!provider) return;
    for (const auto& p : _providers) {
      if (p == provider) return;
    }
    std::shared_ptr<IDisposable> handle = provider->Subscribe(_observer);
    auto as_provider = std::dynamic_pointer_cast<IValueProvider<T>>(handle);
    if (!as_provider) throw InvalidCastError("The subscription handle is not a value provider.");
    _providers.push_back(std::move(as_provider));
    ++version_;
  }

  // The cached value; the first read resolves and caches it without writing back.
  T Value() {
    if (!_valueInitialized) {
      T resolved = Resolve();
      _value = resolved;
      _valueInitialized = true;
    }
    return _value;
  }
  operator T() { return Value(); }

  // Caches the value and writes it to every provider, also when it is unchanged.
  void SetValue(const T& value) {
    _value = value;
    _valueInitialized = true;
    const std::size_t version = version_;
    for (std::size_t i = 0; i < _providers.size(); ++i) {
      Provider p = _providers[i];
      p->Set(value);
      if (version_ != version) Detail::CollectionModified();
    }
  }

  std::string ToString() {
    T v = Value();
    if constexpr (std::is_same_v<T, bool>) {
      return v ? "True" : "False";
    } else if constexpr (std::is_integral_v<T>) {
      std::string s;
      Invariant::AppendInt64(s, static_cast<std::int64_t>(v));
      return s;
    } else {
      std::ostringstream os;
      os << v;
      return os.str();
    }
  }

  // The resolution over every provider's current value; the cache is not touched.
  T Resolve() {
    std::vector<T> values;
    values.reserve(_providers.size());
    const std::size_t version = version_;
    for (std::size_t i = 0; i < _providers.size(); ++i) {
      Provider p = _providers[i];
      values.push_back(p->Get());
      if (version_ != version) Detail::CollectionModified();
    }
    return _resolutionFunc(values);
  }

  void OnProviderValueChanged(const T& value) {
    if (value == _value) return;
    T resolved = Resolve();
    if (resolved == _value) return;
    SetValue(resolved);
  }

  // Disposes every provider (each loses all its observers) and forgets them; the cache stays.
  void Dispose() override {
    const std::size_t version = version_;
    for (std::size_t i = 0; i < _providers.size(); ++i) {
      Provider p = _providers[i];
      p->Dispose();
      if (version_ != version) Detail::CollectionModified();
    }
    _providers.clear();
    ++version_;
  }

  bool ValueInitialized() const { return _valueInitialized; }
  std::size_t ProviderCount() const { return _providers.size(); }

 private:
  T _value{};
  bool _valueInitialized = false;
  std::vector<Provider> _providers;
  std::shared_ptr<ValueProviderObserver<T>> _observer;
  Resolution _resolutionFunc;
  std::size_t version_ = 0;
};

}  // namespace Ostrel::Framework::ValueSyncer
