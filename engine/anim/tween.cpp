/*
 * Runs timed changes of values and groups them into sequences. A factory builds a shared state
 * from two closures, one that reads the start value and one that writes a blended value, and puts
 * it in the active list; the returned handle edits that same state. Once a frame the manager adds
 * the frame's time to the active states, and SetTime turns the total into a loop pass, a progress
 * and an eased value. A sequence takes its children over and sets their time from its own.
 * Callbacks may create or kill tweens at almost any step, which is why lists are copied before
 * loops and the ended state is tested again after calls.
 */
#include "engine/anim/tween.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect.h"

namespace engine {

namespace detail {

// Shared by the handles, the manager's active list and a parent sequence, so it lives until the
// last of them lets go. Once killed or completed it stays ended.
struct TweenState {
  float duration = 0;
  float delay = 0;
  Ease ease = Ease::OutQuad;
  std::optional<AnimationCurve> curve;
  // Number of passes; negative means endless.
  int loops = 1;
  LoopType loopType = LoopType::Restart;
  bool unscaled = false, paused = false, started = false, completed = false, killed = false, inSequence = false;
  double time = 0;  // since creation, delay included
  Ref<Object> target;
  // Tells a tween that had no target from the start apart from one whose target has gone, as both
  // have a null reference.
  bool hasTarget = false;
  // Compared by Tweens::Kill and not dereferenced.
  const Node* targetNode = nullptr;
  std::function<void()> capture;
  std::function<void(float)> apply;
  std::function<void()> onStart, onUpdate, onComplete, onKill;

  bool isSequence = false;
  struct Child {
    std::shared_ptr<TweenState> tween;
    // Offset in the sequence's time at which the child's own time is 0; the child's delay counts
    // from there.
    double at;
  };
  struct Callback {
    double at;
    std::function<void()> f;
    bool fired = false;
  };
  std::vector<Child> children;
  std::vector<Callback> callbacks;
  double lastStart = 0;  // where the last appended child began (for Join)

  bool Done() const { return killed || completed; }
  double Length() const { return duration; }

  // Ending with `complete` jumps to the last instant, so the final value is applied and onComplete
  // and onKill run inside SetTime; the early return keeps onKill from running twice. An endless
  // tween has no last instant, so it is just killed and its value stays where it was.
  void End(bool complete) {
    if (Done()) return;
    if (complete && loops >= 0) {
      // The tiny extra covers rounding: (delay + total) - delay may come out just below the total,
      // and the tween would not count as finished.
      SetTime(delay + Length() * std::max(loops, 1) + 1e-9);
      if (completed) return;
    }
    killed = true;
    if (onKill) onKill();
  }

