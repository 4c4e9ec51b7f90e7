/*
 * Turns the JSON of a template or scene into a flat ObjectTree, stopping at the first structural
 * error. ParseObjectTree reads the objects in one pass, checking ids and parents as it appends;
 * the template root and the references need the whole list, so they are checked after that pass.
 * The small readers share one convention: an absent key leaves the default and succeeds, while a
 * wrong type fills why and returns false. Layer names and field values are carried along
 * unresolved.
 */
#include "engine/content/object_tree.h"

#include <functional>
#include <set>
#include <unordered_map>

namespace engine {
namespace {

// Reports a value before its children and extends the path on the way down: Tips holding [{"a":1}]
// gives Tips, Tips[0] and Tips[0].a. The recursion goes as deep as the JSON is nested.
void Walk(const std::string& path, const ContentJson& v,
          const std::function<void(const std::string&, const ContentJson&)>& fn) {
  fn(path, v);
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) Walk(path + "[" + std::to_string(i) + "]", v[i], fn);
  } else if (v.is_object()) {
    for (const auto& [k, child] : v.items()) Walk(path + "." + k, child, fn);
  }
}

bool ReadInt(const ContentJson& o, const char* key, int& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  // A null or a number written as 1.0 is not an integer to the JSON library, so both are refused,
  // not treated as absent.
  if (!it->is_number_integer()) {
    why = std::string("\"") + key + "\" must be a whole number";
    return false;
  }
  out = it->get<int>();
  return true;
}

// "layer": a whole number, or a layer's name (kept for the build to resolve).
bool ReadLayer(const ContentJson& o, ObjectDesc& d, std::string& why) {
  const auto it = o.find("layer");
  if (it == o.end()) return true;
  if (it->is_string()) {
    d.layerName = it->get<std::string>();
    // An empty layerName is what tells a numeric or absent layer from a named one, so an empty
    // name in the file would silently read as layer 0.
    if (d.layerName.empty()) {
      why = "\"layer\" must name a layer (the name is empty)";
      return false;
    }
    return true;
  }
  if (!it->is_number_integer()) {
    why = "\"layer\" must be a whole number or a layer name";
    return false;
  }
  d.layer = it->get<int>();
  return true;
}

bool ReadBool(const ContentJson& o, const char* key, bool& out, std::string& why) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_boolean()) {
    why = std::string("\"") + key + "\" must be true or false";
    return false;
  }
  out = it->get<bool>();
  return true;
}

}  // namespace

void ForEachFieldValue(const ContentJson& fields,
                       const std::function<void(const std::string& path, const ContentJson& value)>& fn) {
  // Anything but an object produces no calls. The fields object itself is not reported, and a path
  // starts with the bare key, as in Tips[0].
  if (!fields.is_object()) return;
  for (const auto& [k, v] : fields.items()) Walk(k, v, fn);
}

const ObjectDesc* ObjectTree::FindObject(int id) const {
  for (const auto& o : objects)
    if (o.id == id) return &o;
  return nullptr;
}

const ComponentDesc* ObjectTree::FindComponent(int id, const ObjectDesc** owner) const {
  for (const auto& o : objects) {
    for (const auto& c : o.components) {
      // Several components may carry id 0, which stands for no id, so a search for 0 must find
      // none of them. On a miss, *owner is left as it was.
      if (c.id == id && id != 0) {
        if (owner) *owner = &o;
        return &c;
      }
    }
  }
  return nullptr;
}

