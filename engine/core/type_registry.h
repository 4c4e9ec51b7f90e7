#pragma once
// TypeRegistry: component types by name, their serialized fields and their operations by name.
//
// Register a component class once, in its .cpp:
//
//   ENGINE_REGISTER_TYPE(GameLevel, engine::Component) {
//     type.Field("Tips", &GameLevel::Tips)
//         .Field("WinNote", &GameLevel::WinNote)
//         .Field("LevelWinAnimator", &GameLevel::LevelWinAnimator)   // engine::Ref<Animator>
//         .Method("ResetLevel", &GameLevel::ResetLevel)              // virtual: overrides win
//         .Method("OnButtonPressed", &GameLevel::OnButtonPressed);   // one argument at most
//   }
//   ENGINE_REGISTER_TYPE(GameLevelChase, GameLevel) { type.Field("Nodes", &GameLevelChase::Nodes); }
//   ENGINE_REGISTER_RECORD(ChaseNode) { type.Field("Links", &ChaseNode::Links); }  // nested struct
//   ENGINE_REGISTER_ENUM(Ease, {"Linear", Ease::Linear}, {"OutQuad", Ease::OutQuad});
//
// The registered name is the class name as written (ENGINE_REGISTER_TYPE_AS gives another one).
// A derived class inherits its base's fields and operations; calling an operation registered on
// the base runs the object's current override (registered member pointers dispatch virtually).
// Operations take no argument or one of: bool, int, float, an enum (from int), std::string
// (by value, const&, or string_view), a pointer or Ref to an engine Object, Value, or any other
// copyable struct (passed as an AnyValue holding it, as a BoundEvent<Struct> does).
//
// Field kinds: bool, int, int64, float, double, std::string, Vec2, Vec3, Quat, Color, Rect,
// registered enums, std::vector of any field kind, registered records (nested structs),
// Ref<Node>, Ref<Component type>, Ref<other Object>, and BoundEvent (bound calls). Other
// layers add kinds by specialising engine::FieldTraits<T> (the content layer's asset refs).
//
// Registration made by a static object is only linked when its object file is: keep a type's
// registration in the .cpp that defines its virtual functions.
//
// The registry is filled at start-up and read on the main thread.

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/value.h"

namespace engine {

class BoundCallList;
class TypeInfo;
class TypeRegistry;

enum class FieldKind {
  Bool, Int, Int64, Float, Double, String, Vec2, Vec3, Quat, Color, Rect,
  Enum, List, Record, NodeRef, ComponentRef, ObjectRef, BoundCalls,
  AssetRef, Custom,  // kinds added by other layers through FieldTraits
};
std::string_view FieldKindName(FieldKind kind);

// How to read and write one field kind at an address. Members beyond kind/cppType are set for
// the kinds that need them.
struct FieldType {
  FieldKind kind = FieldKind::Int;
  const std::type_info* cppType = nullptr;
  // Enum: the value as an integer.
  std::function<std::int64_t(const void*)> getInt;
  std::function<void(void*, std::int64_t)> setInt;
  // List.
  const FieldType* element = nullptr;
  std::function<std::size_t(const void*)> listSize;
  std::function<void(void*, std::size_t)> listResize;
  std::function<void*(void*, std::size_t)> listAt;
  // Record: the record's type (TypeRegistry::Find(*recordType)).
  const std::type_info* recordType = nullptr;
  // NodeRef, ComponentRef, ObjectRef: the referenced type; setRef is false when the target is
  // not of that type (null is always accepted).
  const std::type_info* refType = nullptr;
  std::function<bool(void*, Object*)> setRef;
  std::function<Object*(const void*)> getRef;
  // BoundCalls.
  std::function<BoundCallList*(void*)> asCalls;
  // AssetRef, Custom: whatever the defining layer needs.
  std::string customName;
  std::function<bool(void*, const std::any&)> setAny;
  std::function<std::any(const void*)> getAny;
};

template <class T, class Enable = void>
struct FieldTraits;  // see the specialisations below

template <class T>
const FieldType& FieldTypeOf() {
  static const FieldType type = FieldTraits<T>::Make();
  return type;
}

struct FieldInfo {
  std::string name;
  const FieldType* type = nullptr;
  const TypeInfo* owner = nullptr;  // the type that declared it
  std::function<void*(void*)> address;  // from a pointer to the declaring type

