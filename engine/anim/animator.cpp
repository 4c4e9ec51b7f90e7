/*
 * Plays the states of a controller asset on a node. Once per frame, in the Animation phase,
 * Animators ticks each active animator: it tries a transition, moves the state's time on, writes
 * the sampled tracks to their nodes, calls the methods of the events passed, and tries a
 * transition again. Callers steer it through triggers, bools and floats, which transition
 * conditions read. Rebind or Play must have entered a state first, as Tick does nothing without
 * one. Track targets are looked up once per controller and kept by state and track index. Tracks
 * and events can run code that changes the state or destroys the animator, so Tick checks for both
 * after each such step.
 */
#include "engine/anim/animator.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace engine {

namespace {
// Makes the animators run once an animator exists.
void EnsureDriver(Component& c) {
  if (Engine* e = Engine::CurrentOrNull(); e && &c.GetEngine() == e) e->Module<Animators>();
}

// Integers are tested before numbers in general, since is_number also holds for them: 3 becomes an
// int, 3.0 a float. Null, arrays and objects give an empty value.
Value ToValue(const ContentJson& j) {
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer()) return static_cast<int>(j.get<std::int64_t>());
  if (j.is_number()) return j.get<float>();
  if (j.is_string()) return j.get<std::string>();
  return {};
}

// Why a node cannot take a track's property, or null when it can.
const char* MissingTarget(const Node& n, AnimTrackDesc::Property p) {
  // Mirrors what Apply needs for each property, so a bad track is reported when it is resolved
  // rather than silently doing nothing every frame.
  switch (p) {
    case AnimTrackDesc::Property::AnchoredPosition:
      return dynamic_cast<const UiRect*>(&n.GetTransform()) ? nullptr : "has no UI rectangle";
    case AnimTrackDesc::Property::Alpha:
      return n.Get<Graphic>() || n.Get<CanvasGroup>() ? nullptr : "has no graphic or canvas group";
    default: return nullptr;
  }
}

// The track's value at `time`: linear between keys, held outside them; `active` steps.
std::array<float, 3> Sample(const AnimTrackDesc& t, float time) {
  // Needs at least one key, sorted by time. The two early returns also guarantee that the search
  // below stops inside the list.
  const auto& keys = t.keys;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  std::size_t i = 1;
  while (keys[i].time < time) ++i;  // keys[i - 1].time < time <= keys[i].time
  const auto& a = keys[i - 1];
  const auto& b = keys[i];
  if (t.property == AnimTrackDesc::Property::Active) return time < b.time ? a.value : b.value;
  const float span = b.time - a.time;
  // Keys of 0 at 1 s and 10 at 3 s, sampled at 1.5 s, give f = 0.25 and a value of 2.5.
  const float f = span > 0 ? (time - a.time) / span : 1.f;
  std::array<float, 3> v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = a.value[k] + (b.value[k] - a.value[k]) * f;
  return v;
}

void Apply(Node& n, AnimTrackDesc::Property p, const std::array<float, 3>& v) {
  Transform& tr = n.GetTransform();
  switch (p) {
    case AnimTrackDesc::Property::AnchoredPosition:
      if (auto* r = dynamic_cast<UiRect*>(&tr)) r->SetAnchoredPosition({v[0], v[1]});
      break;
    case AnimTrackDesc::Property::LocalPosition: tr.SetLocalPosition({v[0], v[1], v[2]}); break;
    case AnimTrackDesc::Property::LocalScale: tr.SetLocalScale({v[0], v[1], v[2]}); break;
    case AnimTrackDesc::Property::RotationZ: {
      // Reads the current angles first so that x and y survive; only z is animated.
      const Vec3 e = tr.LocalEulerAngles();
      tr.SetLocalEulerAngles({e.x, e.y, v[0]});
      break;
    }
    case AnimTrackDesc::Property::Alpha:
      // A graphic takes precedence; the canvas group is changed only on a node without one.
      if (Graphic* g = n.Get<Graphic>()) {
        g->color.a = v[0];
      } else if (CanvasGroup* cg = n.Get<CanvasGroup>()) {
        cg->alpha = v[0];
      }
      break;
    case AnimTrackDesc::Property::Active: {
      const bool on = v[0] >= 0.5f;
      // Runs every frame, so SetActive is called only on a real change.
      if (n.ActiveSelf() != on) n.SetActive(on);
      break;
    }
  }
}
}  // namespace

// Stays set until a transition that tests it is taken, or ResetTrigger or Rebind clears it.
void Animator::SetTrigger(std::string_view n) { triggers_[std::string(n)] = true; }
void Animator::ResetTrigger(std::string_view n) { triggers_[std::string(n)] = false; }
bool Animator::GetTrigger(std::string_view n) const {
  auto it = triggers_.find(n);
  return it != triggers_.end() && it->second;
}
void Animator::SetBool(std::string_view n, bool v) { bools_[std::string(n)] = v; }
bool Animator::GetBool(std::string_view n) const {
  auto it = bools_.find(n);
  return it != bools_.end() && it->second;
}
void Animator::SetFloat(std::string_view n, float v) { floats_[std::string(n)] = v; }
float Animator::GetFloat(std::string_view n) const {
  auto it = floats_.find(n);
  return it == floats_.end() ? 0.f : it->second;
}

