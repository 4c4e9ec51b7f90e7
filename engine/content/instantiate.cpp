/*
 * Turns parsed content into live nodes and duplicates live subtrees. Build makes nodes and
 * components from an object tree, then Fill writes JSON values into their registered fields,
 * resolving ids through a map collected in the first pass; a data record uses the same Fill
 * without any nodes. For live copies, CopyNodes mirrors the hierarchy while Copier records which
 * original became which copy, and field values are copied afterwards so references can be
 * redirected. In both paths the work happens on detached trees, which are attached only after
 * everything has succeeded and destroyed otherwise.
 */
#include "engine/content/instantiate.h"

#include <cmath>
#include <span>
#include <limits>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/core/type_name.h"
#include "engine/physics/physics2d.h"

namespace engine {
namespace {

// One instance shared by building and copying. Each hook is tested on its own before use, so
// installing only one of them leaves the plain behaviour for the other.
PlacementHooks& Hooks() {
  static PlacementHooks hooks;
  return hooks;
}

// ---------- reading JSON values

bool Floats(const ContentJson& v, size_t minCount, size_t maxCount, float* out) {
  if (!v.is_array() || v.size() < minCount || v.size() > maxCount) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) return false;
    out[i] = v[i].get<float>();
  }
  return true;
}

std::optional<Vec2> ReadVec2(const ContentJson& v) {
  float f[2];
  if (!Floats(v, 2, 2, f)) return std::nullopt;
  return Vec2{f[0], f[1]};
}

std::optional<Vec3> ReadVec3(const ContentJson& v) {
  float f[3] = {0, 0, 0};
  if (!Floats(v, 2, 3, f)) return std::nullopt;
  return Vec3{f[0], f[1], f[2]};
}

// Skips values it cannot read without reporting them, so CheckPlacement has to run first. For a
// rect it applies position, rotation and scale only; anchors, pivot and sizeDelta have no effect
// here.
void PlacePlain(Node& node, const ContentJson& p, bool isRect) {
  Transform& t = node.GetTransform();
  const char* posKey = isRect ? "anchoredPosition" : "position";
  if (p.contains(posKey)) {
    if (auto v = ReadVec3(p[posKey])) t.SetLocalPosition(*v);
  }
  // When both are given, euler wins and rotationZ is ignored.
  if (p.contains("euler")) {
    if (auto v = ReadVec3(p["euler"])) t.SetLocalEulerAngles(*v);
  } else if (p.contains("rotationZ") && p["rotationZ"].is_number()) {
    t.SetLocalEulerAngles(Vec3{0, 0, p["rotationZ"].get<float>()});
  }
  if (p.contains("scale")) {
    // ReadVec3 would give a two-number scale a z of 0 and flatten the node, so z becomes 1
    // instead: [2, 3] scales by (2, 3, 1).
    if (auto v = ReadVec3(p["scale"])) t.SetLocalScale(p["scale"].size() == 2 ? Vec3{v->x, v->y, 1} : *v);
  }
}

// Checks the members of a placement so that a typo fails the build.
bool CheckPlacement(const ContentJson& p, bool isRect, std::string& why) {
  static const char* kRect[] = {"anchorMin", "anchorMax", "pivot", "anchoredPosition", "sizeDelta", "rotationZ", "euler", "scale"};
  static const char* kPlain[] = {"position", "rotationZ", "euler", "scale"};
  for (const auto& [k, v] : p.items()) {
    bool known = false;
    // The two arrays differ in length and so in type; wrapping them in spans gives both branches
    // of the conditional one common type.
    for (const char* n : isRect ? std::span<const char* const>(kRect) : std::span<const char* const>(kPlain))
      known = known || k == n;
    if (!known) {
      why = std::string(isRect ? "\"rect\"" : "\"transform\"") + " has the unknown member \"" + k + "\"";
      return false;
    }
    const bool twoD = k == "anchorMin" || k == "anchorMax" || k == "pivot" || k == "sizeDelta";
    // Members taking three numbers also pass with two, because ReadVec3 fills in z. The 2D members
    // need exactly two.
    const bool ok = k == "rotationZ" ? v.is_number() : twoD ? ReadVec2(v).has_value() : ReadVec3(v).has_value();
    if (!ok) {
      why = "\"" + k + "\" must be " + (k == "rotationZ" ? "a number" : twoD ? "[x, y]" : "[x, y, z]");
      return false;
    }
  }
  return true;
}

// ---------- filling fields

