/*
 * Turns class, method and enum names into live operations on engine objects. Registration goes
 * through Add, which stores an entry and marks the registry dirty; the next type lookup runs
 * Resolve, which links each entry to its base before anything walks the chain. Call finds the
 * entry for an object's dynamic type, searches up the bases for the named method, casts the object
 * to the declaring type and invokes it. InvokeCalls runs a list of content-bound operations
 * through that same path.
 */
#include "engine/core/type_registry.h"

#include <algorithm>
#include <charconv>

#include "engine/core/log.h"
#include "engine/core/type_name.h"

namespace engine {

std::string ValueToString(const Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "none"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(float f) const {
      // to_chars writes the shortest text that reads back as the same float, so 0.1f gives 0.1
      // where std::to_string gives 0.100000. It adds no terminator, hence the explicit end pointer
      // below.
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, f);
      return std::string(buf, r.ptr);
    }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
    std::string operator()(const Ref<Object>& r) const {
      return r ? "<" + r->ObjectName() + ">" : std::string("<null>");
    }
    std::string operator()(const AnyValue& a) const {
      return a.value.has_value() ? "<" + DemangledName(a.value.type()) + ">" : std::string("<empty>");
    }
  };
  return std::visit(Visitor{}, value);
}

std::string_view FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool: return "bool";
    case FieldKind::Int: return "int";
    case FieldKind::Int64: return "int64";
    case FieldKind::Float: return "float";
    case FieldKind::Double: return "double";
    case FieldKind::String: return "string";
    case FieldKind::Vec2: return "Vec2";
    case FieldKind::Vec3: return "Vec3";
    case FieldKind::Quat: return "Quat";
    case FieldKind::Color: return "Color";
    case FieldKind::Rect: return "Rect";
    case FieldKind::Enum: return "enum";
    case FieldKind::List: return "list";
    case FieldKind::Record: return "record";
    case FieldKind::NodeRef: return "node";
    case FieldKind::ComponentRef: return "component";
    case FieldKind::ObjectRef: return "object";
    case FieldKind::BoundCalls: return "calls";
    case FieldKind::AssetRef: return "asset";
    case FieldKind::Custom: return "custom";
  }
  return "?";
}

// The accessor casts its void* straight back to the declaring type, so the object must first be
// cast to exactly that type. Records have no cast and yield null here; AddressInRecord serves
// them.
void* FieldInfo::AddressIn(Object& object) const {
  void* self = owner ? owner->Cast(object) : nullptr;
  return self ? address(self) : nullptr;
}

// Exact, case-sensitive match. Returning a pointer keeps a missing name (null) distinct from a
// value of 0.
const std::int64_t* EnumInfo::Find(std::string_view valueName) const {
  for (const auto& [n, v] : values)
    if (n == valueName) return &v;
  return nullptr;
}

// When several names share a value, the first one registered wins.
const std::string* EnumInfo::NameOf(std::int64_t value) const {
  for (const auto& [n, v] : values)
    if (v == value) return &n;
  return nullptr;
}

// A type counts as its own kind. Entries are compared by address, which works because the registry
// keeps one entry per C++ type.
bool TypeInfo::IsA(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base_)
    if (t == &other) return true;
  return false;
}

// Collects the chain from derived to base, then walks it backwards so base fields come first. A
// field name declared again in a derived type appears twice here, while FindField returns the
// derived one.
std::vector<const FieldInfo*> TypeInfo::Fields() const {
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = this; t; t = t->base_) chain.push_back(t);
  std::vector<const FieldInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& f : (*it)->fields_) out.push_back(&f);
  return out;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
  for (const TypeInfo* t = this; t; t = t->base_)
    for (const auto& f : t->fields_)
      if (f.name == name) return &f;
  return nullptr;
}

std::vector<const MethodInfo*> TypeInfo::Methods() const {
  std::vector<const MethodInfo*> out;
  for (const TypeInfo* t = this; t; t = t->base_)
    for (const auto& m : t->methods_) out.push_back(&m);
  return out;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view name) const {
  for (const TypeInfo* t = this; t; t = t->base_)
    for (const auto& m : t->methods_)
      if (m.name == name) return &m;
  return nullptr;
}

// ---- registry ---------------------------------------------------------------------------------

namespace {
// Takes the registry as a parameter because it runs while Global() is still initialising its
// static; calling Global() from here would re-enter that initialisation.
void RegisterCoreTypes(TypeRegistry& r) {
  r.Register<Node>("Node", [](TypeBuilder<Node>& t) {
    t.Method("SetActive", &Node::SetActive);
  });
  r.Register<Component>("Component", [](TypeBuilder<Component>& t) {
    t.Method("SetEnabled", &Component::SetEnabled);
  });
}
}  // namespace

// A function-local static is built on first use, so registrars in any source file can run before
// this file's own statics are set up.
TypeRegistry& TypeRegistry::Global() {
  static TypeRegistry* registry = [] {
    auto* r = new TypeRegistry();  // never destroyed: static registrations may outlive any order
    RegisterCoreTypes(*r);
    return r;
  }();
  return *registry;
}

