#pragma once
// Object and Ref<T>: weak handles to engine objects.
//
// Every node and component is an engine::Object. A Ref<T> points at one and reads as null once
// the object has been destroyed, so "when it exists" checks are honest and nothing dangles:
//
//   engine::Ref<Button> button = node.Get<Button>();
//   ...
//   if (button) button->SetInteractable(false);   // false once the button was destroyed
//   if (Button* b = button.Get()) ...              // the same, as a plain pointer
//
// Dereferencing a null Ref with -> or * throws engine::NullReference (the frame loop logs it
// with the component's name), it never touches freed memory. Refs are main-thread values.

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace engine {

// Thrown when a null or destroyed Ref is dereferenced.
class NullReference : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
struct LifeToken {
  bool alive = true;
};
}  // namespace detail

class Object {
 public:
  Object() : token_(std::make_shared<detail::LifeToken>()) {}
  virtual ~Object() { token_->alive = false; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Name used in log lines (a node's name; a component's node name).
  virtual const std::string& ObjectName() const = 0;

  // False once the object has been destroyed (it may still be in memory for a moment).
  bool Alive() const { return token_->alive; }

 protected:
  // Turns every Ref to this object null. Called by the engine when it destroys the object.
  void MarkDead() { token_->alive = false; }

 private:
  template <class T>
  friend class Ref;
  friend class WeakObject;
  std::shared_ptr<detail::LifeToken> token_;
};

namespace detail {
// The engine object whose life a pointer's target shares: the object itself, or (specialised in
// node.h) the node that owns a transform.
template <class T, class = void>
struct LifeOf {
  static const Object* Get(const T* p) {
    if constexpr (std::is_base_of_v<Object, T>) {
      return p;
    } else if constexpr (std::is_polymorphic_v<T>) {
      return dynamic_cast<const Object*>(p);
    } else {
      return nullptr;
    }
  }
};
}  // namespace detail

// A weak handle to T (an Object, an interface implemented by one, or a node's transform).
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: null converts implicitly, as for pointers
  Ref(T* target) { Assign(target); }  // NOLINT: a pointer converts implicitly
  Ref(T& target) { Assign(&target); }  // NOLINT

  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : ptr_(other.ptr_), token_(other.token_) {}  // NOLINT

  T* Get() const { return token_ && token_->alive ? ptr_ : nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
  T* operator->() const { return Checked(); }
  T& operator*() const { return *Checked(); }

  void Reset() {
    ptr_ = nullptr;
    token_.reset();
  }

  // Two refs are equal when they name the same object; every dead or empty ref equals null.
  friend bool operator==(const Ref& a, const Ref& b) { return a.Get() == b.Get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.Get() == nullptr; }

 private:
  template <class U>
  friend class Ref;

  void Assign(T* target) {
    if (!target) return;
    const Object* object = detail::LifeOf<T>::Get(target);
    if (!object) return;  // not an engine object: cannot be tracked, so stays null
    ptr_ = target;
    token_ = object->token_;
  }

  T* Checked() const {
    T* p = Get();
    if (!p) throw NullReference(token_ ? "access to a destroyed object" : "access to a null reference");
    return p;
  }

  T* ptr_ = nullptr;
  std::shared_ptr<detail::LifeToken> token_;
};

// Type-erased liveness of an object: used by delegates to skip destroyed targets.
class WeakObject {
 public:
  WeakObject() = default;
  explicit WeakObject(const Object* object) {
    if (object) token_ = object->token_;
  }
  bool Tracked() const { return token_ != nullptr; }
  bool Alive() const { return !token_ || token_->alive; }

 private:
  std::shared_ptr<detail::LifeToken> token_;
};

}  // namespace engine