  // The field inside an object (a component or other Object of the owner type), or null.
  void* AddressIn(Object& object) const;
  // The field inside a record instance of the owner type.
  void* AddressInRecord(void* record) const { return address(record); }
  template <class V>
  V* As(Object& object) const {
    return type->cppType && *type->cppType == typeid(V) ? static_cast<V*>(AddressIn(object)) : nullptr;
  }
};

// Value: a Value itself, or (with argType set) a struct passed in an AnyValue.
enum class ArgKind { None, Bool, Int, Float, String, Object, Value };

struct MethodInfo {
  std::string name;
  ArgKind arg = ArgKind::None;
  const std::type_info* argType = nullptr;  // enum or object type, when it is one
  const TypeInfo* owner = nullptr;
  // Calls on a pointer to the owner type; false when the argument does not fit.
  std::function<bool(void*, const Value&)> invoke;
};

struct EnumInfo {
  std::string name;
  const std::type_info* cppType = nullptr;
  std::vector<std::pair<std::string, std::int64_t>> values;
  const std::int64_t* Find(std::string_view valueName) const;
  const std::string* NameOf(std::int64_t value) const;
};

class TypeInfo {
 public:
  const std::string& Name() const { return name_; }
  const std::type_info& CppType() const { return *cppType_; }
  const TypeInfo* Base() const { return base_; }
  bool IsComponent() const { return isComponent_; }
  bool IsRecord() const { return isRecord_; }
  bool CanCreate() const { return static_cast<bool>(factory_) || static_cast<bool>(recordFactory_); }
  bool IsA(const TypeInfo& other) const;

  // A new component of this type (null for abstract types and records).
  std::unique_ptr<Component> CreateComponent() const { return factory_ ? factory_() : nullptr; }
  // A new default record of this type (records only).
  std::shared_ptr<void> CreateRecord() const { return recordFactory_ ? recordFactory_() : nullptr; }
  // A pointer to this type inside `object`, or null when the object is not one.
  void* Cast(Object& object) const { return cast_ ? cast_(object) : nullptr; }

  const std::vector<FieldInfo>& OwnFields() const { return fields_; }
  std::vector<const FieldInfo*> Fields() const;  // bases first
  const FieldInfo* FindField(std::string_view name) const;
  const std::vector<MethodInfo>& OwnMethods() const { return methods_; }
  std::vector<const MethodInfo*> Methods() const;  // most derived first
  const MethodInfo* FindMethod(std::string_view name) const;