// `existed` tells the caller not to fill in the entry: it is true for a repeated type, which keeps
// its first name, and for a refused one.
TypeInfo& TypeRegistry::Add(std::string name, const std::type_info& type, bool& existed) {
  auto byType = byType_.find(type);
  if (byType != byType_.end()) {
    existed = true;
    if (byType->second->name_ != name)
      LogError("[TypeRegistry] " + DemangledName(type) + " is already registered as '" + byType->second->name_ + "'");
    return *byType->second;
  }
  auto byName = byName_.find(name);
  if (byName != byName_.end()) {
    // A different type under a taken name: refuse it, keep the first.
    LogError("[TypeRegistry] the name '" + name + "' is taken by " + DemangledName(*byName->second->cppType_) +
             "; " + DemangledName(type) + " is not registered");
    // Gives the caller a valid reference to return, but it is in neither map, so lookups cannot
    // find it.
    static TypeInfo refused;
    refused = TypeInfo();
    existed = true;
    return refused;
  }
  existed = false;
  auto info = std::make_unique<TypeInfo>();
  info->name_ = name;
  info->cppType_ = &type;
  TypeInfo& ref = *info;
  // The raw pointer must be taken before the move below. Entries live on the heap, so pointers to
  // them survive growth of either map.
  byType_[type] = info.get();
  byName_[std::move(name)] = std::move(info);
  dirty_ = true;
  return ref;
}

// Bases are linked late because static registrars in different source files run in no fixed order,
// so a derived type may be added before its base.
void TypeRegistry::Resolve() const {
  if (!dirty_) return;
  dirty_ = false;
  // A newly added type may be a nearer ancestor than the one cached.
  dynamicCache_.clear();
  for (auto& [name, info] : byName_) {
    info->base_ = nullptr;
    if (!info->baseType_) continue;
    auto it = byType_.find(*info->baseType_);
    if (it == byType_.end()) {
      LogError("[TypeRegistry] base " + DemangledName(*info->baseType_) + " of '" + name + "' is not registered");
      // The type stays usable as a root, without inherited fields or methods.
      continue;
    }
    info->base_ = it->second;
  }
  // Needs a second pass, since depth counts links that the first pass has just set. With Component
  // at 0, a GameLevel based on it gets 1 and a GameLevelChase based on that gets 2.
  for (auto& [name, info] : byName_) {
    int d = 0;
    for (const TypeInfo* t = info->base_; t && d < 64; t = t->base_) ++d;
    info->depth_ = d;
  }
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
  Resolve();
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::Find(const std::type_info& type) const {
  Resolve();
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::FindFor(const Object& object) const {
  Resolve();
  const std::type_info& dynamic = typeid(object);
  auto exact = byType_.find(dynamic);
  if (exact != byType_.end()) return exact->second;
  auto cached = dynamicCache_.find(dynamic);
  if (cached != dynamicCache_.end()) return cached->second;
  // An unregistered class: its nearest registered ancestor.
  const TypeInfo* best = nullptr;
  // Every registered ancestor matches, so the deepest wins: an unregistered subclass of a depth 2
  // type also matches depths 1 and 0, and gets the depth 2 entry. On a tie the first by name
  // stays.
  for (auto& [name, info] : byName_) {
    if (info->isRecord_ || !info->isInstance_ || !info->isInstance_(object)) continue;
    if (!best || info->depth_ > best->depth_) best = info.get();
  }
  // A null result is cached too, sparing a rescan for classes with no registered ancestor.
  dynamicCache_[dynamic] = best;
  return best;
}

const EnumInfo* TypeRegistry::FindEnum(std::string_view name) const {
  auto it = enumsByName_.find(name);
  return it == enumsByName_.end() ? nullptr : it->second.get();
}

const EnumInfo* TypeRegistry::FindEnum(const std::type_info& type) const {
  auto it = enumsByType_.find(type);
  return it == enumsByType_.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::All() const {
  Resolve();
  std::vector<const TypeInfo*> out;
  for (auto& [name, info] : byName_) out.push_back(info.get());
  return out;
}

std::vector<const EnumInfo*> TypeRegistry::AllEnums() const {
  std::vector<const EnumInfo*> out;
  for (auto& [name, info] : enumsByName_) out.push_back(info.get());
  return out;
}

bool TypeRegistry::HasMethod(const Object& target, std::string_view method) const {
  const TypeInfo* type = FindFor(target);
  return type && type->FindMethod(method);
}

// True means the operation ran; its own return value is dropped. An int 3 fits a float parameter
// as 3.0, but a float does not fit an int one. An empty Value becomes the parameter's default,
// such as 0 or null.
bool TypeRegistry::Call(Object& target, std::string_view method, const Value& arg) const {
  const TypeInfo* type = FindFor(target);
  const MethodInfo* m = type ? type->FindMethod(method) : nullptr;
  if (!m) {
    LogError("[Call] " + (type ? type->Name() : DemangledName(typeid(target))) + " on '" + target.ObjectName() +
             "' has no operation '" + std::string(method) + "'");
    return false;
  }
  // Casts to the method's owner, not the object's own type, because the invoker treats the pointer
  // as the declaring class and a base may sit at a different address.
  void* self = m->owner->Cast(target);
  if (!self || !m->invoke(self, arg)) {
    LogError("[Call] " + type->Name() + "." + std::string(method) + " on '" + target.ObjectName() +
             "' cannot take the argument " + ValueToString(arg));
    return false;
  }
  return true;
}

// ---- bound calls ------------------------------------------------------------------------------

void BoundCallList::InvokeCalls(const Value& dynamicArgument) const {
  if (calls.empty()) return;
  // Iterates over a copy because an operation may change `calls` while it runs, which would
  // invalidate the iterators.
  const std::vector<BoundCall> snapshot = calls;
  for (const BoundCall& c : snapshot) {
    // Looked up on each turn, since an earlier call in the list may have destroyed this target.
    Object* target = c.target.Get();
    if (!target) {
      LogWarning("[BoundCall] the target of '" + c.method + "' no longer exists");
      continue;
    }
    // The result is ignored, so a call that fails to match is logged and the rest still run; an
    // exception ends the loop.
    TypeRegistry::Global().Call(*target, c.method, c.dynamicArgument ? dynamicArgument : c.argument);
  }
}

}  // namespace engine
