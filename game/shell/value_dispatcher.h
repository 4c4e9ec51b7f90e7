#pragma once
// ValueDispatcher<T>: an observable value. Setting a different value calls every listener with
// (new value, old value); a listener added later is called at once with (value, value).
//
//   ValueDispatcher<int> money(1);
//   money.AddListener(this, &Counter::OnMoneyChanged);   // called now with (1, 1)
//   money.SetValue(5);                                   // listeners get (5, 1)
//   int now = money;                                     // reads the value
//
// The dispatch walks the list by index and reads its length at every step: a listener that sets
// the value again causes a nested dispatch, and one removed during the walk shifts the rest.
// Listeners bound to engine objects are skipped once their object is destroyed.

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/core/event.h"

template <class T>
class ValueDispatcher {
 public:
  using ValueChangedCallback = engine::Delegate<T, T>;

  ValueDispatcher() = default;
  explicit ValueDispatcher(T value) : mValue(std::move(value)) {}
  explicit ValueDispatcher(ValueChangedCallback firstListener) { AddListener(std::move(firstListener)); }

  const T& Value() const { return mValue; }
  // An equal value changes nothing and calls nobody.
  void SetValue(T value) {
    if (value == mValue) return;
    T old = std::move(mValue);
    mValue = std::move(value);
    DispatchValueChanged(old);
  }
  ValueDispatcher& operator=(T value) {
    SetValue(std::move(value));
    return *this;
  }
  operator T() const { return mValue; }  // NOLINT: reads as its value, as the callers expect

  // A null listener is ignored; one already listed is not added again. Either way the listener
  // is called at once with (value, value).
  void AddListener(ValueChangedCallback listener) {
    if (!listener) return;
    bool listed = false;
    for (const auto& l : mListeners) {
      if (l == listener) {
        listed = true;
        break;
      }
    }
    if (!listed) mListeners.push_back(listener);
    listener(mValue, mValue);
  }
  template <class C, class M>
  void AddListener(C* target, M method) {
    AddListener(ValueChangedCallback::Bind(target, method));
  }
  void AddListener(void (*fn)(T, T)) { AddListener(ValueChangedCallback::From(fn)); }

  // A listener that is not listed is ignored.
  void RemoveListener(const ValueChangedCallback& listener) {
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
      if (*it == listener) {
        mListeners.erase(it);
        return;
      }
    }
  }
  template <class C, class M>
  void RemoveListener(C* target, M method) {
    RemoveListener(ValueChangedCallback::Bind(target, method));
  }
  void RemoveListener(void (*fn)(T, T)) { RemoveListener(ValueChangedCallback::From(fn)); }

  // Calls each listener with (the value at the moment of that call, oldValue).
  void DispatchValueChanged(const T& oldValue) {
    for (std::size_t i = 0; i < mListeners.size(); ++i) {
      const ValueChangedCallback listener = mListeners[i];  // a copy: the list may change inside
      if (listener) listener(mValue, oldValue);
    }
  }

  std::size_t ListenerCount() const { return mListeners.size(); }
  // Drops every listener (start-over of the static game state in tests).
  void ClearListeners() { mListeners.clear(); }

 private:
  T mValue{};
  std::vector<ValueChangedCallback> mListeners;
};
