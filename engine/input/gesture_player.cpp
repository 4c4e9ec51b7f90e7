/*
 * Feeds a queue of scripted gestures into the Input and Device modules, frame by frame. The public
 * methods append a Gesture, checking arguments before they do; OnBegin, hooked to the frame's
 * Begin phase, plays the front one with the time since its own first frame and drops it when done.
 * Gestures that touch no finger can follow each other within one frame, whereas a finger going
 * down or up ends the work of that frame. Finger ids are reserved in planned_ when a press is
 * queued and held in pressed_ once it has played.
 */
#include "engine/input/gesture_player.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/device/screen.h"

namespace engine {

namespace {

// Frame times are floats summed into the clock: a frame meant to land exactly on a gesture's end
// may fall a hair short of it.
constexpr double kTimeSlack = 1e-6;

// Infinity is refused along with NaN, since a gesture of that length would not end. The value is
// returned so that a check can sit inside an argument list.
double CheckedSeconds(double seconds, const char* what) {
  if (!std::isfinite(seconds) || seconds < 0)
    throw std::invalid_argument(std::string("GesturePlayer::") + what +
                                ": seconds must be finite and not negative");
  return seconds;
}

std::optional<double> CheckedSeconds(std::optional<double> seconds, const char* what) {
  // No value passes unchecked: it means the gesture has no end time.
  if (seconds) CheckedSeconds(*seconds, what);
  return seconds;
}

}  // namespace

// ---- the shake ---------------------------------------------------------------------------------

void ShakePattern::Start(double now, double seconds) {
  until_ = now + seconds;
  frame_ = 0;
}

std::optional<Vec3> ShakePattern::Next(double now) {
  // A negative until_ means that no shake is running, and the end below sets it so; further calls
  // give nothing until the next Start. A shake of 0 seconds ends on its first call without a jolt.
  if (until_ < 0) return std::nullopt;
  if (now + kTimeSlack >= until_) {
    until_ = -1;
    return std::nullopt;
  }
  const float side = frame_++ % 2 == 0 ? -1.f : 1.f;  // left first
  return Vec3{kG * side, -1, 0};
}

// ---- the gestures ------------------------------------------------------------------------------

struct GesturePlayer::Context {
  GesturePlayer& player;
  double now = 0;
  double elapsed = 0;  // since the gesture's frame 0
  int frame = 0;       // of the gesture

  Input& In() { return player.input_; }
  Device& Dev() { return player.device_; }
  // The lowest scripted finger id that neither a press nor `taken` holds.
  int FreeFinger(const std::set<int>& taken) const {
    // `taken` covers the fingers of a gesture that is still choosing its ids, as those are not
    // entered in pressed_. With kFirstFinger pressed and the next id taken, the result is
    // kFirstFinger + 2.
    int id = kFirstFinger;
    while (player.pressed_.count(id) || taken.count(id)) ++id;
    return id;
  }
  void Pressed(int finger) { player.pressed_.insert(finger); }
  void Released(int finger) { player.pressed_.erase(finger); }
  // Records the problem instead of throwing, because the gesture plays inside a frame, long after
  // the call that queued it returned.
  void Fault(const std::string& text) {
    LogError("[GesturePlayer] " + text);
    player.errors_.push_back(text);
  }
};

// One queued action. OnBegin keeps started, start and frame and calls Play once a frame until it
// reports done; Clear calls Abort on a gesture that has started but not finished.
class GesturePlayer::Gesture {
 public:
  struct Result {
    bool done = false;
    bool touched = false;  // a finger went down or up in this frame
  };
  virtual ~Gesture() = default;
  virtual Result Play(Context& c) = 0;
  // Lets go of what it holds when dropped while playing.
  virtual void Abort(Context&) {}