struct Fill {
  const TypeRegistry& types;
  const BuildOptions& options;
  std::unordered_map<int, Object*> ids;
  std::string error;

  // Returns false so that a bool method can record the reason and leave in one statement. Methods
  // returning a pointer or an optional call it and then return their own empty result.
  bool Fail(const std::string& path, const std::string& why) {
    error = path + ": " + why;
    return false;
  }

  Object* Target(const ContentJson& v, const std::string& path) {
    const auto r = v.find("$ref");
    if (r == v.end() || !r->is_number_integer()) {
      Fail(path, "a reference must be {\"$ref\": id}");
      return nullptr;
    }
    const auto it = ids.find(r->get<int>());
    if (it == ids.end()) {
      Fail(path, "refers to " + r->dump() + ", which is not an id of this file");
      return nullptr;
    }
    return it->second;
  }

  // An empty optional means failure, while a Value holding nothing is the valid result for JSON
  // null; callers must keep the two apart.
  std::optional<Value> ToValue(const ContentJson& v, const std::string& path) {
    if (v.is_null()) return Value{};
    if (v.is_boolean()) return Value{v.get<bool>()};
    // Integers are tested before general numbers because they count as numbers too. Thus 3 becomes
    // an int and 3.0 a float, a difference ArgFits then relies on.
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      // Checked in 64 bits before narrowing, so 3000000000 is reported instead of being turned
      // into a different int.
      if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
        Fail(path, "the argument does not fit a 32-bit integer");
        return std::nullopt;
      }
      return Value{static_cast<int>(i)};
    }
    if (v.is_number()) return Value{v.get<float>()};
    if (v.is_string()) return Value{v.get<std::string>()};
    if (v.is_object() && v.contains("$ref")) {
      Object* o = Target(v, path);
      if (!o) return std::nullopt;
      return Value{Ref<Object>(o)};
    }
    Fail(path, "an argument must be null, true/false, a number, a text or {\"$ref\": id}");
    return std::nullopt;
  }

  // A null argument fits every operation, including one that takes none. An int is accepted for a
  // float parameter, so 3 fits where 3.5 does, but a float is not accepted for an int.
  bool ArgFits(const MethodInfo& m, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return true;
    switch (m.arg) {
      case ArgKind::None: return false;
      case ArgKind::Bool: return std::holds_alternative<bool>(v);
      case ArgKind::Int: return std::holds_alternative<int>(v);
      case ArgKind::Float: return std::holds_alternative<float>(v) || std::holds_alternative<int>(v);
      case ArgKind::String: return std::holds_alternative<std::string>(v);
      case ArgKind::Object: return std::holds_alternative<Ref<Object>>(v);
      case ArgKind::Value: return true;
    }
    return false;
  }

  // Replaces the list with the calls from content, checking each operation now so that a wrong
  // name fails the build. The calls keep the order of the JSON list.
  bool Calls(BoundCallList& list, const ContentJson& v, const std::string& path) {
    if (!v.is_array()) return Fail(path, "bound calls must be a list of {\"target\", \"method\", \"arg\"}");
    list.calls.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      const auto& c = v[i];
      const std::string p = path + "[" + std::to_string(i) + "]";
      if (!c.is_object() || !c.contains("target") || !c.contains("method") || !c["method"].is_string()) {
        return Fail(p, "a bound call needs a \"target\" and a \"method\"");
      }
      // Unknown members are rejected before the target is looked up, so a misspelt "arg" is
      // reported and not silently dropped.
      for (const auto& [k, x] : c.items()) {
        if (k != "target" && k != "method" && k != "arg" && k != "dynamic") {
          return Fail(p, "a bound call has no member \"" + k + "\"");
        }
      }
      Object* target = Target(c["target"], p + ".target");
      if (!target) return false;
      const std::string method = c["method"].get<std::string>();
      const MethodInfo* info = nullptr;
      // The target may be an object id or a component id. For an object the search covers its
      // components and then the node itself; for a component only its own type is searched.
      if (auto* node = dynamic_cast<Node*>(target)) {
        // An object id names the first of its components that has the operation.
        for (Component* comp : node->Components()) {
          const TypeInfo* t = types.FindFor(*comp);
          // The assignment inside the condition is intended: info stays null after each miss,
          // which the test after the loop depends on. On a hit the call is bound to the component,
          // not to the node that was named.
          if (t && (info = t->FindMethod(method))) {
            target = comp;
            break;
          }
        }
        if (!info) {
          // The node's own operations (SetActive) come last.
          const TypeInfo* nt = types.FindFor(*node);
          info = nt ? nt->FindMethod(method) : nullptr;
        }
        if (!info) return Fail(p, "no component of object " + node->Name() + " has the operation " + method);
      } else {
        const TypeInfo* t = types.FindFor(*target);
        info = t ? t->FindMethod(method) : nullptr;
        if (!info) return Fail(p, (t ? t->Name() : std::string("the target")) + " has no operation " + method);
      }
      BoundCall call;
      call.target = target;
      call.method = method;
      if (c.contains("dynamic")) {
        if (!c["dynamic"].is_boolean()) return Fail(p, "\"dynamic\" must be true or false");
        call.dynamicArgument = c["dynamic"].get<bool>();
      }
      if (c.contains("arg")) {
        auto arg = ToValue(c["arg"], p + ".arg");
        if (!arg) return false;
        // A dynamic call skips the type check, though its argument must still be convertible by
        // ToValue.
        if (!call.dynamicArgument && !ArgFits(*info, *arg)) {
          return Fail(p, "the argument " + ValueToString(*arg) + " does not fit the operation " + method);
        }
        call.argument = std::move(*arg);
      }
      list.calls.push_back(std::move(call));
    }
    return true;
  }

  // Fills an asset field from null, a sprite named by atlas tag, or an asset named in a bundle.
  // The field's customName decides which handle type goes to setAny and which asset kinds are
  // accepted.
  bool Asset(void* addr, const FieldType& t, const ContentJson& v, const std::string& path) {
    if (!t.setAny) return Fail(path, "this field cannot be set from content");
    if (v.is_null()) {
      // The empty value must have the type the field's setter is given in the other branches: a
      // SpriteRef for sprite fields, a shared asset pointer for the rest.
      return t.customName == "SpriteRef" ? t.setAny(addr, SpriteRef()) : t.setAny(addr, std::shared_ptr<engine::Asset>());
    }
    if (!v.is_object()) return Fail(path, "an asset is {\"$asset\": name} or {\"$sprite\": [tag, name]}");
    // This form goes through the content store by tag and name and never consults a bundle, so it
    // works without options.bundle.
    if (v.contains("$sprite")) {
      const auto& s = v["$sprite"];
      if (t.customName != "SpriteRef") return Fail(path, "a sprite by atlas tag needs a sprite field");
      if (!s.is_array() || s.size() != 2 || !s[0].is_string() || !s[1].is_string()) {
        return Fail(path, "\"$sprite\" must be [atlas tag, sprite name]");
      }
      if (!options.content) return Fail(path, "sprites need the content store");
      return t.setAny(addr, options.content->RequestSprite(s[0].get<std::string>(), s[1].get<std::string>()));
    }
    const auto a = v.find("$asset");
    if (a == v.end() || !a->is_string()) return Fail(path, "an asset is {\"$asset\": name}");
    std::shared_ptr<Bundle> bundle = options.bundle;
    if (const auto b = v.find("bundle"); b != v.end()) {
      if (!b->is_string()) return Fail(path, "\"bundle\" must be a bundle name");
      // Dropping the default first matters: if the named bundle is not loaded, the build fails
      // instead of quietly taking a same-named asset from the default bundle.
      bundle.reset();
      if (options.content) {
        for (const auto& loaded : options.content->LoadedBundles())
          if (loaded->Name() == b->get<std::string>()) bundle = loaded;
      }
      if (!bundle) return Fail(path, "the bundle " + b->get<std::string>() + " is not loaded");
    }
    if (!bundle) return Fail(path, "no bundle to take the asset " + a->get<std::string>() + " from");
    const std::string name = a->get<std::string>();
    // The kind is looked up before loading, so a missing name or a wrong kind is reported without
    // loading the asset.
    const auto kind = bundle->KindOf(name);
    if (!kind) return Fail(path, "the bundle " + bundle->Name() + " has no asset " + name);
    if (t.customName == "SpriteRef") {
      if (*kind != AssetKind::Sprite) return Fail(path, name + " is a " + std::string(AssetKindName(*kind)) + ", not a Sprite");
      auto sprite = std::static_pointer_cast<Sprite>(bundle->LoadAsset(name));
      if (!sprite) return Fail(path, "the sprite " + name + " could not be loaded");
      return t.setAny(addr, SpriteRef::Direct(std::move(sprite)));
    }
    // A field declared as plain "Asset" takes any kind; otherwise the kind's name must equal the
    // field's customName.
    if (t.customName != "Asset" && t.customName != AssetKindName(*kind)) {
      return Fail(path, name + " is a " + std::string(AssetKindName(*kind)) + ", the field takes a " + t.customName);
    }
    auto asset = bundle->LoadAsset(name);
    if (!asset) return Fail(path, "the asset " + name + " could not be loaded");
    if (!t.setAny(addr, asset)) return Fail(path, "the asset " + name + " does not fit the field");
    return true;
  }

  // Fields absent from the JSON keep the value they already have. The record's members are
  // assigned recursively, and the path grows with each level, giving errors such as "object 3
  // Door.steps[2].x".
  bool Record(void* addr, const FieldType& t, const ContentJson& v, const std::string& path) {
    const TypeInfo* rec = t.recordType ? types.Find(*t.recordType) : nullptr;
    if (!rec) return Fail(path, "the record type of this field is not registered");
    if (!v.is_object()) return Fail(path, "a " + rec->Name() + " record must be a JSON object");
    for (const auto& [k, x] : v.items()) {
      const FieldInfo* f = rec->FindField(k);
      if (!f) return Fail(path, rec->Name() + " has no field " + k);
      if (!Assign(f->AddressInRecord(addr), *f->type, x, path + "." + k)) return false;
    }
    return true;
  }

  // Central dispatch for one value. Lists and records call back into it, so nested data follows
  // the same rules as top-level fields. The addr must point to storage of exactly the type that t
  // describes, since the casts below are unchecked.
  bool Assign(void* addr, const FieldType& t, const ContentJson& v, const std::string& path) {
    auto want = [&](const char* what) { return Fail(path, std::string("must be ") + what + ", not " + v.dump()); };
    switch (t.kind) {
      case FieldKind::Bool:
        if (!v.is_boolean()) return want("true or false");
        *static_cast<bool*>(addr) = v.get<bool>();
        return true;
      case FieldKind::Int: {
        if (!v.is_number_integer()) return want("a whole number");
        const auto i = v.get<std::int64_t>();
        // The value is read as 64 bits and compared first, so a number outside the int range fails
        // instead of wrapping.
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return want("a 32-bit number");
        *static_cast<int*>(addr) = static_cast<int>(i);
        return true;
      }
      case FieldKind::Int64:
        if (!v.is_number_integer()) return want("a whole number");
        *static_cast<std::int64_t*>(addr) = v.get<std::int64_t>();
        return true;
      // Whole numbers are accepted here too, so 2 and 2.0 give the same float.
      case FieldKind::Float:
        if (!v.is_number()) return want("a number");
        *static_cast<float*>(addr) = v.get<float>();
        return true;
      case FieldKind::Double:
        if (!v.is_number()) return want("a number");
        *static_cast<double*>(addr) = v.get<double>();
        return true;
      case FieldKind::String:
        if (!v.is_string()) return want("a text");
        *static_cast<std::string*>(addr) = v.get<std::string>();
        return true;
      case FieldKind::Vec2: {
        auto x = ReadVec2(v);
        if (!x) return want("[x, y]");
        *static_cast<Vec2*>(addr) = *x;
        return true;
      }
      case FieldKind::Vec3: {
        auto x = ReadVec3(v);
        if (!x) return want("[x, y, z]");
        *static_cast<Vec3*>(addr) = *x;
        return true;
      }
      case FieldKind::Quat: {
        auto x = ReadVec3(v);
        // ReadVec3 alone would let [0, 90] through with z as 0; rotations must name all three
        // angles.
        if (!x || v.size() != 3) return want("Euler angles [x, y, z] in degrees");
        *static_cast<Quat*>(addr) = Quat::Euler(*x);
        return true;
      }
      case FieldKind::Color: {
        // Alpha is preset to 1, so [1, 0, 0] gives an opaque red.
        float f[4] = {1, 1, 1, 1};
        if (!Floats(v, 3, 4, f)) return want("[r, g, b, a]");
        *static_cast<Color*>(addr) = Color{f[0], f[1], f[2], f[3]};
        return true;
      }
      case FieldKind::Rect: {
        float f[4];
        if (!Floats(v, 4, 4, f)) return want("[x, y, width, height]");
        *static_cast<engine::Rect*>(addr) = engine::Rect{f[0], f[1], f[2], f[3]};
        return true;
      }
      case FieldKind::Enum: {
        const EnumInfo* e = t.cppType ? types.FindEnum(*t.cppType) : nullptr;
        // A name is translated through the registered enum and fails if the enum is unregistered
        // or lacks it. A whole number is passed on as given, without looking for a matching name.
        if (v.is_string()) {
          const std::int64_t* value = e ? e->Find(v.get<std::string>()) : nullptr;
          if (!value) {
            return Fail(path, (e ? e->name : std::string("the enum")) + " has no value " + v.get<std::string>());
          }
          t.setInt(addr, *value);
          return true;
        }
        if (v.is_number_integer()) {
          t.setInt(addr, v.get<std::int64_t>());
          return true;
        }
        return want("an enum value's name");
      }
      case FieldKind::List: {
        if (!v.is_array()) return want("a list");
        // Resize before taking element addresses, since resizing may move the storage. The list
        // ends up exactly as long as the JSON array.
        t.listResize(addr, v.size());
        for (size_t i = 0; i < v.size(); ++i) {
          if (!Assign(t.listAt(addr, i), *t.element, v[i], path + "[" + std::to_string(i) + "]")) return false;
        }
        return true;
      }
      case FieldKind::Record:
        return Record(addr, t, v, path);
      case FieldKind::NodeRef:
      case FieldKind::ComponentRef:
      case FieldKind::ObjectRef: {
        if (v.is_null()) return t.setRef(addr, nullptr);
        Object* target = Target(v, path);
        if (!target) return false;
        // setRef answers false when the object is not of the field's type, so the exact target is
        // tried first and the conversions below only run after a mismatch.
        if (t.setRef(addr, target)) return true;
        // An object id for a component field: the first component of the field's type on it.
        if (auto* node = dynamic_cast<Node*>(target)) {
          for (Component* c : node->Components())
            if (t.setRef(addr, c)) return true;
          if (t.kind != FieldKind::NodeRef && t.setRef(addr, node)) return true;
        } else if (auto* comp = dynamic_cast<Component*>(target); comp && t.kind != FieldKind::ComponentRef) {
          if (t.setRef(addr, &comp->GetNode())) return true;
        }
        return Fail(path, "the referenced object is not of the field's type");
      }
      case FieldKind::BoundCalls:
        return Calls(*t.asCalls(addr), v, path);
      case FieldKind::AssetRef:
      case FieldKind::Custom:
        return Asset(addr, t, v, path);
    }
    return Fail(path, "unsupported field kind");
  }
};