 private:
  friend class TypeRegistry;
  template <class T>
  friend class TypeBuilder;
  std::string name_;
  const std::type_info* cppType_ = nullptr;
  const std::type_info* baseType_ = nullptr;
  const TypeInfo* base_ = nullptr;
  bool isComponent_ = false;
  bool isRecord_ = false;
  int depth_ = 0;
  std::function<std::unique_ptr<Component>()> factory_;
  std::function<std::shared_ptr<void>()> recordFactory_;
  std::function<void*(Object&)> cast_;
  std::function<bool(const Object&)> isInstance_;
  std::vector<FieldInfo> fields_;
  std::vector<MethodInfo> methods_;
};

namespace detail {

template <class A>
struct ArgTraits;

template <class A>
using Bare = std::remove_cv_t<std::remove_reference_t<A>>;
template <class... A>
struct FirstArg {
  using type = void;
};
template <class A>
struct FirstArg<A> {
  using type = Bare<A>;
};

template <class T>
bool ToArg(const Value& v, T& out);

}  // namespace detail

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  template <class C, class F>
  TypeBuilder& Field(std::string name, F C::*member) {
    static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>, "the field must belong to the type or a base");
    static_assert(!std::is_member_function_pointer_v<F C::*>, "Field takes a data member");
    FieldInfo f;
    f.name = std::move(name);
    f.type = &FieldTypeOf<F>();
    f.owner = &info_;
    f.address = [member](void* self) -> void* { return &(static_cast<T*>(self)->*member); };
    info_.fields_.push_back(std::move(f));
    return *this;
  }

  template <class C, class R, class... A>
  TypeBuilder& Method(std::string name, R (C::*method)(A...)) {
    return AddMethod<C, A...>(std::move(name), [method](T& self, A... a) { (self.*method)(std::forward<A>(a)...); });
  }
  template <class C, class R, class... A>
  TypeBuilder& Method(std::string name, R (C::*method)(A...) const) {
    return AddMethod<C, A...>(std::move(name), [method](T& self, A... a) { (self.*method)(std::forward<A>(a)...); });
  }

 private:
  template <class C, class... A, class F>
  TypeBuilder& AddMethod(std::string name, F call) {
    static_assert(std::is_base_of_v<C, T> || std::is_same_v<C, T>, "the method must belong to the type or a base");
    static_assert(sizeof...(A) <= 1, "operations called by name take at most one argument");
    MethodInfo m;
    m.name = std::move(name);
    m.owner = &info_;
    if constexpr (sizeof...(A) == 0) {
      m.arg = ArgKind::None;
      m.invoke = [call](void* self, const Value&) {
        call(*static_cast<T*>(self));
        return true;
      };
    } else {
      using Arg = typename detail::FirstArg<A...>::type;
      m.arg = detail::ArgTraits<Arg>::kind;
      m.argType = detail::ArgTraits<Arg>::Type();
      m.invoke = [call](void* self, const Value& v) {
        Arg a{};
        if (!detail::ToArg(v, a)) return false;
        call(*static_cast<T*>(self), a);
        return true;
      };
    }
    info_.methods_.push_back(std::move(m));
    return *this;
  }

  TypeInfo& info_;
};

class TypeRegistry {
 public:
  // The process-wide registry.
  static TypeRegistry& Global();

  // Registers T (an Object type: a component, Node, ...) under `name`. Base is its registered
  // base (void for none). Registering the same type again returns the existing entry; a second
  // type claiming a taken name is refused with an error log.
  template <class T, class Base = void>
  const TypeInfo& Register(std::string name, const std::function<void(TypeBuilder<T>&)>& describe = {});

  // Registers a record (a nested struct of fields, default constructible).
  template <class T>
  const TypeInfo& RegisterRecord(std::string name, const std::function<void(TypeBuilder<T>&)>& describe = {});

  template <class E>
  const EnumInfo& RegisterEnum(std::string name, std::vector<std::pair<std::string, E>> values);

  const TypeInfo* Find(std::string_view name) const;
  const TypeInfo* Find(const std::type_info& type) const;
  template <class T>
  const TypeInfo* Find() const { return Find(typeid(T)); }
  // The most derived registered type that `object` is an instance of.
  const TypeInfo* FindFor(const Object& object) const;
  const EnumInfo* FindEnum(std::string_view name) const;
  const EnumInfo* FindEnum(const std::type_info& type) const;
  std::vector<const TypeInfo*> All() const;  // by name
  std::vector<const EnumInfo*> AllEnums() const;

  // Calls `method` on `target` (its dynamic type's registration) with `arg`. Logs an error and
  // returns false when the type has no such operation or the argument does not fit. Exceptions
  // of the operation reach the caller.
  bool Call(Object& target, std::string_view method, const Value& arg = {}) const;
  bool HasMethod(const Object& target, std::string_view method) const;

 private:
  TypeInfo& Add(std::string name, const std::type_info& type, bool& existed);
  void Resolve() const;

  std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> byName_;
  std::unordered_map<std::type_index, TypeInfo*> byType_;
  std::map<std::string, std::unique_ptr<EnumInfo>, std::less<>> enumsByName_;
  std::unordered_map<std::type_index, EnumInfo*> enumsByType_;
  mutable bool dirty_ = false;
  mutable std::unordered_map<std::type_index, const TypeInfo*> dynamicCache_;
};