  bool started = false;
  double start = 0;
  int frame = 0;
};

namespace {

using Gesture = GesturePlayer::Gesture;
using Context = GesturePlayer::Context;
using Result = Gesture::Result;

// The point at fraction t of a polyline's length.
Vec2 PointAlong(const std::vector<Vec2>& path, float t) {
  // The path must have at least one point. For (0,0), (10,0), (10,30) and t = 0.5 the total is 40
  // and left is 20; the first segment uses up 10, and 10 / 30 of the second gives (10,10).
  float total = 0;
  for (std::size_t i = 1; i < path.size(); ++i) total += Vec2::Distance(path[i - 1], path[i]);
  // Covers a single point or a path of identical points, which has no length to divide.
  if (total <= 0 || t <= 0) return path.front();
  if (t >= 1) return path.back();
  float left = t * total;
  for (std::size_t i = 1; i < path.size(); ++i) {
    const float segment = Vec2::Distance(path[i - 1], path[i]);
    // Repeated points make a segment of length 0, which is skipped to avoid dividing by it.
    if (left <= segment && segment > 0) return Vec2::Lerp(path[i - 1], path[i], left / segment);
    left -= segment;
  }
  // Reached when rounding leaves a little more than the last segment's length.
  return path.back();
}

// Puts all its fingers down in frame 0, moves each along its own path in the same time and lifts
// them together. Frame 0 returns early, so even a gesture of 0 seconds keeps its fingers down
// until a later frame.
class FingersGesture final : public Gesture {
 public:
  FingersGesture(std::vector<std::vector<Vec2>> paths, double seconds)
      : paths_(std::move(paths)), seconds_(seconds) {}

  Result Play(Context& c) override {
    if (c.frame == 0) {
      std::set<int> taken;
      for (const auto& path : paths_) {
        const int id = c.FreeFinger(taken);
        taken.insert(id);
        ids_.push_back(id);
        at_.push_back(path.front());
        c.In().FingerDown(id, path.front());
      }
      down_ = true;
      return {false, true};
    }
    if (!arrived_) {
      // The comparison also guards the division: with seconds_ = 0 it holds at once and t is 1.
      const float t =
          c.elapsed + kTimeSlack >= seconds_ ? 1.f : static_cast<float>(c.elapsed / seconds_);
      bool moved = false;
      for (std::size_t i = 0; i < paths_.size(); ++i) {
        const Vec2 p = t >= 1 ? paths_[i].back() : PointAlong(paths_[i], t);
        if (p.x != at_[i].x || p.y != at_[i].y) {
          c.In().FingerMove(ids_[i], p);
          at_[i] = p;
          moved = true;
        }
      }
      if (t < 1) return {};
      arrived_ = true;
      // The last move and the lift get separate frames, so the finger is seen at its end point
      // before it goes up. A two-point path of 0 seconds goes down in frame 0, moves in frame 1
      // and lifts in frame 2; a single point lifts in frame 1.
      if (moved) return {};
    }
    Lift(c);
    return {true, true};
  }

  void Abort(Context& c) override {
    if (down_) Lift(c);
  }

 private:
  void Lift(Context& c) {
    for (int id : ids_) c.In().FingerUp(id);
    down_ = false;
  }

  std::vector<std::vector<Vec2>> paths_;
  double seconds_;
  std::vector<int> ids_;
  std::vector<Vec2> at_;
  bool down_ = false;
  bool arrived_ = false;
};

class PressGesture final : public Gesture {
 public:
  PressGesture(int finger, Vec2 at) : finger_(finger), at_(at) {}
  Result Play(Context& c) override {
    c.In().FingerDown(finger_, at_);
    // Keeps later gestures off this id and lets Clear lift the finger if no release has played.
    c.Pressed(finger_);
    return {true, true};
  }

 private:
  int finger_;
  Vec2 at_;
};

class ReleaseGesture final : public Gesture {
 public:
  explicit ReleaseGesture(int finger) : finger_(finger) {}
  Result Play(Context& c) override {
    c.In().FingerUp(finger_);
    c.Released(finger_);
    return {true, true};
  }

 private:
  int finger_;
};

class WaitGesture final : public Gesture {
 public:
  explicit WaitGesture(double seconds) : seconds_(seconds) {}
  // A wait of 0 seconds is done in its first frame, and as no finger is touched the next gesture
  // plays in that same frame.
  Result Play(Context& c) override { return {c.elapsed + kTimeSlack >= seconds_, false}; }

 private:
  double seconds_;
};

// A value from frame 0, and another once the time is up (frame 1 at the earliest).
template <class Set, class Back>
class ForAWhile final : public Gesture {
 public:
  ForAWhile(std::optional<double> seconds, Set set, Back back)
      : seconds_(seconds), set_(std::move(set)), back_(std::move(back)) {}
  Result Play(Context& c) override {
    if (c.frame == 0) {
      set_(c);
      // Without a duration the gesture is over here and the value stays; back_ does not run.
      return {!seconds_, false};
    }
    // seconds_ has a value here, because a gesture without one finished in frame 0.
    if (c.elapsed + kTimeSlack < *seconds_) return {};
    back_(c);
    return {true, false};
  }
  void Abort(Context& c) override {
    // Dropped midway, a timed value is still put back; one without a duration is meant to stay.
    if (seconds_) back_(c);
  }