// What Build hands to its callers. The two vectors run in parallel: persistent[i] belongs to
// detachedTops[i], so they must be extended and cleared together.
struct Built {
  std::vector<Node*> detachedTops;
  std::vector<bool> persistent;
};

// Works in three passes: nodes with components, then fields, then active flags. The passes must
// stay separate because a field of the first object may refer to an id of the last. On success the
// caller owns the detached tops and must attach or destroy them; on failure they are already
// destroyed and out is empty.
bool Build(World& world, const ObjectTree& tree, const BuildOptions& options, Built& out, std::string& error) {
  const TypeRegistry& types = options.types ? *options.types : TypeRegistry::Global();
  Fill fill{types, options, {}, {}};
  std::unordered_map<int, Node*> nodes;
  auto cleanup = [&] {
    for (Node* top : out.detachedTops) world.DestroyDetachedNow(*top);
    out.detachedTops.clear();
    out.persistent.clear();
  };
  // Nodes and components.
  for (const ObjectDesc& o : tree.objects) {
    const std::string where = "object " + std::to_string(o.id) + (o.name.empty() ? "" : " (" + o.name + ")");
    Node* node = nullptr;
    // Parent 0 marks a top object. Only tops are recorded, and cleanup relies on destroying them
    // to remove whatever was built below.
    if (o.parent == 0) {
      node = &world.CreateDetached(o.name);
      out.detachedTops.push_back(node);
      out.persistent.push_back(o.persistent);
    } else {
      // Parents must come before their children in tree.objects, because at() throws if the parent
      // has not been created yet.
      node = &world.CreateNode(o.name, nodes.at(o.parent));
    }
    nodes[o.id] = node;
    // Objects and components share this one id map, so their ids must not overlap: a repeated id
    // would replace the earlier entry.
    fill.ids[o.id] = node;
    node->layer = o.layer;
    if (!o.layerName.empty()) {
      // Named layers share the numbers the physics hands out, whichever side names one first.
      Engine* engine = world.GetEngine();
      // A layer name overrides the numeric layer set above. Without an engine there is no physics
      // module to ask, so -1 leads to the same error branch as having no free layer.
      const int layer = engine ? engine->Module<Physics2D>().AddLayer(o.layerName) : -1;
      if (layer < 0) {
        error = where + ": layer \"" + o.layerName + "\" " + (engine ? "has no free layer number" : "needs an engine");
        cleanup();
        return false;
      }
      node->layer = layer;
    }
    std::string why;
    // When an object has both placements, rect is used and transform is not even checked.
    if (o.rect) {
      if (!CheckPlacement(*o.rect, true, why)) {
        error = where + ": " + why;
        cleanup();
        return false;
      }
      if (Hooks().applyRect) {
        Hooks().applyRect(*node, *o.rect);
      } else {
        PlacePlain(*node, *o.rect, true);
      }
    } else if (o.transform) {
      if (!CheckPlacement(*o.transform, false, why)) {
        error = where + ": " + why;
        cleanup();
        return false;
      }
      PlacePlain(*node, *o.transform, false);
    }
    for (const ComponentDesc& c : o.components) {
      const TypeInfo* info = types.Find(c.type);
      // Being registered is not enough: record types live in the same registry and must not be
      // added to a node.
      if (!info || !info->IsComponent()) {
        error = where + ": " + c.type + " is not a registered component type";
        cleanup();
        return false;
      }
      auto comp = info->CreateComponent();
      if (!comp) {
        error = where + ": " + c.type + " cannot be created (an abstract type)";
        cleanup();
        return false;
      }
      Component& added = node->AddComponent(std::move(comp));
      added.SetEnabled(c.enabled);
      // Id 0 means the component has no id, so nothing in the content can refer to it directly.
      if (c.id != 0) fill.ids[c.id] = &added;
    }
  }
  // Fields, once every object and component exists.
  for (const ObjectDesc& o : tree.objects) {
    // comps[k] is paired with o.components[k] by position. This holds only while a new node starts
    // without components and AddComponent appends in order.
    const auto comps = nodes[o.id]->Components();
    for (size_t k = 0; k < o.components.size(); ++k) {
      const ComponentDesc& c = o.components[k];
      // Cannot be null here, as the first pass already rejected unknown types.
      const TypeInfo* info = types.Find(c.type);
      for (const auto& [name, value] : c.fields.items()) {
        const std::string path = "object " + std::to_string(o.id) + " " + c.type + "." + name;
        const FieldInfo* f = info->FindField(name);
        if (!f) {
          error = path + ": " + c.type + " has no field " + name;
          cleanup();
          return false;
        }
        void* addr = f->AddressIn(*comps[k]);
        if (!addr || !fill.Assign(addr, *f->type, value, path)) {
          // A null address never reached Assign, so fill.error would hold nothing about this field
          // and a separate message is used.
          error = addr ? fill.error : path + ": the field cannot be reached";
          cleanup();
          return false;
        }
      }
    }
  }
  // Active flags last, so inactive parents do not hide anything from the steps above.
  for (const ObjectDesc& o : tree.objects)
    if (!o.active) nodes[o.id]->SetActive(false);
  return true;
}

