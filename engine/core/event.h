#pragma once
// Delegate<Args...> and Event<Args...>: C#-style events with comparable listeners.
//
//   struct Door : engine::Component {
//     static inline engine::Event<int> Opened;                 // a process-wide static event
//   };
//   Door::Opened.Add(this, &Level::OnDoorOpened);              // a method on a target
//   Door::Opened.Remove(this, &Level::OnDoorOpened);           // the same method compares equal
//   Door::Opened.AddUnique(this, &Level::OnDoorOpened);        // "register once": drops an earlier
//                                                              //  equal entry, then appends
//   auto d = Door::Opened.Add([](int id) { ... });            // a lambda: keep the returned
//   Door::Opened.Remove(d);                                   //  delegate to remove it again
//   Door::Opened.Invoke(3);
//
// Rules:
// - Add appends and allows duplicates; Remove drops the LAST equal entry (as C# -= does).
// - Equality: a method delegate equals another of the same method on the same target; a free
//   function one of the same function; a lambda delegate only its own copies.
// - Invoke walks a snapshot: listeners added or removed during a call count from the next Invoke.
//   The first exception stops the walk and reaches the caller.
// - InvokeGuarded runs every listener in isolation: a failing one is reported to the handler
//   (listener, exception) and the others still run.
// - A listener bound to an engine Object (a component or node) is skipped once that object has
//   been destroyed, so a forgotten Remove never calls into freed memory.
// - Events are main-thread objects (no locking).

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/object.h"

namespace engine {

namespace detail {
inline std::uint64_t NextDelegateId() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}
}  // namespace detail

template <class... A>
class Delegate {
 public:
  Delegate() = default;

  // A method of a target object. Const and non-const methods are both accepted.
  template <class C, class M>
  static Delegate Bind(C* target, M method) {
    static_assert(std::is_member_function_pointer_v<M>, "Bind takes a member function pointer");
    Delegate d;
    d.fn_ = [target, method](A... a) { (target->*method)(std::forward<A>(a)...); };
    d.target_ = static_cast<const void*>(target);
    d.type_ = &typeid(M);
    static_assert(sizeof(M) <= sizeof(d.method_), "member pointer too large");
    std::memcpy(d.method_.data(), &method, sizeof(M));
    if constexpr (std::is_base_of_v<Object, C>) d.weak_ = WeakObject(target);
    return d;
  }

  // A free (or static member) function.
  static Delegate From(void (*fn)(A...)) {
    Delegate d;
    d.fn_ = fn;
    d.type_ = &typeid(fn);
    std::memcpy(d.method_.data(), &fn, sizeof(fn));
    return d;
  }

  // Any other callable; equal only to its own copies.
  template <class F>
  static Delegate FromCallable(F&& f) {
    Delegate d;
    d.fn_ = std::function<void(A...)>(std::forward<F>(f));
    d.id_ = detail::NextDelegateId();
    return d;
  }

  // The same, but skipped once `owner` has been destroyed (equal only to its own copies).
  template <class F>
  static Delegate FromCallable(const Object* owner, F&& f) {
    Delegate d = FromCallable(std::forward<F>(f));
    d.weak_ = WeakObject(owner);
    return d;
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  // False when bound to an object that has since been destroyed.
  bool TargetAlive() const { return weak_.Alive(); }
  const void* Target() const { return target_; }

  void operator()(A... a) const {
    if (fn_ && weak_.Alive()) fn_(std::forward<A>(a)...);
  }

  friend bool operator==(const Delegate& x, const Delegate& y) {
    if (x.id_ != 0 || y.id_ != 0) return x.id_ == y.id_;
    if (!x.type_ || !y.type_) return !x.type_ && !y.type_;
    return x.target_ == y.target_ && *x.type_ == *y.type_ && x.method_ == y.method_;
  }

 private:
  std::function<void(A...)> fn_;
  const void* target_ = nullptr;
  const std::type_info* type_ = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> method_{};
  std::uint64_t id_ = 0;
  WeakObject weak_;
};

template <class... A>
class Event {
 public:
  using DelegateType = Delegate<A...>;
  using ErrorHandler = std::function<void(const DelegateType& listener, std::exception_ptr error)>;

  void Add(DelegateType d) {
    if (d) Mutable().push_back(std::move(d));
  }
  template <class C, class M>
  void Add(C* target, M method) {
    Add(DelegateType::Bind(target, method));
  }
  // Adds a callable and returns its delegate, the key to remove it again.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, DelegateType>>>
  DelegateType Add(F&& f) {
    DelegateType d = DelegateType::FromCallable(std::forward<F>(f));
    Add(d);
    return d;
  }

  // Removes an earlier equal entry (when there is one), then appends: each callback once.
  void AddUnique(DelegateType d) {
    Remove(d);
    Add(std::move(d));
  }
  template <class C, class M>
  void AddUnique(C* target, M method) {
    AddUnique(DelegateType::Bind(target, method));
  }

  // Removes the last equal entry; false when there was none.
  bool Remove(const DelegateType& d) {
    if (!list_) return false;
    for (std::size_t i = list_->size(); i-- > 0;) {
      if ((*list_)[i] == d) {
        auto& l = Mutable();
        l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    }
    return false;
  }
  template <class C, class M>
  bool Remove(C* target, M method) {
    return Remove(DelegateType::Bind(target, method));
  }

  bool Contains(const DelegateType& d) const {
    if (!list_) return false;
    for (const auto& x : *list_)
      if (x == d) return true;
    return false;
  }
  template <class C, class M>
  bool Contains(C* target, M method) const {
    return Contains(DelegateType::Bind(target, method));
  }

  // Removes every listener bound to `target`.
  void RemoveAllOf(const void* target) {
    if (list_) std::erase_if(Mutable(), [target](const DelegateType& d) { return d.Target() == target; });
  }

  void Clear() { list_.reset(); }
  bool Empty() const { return !list_ || list_->empty(); }
  std::size_t Count() const { return list_ ? list_->size() : 0; }
  // The listeners in subscription order.
  std::vector<DelegateType> Listeners() const { return list_ ? *list_ : std::vector<DelegateType>{}; }

  // Calls a snapshot of the listeners in order; the first exception stops it and propagates.
  void Invoke(A... a) const {
    const std::shared_ptr<const List> snapshot = list_;  // changes during the walk copy the list
    if (!snapshot) return;
    for (const auto& d : *snapshot) d(a...);
  }
  void operator()(A... a) const { Invoke(a...); }

  // Calls every listener of a snapshot; a failing one goes to `onError`, the rest still run.
  void InvokeGuarded(const ErrorHandler& onError, A... a) const {
    const std::shared_ptr<const List> snapshot = list_;
    if (!snapshot) return;
    for (const auto& d : *snapshot) {
      try {
        d(a...);
      } catch (...) {
        if (onError) onError(d, std::current_exception());
      }
    }
  }

 private:
  using List = std::vector<DelegateType>;
  // Copy on write: a list being walked by an Invoke is never changed in place.
  List& Mutable() {
    if (!list_) {
      list_ = std::make_shared<List>();
    } else if (list_.use_count() > 1) {
      list_ = std::make_shared<List>(*list_);
    }
    return const_cast<List&>(*list_);
  }
  std::shared_ptr<const List> list_;
};

}  // namespace engine