// Drops all parameters and starts again at the entry state, or at the first state if no entry is
// named. Without a controller or states, `state_` stays empty and Tick does nothing.
void Animator::Rebind() {
  EnsureDriver(*this);
  triggers_.clear();
  bools_.clear();
  floats_.clear();
  AnimatorControllerAsset* c = controller.Get();
  state_.clear();
  time_ = 0;
  resolvedFor_ = nullptr;
  trackNodes_.clear();
  if (!c || c->states.empty()) return;
  ResolveTracks(*c);
  Enter(c->entry.empty() ? c->states.front().name : c->entry, 0);
}

void Animator::ResolveTracks(const AnimatorControllerAsset& c) {
  resolvedFor_ = &c;
  trackNodes_.assign(c.states.size(), {});
  for (std::size_t si = 0; si < c.states.size(); ++si) {
    const AnimStateDesc& s = c.states[si];
    for (std::size_t ti = 0; ti < s.tracks.size(); ++ti) {
      const AnimTrackDesc& t = s.tracks[ti];
      Node* n = t.path.empty() ? &GetNode() : GetNode().Find(t.path);
      const char* why = n ? MissingTarget(*n, t.property) : "finds no node";
      if (why) {
        LogError("[Animator] '" + ObjectName() + "' (" + c.Name() + ") state \"" + s.name + "\" track " + std::to_string(ti) + ": path \"" +
                 t.path + "\" " + why + " for " + AnimTrackDesc::PropertyName(t.property) + "; the track is skipped");
        n = nullptr;
      }
      // A failed track still gets a null entry, so that indices here match those in the state's
      // track list.
      trackNodes_[si].push_back(n);
    }
  }
}

void Animator::ApplyTracks(const AnimatorControllerAsset& c, const AnimStateDesc& s, float time) {
  if (s.tracks.empty()) return;
  if (resolvedFor_ != &c) ResolveTracks(c);  // the controller changed while enabled
  // Takes the index from the address, so `s` must be an element of `c.states` itself, not a copy.
  const std::size_t si = static_cast<std::size_t>(&s - c.states.data());
  if (si >= trackNodes_.size()) return;
  for (std::size_t ti = 0; ti < s.tracks.size() && ti < trackNodes_[si].size(); ++ti) {
    if (Node* n = trackNodes_[si][ti].Get()) Apply(*n, s.tracks[ti].property, Sample(s.tracks[ti], time));
  }
}

void Animator::Enter(const std::string& state, float time) {
  state_ = state;
  time_ = time;
  // Entering at 0 lets events at time 0 fire on the next tick. Entering midway does not fire an
  // event lying exactly at the start time.
  fireAtStart_ = time <= 0;
}

void Animator::Play(std::string_view state, int layer, float normalizedTime) {
  AnimatorControllerAsset* c = controller.Get();
  const AnimStateDesc* s = c ? c->FindState(state) : nullptr;
  if (!s || layer > 0) {
    LogError("[Animator] '" + ObjectName() + "' has no state \"" + std::string(state) + "\" on layer " + std::to_string(layer));
    return;
  }
  // Turns the fraction into seconds: 0.5 of a 2 s state starts at 1 s. Tracks are not applied
  // until the next tick.
  Enter(s->name, normalizedTime * s->seconds);
}

float Animator::NormalizedTime() const {
  AnimatorControllerAsset* c = controller.Get();
  const AnimStateDesc* s = c ? c->FindState(state_) : nullptr;
  if (!s) return 0;
  // A state that does not loop can go past 1. One of zero length counts as finished, so exit-time
  // transitions may leave it at once.
  return s->seconds > 0 ? time_ / s->seconds : 1.f;
}

bool Animator::TryTransition() {
  AnimatorControllerAsset* c = controller.Get();
  if (!c) return false;
  // The first transition in list order that passes wins. All its conditions must hold, and one
  // without conditions passes by itself.
  for (const AnimTransitionDesc& t : c->transitions) {
    if (!t.from.empty() && t.from != state_) continue;
    if (t.from.empty() && t.to == state_) continue;  // any-state transitions never re-enter their target
    if (t.exitTime && NormalizedTime() < 1) continue;
    bool ok = true;
    for (const AnimConditionDesc& cond : t.conditions) {
      switch (cond.kind) {
        case AnimConditionDesc::Kind::Trigger: ok = ok && GetTrigger(cond.parameter); break;
        case AnimConditionDesc::Kind::Bool: ok = ok && GetBool(cond.parameter) == cond.boolValue; break;
        case AnimConditionDesc::Kind::FloatGreater: ok = ok && GetFloat(cond.parameter) > cond.threshold; break;
        case AnimConditionDesc::Kind::FloatLess: ok = ok && GetFloat(cond.parameter) < cond.threshold; break;
      }
    }
    if (!ok || !c->FindState(t.to)) continue;
    // Triggers are used up only here, once the transition is certain; a rejected one leaves them
    // set for later.
    for (const AnimConditionDesc& cond : t.conditions)
      if (cond.kind == AnimConditionDesc::Kind::Trigger) triggers_[cond.parameter] = false;
    Enter(t.to, 0);
    return true;
  }
  return false;
}