// ---- bound calls ------------------------------------------------------------------------------

// One operation bound in content: target, operation name and argument.
struct BoundCall {
  Ref<Object> target;
  std::string method;
  Value argument;
  bool dynamicArgument = false;  // pass the caller's argument instead of `argument`
};

// The serialized part of a BoundEvent.
class BoundCallList {
 public:
  std::vector<BoundCall> calls;
  // Calls each bound operation in order (a destroyed target is skipped with a warning).
  void InvokeCalls(const Value& dynamicArgument = {}) const;
};

// An event with bound calls from content and listeners added in code (a button's on-click).
// Invoke runs the bound calls first, then the listeners.
template <class... A>
class BoundEvent : public BoundCallList {
 public:
  Event<A...> listeners;
  void Invoke(A... a) const {
    if constexpr (sizeof...(A) == 1 && (std::is_constructible_v<Value, detail::Bare<A>> && ...)) {
      InvokeCalls(Value(a...));
    } else if constexpr (sizeof...(A) == 1) {
      InvokeCalls(Value(AnyValue{std::any(a...)}));
    } else {
      InvokeCalls();
    }
    listeners.Invoke(a...);
  }
  bool Empty() const { return calls.empty() && listeners.Empty(); }
};

// ---- field traits -----------------------------------------------------------------------------

namespace detail {
template <class T>
FieldType Scalar(FieldKind kind) {
  FieldType t;
  t.kind = kind;
  t.cppType = &typeid(T);
  return t;
}
template <class T>
struct IsVector : std::false_type {};
template <class T, class Alloc>
struct IsVector<std::vector<T, Alloc>> : std::true_type {};
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsPlainRecord = std::is_class_v<T> && !IsVector<T>::value && !IsRef<T>::value &&
                                       !std::is_base_of_v<BoundCallList, T> && !std::is_base_of_v<Object, T>;
}  // namespace detail

template <> struct FieldTraits<bool> { static FieldType Make() { return detail::Scalar<bool>(FieldKind::Bool); } };
template <> struct FieldTraits<int> { static FieldType Make() { return detail::Scalar<int>(FieldKind::Int); } };
template <> struct FieldTraits<std::int64_t> { static FieldType Make() { return detail::Scalar<std::int64_t>(FieldKind::Int64); } };
template <> struct FieldTraits<float> { static FieldType Make() { return detail::Scalar<float>(FieldKind::Float); } };
template <> struct FieldTraits<double> { static FieldType Make() { return detail::Scalar<double>(FieldKind::Double); } };
template <> struct FieldTraits<std::string> { static FieldType Make() { return detail::Scalar<std::string>(FieldKind::String); } };
template <> struct FieldTraits<Vec2> { static FieldType Make() { return detail::Scalar<Vec2>(FieldKind::Vec2); } };
template <> struct FieldTraits<Vec3> { static FieldType Make() { return detail::Scalar<Vec3>(FieldKind::Vec3); } };
template <> struct FieldTraits<Quat> { static FieldType Make() { return detail::Scalar<Quat>(FieldKind::Quat); } };
template <> struct FieldTraits<Color> { static FieldType Make() { return detail::Scalar<Color>(FieldKind::Color); } };
template <> struct FieldTraits<Rect> { static FieldType Make() { return detail::Scalar<Rect>(FieldKind::Rect); } };

template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static FieldType Make() {
    FieldType t = detail::Scalar<E>(FieldKind::Enum);
    t.getInt = [](const void* p) { return static_cast<std::int64_t>(*static_cast<const E*>(p)); };
    t.setInt = [](void* p, std::int64_t v) { *static_cast<E*>(p) = static_cast<E>(v); };
    return t;
  }
};