std::optional<ObjectTree> ParseObjectTree(const ContentJson& json, bool isTemplate, std::string* error) {
  std::string why;
  // Callers fill why first; the lambda reads it by reference and puts the place in front, as in:
  // objects[2]: needs a positive "id".
  auto fail = [&](const std::string& where) -> std::optional<ObjectTree> {
    if (error) *error = where.empty() ? why : where + ": " + why;
    return std::nullopt;
  };
  if (!json.is_object()) {
    why = "must be a JSON object";
    return fail("");
  }
  ObjectTree tree;
  if (!ReadInt(json, "root", tree.root, why)) return fail("");
  const auto objs = json.find("objects");
  if (objs == json.end() || !objs->is_array()) {
    why = "\"objects\" must be a list";
    return fail("");
  }
  std::set<int> ids;
  // ids holds objects and components together to keep them unique across both; isObject tells them
  // apart, true for an object and false for a component.
  std::unordered_map<int, bool> isObject;
  for (size_t i = 0; i < objs->size(); ++i) {
    const auto& o = (*objs)[i];
    const std::string where = "objects[" + std::to_string(i) + "]";
    if (!o.is_object()) {
      why = "must be a JSON object";
      return fail(where);
    }
    ObjectDesc d;
    if (!ReadInt(o, "id", d.id, why) || !ReadInt(o, "parent", d.parent, why) || !ReadLayer(o, d, why) ||
        !ReadBool(o, "active", d.active, why) || !ReadBool(o, "persistent", d.persistent, why)) {
      return fail(where);
    }
    // An absent id is still 0 here, so this also makes the id mandatory for objects and keeps 0
    // free to mean "no parent".
    if (d.id <= 0) {
      why = "needs a positive \"id\"";
      return fail(where);
    }
    if (!ids.insert(d.id).second) {
      why = "id " + std::to_string(d.id) + " is used twice";
      return fail(where);
    }
    isObject[d.id] = true;
    if (const auto n = o.find("name"); n != o.end()) {
      if (!n->is_string()) {
        why = "\"name\" must be a text";
        return fail(where);
      }
      d.name = n->get<std::string>();
    }
    // Parents must already be known at this point, so one listed further down fails. So does a
    // component's id: if component 7 was read earlier, isObject[7] is false and "parent": 7 is
    // refused.
    if (d.parent != 0 && !(isObject.count(d.parent) && isObject[d.parent])) {
      why = "parent " + std::to_string(d.parent) + " is not an object listed before it";
      return fail(where);
    }
    if (o.contains("rect") && o.contains("transform")) {
      why = "has both \"rect\" and \"transform\"";
      return fail(where);
    }
    // At most one of the two keys is present after the check above. With neither, both placements
    // stay unset; otherwise the JSON is copied without looking inside it.
    for (const char* key : {"rect", "transform"}) {
      if (const auto p = o.find(key); p != o.end()) {
        if (!p->is_object()) {
          why = std::string("\"") + key + "\" must be a JSON object";
          return fail(where);
        }
        (std::string(key) == "rect" ? d.rect : d.transform) = *p;
      }
    }
    if (const auto comps = o.find("components"); comps != o.end()) {
      if (!comps->is_array()) {
        why = "\"components\" must be a list";
        return fail(where);
      }
      for (size_t k = 0; k < comps->size(); ++k) {
        const auto& c = (*comps)[k];
        const std::string cwhere = where + ".components[" + std::to_string(k) + "]";
        // The order of the tests matters: c["type"] on a const value requires the key to exist,
        // and get needs a string.
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string() || c["type"].get<std::string>().empty()) {
          why = "needs a \"type\" text";
          return fail(cwhere);
        }
        ComponentDesc cd;
        cd.type = c["type"].get<std::string>();
        if (!ReadInt(c, "id", cd.id, why) || !ReadBool(c, "enabled", cd.enabled, why)) return fail(cwhere);
        if (cd.id < 0) {
          why = "a component id must be positive";
          return fail(cwhere);
        }
        // Components may leave out their id, unlike objects. Those with 0 are not entered in ids,
        // so no reference can name them.
        if (cd.id != 0) {
          if (!ids.insert(cd.id).second) {
            why = "id " + std::to_string(cd.id) + " is used twice";
            return fail(cwhere);
          }
          isObject[cd.id] = false;
        }
        if (const auto f = c.find("fields"); f != c.end()) {
          if (!f->is_object()) {
            why = "\"fields\" must be a JSON object";
            return fail(cwhere);
          }
          cd.fields = *f;
        }
        d.components.push_back(std::move(cd));
      }
    }
    tree.objects.push_back(std::move(d));
  }
  if (isTemplate) {
    // A template without "root" searches for 0, which no object can have, and fails. A root that
    // is found also proves the list is not empty, which front() below relies on. Scenes skip this
    // block, so their "root" is read but not checked.
    const ObjectDesc* root = tree.FindObject(tree.root);
    if (!root) {
      why = "\"root\" must name an object";
      return fail("");
    }
    if (root->parent != 0 || &tree.objects.front() != root) {
      why = "the root must be the first object and have no parent";
      return fail("");
    }
    for (const auto& o : tree.objects) {
      if (&o != root && o.parent == 0) {
        why = "object " + std::to_string(o.id) + " has no parent; a template has one root";
        return fail("");
      }
    }
  }
  // Every reference names an id of this file.
  for (const auto& o : tree.objects) {
    // This waits until all ids are collected because a reference, unlike a parent, may point to
    // something listed later.
    for (const auto& c : o.components) {
      std::string bad;
      ForEachFieldValue(c.fields, [&](const std::string& path, const ContentJson& v) {
        // The walk cannot be stopped from inside, so once a bad reference is found the remaining
        // calls return at once and the first one is reported.
        if (!bad.empty() || !v.is_object()) return;
        const auto r = v.find("$ref");
        if (r == v.end()) return;
        // The type test comes first so that get<int>() runs only on integers. With no id 9 in the
        // file, a Target field of {"$ref": 9} gives "Target refers to 9, which is not an id of
        // this file".
        if (!r->is_number_integer() || !ids.count(r->get<int>())) {
          bad = path + " refers to " + r->dump() + ", which is not an id of this file";
        }
      });
      if (!bad.empty()) {
        why = bad;
        return fail("object " + std::to_string(o.id) + " " + c.type);
      }
    }
  }
  return tree;
}

}  // namespace engine