 private:
  std::optional<double> seconds_;
  Set set_;
  Back back_;
};

// Deduces the lambda types, which have no names a caller could write as template arguments.
template <class Set, class Back>
std::unique_ptr<Gesture> MakeForAWhile(std::optional<double> seconds, Set set, Back back) {
  return std::make_unique<ForAWhile<Set, Back>>(seconds, std::move(set), std::move(back));
}

class ShakeGesture final : public Gesture {
 public:
  explicit ShakeGesture(double seconds) : seconds_(seconds) {}
  Result Play(Context& c) override {
    if (c.frame == 0) shake_.Start(c.now, seconds_);
    if (auto jolt = shake_.Next(c.now)) {
      c.In().SetAcceleration(*jolt);
      return {};
    }
    // The pattern has run out, so the last jolt is replaced by kRest; otherwise the device would
    // stay accelerated to one side.
    c.In().SetAcceleration(GesturePlayer::kRest);
    return {true, false};
  }
  void Abort(Context& c) override { c.In().SetAcceleration(GesturePlayer::kRest); }

 private:
  double seconds_;
  ShakePattern shake_;
};

// Plays once, in frame 0.
template <class Do>
class AtOnce final : public Gesture {
 public:
  explicit AtOnce(Do action) : do_(std::move(action)) {}
  Result Play(Context& c) override {
    do_(c);
    return {true, false};
  }