void Animator::FireEvents(const AnimStateDesc& s, float from, float to) {
  Ref<Animator> self(this);
  for (const AnimEventDesc& ev : s.events) {
    // The start is normally excluded and the end included, so an event on a frame boundary fires
    // once: at 0.2 it belongs to 0.1-0.2, not to 0.2-0.3. `fireAtStart_` includes the start as
    // well.
    bool passed = fireAtStart_ ? (ev.time >= from && ev.time <= to) : (ev.time > from && ev.time <= to);
    if (!passed) continue;
    Value arg = ToValue(ev.arg);
    bool taken = false;
    for (Component* c : GetNode().Components()) {
      if (!TypeRegistry::Global().HasMethod(*c, ev.method)) continue;
      taken = true;
      try {
        TypeRegistry::Global().Call(*c, ev.method, arg);
      } catch (const std::exception& e) {
        LogError("[Animator] event '" + ev.method + "' on '" + ObjectName() + "' failed: " + e.what());
      }
      // The called method may have destroyed this animator, so no member may be touched after
      // that.
      if (!self) return;
    }
    if (!taken) LogError("[Animator] event '" + ev.method + "' of state \"" + s.name + "\" has no receiver on '" + ObjectName() + "'");
  }
}

void Animator::Tick(float dt) {
  AnimatorControllerAsset* c = controller.Get();
  if (!c || state_.empty()) return;
  Ref<Animator> self(this);
  TryTransition();
  const AnimStateDesc* s = c->FindState(state_);
  if (!s) return;
  // A copy, because a track or event may enter another state. Tick then returns at once, so that
  // it does not overwrite the time Enter has just set.
  const std::string entered = state_;
  float from = time_;
  float to = time_ + dt * speed;
  if (s->loop && s->seconds > 0) {
    // Fire each turn's events up to the new time.
    while (to >= s->seconds) {
      // In a 1 s loop at 0.9 with a step of 0.3, this pass poses the end and fires events after
      // 0.9 up to 1.0. The rest then runs from 0 to 0.2, start included.
      ApplyTracks(*c, *s, s->seconds);
      if (!self || state_ != entered) return;
      FireEvents(*s, from, s->seconds);
      if (!self || state_ != entered) return;
      fireAtStart_ = true;
      from = 0;
      to -= s->seconds;
    }
    // Tracks go before events, so event methods see the pose of the new time.
    ApplyTracks(*c, *s, to);
    if (!self || state_ != entered) return;
    FireEvents(*s, from, to);
    if (!self || state_ != entered) return;
    time_ = to;
  } else {
    ApplyTracks(*c, *s, to);
    if (!self || state_ != entered) return;
    FireEvents(*s, from, to);
    if (!self || state_ != entered) return;
    time_ = to;
  }
  // Cleared before the last transition attempt, since Enter may set it again for the new state.
  fireAtStart_ = false;
  // A state that ended this frame may leave at once.
  if (TryTransition()) return;
}

Animators::Animators(Engine& engine) : engine_(engine) { engine_.Phase(FramePhase::Animation).Add(this, &Animators::Advance); }

Animators::~Animators() { engine_.Phase(FramePhase::Animation).Remove(this, &Animators::Advance); }

void Animators::Advance() {
  const Clock& clock = engine_.GetClock();
  for (Animator* a : engine_.GetWorld().FindAll<Animator>()) {
    // Skipped animators keep their time and resume where they stopped.
    if (!a->ActiveAndEnabled()) continue;
    a->Tick(a->unscaledTime ? clock.UnscaledDeltaTime() : clock.DeltaTime());
  }
}

namespace {
// Registers the fields and methods under the names used for lookup. FireEvents finds event methods
// through the same registry, so an event can also name one of these.
const detail::Registrar kRegister([] {
  TypeRegistry::Global().Register<Animator, Component>("Animator", [](TypeBuilder<Animator>& t) {
    t.Field("controller", &Animator::controller).Field("speed", &Animator::speed).Field("unscaledTime", &Animator::unscaledTime);
    t.Method("SetTrigger", &Animator::SetTrigger)
        .Method("ResetTrigger", &Animator::ResetTrigger)
        .Method("Rebind", &Animator::Rebind);
  });
});
}  // namespace

// Referenced by the engine so this unit's registrations are always linked.
namespace detail {
void LinkUnit_animator() {}
}  // namespace detail

}  // namespace engine