template <class T>
struct FieldTraits<std::vector<T>> {
  static_assert(!std::is_same_v<T, bool>, "std::vector<bool> cannot be a field: use std::vector<char>");
  static FieldType Make() {
    FieldType t = detail::Scalar<std::vector<T>>(FieldKind::List);
    t.element = &FieldTypeOf<T>();
    t.listSize = [](const void* p) { return static_cast<const std::vector<T>*>(p)->size(); };
    t.listResize = [](void* p, std::size_t n) { static_cast<std::vector<T>*>(p)->resize(n); };
    t.listAt = [](void* p, std::size_t i) -> void* { return &(*static_cast<std::vector<T>*>(p))[i]; };
    return t;
  }
};

template <class T>
struct FieldTraits<Ref<T>> {
  static FieldType Make() {
    // A transform (a UI rectangle) is referred to through its node.
    constexpr bool kTransform = std::is_base_of_v<Transform, T>;
    FieldKind kind = std::is_same_v<T, Node> || kTransform ? FieldKind::NodeRef
                     : std::is_base_of_v<Component, T>     ? FieldKind::ComponentRef
                                                           : FieldKind::ObjectRef;
    FieldType t = detail::Scalar<Ref<T>>(kind);
    t.refType = &typeid(T);
    t.setRef = [](void* p, Object* target) {
      auto& ref = *static_cast<Ref<T>*>(p);
      if (!target) {
        ref.Reset();
        return true;
      }
      T* typed = nullptr;
      if constexpr (kTransform) {
        Node* n = dynamic_cast<Node*>(target);
        if (!n)
          if (auto* c = dynamic_cast<Component*>(target)) n = &c->GetNode();
        typed = n ? dynamic_cast<T*>(&n->GetTransform()) : nullptr;
      } else {
        typed = dynamic_cast<T*>(target);
      }
      if (!typed) return false;
      ref = typed;
      return true;
    };
    t.getRef = [](const void* p) -> Object* {
      T* v = static_cast<const Ref<T>*>(p)->Get();
      if (!v) return nullptr;
      if constexpr (kTransform) {
        return &v->GetNode();
      } else if constexpr (std::is_base_of_v<Object, T>) {
        return v;
      } else {
        return dynamic_cast<Object*>(v);
      }
    };
    return t;
  }
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_base_of_v<BoundCallList, T>>> {
  static FieldType Make() {
    FieldType t = detail::Scalar<T>(FieldKind::BoundCalls);
    t.asCalls = [](void* p) -> BoundCallList* { return static_cast<T*>(p); };
    return t;
  }
};

// Any other default-constructible struct is a record; it must be registered with
// ENGINE_REGISTER_RECORD before content can fill it.
template <class T>
struct FieldTraits<T, std::enable_if_t<detail::kIsPlainRecord<T> && !std::is_same_v<T, std::string> &&
                                       !std::is_same_v<T, Vec2> && !std::is_same_v<T, Vec3> &&
                                       !std::is_same_v<T, Quat> && !std::is_same_v<T, Color> &&
                                       !std::is_same_v<T, Rect>>> {
  static_assert(std::is_default_constructible_v<T>, "a record field must be default constructible");
  static FieldType Make() {
    FieldType t = detail::Scalar<T>(FieldKind::Record);
    t.recordType = &typeid(T);
    return t;
  }
};

// ---- argument conversion ----------------------------------------------------------------------

namespace detail {

template <class A, class = void>
struct ArgTraitsImpl {
  static_assert(std::is_class_v<A> && std::is_copy_constructible_v<A> && std::is_default_constructible_v<A>,
                "unsupported argument type for an operation called by name");
  static constexpr ArgKind kind = ArgKind::Value;
  static const std::type_info* Type() { return &typeid(A); }
};
template <> struct ArgTraitsImpl<bool> { static constexpr ArgKind kind = ArgKind::Bool; static const std::type_info* Type() { return nullptr; } };
template <> struct ArgTraitsImpl<int> { static constexpr ArgKind kind = ArgKind::Int; static const std::type_info* Type() { return nullptr; } };
template <> struct ArgTraitsImpl<float> { static constexpr ArgKind kind = ArgKind::Float; static const std::type_info* Type() { return nullptr; } };
template <> struct ArgTraitsImpl<std::string> { static constexpr ArgKind kind = ArgKind::String; static const std::type_info* Type() { return nullptr; } };
template <> struct ArgTraitsImpl<std::string_view> { static constexpr ArgKind kind = ArgKind::String; static const std::type_info* Type() { return nullptr; } };
template <> struct ArgTraitsImpl<Value> { static constexpr ArgKind kind = ArgKind::Value; static const std::type_info* Type() { return nullptr; } };
template <class E>
struct ArgTraitsImpl<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr ArgKind kind = ArgKind::Int;
  static const std::type_info* Type() { return &typeid(E); }
};
template <class T>
struct ArgTraitsImpl<T*, std::enable_if_t<std::is_class_v<T>>> {
  static constexpr ArgKind kind = ArgKind::Object;
  static const std::type_info* Type() { return &typeid(T); }
};
template <class T>
struct ArgTraitsImpl<Ref<T>> {
  static constexpr ArgKind kind = ArgKind::Object;
  static const std::type_info* Type() { return &typeid(T); }
};
template <class A>
struct ArgTraits : ArgTraitsImpl<A> {};

template <class T>
T* CastObject(Object* o) {
  if (!o) return nullptr;
  return dynamic_cast<T*>(o);
}

template <class T>
bool ToArg(const Value& v, T& out) {
  const bool none = std::holds_alternative<std::monostate>(v);
  if constexpr (std::is_same_v<T, Value>) {
    out = v;
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (none) return out = false, true;
    if (auto* b = std::get_if<bool>(&v)) return out = *b, true;
    return false;
  } else if constexpr (std::is_same_v<T, int>) {
    if (none) return out = 0, true;
    if (auto* i = std::get_if<int>(&v)) return out = *i, true;
    return false;
  } else if constexpr (std::is_same_v<T, float>) {
    if (none) return out = 0.f, true;
    if (auto* f = std::get_if<float>(&v)) return out = *f, true;
    if (auto* i = std::get_if<int>(&v)) return out = static_cast<float>(*i), true;
    return false;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    if (none) return out = T{}, true;
    if (auto* s = std::get_if<std::string>(&v)) return out = T(*s), true;
    return false;
  } else if constexpr (std::is_enum_v<T>) {
    if (none) return out = T{}, true;
    if (auto* i = std::get_if<int>(&v)) return out = static_cast<T>(*i), true;
    return false;
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_pointer_t<T>;
    if (none) return out = nullptr, true;
    auto* r = std::get_if<Ref<Object>>(&v);
    if (!r) return false;
    if (!r->Get()) return out = nullptr, true;
    out = CastObject<P>(r->Get());
    return out != nullptr;
  } else if constexpr (IsRef<T>::value) {
    using P = std::remove_reference_t<decltype(*std::declval<T>().Get())>;
    P* p = nullptr;
    if (!ToArg<P*>(v, p)) return false;
    out = p;
    return true;
  } else {
    if (none) return out = T{}, true;
    auto* a = std::get_if<AnyValue>(&v);
    const T* held = a ? std::any_cast<T>(&a->value) : nullptr;
    if (!held) return false;
    out = *held;
    return true;
  }
}

}  // namespace detail