// ---------- copying live subtrees

struct Copier {
  const TypeRegistry& types;
  std::unordered_map<const Object*, Object*> map;

  // An object missing from the map lies outside the copied subtree and is returned unchanged.
  Object* Remap(Object* o) const {
    if (!o) return nullptr;
    const auto it = map.find(o);
    return it == map.end() ? o : it->second;
  }

  // Both addresses must hold the type that t describes. Plain values are assigned directly, lists
  // and records recurse, and references pass through Remap.
  void CopyValue(void* dst, void* src, const FieldType& t) {
    switch (t.kind) {
      case FieldKind::Bool: *static_cast<bool*>(dst) = *static_cast<bool*>(src); return;
      case FieldKind::Int: *static_cast<int*>(dst) = *static_cast<int*>(src); return;
      case FieldKind::Int64: *static_cast<std::int64_t*>(dst) = *static_cast<std::int64_t*>(src); return;
      case FieldKind::Float: *static_cast<float*>(dst) = *static_cast<float*>(src); return;
      case FieldKind::Double: *static_cast<double*>(dst) = *static_cast<double*>(src); return;
      case FieldKind::String: *static_cast<std::string*>(dst) = *static_cast<std::string*>(src); return;
      case FieldKind::Vec2: *static_cast<Vec2*>(dst) = *static_cast<Vec2*>(src); return;
      case FieldKind::Vec3: *static_cast<Vec3*>(dst) = *static_cast<Vec3*>(src); return;
      case FieldKind::Quat: *static_cast<Quat*>(dst) = *static_cast<Quat*>(src); return;
      case FieldKind::Color: *static_cast<Color*>(dst) = *static_cast<Color*>(src); return;
      case FieldKind::Rect: *static_cast<engine::Rect*>(dst) = *static_cast<engine::Rect*>(src); return;
      // Goes through the accessors because the enum's storage size is not known here.
      case FieldKind::Enum: t.setInt(dst, t.getInt(src)); return;
      case FieldKind::List: {
        const size_t n = t.listSize(src);
        t.listResize(dst, n);
        for (size_t i = 0; i < n; ++i) CopyValue(t.listAt(dst, i), t.listAt(src, i), *t.element);
        return;
      }
      case FieldKind::Record: {
        const TypeInfo* rec = t.recordType ? types.Find(*t.recordType) : nullptr;
        // An unregistered record type is skipped silently and the copy keeps its constructor
        // values, whereas Fill reports an error for the same situation.
        if (!rec) return;
        for (const FieldInfo* f : rec->Fields()) CopyValue(f->AddressInRecord(dst), f->AddressInRecord(src), *f->type);
        return;
      }
      case FieldKind::NodeRef:
      case FieldKind::ComponentRef:
      case FieldKind::ObjectRef:
        t.setRef(dst, Remap(t.getRef(src)));
        return;
      case FieldKind::BoundCalls: {
        BoundCallList& to = *t.asCalls(dst);
        to.calls = t.asCalls(src)->calls;
        // The assignment above copied the original's targets. Both the target and an object passed
        // as argument need remapping, or a copied button would still act on the original's nodes.
        for (BoundCall& c : to.calls) {
          c.target = Remap(c.target.Get());
          if (auto* r = std::get_if<Ref<Object>>(&c.argument)) *r = Remap(r->Get());
        }
        return;
      }
      case FieldKind::AssetRef:
      case FieldKind::Custom:
        if (t.getAny && t.setAny) t.setAny(dst, t.getAny(src));
        return;
    }
  }
};