 private:
  Do do_;
};

template <class Do>
std::unique_ptr<Gesture> MakeAtOnce(Do action) {
  return std::make_unique<AtOnce<Do>>(std::move(action));
}

// The open keyboard session, or a fault naming what could not be done.
Keyboard* OpenSession(Context& c, const char* what) {
  // Checked when the gesture plays, not when it is queued, so an earlier gesture in the queue may
  // be the one that opens the keyboard.
  if (c.In().KeyboardVisible()) return c.In().CurrentKeyboard().get();
  c.Fault(std::string("no keyboard session is open to ") + what);
  return nullptr;
}

}  // namespace

// ---- the player --------------------------------------------------------------------------------

GesturePlayer::GesturePlayer(Engine& engine)
    : engine_(engine), input_(engine.Module<Input>()), device_(engine.Module<Device>()) {
  engine_.Phase(FramePhase::Begin).Add(this, &GesturePlayer::OnBegin);
}

GesturePlayer::~GesturePlayer() {
  // The phase holds a pointer to this player and would go on calling it after its destruction.
  engine_.Phase(FramePhase::Begin).Remove(this, &GesturePlayer::OnBegin);
}

void GesturePlayer::Queue(std::unique_ptr<Gesture> gesture) {
  queue_.push_back(std::move(gesture));
}

// Throws before anything is queued. The gesture relies on these checks when it takes front() and
// back() of each path.
void GesturePlayer::Fingers(std::vector<std::vector<Vec2>> paths, double seconds) {
  CheckedSeconds(seconds, "Fingers");
  if (paths.empty()) throw std::invalid_argument("GesturePlayer::Fingers: no finger");
  for (const auto& path : paths)
    if (path.empty())
      throw std::invalid_argument("GesturePlayer::Fingers: a finger without points");
  Queue(std::make_unique<FingersGesture>(std::move(paths), seconds));
}

void GesturePlayer::Tap(Vec2 at, int fingers) {
  if (fingers < 1 || fingers > 3) throw std::invalid_argument("GesturePlayer::Tap: 1 to 3 fingers");
  const Screen& screen = engine_.Module<Screen>();
  std::vector<std::vector<Vec2>> paths;
  // Further fingers lie kFingerSpacing apart to the right and are clamped to the screen's width at
  // the time of the call, so near the right edge they may share a position.
  for (int i = 0; i < fingers; ++i)
    paths.push_back({{Clamp(at.x + kFingerSpacing * static_cast<float>(i), 0.f,
                            static_cast<float>(screen.Width())),
                      at.y}});
  Fingers(std::move(paths), 0);
}

void GesturePlayer::Hold(Vec2 at, double seconds) {
  // A path of one point has no length, so the finger stays put until the time is up. Checking here
  // makes the message name Hold, not Fingers.
  Fingers({{at}}, CheckedSeconds(seconds, "Hold"));
}

int GesturePlayer::Press(Vec2 at) {
  // Looks at planned_, not pressed_, because earlier presses may still be waiting in the queue:
  // two calls before any frame return kFirstFinger and kFirstFinger + 1.
  int id = kFirstFinger;
  while (planned_.count(id)) ++id;
  planned_.insert(id);
  Queue(std::make_unique<PressGesture>(id, at));
  return id;
}

void GesturePlayer::Release(int finger) {
  // The id is free for the next Press at once, which works because the queue plays this release
  // before that press.
  if (!planned_.erase(finger))
    throw std::invalid_argument("GesturePlayer::Release: finger " + std::to_string(finger) +
                                " is not pressed");
  Queue(std::make_unique<ReleaseGesture>(finger));
}

void GesturePlayer::Tilt(Vec3 g, std::optional<double> seconds) {
  Queue(MakeForAWhile(
      CheckedSeconds(seconds, "Tilt"), [g](Context& c) { c.In().SetAcceleration(g); },
      [](Context& c) { c.In().SetAcceleration(kRest); }));
}

void GesturePlayer::Shake(double seconds) {
  Queue(std::make_unique<ShakeGesture>(CheckedSeconds(seconds, "Shake")));
}

void GesturePlayer::Orientation(DeviceOrientation orientation) {
  Queue(MakeAtOnce([orientation](Context& c) { c.In().SetOrientation(orientation); }));
}

void GesturePlayer::Battery(BatteryStatus status) {
  // The level is read when the gesture plays, so a change made in the meantime is kept.
  Queue(MakeAtOnce([status](Context& c) { c.Dev().SetBattery(c.Dev().BatteryLevel(), status); }));
}

void GesturePlayer::Charger(bool pluggedIn) {
  Battery(pluggedIn ? BatteryStatus::Charging : BatteryStatus::Discharging);
}

void GesturePlayer::Volume(int steps, std::optional<int> max) {
  Queue(MakeAtOnce([steps, max](Context& c) {
    // Without max, the maximum in force when the gesture plays is used, not the one at the time of
    // the call.
    c.Dev().SetMediaVolumeSteps(steps, max.value_or(c.Dev().MaxVolumeSteps()));
  }));
}

void GesturePlayer::MicrophoneLevel(float level, std::optional<double> seconds) {
  Queue(MakeForAWhile(
      CheckedSeconds(seconds, "MicrophoneLevel"),
      [level](Context& c) { c.Dev().Mic().SetLevel(level); },
      [](Context& c) { c.Dev().Mic().SetLevel(kQuietLevel); }));
}

void GesturePlayer::Type(std::string text, bool submit) {
  Queue(MakeAtOnce([text = std::move(text), submit](Context& c) {
    if (Keyboard* kb = OpenSession(c, "type into")) {
      kb->TypeText(text);
      if (submit) kb->Submit();
    }
  }));
}

void GesturePlayer::SubmitKeyboard() {
  Queue(MakeAtOnce([](Context& c) {
    if (Keyboard* kb = OpenSession(c, "submit")) kb->Submit();
  }));
}

void GesturePlayer::CancelKeyboard() {
  Queue(MakeAtOnce([](Context& c) {
    if (Keyboard* kb = OpenSession(c, "cancel")) kb->Cancel();
  }));
}

void GesturePlayer::Wait(double seconds) {
  Queue(std::make_unique<WaitGesture>(CheckedSeconds(seconds, "Wait")));
}

void GesturePlayer::Clear() {
  Context c{*this, engine_.GetClock().UnscaledTime()};
  // Must come before the queue is emptied, as the gesture itself knows which fingers or values to
  // let go. One that has not started has changed nothing and is simply dropped.
  if (!queue_.empty() && queue_.front()->started) queue_.front()->Abort(c);
  queue_.clear();
  for (int id : pressed_) input_.FingerUp(id);
  pressed_.clear();
  // Frees the ids of presses that were queued but never played as well.
  planned_.clear();
}

void GesturePlayer::OnBegin() {
  const double now = engine_.GetClock().UnscaledTime();
  // Wait(0), Tilt without a duration and Tap all begin in one frame: the first two finish at once,
  // and Tap stops the loop because its fingers are still down.
  while (!queue_.empty()) {
    Gesture& g = *queue_.front();
    if (!g.started) {
      g.started = true;
      // Time counts from the frame in which the gesture first plays, so an overshoot of the
      // previous one is not carried over.
      g.start = now;
    }
    // The post-increment gives the first Play frame 0, together with an elapsed time of 0.
    Context c{*this, now, now - g.start, g.frame++};
    const Result r = g.Play(c);
    if (!r.done) break;
    // Destroys the gesture, so g must not be used below; r is a copy.
    queue_.pop_front();
    if (r.touched) break;  // a finger changed: the next gesture may use it again
  }
}

}  // namespace engine