// ---- registration templates -----------------------------------------------------------------

template <class T, class Base>
const TypeInfo& TypeRegistry::Register(std::string name, const std::function<void(TypeBuilder<T>&)>& describe) {
  static_assert(std::is_base_of_v<Object, T>, "Register takes engine Object types; use RegisterRecord for structs");
  static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "Base must be a base of T");
  bool existed = false;
  TypeInfo& info = Add(std::move(name), typeid(T), existed);
  if (existed) return info;
  info.baseType_ = std::is_void_v<Base> ? nullptr : &typeid(Base);
  info.isComponent_ = std::is_base_of_v<Component, T>;
  info.cast_ = [](Object& o) -> void* { return dynamic_cast<T*>(&o); };
  info.isInstance_ = [](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
  if constexpr (std::is_base_of_v<Component, T> && !std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
    info.factory_ = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
  }
  if (describe) {
    TypeBuilder<T> builder(info);
    describe(builder);
  }
  return info;
}

template <class T>
const TypeInfo& TypeRegistry::RegisterRecord(std::string name, const std::function<void(TypeBuilder<T>&)>& describe) {
  static_assert(std::is_default_constructible_v<T>, "a record must be default constructible");
  bool existed = false;
  TypeInfo& info = Add(std::move(name), typeid(T), existed);
  if (existed) return info;
  info.isRecord_ = true;
  info.recordFactory_ = [] { return std::shared_ptr<void>(std::make_shared<T>()); };
  if (describe) {
    TypeBuilder<T> builder(info);
    describe(builder);
  }
  return info;
}