// Recreates the hierarchy depth first, parents before children, without copying any field. It
// fills copier.map and lists the component pairs whose fields the caller copies later. Null means
// failure and leaves a partial tree for the caller to destroy.
Node* CopyNodes(World& world, const Node& from, Node* parent, Copier& copier,
                std::vector<std::pair<const Component*, Component*>>& comps, std::string& error) {
  Node& to = parent ? world.CreateNode(from.Name(), parent) : world.CreateDetached(from.Name());
  // Mapped before anything can fail, so the caller can find the root of a partial copy through
  // this entry.
  copier.map[&from] = &to;
  to.layer = from.layer;
  if (Hooks().copyTransform) {
    Hooks().copyTransform(from, to);
  } else {
    to.GetTransform().CopyLocalFrom(from.GetTransform());
  }
  for (Component* c : from.Components()) {
    const TypeInfo* info = copier.types.FindFor(*c);
    auto made = info ? info->CreateComponent() : nullptr;
    if (!made) {
      error = "the component " + (info ? info->Name() : DemangledName(typeid(*c))) + " on " + from.Path() +
              " cannot be copied (not a registered creatable type)";
      return nullptr;
    }
    Component& added = to.AddComponent(std::move(made));
    added.SetEnabled(c->Enabled());
    copier.map[c] = &added;
    comps.emplace_back(c, &added);
  }
  for (Node* child : from.Children()) {
    // A child already being destroyed is left out of the copy and of the map, so references to it
    // still point to the original child.
    if (child->Destroying()) continue;
    if (!CopyNodes(world, *child, &to, copier, comps, error)) return nullptr;
  }
  return &to;
}

}  // namespace

