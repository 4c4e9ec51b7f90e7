/*
 * Turns the JSON of an animator controller into a checked AnimatorControllerAsset, and maps the
 * names of animated properties to enum values and value counts. ParseAnimatorController reads the
 * states first, with their events and tracks, then the entry state and the transitions, because
 * the last two are checked against the states by name. Parsing stops at the first mistake, which
 * is passed up as a reason while the half-built controller is dropped. ParseTrack relies on the
 * property table to know how many numbers a key must hold.
 */
#include "engine/content/assets.h"

#include <cmath>

namespace engine {

namespace {
// One row ties a content name to its property and to the number of values in a key; all three
// lookups below read it, so a new property needs a row here.
struct PropertyInfo {
  const char* name;
  AnimTrackDesc::Property property;
  // At most 3, the size of AnimTrackDesc::Key::value, which ParseTrack fills by this count without
  // a further bounds check.
  int values;
};
constexpr PropertyInfo kProperties[] = {
    {"anchoredPosition", AnimTrackDesc::Property::AnchoredPosition, 2},
    {"localPosition", AnimTrackDesc::Property::LocalPosition, 3},
    {"localScale", AnimTrackDesc::Property::LocalScale, 3},
    {"rotationZ", AnimTrackDesc::Property::RotationZ, 1},
    {"alpha", AnimTrackDesc::Property::Alpha, 1},
    {"active", AnimTrackDesc::Property::Active, 1},
};

// One track of a state; the reason names the state and the track when it is malformed.
bool ParseTrack(const std::string& state, std::size_t index, const ContentJson& t, AnimTrackDesc* out, std::string* why) {
  std::string label = "state " + state + ", track " + std::to_string(index);
  // Captures label by reference, so errors found after the property is read also show the path and
  // property added to it.
  auto bad = [&](const std::string& what) {
    *why = label + ": " + what;
    return false;
  };
  if (!t.is_object()) return bad("must be an object with \"path\", \"property\" and \"keys\"");
  // The path may be left out; it then stays empty, which means the animator's own node.
  if (const auto p = t.find("path"); p != t.end()) {
    if (!p->is_string()) return bad("\"path\" must be a text");
    out->path = p->get<std::string>();
  }
  const auto prop = t.find("property");
  if (prop == t.end() || !prop->is_string()) return bad("needs a \"property\"");
  // From here messages read like "state idle, track 0 (self alpha): ...".
  label += " (" + (out->path.empty() ? std::string("self") : out->path) + " " + prop->get<std::string>() + ")";
  if (!AnimTrackDesc::ParseProperty(prop->get<std::string>(), &out->property)) {
    return bad("unknown property \"" + prop->get<std::string>() + "\"");
  }
  const int count = AnimTrackDesc::ValueCount(out->property);
  const auto keys = t.find("keys");
  if (keys == t.end() || !keys->is_array() || keys->empty()) return bad("needs a list of \"keys\"");
  for (std::size_t k = 0; k < keys->size(); ++k) {
    const ContentJson& key = (*keys)[k];
    // A key is the time followed by the values, hence count + 1. For anchoredPosition, [0.5, 10,
    // 20] has size 3 and gives time 0.5 and value {10, 20, 0}; the unused third value stays 0.
    if (!key.is_array() || key.size() != static_cast<std::size_t>(count) + 1) {
      return bad("key " + std::to_string(k) + " must be [time, " + std::to_string(count) + " value" + (count > 1 ? "s" : "") + "]");
    }
    AnimTrackDesc::Key d;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (!key[i].is_number()) return bad("key " + std::to_string(k) + " holds a value that is not a number");
      const float v = key[i].get<float>();
      // A JSON number can be too large for a float: 1e300 becomes infinite when narrowed and is
      // refused here.
      if (!std::isfinite(v)) return bad("key " + std::to_string(k) + " holds a value that is not finite");
      if (i == 0) {
        d.time = v;
      } else {
        d.value[i - 1] = v;
      }
    }
    if (d.time < 0) return bad("key " + std::to_string(k) + " has a negative time");
    // Only a step back in time is refused. Two keys may share a time and then stay in the order of
    // the file.
    if (!out->keys.empty() && d.time < out->keys.back().time) return bad("key " + std::to_string(k) + " is out of time order");
    out->keys.push_back(d);
  }
  return true;
}
}  // namespace

int AnimTrackDesc::ValueCount(Property p) {
  for (const auto& i : kProperties)
    if (i.property == p) return i.values;
  // Reached only for a value without a row in the table.
  return 1;
}

// Matches the exact, case-sensitive name; *out is left untouched when nothing matches.
bool AnimTrackDesc::ParseProperty(std::string_view name, Property* out) {
  for (const auto& i : kProperties) {
    if (name == i.name) {
      *out = i.property;
      return true;
    }
  }
  return false;
}

const char* AnimTrackDesc::PropertyName(Property p) {
  for (const auto& i : kProperties)
    if (i.property == p) return i.name;
  return "?";
}