template <class E>
const EnumInfo& TypeRegistry::RegisterEnum(std::string name, std::vector<std::pair<std::string, E>> values) {
  static_assert(std::is_enum_v<E>, "RegisterEnum takes an enum");
  auto it = enumsByType_.find(typeid(E));
  if (it != enumsByType_.end()) return *it->second;
  auto info = std::make_unique<EnumInfo>();
  info->name = name;
  info->cppType = &typeid(E);
  for (auto& [n, v] : values) info->values.emplace_back(n, static_cast<std::int64_t>(v));
  EnumInfo& ref = *info;
  enumsByType_[typeid(E)] = info.get();
  enumsByName_[std::move(name)] = std::move(info);
  return ref;
}

namespace detail {
struct Registrar {
  template <class F>
  explicit Registrar(F&& f) {
    f();
  }
};
}  // namespace detail

}  // namespace engine

#define ENGINE_CONCAT_INNER(a, b) a##b
#define ENGINE_CONCAT(a, b) ENGINE_CONCAT_INNER(a, b)

// ENGINE_REGISTER_TYPE_AS(Type, Base, "Name") { type.Field(...).Method(...); }
#define ENGINE_REGISTER_TYPE_AS(Type, Base, Name)                                                      \
  static void ENGINE_CONCAT(engineDescribe_, __LINE__)(::engine::TypeBuilder<Type> & type);            \
  static const ::engine::detail::Registrar ENGINE_CONCAT(engineRegistrar_, __LINE__)([] {             \
    ::engine::TypeRegistry::Global().Register<Type, Base>(Name, &ENGINE_CONCAT(engineDescribe_, __LINE__)); \
  });                                                                                                  \
  static void ENGINE_CONCAT(engineDescribe_, __LINE__)([[maybe_unused]] ::engine::TypeBuilder<Type> & type)

#define ENGINE_REGISTER_TYPE(Type, Base) ENGINE_REGISTER_TYPE_AS(Type, Base, #Type)

#define ENGINE_REGISTER_RECORD_AS(Type, Name)                                                          \
  static void ENGINE_CONCAT(engineDescribe_, __LINE__)(::engine::TypeBuilder<Type> & type);            \
  static const ::engine::detail::Registrar ENGINE_CONCAT(engineRegistrar_, __LINE__)([] {             \
    ::engine::TypeRegistry::Global().RegisterRecord<Type>(Name, &ENGINE_CONCAT(engineDescribe_, __LINE__)); \
  });                                                                                                  \
  static void ENGINE_CONCAT(engineDescribe_, __LINE__)([[maybe_unused]] ::engine::TypeBuilder<Type> & type)

#define ENGINE_REGISTER_RECORD(Type) ENGINE_REGISTER_RECORD_AS(Type, #Type)

// ENGINE_REGISTER_ENUM(Ease, {"Linear", Ease::Linear}, {"OutQuad", Ease::OutQuad});
#define ENGINE_REGISTER_ENUM(Type, ...)                                                                \
  static const ::engine::detail::Registrar ENGINE_CONCAT(engineRegistrar_, __LINE__)([] {             \
    ::engine::TypeRegistry::Global().RegisterEnum<Type>(#Type, {__VA_ARGS__});                         \
  })