void SetPlacementHooks(PlacementHooks hooks) { Hooks() = std::move(hooks); }

// All checks happen in Build, so nothing is attached until the entire tree is complete. On failure
// Build has already freed its nodes and there is nothing to undo here.
std::optional<std::vector<Node*>> BuildObjectTree(World& world, const ObjectTree& tree, Node* parent,
                                                  const BuildOptions& options, std::string* error) {
  Built built;
  std::string why;
  if (!Build(world, tree, options, built, why)) {
    if (error) *error = why;
    return std::nullopt;
  }
  for (size_t i = 0; i < built.detachedTops.size(); ++i) {
    world.Attach(*built.detachedTops[i], parent);
    // Persistence applies only to scene roots; under a given parent the flag is ignored.
    if (built.persistent[i] && !parent) world.KeepAcrossScenes(*built.detachedTops[i]);
  }
  return built.detachedTops;
}

// Passing the same options as a later build matters, since asset lookups depend on the bundle and
// content given. Assets are really requested or loaded during the check.
bool CheckObjectTree(World& world, const ObjectTree& tree, const BuildOptions& options, std::string* error) {
  Built built;
  std::string why;
  if (!Build(world, tree, options, built, why)) {
    if (error) *error = why;
    return false;
  }
  for (Node* top : built.detachedTops) world.DestroyDetachedNow(*top);
  return true;
}

