#include "engine/content/assets.h"

namespace engine {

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
    if (ctl->FindState(st.name)) return fail("state " + st.name + " is listed twice");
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
        if (e.contains("arg")) d.arg = e["arg"];
        st.events.push_back(std::move(d));
      }
    }
    ctl->states.push_back(std::move(st));
  }
  if (const auto e = json.find("entry"); e != json.end()) {
    if (!e->is_string()) return fail("\"entry\" must be a text");
    ctl->entry = e->get<std::string>();
  } else if (!ctl->states.empty()) {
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
      if (!ctl->FindState(d.to) || (!d.from.empty() && !ctl->FindState(d.from))) {
        return fail("transition " + d.from + " -> " + d.to + " names an unknown state");
      }
      if (t.contains("trigger")) {
        if (!t["trigger"].is_string()) return fail("\"trigger\" must be a text");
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
        d.conditions.push_back({f[1] == ">" ? AnimConditionDesc::Kind::FloatGreater : AnimConditionDesc::Kind::FloatLess,
                                f[0].get<std::string>(), true, f[2].get<float>()});
      }
      if (t.contains("exitTime")) {
        if (!t["exitTime"].is_boolean()) return fail("\"exitTime\" must be true or false");
        d.exitTime = t["exitTime"].get<bool>();
      }
      if (d.conditions.empty() && !d.exitTime) {
        return fail("transition " + d.from + " -> " + d.to + " needs a condition or \"exitTime\"");
      }
      ctl->transitions.push_back(std::move(d));
    }
  }
  return ctl;
}

}  // namespace engine