// The error pointer may be null, in which case only the null result tells of the failure.
std::shared_ptr<AnimatorControllerAsset> ParseAnimatorController(const std::string& name, const ContentJson& json,
                                                                 std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AnimatorControllerAsset> {
    if (error) *error = why;
    return nullptr;
  };
  auto ctl = std::make_shared<AnimatorControllerAsset>(name);
  const auto states = json.find("states");
  if (states == json.end() || !states->is_array()) return fail("\"states\" must be a list");
  for (const auto& s : *states) {
    if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) return fail("every state needs a \"name\"");
    AnimStateDesc st;
    st.name = s["name"].get<std::string>();
    // States are looked up by name and FindState returns the first match, so a second state of the
    // same name could never be reached.
    if (ctl->FindState(st.name)) return fail("state " + st.name + " is listed twice");
    // Both the length and the loop flag are optional; without them a state has 0 seconds and does
    // not loop.
    if (const auto v = s.find("seconds"); v != s.end()) {
      if (!v->is_number() || v->get<double>() < 0) return fail("\"seconds\" of " + st.name + " must be a number >= 0");
      st.seconds = v->get<float>();
    }
    if (const auto v = s.find("loop"); v != s.end()) {
      if (!v->is_boolean()) return fail("\"loop\" of " + st.name + " must be true or false");
      st.loop = v->get<bool>();
    }
    if (const auto ev = s.find("events"); ev != s.end()) {
      if (!ev->is_array()) return fail("\"events\" of " + st.name + " must be a list");
      for (const auto& e : *ev) {
        if (!e.is_object() || !e.contains("method") || !e["method"].is_string() || !e.contains("time") ||
            !e["time"].is_number()) {
          return fail("every event of " + st.name + " needs a \"time\" and a \"method\"");
        }
        AnimEventDesc d;
        d.time = e["time"].get<float>();
        d.method = e["method"].get<std::string>();
        // Any JSON value is taken as it is. Without the key, arg keeps its null default, the mark
        // for a call without argument.
        if (e.contains("arg")) d.arg = e["arg"];
        st.events.push_back(std::move(d));
      }
    }
    if (const auto tr = s.find("tracks"); tr != s.end()) {
      if (!tr->is_array()) return fail("\"tracks\" of " + st.name + " must be a list");
      for (std::size_t i = 0; i < tr->size(); ++i) {
        AnimTrackDesc d;
        std::string why;
        // The reason already names state and track, so it is passed on unchanged.
        if (!ParseTrack(st.name, i, (*tr)[i], &d, &why)) return fail(why);
        st.tracks.push_back(std::move(d));
      }
    }
    ctl->states.push_back(std::move(st));
  }
  if (const auto e = json.find("entry"); e != json.end()) {
    if (!e->is_string()) return fail("\"entry\" must be a text");
    ctl->entry = e->get<std::string>();
  } else if (!ctl->states.empty()) {
    // Without an "entry" the first listed state is used. A controller with no states keeps an
    // empty entry, which the check below lets through.
    ctl->entry = ctl->states.front().name;
  }
  if (!ctl->entry.empty() && !ctl->FindState(ctl->entry)) return fail("entry state " + ctl->entry + " is not a state");
  if (const auto tr = json.find("transitions"); tr != json.end()) {
    if (!tr->is_array()) return fail("\"transitions\" must be a list");
    for (const auto& t : *tr) {
      if (!t.is_object() || !t.contains("to") || !t["to"].is_string()) return fail("every transition needs a \"to\"");
      AnimTransitionDesc d;
      d.to = t["to"].get<std::string>();
      if (t.contains("from")) {
        if (!t["from"].is_string()) return fail("\"from\" must be a text");
        d.from = t["from"].get<std::string>();
      }
      // An empty "from" stands for any state and is not looked up, but "to" must always exist; a
      // controller without states can therefore have no transitions.
      if (!ctl->FindState(d.to) || (!d.from.empty() && !ctl->FindState(d.from))) {
        return fail("transition " + d.from + " -> " + d.to + " names an unknown state");
      }
      if (t.contains("trigger")) {
        if (!t["trigger"].is_string()) return fail("\"trigger\" must be a text");
        // The last two values only fill the fields a trigger does not use. A transition can hold
        // up to three conditions, one each from "trigger", "bool" and "float", added in that
        // order.
        d.conditions.push_back({AnimConditionDesc::Kind::Trigger, t["trigger"].get<std::string>(), true, 0});
      }
      if (t.contains("bool")) {
        const auto& b = t["bool"];
        if (!b.is_array() || b.size() != 2 || !b[0].is_string() || !b[1].is_boolean()) {
          return fail("\"bool\" must be [name, true|false]");
        }
        d.conditions.push_back({AnimConditionDesc::Kind::Bool, b[0].get<std::string>(), b[1].get<bool>(), 0});
      }
      if (t.contains("float")) {
        const auto& f = t["float"];
        if (!f.is_array() || f.size() != 3 || !f[0].is_string() || !f[1].is_string() || !f[2].is_number() ||
            (f[1] != ">" && f[1] != "<")) {
          return fail("\"float\" must be [name, \">\" or \"<\", number]");
        }
        // For example, ["speed", ">", 0.5] becomes FloatGreater on "speed" with threshold 0.5.
        // Other operators were refused above, so anything that is not ">" is "<".
        d.conditions.push_back({f[1] == ">" ? AnimConditionDesc::Kind::FloatGreater : AnimConditionDesc::Kind::FloatLess,
                                f[0].get<std::string>(), true, f[2].get<float>()});
      }
      if (t.contains("exitTime")) {
        if (!t["exitTime"].is_boolean()) return fail("\"exitTime\" must be true or false");
        d.exitTime = t["exitTime"].get<bool>();
      }
      // An empty condition list would count as fulfilled at once, so such a transition is accepted
      // only when it waits for the end of the state.
      if (d.conditions.empty() && !d.exitTime) {
        return fail("transition " + d.from + " -> " + d.to + " needs a condition or \"exitTime\"");
      }
      ctl->transitions.push_back(std::move(d));
    }
  }
  return ctl;
}

}  // namespace engine