Node* Instantiate(World& world, const TemplateAsset& asset, Node* parent, Content* content) {
  if (!asset.Loaded()) {
    LogError("[Content] Cannot instantiate " + asset.Name() + ": it is unloaded");
    return nullptr;
  }
  BuildOptions options;
  options.content = content;
  // Makes the template's own bundle the default for its "$asset" references. The types member
  // stays null, so the global registry is used.
  options.bundle = asset.SourceBundle();
  std::string error;
  auto tops = BuildObjectTree(world, asset.Tree(), parent, options, &error);
  if (!tops) {
    LogError("[Content] Cannot instantiate " + asset.Name() + ": " + error);
    return nullptr;
  }
  // Every top of the template is attached under parent, but only the first is returned.
  return tops->front();
}

// Runs the same Fill as nodes do, on a freshly created record. Its id map stays empty, so a "$ref"
// in a data asset fails, while asset references and null work. The type output is written only on
// success.
std::shared_ptr<void> BuildDataRecord(const DataAsset& asset, Content* content, const TypeInfo** type, std::string* error,
                                      const TypeRegistry* types) {
  const TypeRegistry& reg = types ? *types : TypeRegistry::Global();
  const TypeInfo* info = reg.Find(asset.ClassName());
  if (!info || !info->IsRecord()) {
    if (error) *error = asset.ClassName() + " is not a registered record type";
    return nullptr;
  }
  auto record = info->CreateRecord();
  BuildOptions options;
  options.content = content;
  options.bundle = asset.SourceBundle();
  Fill fill{reg, options, {}, {}};
  // Describes the whole record as if it were one field of record type, so Assign can walk it.
  // Error paths then begin with the asset's name.
  FieldType recordType;
  recordType.kind = FieldKind::Record;
  recordType.recordType = &info->CppType();
  if (!fill.Assign(record.get(), recordType, asset.Fields(), asset.Name())) {
    if (error) *error = fill.error;
    return nullptr;
  }
  if (type) *type = info;
  return record;
}