  // Takes an absolute time, not a step. With delay 0.5, duration 2 and three Yoyo loops, t = 3
  // gives active 2.5, pass 1 and local 0.5; that pass is reversed, so the progress is 1 - 0.25 =
  // 0.75.
  void SetTime(double t) {
    if (Done()) return;
    // Must come before the closures are used, since those of targeted tweens hold plain references
    // to the object or its parts. No callback is called here.
    if (hasTarget && !target) {  // the object went away: stop quietly
      killed = true;
      return;
    }
    time = t;
    if (t < delay) return;
    double active = t - delay;
    if (!started) {
      started = true;
      // The start value is read at the first step past the delay, not at creation, so a tween
      // later in a sequence starts from where the earlier ones left the value. It is read before
      // onStart, whose changes therefore don't alter it.
      if (capture) capture();
      if (onStart) onStart();
      if (Done()) return;
    }
    const double len = Length();
    bool finished = false;
    bool reversed = false;
    double local = 0;
    // Avoids dividing by a zero length. Such a tween applies its end value and finishes in this
    // step, unless it loops endlessly.
    if (len <= 0) {
      local = 0;
      finished = loops >= 0;
    } else {
      const double total = loops < 0 ? std::numeric_limits<double>::infinity() : len * std::max(loops, 1);
      long index;
      if (active >= total) {
        finished = true;
        // The last pass decides where a finished tween rests: with two Yoyo loops the index is 1,
        // the pass is reversed, and the value ends back at its start.
        index = std::max(loops, 1) - 1;
        local = len;
      } else {
        index = static_cast<long>(std::floor(active / len));
        local = active - static_cast<double>(index) * len;
      }
      reversed = loopType == LoopType::Yoyo && index % 2 == 1;
    }
    if (isSequence) {
      const double st = reversed ? len - local : local;
      // Works on a copy because a child's callbacks may add children to this sequence.
      for (auto& c : std::vector<Child>(children)) {
        double ct = st - c.at;
        // The child gets its full time, so a long frame is caught up at once: at 3 seconds a child
        // placed at 1 is set to 2. Its own paused and unscaled flags are not consulted here.
        if (ct >= 0 && !c.tween->Done()) c.tween->SetTime(ct);
      }
      for (auto& cb : callbacks) {
        if (!cb.fired && st >= cb.at) {
          // Marked before the call, so a callback that leads back into this sequence is not run
          // twice.
          cb.fired = true;
          if (cb.f) cb.f();
        }
      }
    } else if (apply) {
      float raw = len > 0 ? static_cast<float>(local / len) : 1.f;
      if (reversed) raw = 1 - raw;
      float eased;
      if (curve && !curve->Empty()) {
        // The progress is stretched over the curve's own time range: with the last key at 2,
        // progress 0.5 samples the curve at 1. The result is not clamped, and the tween ends on
        // the last key's value, which need not be 1.
        float last = curve->keys.back().time;
        eased = curve->Evaluate(raw * (last > 0 ? last : 1));
      } else {
        eased = Evaluate(ease, raw);
      }
      apply(eased);
    }
    if (Done()) return;
    if (onUpdate) onUpdate();
    if (finished && !Done()) {
      // Set before the callbacks, so a Kill from inside onComplete does nothing and onKill runs
      // once, after onComplete.
      completed = true;
      if (onComplete) onComplete();
      if (onKill) onKill();
    }
  }
};

}  // namespace detail

using detail::TweenState;

namespace {
// The ends are returned as they are because a + (b - a) can miss b in floats: from 1e8 to 1 the
// difference rounds to -1e8 and the sum is 0.
template <class T>
T Mix(const T& a, const T& b, float e) {
  if (e == 1) return b;
  if (e == 0) return a;
  return a + (b - a) * e;
}
Color MixColor(Color a, Color b, float e) {
  if (e == 1) return b;
  return {a.r + (b.r - a.r) * e, a.g + (b.g - a.g) * e, a.b + (b.b - a.b) * e, a.a + (b.a - a.a) * e};
}
}  // namespace

// ---- Tween handle -----------------------------------------------------------------------------

Tween& Tween::SetEase(Ease ease) {
  if (s_) {
    s_->ease = ease;
    // SetTime prefers a curve to the ease, so an old curve would hide the new ease.
    s_->curve.reset();
  }
  return *this;
}
Tween& Tween::SetEase(AnimationCurve curve) {
  if (s_) s_->curve = std::move(curve);
  return *this;
}
// Set delay and loops before adding the tween to a sequence: Insert reads them once to work out
// the sequence's length.
Tween& Tween::SetDelay(float seconds) {
  if (s_) s_->delay = std::max(0.f, seconds);
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  if (s_) {
    s_->loops = loops == 0 ? 1 : loops;
    s_->loopType = type;
  }
  return *this;
}
Tween& Tween::SetUnscaled(bool unscaled) {
  if (s_) s_->unscaled = unscaled;
  return *this;
}
// There is one slot per kind of callback, so a second call replaces the first.
Tween& Tween::OnStart(std::function<void()> f) {
  if (s_) s_->onStart = std::move(f);
  return *this;
}
Tween& Tween::OnUpdate(std::function<void()> f) {
  if (s_) s_->onUpdate = std::move(f);
  return *this;
}
Tween& Tween::OnComplete(std::function<void()> f) {
  if (s_) s_->onComplete = std::move(f);
  return *this;
}
Tween& Tween::OnKill(std::function<void()> f) {
  if (s_) s_->onKill = std::move(f);
  return *this;
}
void Tween::Kill(bool complete) {
  if (s_) s_->End(complete);
}
// Stops the manager from advancing the tween; Kill with `complete` still jumps to the end.
void Tween::Pause() {
  if (s_) s_->paused = true;
}
void Tween::Play() {
  if (s_) s_->paused = false;
}
bool Tween::Active() const { return s_ && !s_->Done(); }
bool Tween::IsPlaying() const { return Active() && !s_->paused; }
// Length of one pass, without delay or loops, whereas Elapsed includes the delay.
float Tween::Duration() const { return s_ ? s_->duration : 0; }
float Tween::Elapsed() const { return s_ ? static_cast<float>(s_->time) : 0; }

// ---- Sequence ---------------------------------------------------------------------------------

namespace {
// Delay 0.5, duration 2 and three loops end at 6.5. An endless tween counts as one pass.
double EndOf(const TweenState& t) { return t.delay + t.duration * std::max(t.loops, 1); }
void Grow(TweenState& seq, double end) { seq.duration = std::max(seq.duration, static_cast<float>(end)); }
}  // namespace

// Hands the tween over: the flag makes the manager stop stepping it and drop it from the active
// list, leaving the sequence to drive it. Null handles and the sequence itself are ignored.
Sequence& Sequence::Insert(float at, const Tween& t) {
  if (!s_ || !t.s_ || t.s_ == s_) return *this;
  if (t.s_->inSequence) {
    LogError("[Tweens] a tween can belong to one sequence only");
    return *this;
  }
  t.s_->inSequence = true;
  s_->children.push_back({t.s_, at});
  // Set for inserted tweens as well as appended ones, so a following Join starts together with
  // whichever came last.
  s_->lastStart = at;
  Grow(*s_, at + EndOf(*t.s_));
  return *this;
}

// The end includes intervals and callbacks: after a 1 second tween and a 0.5 second interval the
// next one starts at 1.5, and a Join after that also starts at 1.5.
Sequence& Sequence::Append(const Tween& t) { return Insert(s_ ? s_->duration : 0, t); }

Sequence& Sequence::Join(const Tween& t) { return Insert(s_ ? static_cast<float>(s_->lastStart) : 0, t); }

Sequence& Sequence::AppendInterval(float seconds) {
  if (s_) s_->duration += std::max(0.f, seconds);
  return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> f) { return InsertCallback(s_ ? s_->duration : 0, std::move(f)); }

Sequence& Sequence::InsertCallback(float at, std::function<void()> f) {
  if (!s_) return *this;
  s_->callbacks.push_back({at, std::move(f)});
  // Stretches the sequence to the callback's time; its local time stops at its length, so a later
  // callback would not be reached.
  Grow(*s_, at);
  return *this;
}

// ---- Tweens -----------------------------------------------------------------------------------

Tweens::Tweens(Engine& engine) : engine_(engine) { engine_.Phase(FramePhase::Tweens).Add(this, &Tweens::Advance); }

Tweens::~Tweens() { engine_.Phase(FramePhase::Tweens).Remove(this, &Tweens::Advance); }

// Loops over a copy, as callbacks may add to active_. The copy also keeps a state alive during its
// own callbacks, and a tween created meanwhile takes its first step in the next frame.
void Tweens::Advance() {
  const Clock& c = engine_.GetClock();
  const double dt = c.DeltaTime(), udt = c.UnscaledDeltaTime();
  std::vector<std::shared_ptr<TweenState>> now = active_;
  for (auto& s : now) {
    if (s->Done() || s->paused || s->inSequence) continue;
    s->SetTime(s->time + (s->unscaled ? udt : dt));
  }
  std::erase_if(active_, [](const auto& s) { return s->Done() || s->inSequence; });
}

Tween Tweens::Make(Object* target, float seconds, std::function<void()> capture, std::function<void(float)> apply) {
  auto s = std::make_shared<TweenState>();
  s->duration = std::max(0.f, seconds);
  // Read at creation; changing defaultEase later leaves existing tweens as they are.
  s->ease = defaultEase;
  if (target) {
    s->target = target;
    s->hasTarget = true;
    // Records the node, whether the target is that node or a component on it, so that killing by
    // node finds both.
    if (auto* n = dynamic_cast<Node*>(target)) s->targetNode = n;
    else if (auto* comp = dynamic_cast<Component*>(target)) s->targetNode = &comp->GetNode();
  }
  s->capture = std::move(capture);
  s->apply = std::move(apply);
  active_.push_back(s);
  return Tween(s);
}

// Fill the sequence before the next Advance: while its length is 0 and it has its default single
// loop, its first step completes it.
Sequence Tweens::NewSequence() {
  auto s = std::make_shared<TweenState>();
  s->isSequence = true;
  s->ease = Ease::Linear;
  active_.push_back(s);
  return Sequence(s);
}

// Matches the exact target, or for a node also the tweens of its components. Returns how many were
// ended; the copy allows for callbacks that start new tweens.
int Tweens::Kill(const Object& target, bool complete) {
  const Node* node = dynamic_cast<const Node*>(&target);
  int n = 0;
  for (auto& s : std::vector<std::shared_ptr<TweenState>>(active_)) {
    if (s->Done()) continue;
    Object* t = s->target.Get();
    bool match = t == &target || (node && s->targetNode == node);
    if (!match) continue;
    s->End(complete);
    ++n;
  }
  return n;
}

int Tweens::KillAll(bool complete) {
  int n = 0;
  for (auto& s : std::vector<std::shared_ptr<TweenState>>(active_)) {
    if (s->Done()) continue;
    s->End(complete);
    ++n;
  }
  return n;
}

// Ended states stay in the list until the next Advance, so the list's size would count too many.
std::size_t Tweens::ActiveCount() const {
  return static_cast<std::size_t>(std::count_if(active_.begin(), active_.end(), [](const auto& s) { return !s->Done(); }));
}

// ---- kinds ------------------------------------------------------------------------------------

Tween Tweens::Float(std::function<float()> get, std::function<void(float)> set, float to, float seconds) {
  // Held by both closures: capture fills it when the tween starts and apply reads it afterwards.
  // With no target to watch, whatever `get` and `set` touch must last until the tween ends.
  auto from = std::make_shared<float>(0);
  return Make(nullptr, seconds, [get, from] { *from = get(); }, [set, from, to](float e) { set(Mix(*from, to, e)); });
}

Tween Tweens::Int(std::function<int()> get, std::function<void(int)> set, int to, float seconds) {
  auto from = std::make_shared<int>(0);
  return Make(nullptr, seconds, [get, from] { *from = get(); }, [set, from, to](float e) {
    if (e == 1) return set(to);
    // Computed in double, since the difference of two ints may overflow an int. In the default
    // rounding mode halves go to the even number: 0 to 5 at 0.5 gives 2.5, set as 2.
    double v = *from + (static_cast<double>(to) - *from) * e;
    set(static_cast<int>(std::nearbyint(v)));
  });
}

Tween Tweens::Vector(std::function<Vec3()> get, std::function<void(Vec3)> set, Vec3 to, float seconds) {
  auto from = std::make_shared<Vec3>();
  return Make(nullptr, seconds, [get, from] { *from = get(); }, [set, from, to](float e) { set(Mix(*from, to, e)); });
}

namespace {
// The type of `to` also fixes the type in which the start value is kept.
template <class Get, class Set, class V>
std::pair<std::function<void()>, std::function<void(float)>> Pair(Get get, Set set, V to) {
  auto from = std::make_shared<V>();
  return {[get, from] { *from = get(); }, [set, from, to](float e) { set(Mix(*from, to, e)); }};
}
}  // namespace

// Forms the whole body of a factory, as it returns from it. The getter and setter are expressions
// evaluated at each use, with `t` as the object and `v` as the blended value; a setter with commas
// inside braces needs its own parentheses.
#define ENGINE_TWEEN(node, seconds, getter, setter, to)                            \
  do {                                                                            \
    auto p = Pair([&t = (node)] { return getter; }, [&t = (node)](auto v) { setter; }, to); \
    return Make(&(node).GetNode(), seconds, std::move(p.first), std::move(p.second)); \
  } while (0)

Tween Tweens::Move(Transform& tr, Vec3 to, float s) { ENGINE_TWEEN(tr, s, t.Position(), t.SetPosition(v), to); }
// Reads the other coordinates afresh at each step, so a MoveX and a MoveY can run on the same
// transform together.
Tween Tweens::MoveX(Transform& tr, float to, float s) {
  ENGINE_TWEEN(tr, s, t.Position().x, (t.SetPosition({v, t.Position().y, t.Position().z})), to);
}
Tween Tweens::MoveY(Transform& tr, float to, float s) {
  ENGINE_TWEEN(tr, s, t.Position().y, (t.SetPosition({t.Position().x, v, t.Position().z})), to);
}
Tween Tweens::LocalMove(Transform& tr, Vec3 to, float s) { ENGINE_TWEEN(tr, s, t.LocalPosition(), t.SetLocalPosition(v), to); }
Tween Tweens::LocalMoveX(Transform& tr, float to, float s) {
  ENGINE_TWEEN(tr, s, t.LocalPosition().x, (t.SetLocalPosition({v, t.LocalPosition().y, t.LocalPosition().z})), to);
}
Tween Tweens::LocalMoveY(Transform& tr, float to, float s) {
  ENGINE_TWEEN(tr, s, t.LocalPosition().y, (t.SetLocalPosition({t.LocalPosition().x, v, t.LocalPosition().z})), to);
}
Tween Tweens::AnchorPos(UiRect& r, Vec2 to, float s, bool snap) {
  auto from = std::make_shared<Vec2>();
  return Make(&r.GetNode(), s, [&r, from] { *from = r.AnchoredPosition(); }, [&r, from, to, snap](float e) {
    Vec2 v = Mix(*from, to, e);
    // Rounds the last step too, so a target of 10.4 ends at 10.
    if (snap) v = {std::round(v.x), std::round(v.y)};
    r.SetAnchoredPosition(v);
  });
}
Tween Tweens::AnchorPosX(UiRect& r, float to, float s) {
  ENGINE_TWEEN(r, s, t.AnchoredPosition().x, (t.SetAnchoredPosition({v, t.AnchoredPosition().y})), to);
}
Tween Tweens::AnchorPosY(UiRect& r, float to, float s) {
  ENGINE_TWEEN(r, s, t.AnchoredPosition().y, (t.SetAnchoredPosition({t.AnchoredPosition().x, v})), to);
}
Tween Tweens::Size(UiRect& r, Vec2 to, float s) { ENGINE_TWEEN(r, s, t.SizeDelta(), t.SetSizeDelta(v), to); }
Tween Tweens::Scale(Transform& tr, Vec3 to, float s) { ENGINE_TWEEN(tr, s, t.LocalScale(), t.SetLocalScale(v), to); }

#undef ENGINE_TWEEN

// The angles become one quaternion first, so whole turns in them are lost. The unclamped blend
// lets Back and Elastic eases swing past the target.
Tween Tweens::Rotate(Transform& t, Vec3 eulerTo, float s) {
  auto from = std::make_shared<Quat>();
  Quat to = Quat::Euler(eulerTo);
  return Make(&t.GetNode(), s, [&t, from] { *from = t.Rotation(); },
              [&t, from, to](float e) { t.SetRotation(e == 1 ? to : Quat::SlerpUnclamped(*from, to, e)); });
}

Tween Tweens::LocalRotate(Transform& t, Vec3 eulerTo, float s) {
  auto from = std::make_shared<Quat>();
  Quat to = Quat::Euler(eulerTo);
  return Make(&t.GetNode(), s, [&t, from] { *from = t.LocalRotation(); },
              [&t, from, to](float e) { t.SetLocalRotation(e == 1 ? to : Quat::SlerpUnclamped(*from, to, e)); });
}

Tween Tweens::ColorTo(Graphic& g, Color to, float s) {
  auto from = std::make_shared<Color>();
  return Make(&g, s, [&g, from] { *from = g.color; }, [&g, from, to](float e) { g.color = MixColor(*from, to, e); });
}

// Touches just the alpha and leaves the other channels to others. ColorTo writes the alpha too, so
// if both run, the one stepped later decides it.
Tween Tweens::Fade(Graphic& g, float alpha, float s) {
  auto from = std::make_shared<float>();
  return Make(&g, s, [&g, from] { *from = g.color.a; }, [&g, from, alpha](float e) { g.color.a = Mix(*from, alpha, e); });
}

Tween Tweens::Fade(CanvasGroup& g, float alpha, float s) {
  auto from = std::make_shared<float>();
  return Make(&g, s, [&g, from] { *from = g.alpha; }, [&g, from, alpha](float e) { g.alpha = Mix(*from, alpha, e); });
}

namespace {
// Here and in Set, `what` picks the channel: 0 is position, 1 is Euler angles and other values are
// scale. The two must agree, or a shake would write one channel's values into another.
Vec3 Get(const Transform& t, int what) {
  return what == 0 ? t.LocalPosition() : what == 1 ? t.LocalEulerAngles() : t.LocalScale();
}
void Set(Transform& t, int what, Vec3 v) {
  if (what == 0) t.SetLocalPosition(v);
  else if (what == 1) t.SetLocalEulerAngles(v);
  else t.SetLocalScale(v);
}
}  // namespace

Tween Tweens::Shake(Transform& t, float seconds, Vec3 strength, int vibrato, float randomness, bool fadeOut, int what) {
  struct State {
    Vec3 start;
    std::vector<Vec3> points;
  };
  auto st = std::make_shared<State>();
  Random& rng = engine_.GetRandom();
  // Number of path segments, with vibrato as a rate per second: 10 over 0.5 seconds gives 5. At
  // least 2 are needed, so that there is a point between the two resting ends.
  const int n = std::max(2, static_cast<int>(std::lround(std::max(1, vibrato) * std::max(seconds, 0.1f))));
  auto capture = [&t, st, n, strength, randomness, fadeOut, what, &rng] {
    st->start = Get(t, what);
    // Points 0 and n stay zero, as the loop fills just those between them; the path thus starts
    // and ends at the captured value.
    st->points.assign(static_cast<std::size_t>(n) + 1, Vec3{});
    float angle = rng.Range(0.f, 360.f);
    for (int i = 1; i < n; ++i) {
      // Each step swings roughly opposite to the last, within the randomness.
      angle += 180.f + rng.Range(-randomness, randomness);
      // With 5 segments the strength fades as 0.8, 0.6, 0.4, 0.2.
      float k = fadeOut ? 1.f - static_cast<float>(i) / static_cast<float>(n) : 1.f;
      float a = angle * kDeg2Rad;
      Vec3 dir{std::cos(a), std::sin(a), std::cos(a * 0.5f)};
      st->points[static_cast<std::size_t>(i)] = Vec3::Scale(strength, dir) * k;
    }
  };
  auto apply = [&t, st, n, what](float e) {
    if (st->points.empty()) return;
    float p = Clamp01(e) * static_cast<float>(n);
    // With 5 segments, e = 0.5 gives p = 2.5, halfway between points 2 and 3. The limit keeps k +
    // 1 inside the list.
    int k = std::min(n - 1, static_cast<int>(p));
    Vec3 off = e >= 1 ? Vec3{} : Vec3::LerpUnclamped(st->points[static_cast<std::size_t>(k)], st->points[static_cast<std::size_t>(k) + 1], p - static_cast<float>(k));
    Set(t, what, st->start + off);
  };
  Tween tw = Make(&t.GetNode(), seconds, std::move(capture), std::move(apply));
  // Replaces the default ease, which would bunch the swings together.
  tw.SetEase(Ease::Linear);
  return tw;
}

Tween Tweens::ShakePosition(Transform& t, float s, Vec3 strength, int vibrato, float randomness, bool fadeOut) {
  return Shake(t, s, strength, vibrato, randomness, fadeOut, 0);
}
Tween Tweens::ShakeRotation(Transform& t, float s, Vec3 strength, int vibrato, float randomness, bool fadeOut) {
  return Shake(t, s, strength, vibrato, randomness, fadeOut, 1);
}
Tween Tweens::ShakeScale(Transform& t, float s, Vec3 strength, int vibrato, float randomness, bool fadeOut) {
  return Shake(t, s, strength, vibrato, randomness, fadeOut, 2);
}

Tween Tweens::Punch(Transform& t, Vec3 punch, float seconds, int vibrato, float elasticity, int what) {
  auto start = std::make_shared<Vec3>();
  const float swings = static_cast<float>(std::max(1, vibrato));
  elasticity = Clamp01(elasticity);
  Tween tw = Make(&t.GetNode(), seconds, [&t, start, what] { *start = Get(t, what); },
                  [&t, start, punch, swings, elasticity, what](float e) {
                    if (e >= 1) return Set(t, what, *start);
                    float wave = std::sin(e * kPi * swings);
                    if (wave < 0) wave *= elasticity;
                    Set(t, what, *start + punch * (wave * (1 - e)));
                  });
  tw.SetEase(Ease::Linear);
  return tw;
}

Tween Tweens::PunchPosition(Transform& t, Vec3 p, float s, int v, float el) { return Punch(t, p, s, v, el, 0); }
Tween Tweens::PunchRotation(Transform& t, Vec3 p, float s, int v, float el) { return Punch(t, p, s, v, el, 1); }
Tween Tweens::PunchScale(Transform& t, Vec3 p, float s, int v, float el) { return Punch(t, p, s, v, el, 2); }

}  // namespace engine
