#pragma once
// EventDispatcher: the process-wide typed event bus.
//
//   struct MyWindow {
//     void OnRewardedReady(const RewardedAdReadyEvent&);
//     void Show() { EventDispatcher::AddListener<RewardedAdReadyEvent>(this, &MyWindow::OnRewardedReady); }
//     void Hide() { EventDispatcher::RemoveListener<RewardedAdReadyEvent>(this, &MyWindow::OnRewardedReady); }
//   };
//   EventDispatcher::Dispatch(RewardedAdReadyEvent{});
//
// Listeners are keyed by the event's exact dynamic type (a listener of a base type is not
// called). Adding an equal callback (the same method on the same target) twice registers it
// once. A dispatch calls a copy of the list in registration order: changes made during it count
// from the next dispatch. Nothing is caught: a listener's exception stops the dispatch and
// reaches the dispatching code. Main thread only; the bus keeps listeners until removed, so a
// window removes its listeners when it is hidden.

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/event.h"

namespace Ostrel::Framework {

// Marker base of every bus event.
struct IEvent {
  virtual ~IEvent() = default;
};

class EventDispatcher {
 public:
  // One registration: the call (taking any IEvent) and the callback it was made from, by which
  // registrations compare.
  struct Registration {
    engine::Delegate<const IEvent&> call;
    std::shared_ptr<const void> original;
    bool (*equals)(const void* a, const void* b) = nullptr;
    bool Matches(const Registration& other) const {
      return equals == other.equals && equals != nullptr && equals(original.get(), other.original.get());
    }
  };

  template <class T>
  using Callback = engine::Delegate<const T&>;

  template <class T>
  static void AddListener(Callback<T> callback) {
    static_assert(std::is_base_of_v<IEvent, T>, "bus events derive from IEvent");
    if (!callback) return;
    Add(typeid(T), Erase<T>(std::move(callback)));
  }
  template <class T, class C, class M>
  static void AddListener(C* target, M method) {
    AddListener<T>(Callback<T>::Bind(target, method));
  }

  template <class T>
  static void RemoveListener(const Callback<T>& callback) {
    Remove(typeid(T), Key<T>(callback));
  }
  template <class T, class C, class M>
  static void RemoveListener(C* target, M method) {
    RemoveListener<T>(Callback<T>::Bind(target, method));
  }

  // Delivers `e` to the listeners of its own concrete type.
  static void Dispatch(const IEvent& e);

  // The live list for a type, or nullptr when there is none.
  static const std::vector<Registration>* GetListeners(const std::type_info& eventType);

  // Forgets every listener (tests start from an empty bus).
  static void ResetForTesting();

 private:
  template <class T>
  static bool Equals(const void* a, const void* b) {
    return *static_cast<const Callback<T>*>(a) == *static_cast<const Callback<T>*>(b);
  }

  template <class T>
  static Registration Erase(Callback<T> callback) {
    auto original = std::make_shared<const Callback<T>>(std::move(callback));
    Registration r;
    r.call = engine::Delegate<const IEvent&>::FromCallable(
        [original](const IEvent& ev) { (*original)(static_cast<const T&>(ev)); });
    r.original = original;
    r.equals = &Equals<T>;
    return r;
  }

  template <class T>
  static Registration Key(const Callback<T>& callback) {
    Registration r;
    r.original = std::make_shared<const Callback<T>>(callback);
    r.equals = &Equals<T>;
    return r;
  }

  static void Add(const std::type_info& type, Registration registration);
  static void Remove(const std::type_info& type, const Registration& key);
};

}  // namespace Ostrel::Framework