// Order matters: copy the structure, then the fields once the map is complete, then the active
// flags, and attach last.
Node* Instantiate(World& world, const Node& original, Node* parent, const TypeRegistry* types) {
  Copier copier{types ? *types : TypeRegistry::Global(), {}};
  std::vector<std::pair<const Component*, Component*>> comps;
  std::string error;
  // Passes no parent even when one was given, which keeps the copy detached until it is finished.
  Node* copy = CopyNodes(world, original, nullptr, copier, comps, error);
  if (!copy) {
    // The partial copy is one detached tree: its root is the first node mapped.
    for (auto& [from, to] : copier.map) {
      if (from == &original) world.DestroyDetachedNow(*static_cast<Node*>(to));
    }
    LogError("[Content] Cannot copy " + original.Path() + ": " + error);
    return nullptr;
  }
  for (auto& [from, to] : comps) {
    const TypeInfo* info = copier.types.FindFor(*from);
    // info needs no null check, since CopyNodes fails for any component whose type is not
    // registered.
    for (const FieldInfo* f : info->Fields()) {
      // The const_cast is needed because AddressIn takes a mutable component; the original is only
      // read through this address.
      void* src = f->AddressIn(const_cast<Component&>(*from));
      void* dst = f->AddressIn(*to);
      if (src && dst) copier.CopyValue(dst, src, *f->type);
    }
  }
  // Active flags of the copied nodes follow the original.
  std::vector<std::pair<const Node*, Node*>> nodes;
  for (auto& [from, to] : copier.map) {
    // The map holds components as well; the cast picks out the nodes, whose copies are known to be
    // nodes too.
    if (auto* n = dynamic_cast<const Node*>(from)) nodes.emplace_back(n, static_cast<Node*>(to));
  }
  for (auto& [from, to] : nodes)
    if (!from->ActiveSelf()) to->SetActive(false);
  world.Attach(*copy, parent);
  return copy;
}

}  // namespace engine
