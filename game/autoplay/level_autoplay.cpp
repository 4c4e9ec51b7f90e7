/*
 * Plays a level's script against the running game and reports whether it held. LevelAutoplay hooks
 * the end of each frame and moves through phases: wait for the main scene, settle, open the level,
 * wait for its start, then run the steps. Touch steps turn named targets into screen points and
 * queue finger paths on the gesture player; OutcomeRecorder meanwhile lists wins, failures, wrong
 * signs and resets in order. Expectations consume that list through a cursor, so an outcome is
 * matched once at most. The run ends in Pass or Fail, which fill the result and call onDone; Start
 * must come first, since it creates the recorder and the log tail.
 */
#include "game/autoplay/level_autoplay.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <numbers>

#include "engine/content/scenes.h"
#include "engine/device/device.h"
#include "engine/input/gesture_player.h"
#include "engine/platform/platform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect.h"
#include "engine/ui/test_aids.h"
#include "engine/ui/ui.h"
#include "game/levelkit/game_level.h"
#include "game/meta/prefs.h"
#include "game/shell/game.h"
#include "game/shell/game_screen.h"
#include "game/shell/game_statics.h"
#include "game/shell/main_scene_controller.h"
#include "game/text/localization.h"

namespace autoplay {
namespace {

// Also converts between a rub's length and its duration when a step gives just one of them.
constexpr float kRubSpeed = 2000;       // screen pixels per second of a rub
constexpr double kSwipeSeconds = 0.15;  // a quick straight drag
constexpr float kSwipeLength = 400;
constexpr double kGestureSeconds = 0.5;  // drags, pinches, twists without "seconds"
constexpr float kTwistRadius = 200;
constexpr double kSettleSeconds = 0.25;
constexpr double kTapInterval = 0.1;  // between the taps of a repeated tap  // after the main scene is up, before the level starts

std::string Num(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, std::round(v * 1000) / 1000);
  return std::string(buf, r.ptr);
}

double NumberOr(const Json& step, const char* member, double fallback) {
  return step.contains(member) ? step[member].get<double>() : fallback;
}

// Looks at the direct children before going deeper, so a shallow node wins over a deeper one of
// the same name in an earlier branch. Below that level the branches are searched one after
// another, so this is not a full breadth-first search. The root itself is not compared.
engine::Node* FirstNamed(engine::Node& root, std::string_view name) {
  for (std::size_t i = 0; i < root.ChildCount(); ++i) {
    engine::Node* child = root.Child(i);
    if (child->Name() == name) return child;
  }
  for (std::size_t i = 0; i < root.ChildCount(); ++i)
    if (engine::Node* found = FirstNamed(*root.Child(i), name)) return found;
  return nullptr;
}

// Parents come before their children. `out` is shared by the whole recursion, so `limit` caps the
// total and not the names per level.
void Names(const engine::Node& node, std::vector<std::string>& out, std::size_t limit) {
  for (std::size_t i = 0; i < node.ChildCount() && out.size() < limit; ++i) {
    out.push_back(node.Child(i)->Name());
    Names(*node.Child(i), out, limit);
  }
}

// Capped at 60 names to keep the error message of a mistyped target readable on a large level.
std::string NamesUnder(const engine::Node& root) {
  std::vector<std::string> names;
  Names(root, names, 60);
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out.empty() ? "(none)" : out;
}

// A name outside this list gives Unknown and no error.
engine::DeviceOrientation OrientationNamed(const std::string& name) {
  using O = engine::DeviceOrientation;
  if (name == "Portrait") return O::Portrait;
  if (name == "PortraitUpsideDown") return O::PortraitUpsideDown;
  if (name == "LandscapeLeft") return O::LandscapeLeft;
  if (name == "LandscapeRight") return O::LandscapeRight;
  if (name == "FaceUp") return O::FaceUp;
  if (name == "FaceDown") return O::FaceDown;
  return O::Unknown;
}

// The screen rectangle of a node (its UI rectangle's corners on the screen), or a small square
// about its point.
engine::Rect ScreenRectOf(const engine::Node& node, engine::Vec2 point) {
  // Each corner is projected by itself and the extremes are kept, so a rotated rectangle yields
  // its upright bounding box. The start values lie far outside screen coordinates, so the first
  // corner replaces them.
  if (engine::UiRect* r = engine::RectOf(node)) {
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const engine::Vec3& c : r->WorldCorners()) {
      const engine::Vec2 s = engine::WorldToScreen(node, c);
      minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
      minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
  }
  return {point.x - 50, point.y - 50, 100, 100};
}

// Zigzag strokes across a rectangle (inset by a tenth), row by row from the top, until the path
// is `length` long.
std::vector<engine::Vec2> Zigzag(const engine::Rect& r, float length) {
  // y grows upwards on the screen, so the top is at 0.9 of the height. A 300 by 200 rectangle at
  // (100, 100) starts its path at (130, 280).
  const float left = r.x + r.width * 0.1f, right = r.x + r.width * 0.9f;
  const float top = r.y + r.height * 0.9f, bottom = r.y + r.height * 0.1f;
  const int rows = 5;
  std::vector<engine::Vec2> path;
  // Distance covered so far; the loop ends when it reaches `length`. With a length of 0 the path
  // holds just the starting point.
  float walked = 0;
  engine::Vec2 at{left, top};
  path.push_back(at);
  for (int i = 1; walked < length; ++i) {
    const int row = i % (2 * rows);  // down the rows, then back up
    const int level = row < rows ? row : 2 * rows - row;
    const float y = rows > 1 ? top - (top - bottom) * static_cast<float>(level) / static_cast<float>(rows - 1) : top;
    // Odd strokes end on the right and even ones on the left, while y changes with each stroke, so
    // the strokes are slanted.
    engine::Vec2 next{(i % 2) ? right : left, y};
    float d = engine::Vec2::Distance(at, next);
    // On a rectangle with almost no size a stroke would add no distance and the loop would not
    // end; a sideways move of one pixel guarantees progress.
    if (d < 1) d = 1, next = {at.x + 1, at.y};
    // With 900 walked of 1000 and a next stroke of 400, the stroke is cut to a quarter and counts
    // as 100.
    if (walked + d > length) {  // the last stroke stops where the length is reached
      next = at + (next - at) * ((length - walked) / d);
      d = length - walked;
    }
    path.push_back(next);
    walked += d;
    at = next;
  }
  return path;
}

// The text serves error messages and is also the key of `pressed_`, so a press and its release
// match when their targets dump to the same text.
std::string TargetText(const Json& t) { return t.dump(); }

}  // namespace

// StepComplete compares these words with the "expect" value of a step, so they must keep the
// spelling the scripts use.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Win: return "win";
    case Outcome::Fail: return "fail";
    case Outcome::WrongSign: return "wrongSign";
    case Outcome::Reset: return "reset";
  }
  return "?";
}

// ---- OutcomeRecorder ----------------------------------------------------------------------------

void SetLocalTime(engine::Engine& engine, std::pair<int, int> hourMinute) {
  using namespace std::chrono;
  // Keeps the device's current local date and replaces just the time of day. The clock runs on
  // UTC, so the offset is taken off at the end: 09:30 at an offset of two hours sets 07:30 UTC.
  const engine::Device& device = engine.Module<engine::Device>();
  const engine::LocalTime today = device.LocalNow();
  const sys_days date = year{today.year} / month{static_cast<unsigned>(today.month)} / day{static_cast<unsigned>(today.day)};
  const system_clock::time_point local = date + hours(hourMinute.first) + minutes(hourMinute.second);
  engine.GetClock().SetUtcNow(local - device.UtcOffset());
}

// Polls once right away, so a screen that already exists is subscribed to before the first frame
// ends.
OutcomeRecorder::OutcomeRecorder(engine::Engine& engine) : engine_(engine) {
  frameHook_ = engine_.Phase(engine::FramePhase::EndOfFrame).Add([this] { Poll(); });
  Poll();
}

// The hook and the screen's handlers capture `this`, so both must be gone before the recorder is.
OutcomeRecorder::~OutcomeRecorder() {
  engine_.Phase(engine::FramePhase::EndOfFrame).Remove(frameHook_);
  Detach();
}

// The handlers are removed only if the handle still yields a screen; the handle is cleared in
// either case, so a second call does nothing.
void OutcomeRecorder::Detach() {
  if (GameScreen* screen = screen_.Get()) {
    screen->WinAccepted.Remove(onWin_);
    screen->LevelFailRan.Remove(onFail_);
    screen->WrongSignShown.Remove(onWrong_);
  }
  screen_.Reset();
}

void OutcomeRecorder::Attach() {
  GameScreen* now = GameScreen::Instance();
  // Poll comes here at least once a frame. Without this early return the handlers would be added
  // again each time and one win would be recorded many times.
  if (now == screen_.Get()) return;
  Detach();
  if (!now) return;
  screen_ = now;
  onWin_ = now->WinAccepted.Add([this] { Add(Outcome::Win); });
  onFail_ = now->LevelFailRan.Add([this] { Add(Outcome::Fail); });
  onWrong_ = now->WrongSignShown.Add([this] { Add(Outcome::WrongSign); });
}

// Resets are found by comparing the level's counter with the number already recorded, while the
// other outcomes arrive as events. Attach runs first because the level is read from the screen it
// selects.
void OutcomeRecorder::Poll() {
  Attach();
  GameLevel* level = screen_ ? screen_->mGameLevel() : nullptr;
  if (level != level_.Get()) {
    level_ = level;
    seenResets_ = 0;  // a new placement: its resets count from 0
  }
  if (!level) return;
  const engine::Clock& clock = engine_.GetClock();
  // Adds one entry per reset since the last poll: a count of 3 with 1 seen gives two entries, both
  // stamped with the current time and frame.
  for (; seenResets_ < level->ResetCount(); ++seenResets_)
    entries_.push_back({Outcome::Reset, clock.UnscaledTime(), clock.FrameCount()});
}

void OutcomeRecorder::Add(Outcome kind) {
  Poll();  // resets before this event come first
  const engine::Clock& clock = engine_.GetClock();
  entries_.push_back({kind, clock.UnscaledTime(), clock.FrameCount()});
}

std::size_t OutcomeRecorder::Count(Outcome kind) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [kind](const OutcomeEntry& e) { return e.kind == kind; }));
}

std::string OutcomeRecorder::Describe(std::size_t from) const {
  std::string out;
  for (std::size_t i = from; i < entries_.size(); ++i)
    out += (out.empty() ? "" : " ") + std::string(OutcomeName(entries_[i].kind)) + "@" + Num(entries_[i].time);
  return out.empty() ? "nothing" : out;
}

// ---- LogTail ------------------------------------------------------------------------------------

LogTail::LogTail(std::size_t keep) : keep_(keep) {
  sink_ = engine::AddLogSink([this](const engine::LogLine& line) {
    // The sink and Lines take the same mutex, so a line logged on another thread cannot change the
    // list while it is being copied.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = line.level == engine::LogLevel::Info ? line.text
                                                            : std::string(engine::LogLevelName(line.level)) + ": " + line.text;
    lines_.push_back(std::move(text));
    while (lines_.size() > keep_) lines_.pop_front();
  });
}

// Returns a copy, so the caller can go through the lines without holding the lock.
std::vector<std::string> LogTail::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

// ---- targets ------------------------------------------------------------------------------------

void SeedPreferences(engine::PreferenceStore& prefs, const std::string& language) {
  // Boot compares the game's current language with the script's, so this has to be stored before
  // the game reads its preferences.
  prefs.SetString(Localization::kLanguagePreference, language);
  // Raises the stored level to 2 at least but does not lower it: with nothing stored 1 becomes 2,
  // while 7 stays 7.
  prefs.SetInt(Prefs::MAX_LEVEL, std::max(2, prefs.GetInt(Prefs::MAX_LEVEL, 1)));
  prefs.SetInt("DailyBonusEnabled", 0);
  prefs.SetInt(Prefs::POLICY_APPROVED, 1);
  prefs.SetInt(Prefs::NO_ADVERTISEMENTS, 1);
  prefs.Save();
}

// Tries the forms in turn: a point, a node with an offset, a scene path, then a name or path under
// the root. The JSON must already have one of these shapes, since members are read without a test.
// `error` may be null.
std::optional<ResolvedTarget> ResolveTarget(engine::Engine& engine, engine::Node& root, const Json& target,
                                            std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<ResolvedTarget> {
    if (error) *error = why;
    return std::nullopt;
  };
  // A bare point has no node, which makes HitsFirst accept it without a raycast.
  if (target.is_array()) return ResolvedTarget{{target[0].get<float>(), target[1].get<float>()}, nullptr};
  if (target.is_object() && target.contains("node")) {
    // The inner target may itself have any of the forms. The result keeps its node while the point
    // moves, so a later hit test asks whether the moved point still lands on that node.
    auto inner = ResolveTarget(engine, root, target["node"], error);
    if (inner && target.contains("offset"))
      inner->point += engine::Vec2{target["offset"][0].get<float>(), target["offset"][1].get<float>()};
    return inner;
  }
  engine::Node* node = nullptr;
  std::string said;
  if (target.is_object()) {
    said = target["ui"].get<std::string>();
    node = engine.GetWorld().FindByPath(said);
    if (!node) return fail("no node at the scene path '" + said + "'");
  } else {
    said = target.get<std::string>();
    // A slash selects an exact path from the root; without one, the nearest match by FirstNamed is
    // taken.
    node = said.find('/') != std::string::npos ? root.Find(said) : FirstNamed(root, said);
    if (!node) return fail("no node '" + said + "' under the level's root; the names under it: " + NamesUnder(root));
  }
  // Refused here because an inactive node can be found by name but not be touched by a player.
  if (!node->ActiveInHierarchy()) return fail("the node '" + said + "' is not active");
  return ResolvedTarget{engine::ScreenCenterOf(*node), node};
}

// Asks the event system what a touch at the point would meet first. A front hit passes if
// IsChildOf accepts it for the target, so touching a label inside a button counts as the button.
// Otherwise the error names the covering node.
bool HitsFirst(engine::Engine& engine, const ResolvedTarget& target, std::string* error) {
  if (!target.node) return true;
  const auto hits = engine.Module<engine::EventSystem>().RaycastAll(target.point);
  if (!hits.empty() && hits.front().node->IsChildOf(*target.node)) return true;
  if (error) {
    const std::string at = "(" + Num(target.point.x) + ", " + Num(target.point.y) + ")";
    *error = hits.empty() ? "nothing that takes a pointer is at '" + target.node->Name() + "' " + at
                          : "'" + target.node->Name() + "' at " + at + " is covered by '" + hits.front().node->Path() + "'";
  }
  return false;
}

// Resolves a step's targets and then queues its finger paths as one gesture. It returns false
// before anything is queued if a target cannot be used, so a failed step leaves no partial input
// behind. It does not wait for the gesture to play.
bool QueueTouchStep(engine::Engine& engine, engine::Node& root, const Json& s, std::string* error) {
  std::string kind;
  // "fingers" is also an option of tap and drag: the other kinds win over it.
  for (const char* k : {"fingers", "tap", "hold", "drag", "rub", "swipe", "pinch", "twist"})
    if (s.contains(k)) kind = k;
  if (kind.empty()) {
    if (error) *error = "not a touch step";
    return false;
  }
  const Json& v = s[kind];
  auto& gestures = engine.Module<engine::GesturePlayer>();
  std::string why;
  // `mustHit` is set for points where a finger goes down. Later points of a path pass false, as a
  // drag may end over something else or over nothing.
  auto target = [&](const Json& t, bool mustHit) -> std::optional<ResolvedTarget> {
    auto resolved = ResolveTarget(engine, root, t, &why);
    if (resolved && mustHit && !HitsFirst(engine, *resolved, &why)) resolved.reset();
    if (!resolved && error) *error = "target " + TargetText(t) + ": " + why;
    return resolved;
  };
  const double seconds = NumberOr(s, "seconds", kGestureSeconds);
  if (kind == "tap") {
    auto t = target(v, true);
    if (!t) return false;
    gestures.Tap(t->point, s.value("fingers", 1));
  } else if (kind == "hold") {
    auto t = target(v, true);
    if (!t) return false;
    gestures.Hold(t->point, s["seconds"].get<double>());
  } else if (kind == "drag") {
    std::vector<engine::Vec2> path;
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto t = target(v[i], i == 0);
      if (!t) return false;
      path.push_back(t->point);
    }
    std::vector<std::vector<engine::Vec2>> paths{path};
    const int fingers = s.value("fingers", 1);
    // Extra fingers run parallel to the first, each one spacing further to the right: with 3
    // fingers the shifts are 0, 1 and 2 spacings. Only the first finger's start is tested for a
    // hit.
    for (int f = 1; f < fingers; ++f) {
      std::vector<engine::Vec2> beside = path;
      for (auto& p : beside) p.x += engine::GesturePlayer::kFingerSpacing * static_cast<float>(f);
      paths.push_back(std::move(beside));
    }
    gestures.Fingers(std::move(paths), seconds);
  } else if (kind == "rub") {
    // Not hit-tested at the node's centre, because the rub does not start there; the real start of
    // the zigzag is tested below.
    auto t = target(v, false);
    if (!t) return false;
    const engine::Rect rect = t->node ? ScreenRectOf(*t->node, t->point) : engine::Rect{t->point.x - 50, t->point.y - 50, 100, 100};
    // Whichever of time and length is absent follows from the rub speed: a length of 3000 takes
    // 1.5 s, and 2 s cover 4000 pixels. If both are given, both are used as they are.
    const double rubSeconds = s.contains("seconds") ? s["seconds"].get<double>() : NumberOr(s, "length", 0) / kRubSpeed;
    const float length = s.contains("length") ? s["length"].get<float>() : static_cast<float>(rubSeconds) * kRubSpeed;
    auto path = Zigzag(rect, length);
    // Pairs the path's first point with the target's node, so HitsFirst checks the place where the
    // finger goes down.
    ResolvedTarget start{path.front(), t->node};
    if (!HitsFirst(engine, start, &why)) {
      if (error) *error = "target " + TargetText(v) + ": " + why;
      return false;
    }
    gestures.Fingers({std::move(path)}, rubSeconds);
  } else if (kind == "swipe") {
    auto t = target(v, true);
    if (!t) return false;
    const std::string dir = s["direction"].get<std::string>();
    // y grows upwards, so "up" is +1. A direction other than left, right or up is played as down.
    const engine::Vec2 unit = dir == "left" ? engine::Vec2{-1, 0} : dir == "right" ? engine::Vec2{1, 0}
                              : dir == "up"  ? engine::Vec2{0, 1} : engine::Vec2{0, -1};
    const float length = static_cast<float>(NumberOr(s, "length", kSwipeLength));
    gestures.Fingers({{t->point, t->point + unit * length}}, NumberOr(s, "seconds", kSwipeSeconds));
  } else if (kind == "pinch") {
    auto t = target(v, true);
    if (!t) return false;
    // "from" and "to" are distances between the two fingers, so each finger stands half of that
    // from the centre: 400 to 100 moves them from 200 to 50 on either side.
    const float d0 = s["from"].get<float>() / 2, d1 = s["to"].get<float>() / 2;
    const engine::Vec2 c = t->point;
    gestures.Fingers({{c - engine::Vec2{d0, 0}, c - engine::Vec2{d1, 0}}, {c + engine::Vec2{d0, 0}, c + engine::Vec2{d1, 0}}},
                     seconds);
  } else if (kind == "twist") {
    auto t = target(v, true);
    if (!t) return false;
    const double degrees = s["degrees"].get<double>();
    const float radius = static_cast<float>(NumberOr(s, "radius", kTwistRadius));
    // The arc is drawn with straight pieces of 5 degrees at most: 90 degrees give 18 pieces and 19
    // points. Small angles still get two pieces.
    const int pieces = std::max(2, static_cast<int>(std::ceil(std::abs(degrees) / 5)));
    std::vector<engine::Vec2> a, b;
    for (int i = 0; i <= pieces; ++i) {
      // Goes from 0 to the full angle, counterclockwise for positive degrees because y grows
      // upwards. The second finger mirrors the first through the centre, so they stay two radii
      // apart.
      const double angle = degrees * std::numbers::pi / 180 * i / pieces;
      const engine::Vec2 r{static_cast<float>(std::cos(angle)) * radius, static_cast<float>(std::sin(angle)) * radius};
      a.push_back(t->point + r);
      b.push_back(t->point - r);
    }
    gestures.Fingers({std::move(a), std::move(b)}, seconds);
  } else if (kind == "fingers") {
    std::vector<std::vector<engine::Vec2>> paths;
    // Each inner list is the path of one finger, and each finger's first point must hit its
    // target.
    for (const Json& p : v) {
      std::vector<engine::Vec2> path;
      for (std::size_t i = 0; i < p.size(); ++i) {
        auto t = target(p[i], i == 0);
        if (!t) return false;
        path.push_back(t->point);
      }
      paths.push_back(std::move(path));
    }
    gestures.Fingers(std::move(paths), seconds);
  }
  return true;
}

// ---- LevelAutoplay ------------------------------------------------------------------------------

LevelAutoplay::LevelAutoplay(engine::Engine& engine, Script script, RunKind kind)
    : engine_(engine), script_(std::move(script)), kind_(kind), steps_(script_.Steps(kind)) {}

// The hook is there only if Start ran, so an object that was never started has nothing to remove.
LevelAutoplay::~LevelAutoplay() {
  if (hooked_) engine_.Phase(engine::FramePhase::EndOfFrame).Remove(frameHook_);
}

// Sets the run up and leaves the rest to the frame hook. Set onDone before calling this: a fail
// run on a level with a "noFail" reason ends inside this call, with exit code 2 and no tree.
void LevelAutoplay::Start() {
  gamestatics::ResetAll();
  log_ = std::make_unique<LogTail>(20);
  SeedPreferences(engine_.Module<engine::Platform>().Prefs(), script_.language);
  recorder_ = std::make_unique<OutcomeRecorder>(engine_);
  frameHook_ = engine_.Phase(engine::FramePhase::EndOfFrame).Add([this] { OnFrameEnd(); });
  hooked_ = true;
  phase_ = Phase::Boot;
  phaseSince_ = Now();
  if (kind_ == RunKind::Fail && script_.noFail)
    Fail(script_.file + ": the level has no fail script (" + *script_.noFail + ")", 2, false);
}

double LevelAutoplay::Now() const { return engine_.GetClock().UnscaledTime(); }

// Null while there is no screen or no level on it. It is looked up afresh on each use because the
// level's node can be replaced during a run.
engine::Node* LevelAutoplay::LevelRoot() const {
  GameScreen* screen = GameScreen::Instance();
  GameLevel* level = screen ? screen->mGameLevel() : nullptr;
  return level ? &level->GetNode() : nullptr;
}

// Steps count from 1 in messages, as in "solve step 2 (expect)". Past the last step it says "solve
// end", which also keeps the index in range.
std::string LevelAutoplay::StepName() const {
  if (step_ >= steps_.size()) return std::string(RunKindName(kind_)) + " end";
  return std::string(RunKindName(kind_)) + " step " + std::to_string(step_ + 1) + " (" + steps_[step_].kind + ")";
}

void LevelAutoplay::OnFrameEnd() {
  if (done_) return;
  // Picks up this frame's resets before the steps are judged, whatever the order of the frame
  // hooks.
  recorder_->Poll();
  Advance();
}

// One call per frame. In the switch, `return` waits for the next frame, while `break` goes on to
// the step loop below.
void LevelAutoplay::Advance() {
  const double now = Now();
  switch (phase_) {
    case Phase::Boot: {
      // All four must hold in the same frame, since the next phases use the screen, the level list
      // and the scene's controller without waiting again.
      const bool up = engine_.Module<engine::Scenes>().ActiveScene() == "Main" && GameScreen::Instance() &&
                      engine_.GetWorld().FindOne<MainSceneController>() && Game::LevelsNames;
      // Checked once the scene is up, when the seeded language should be in force; a mismatch
      // means the script's language was not taken.
      if (up && Localization::Instance().CurrentLanguage() != Localization::Instance().FindLanguage(script_.language)) {
        Fail("the game has no language '" + script_.language + "'", 2, false);
        return;
      }
      if (up) {
        phase_ = Phase::Settle;
        phaseSince_ = now;
      } else if (now - phaseSince_ > kBootTimeout) {
        Fail("the game did not reach the main scene within " + Num(kBootTimeout) + " s");
      }
      return;
    }
    case Phase::Settle: {
      if (now - phaseSince_ < kSettleSeconds) return;
      const auto& names = *Game::LevelsNames;
      // The search skips entry 0, so the index found is always 1 or more and goes to SetLevel
      // unchanged.
      const auto it = std::find(names.begin() + (names.empty() ? 0 : 1), names.end(), script_.level);
      if (it == names.end()) {
        Fail("the game does not list the level '" + script_.level + "'", 2, false);
        return;
      }
      // Seeded right before the level is requested, so random numbers drawn while the game booted
      // do not shift the ones the level gets.
      engine_.GetRandom().Seed(script_.seed);
      Game::SetLevel(static_cast<int>(it - names.begin()));
      // The result's duration counts from here, leaving out boot and settling.
      sentAt_ = now;
      engine_.Module<engine::Ui>().Send("OnBtnLevel");
      phase_ = Phase::WaitStart;
      phaseSince_ = now;
      return;
    }
    case Phase::WaitStart: {
      GameScreen* screen = GameScreen::Instance();
      GameLevel* level = screen ? screen->mGameLevel() : nullptr;
      if (level && level->Started()) {
        recorder_->Poll();
        // Moving the cursor past these entries keeps a reset made while the level was being set up
        // from satisfying the first expectation.
        cursor_ = recorder_->Entries().size();  // what the level did at its own start
        phase_ = Phase::Steps;
        break;
      }
      if (now - phaseSince_ > kStartTimeout) Fail("the level '" + script_.level + "' did not start within " + Num(kStartTimeout) + " s");
      return;
    }
    case Phase::Steps:
      break;
    case Phase::Finished:
      return;
  }
  // Steps: as many as can finish in this frame.
  while (!done_) {
    // Runs before each step as well as each frame, so a forbidden outcome ends the run even while
    // a gesture is still playing.
    if (!CheckOutcomes()) return;
    if (step_ >= steps_.size()) {
      Pass();
      return;
    }
    if (!stepBegun_) {
      // Set before BeginStep, so a step that lasts several frames queues its input once.
      stepBegun_ = true;
      stepSince_ = Now();
      bool begun = false;
      try {
        begun = BeginStep();
      } catch (const std::exception& e) {  // the gesture player refused the input
        Fail(std::string("the input could not be played: ") + e.what());
      }
      if (!begun) return;
    }
    // False means either still waiting or already failed; in the second case `done_` stops later
    // frames.
    if (!StepComplete()) return;
    ++step_;
    stepBegun_ = false;
  }
}

// Looks at outcomes no expectation has consumed yet. In a fail run a win among them ends the run;
// in a solve run a failure does, unless the current or a later step expects one.
bool LevelAutoplay::CheckOutcomes() {
  const auto& entries = recorder_->Entries();
  for (std::size_t i = cursor_; i < entries.size(); ++i) {
    if (kind_ == RunKind::Fail && entries[i].kind == Outcome::Win) {
      Fail("the level was won during a fail run at " + Num(entries[i].time) + " s; outcomes: " + recorder_->Describe(cursor_));
      return false;
    }
  }
  if (kind_ != RunKind::Solve) return true;
  // A failure is allowed only as the outcome a later (or the current) expectation takes; which one
  // it is, the expectation decides when it takes its outcome.
  bool failExpected = false;
  // With steps tap, expect fail, expect win, a failure during the tap is let through. Once the
  // second step has consumed it, another failure finds no such expectation and ends the run.
  for (std::size_t i = step_; i < steps_.size() && !failExpected; ++i)
    failExpected = steps_[i].kind == "expect" && steps_[i].json["expect"] == "fail";
  for (std::size_t i = cursor_; i < entries.size(); ++i) {
    if (entries[i].kind != Outcome::Fail) continue;
    if (failExpected) break;
    Fail("an unexpected failure at " + Num(entries[i].time) + " s; outcomes: " + recorder_->Describe(cursor_));
    return false;
  }
  return true;
}

// Finds the level's root anew and resolves the target against it; `mustHit` adds the check that a
// touch there would reach the node.
std::optional<ResolvedTarget> LevelAutoplay::Target(const Json& target, bool mustHit, std::string* error) {
  engine::Node* root = LevelRoot();
  if (!root) {
    if (error) *error = "no level is placed";
    return std::nullopt;
  }
  auto resolved = ResolveTarget(engine_, *root, target, error);
  if (!resolved) return std::nullopt;
  if (mustHit && !HitsFirst(engine_, *resolved, error)) return std::nullopt;
  return resolved;
}

// Starts the current step, which must exist. Most kinds only queue input that StepComplete then
// waits for. A false result always follows a call to Fail, so the caller has nothing to report.
bool LevelAutoplay::BeginStep() {
  const Step& step = steps_[step_];
  const Json& s = step.json;
  const std::string& kind = step.kind;
  const Json& v = s[kind];
  auto& gestures = engine_.Module<engine::GesturePlayer>();
  std::string error;
  auto target = [&](const Json& t, bool mustHit) { return Target(t, mustHit, &error); };
  auto missing = [&] {
    Fail("target " + TargetText(v) + ": " + error);
    return false;
  };

  if (kind == "tap" || kind == "hold" || kind == "drag" || kind == "rub" || kind == "swipe" || kind == "pinch" ||
      kind == "twist" || kind == "fingers") {
    engine::Node* root = LevelRoot();
    if (!root) {
      Fail("no level is placed");
      return false;
    }
    if (!QueueTouchStep(engine_, *root, s, &error)) {
      Fail(error);
      return false;
    }
    if (kind == "tap") {
      // The first tap is already queued, so a count of 3 leaves 2 for QueueRepeatedTap.
      tapsLeft_ = s.value("count", 1) - 1;
      tapInterval_ = NumberOr(s, "interval", kTapInterval);
      tapsQueued_ = 1;
    }
  } else if (kind == "press") {
    auto t = target(v, true);
    if (!t) return missing();
    const int finger = gestures.Press(t->point);
    // Remembers the finger under the target's text so that a later "release" step can lift it.
    pressed_[TargetText(v)] = finger;
  } else if (kind == "release") {
    // An exact match of the target text wins. With just one finger down, any text releases it;
    // with several down and no match, the step fails because the choice would be a guess.
    int finger = -1;
    if (auto it = pressed_.find(TargetText(v)); it != pressed_.end()) {
      finger = it->second;
      pressed_.erase(it);
    } else if (pressed_.size() == 1) {  // one finger down: that one, wherever it was pressed
      finger = pressed_.begin()->second;
      pressed_.clear();
    }
    if (finger < 0) {
      Fail("no finger was pressed at " + TargetText(v));
      return false;
    }
    gestures.Release(finger);
  } else if (kind == "tilt") {
    const engine::Vec3 g{v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
    if (s.contains("seconds"))
      gestures.Tilt(g, s["seconds"].get<double>());
    else
      gestures.Tilt(g);
  } else if (kind == "shake") {
    gestures.Shake(v.get<double>());
  } else if (kind == "orientation") {
    gestures.Orientation(OrientationNamed(v.get<std::string>()));
  } else if (kind == "charger") {
    gestures.Charger(v.get<bool>());
  } else if (kind == "localTime") {
    // Changes the clock at once and not through the gesture player. The text must be a valid time,
    // as the result is used without a test.
    SetLocalTime(engine_, *ParseLocalTime(v.get<std::string>()));
  } else if (kind == "volume") {
    if (s.contains("max"))
      gestures.Volume(v.get<int>(), s["max"].get<int>());
    else
      gestures.Volume(v.get<int>());
  } else if (kind == "microphone") {
    // Of the strings, "loud" selects the loud level and any other one the quiet level; a number is
    // passed on as it is.
    const float level = v.is_string() ? (v == "loud" ? engine::GesturePlayer::kLoudLevel : engine::GesturePlayer::kQuietLevel)
                                      : v.get<float>();
    if (s.contains("seconds"))
      gestures.MicrophoneLevel(level, s["seconds"].get<double>());
    else
      gestures.MicrophoneLevel(level);
  } else if (kind == "type") {
    gestures.Type(v.get<std::string>(), s.value("submit", true));
  } else if (kind == "cancel") {
    gestures.CancelKeyboard();
  } else if (kind == "wait") {
    gestures.Wait(v.get<double>());
  }
  return true;  // "expect" starts its window here
}

// Input steps are complete when the gesture player is idle, expectations when their outcome is in
// the list. A false result covers both waiting and failing.
bool LevelAutoplay::StepComplete() {
  const Step& step = steps_[step_];
  if (step.kind != "expect") {
    auto& gestures = engine_.Module<engine::GesturePlayer>();
    // Tested before Idle, so a refused input is reported at once.
    if (!gestures.Errors().empty()) {
      Fail("the input could not be played: " + gestures.Errors().back());
      return false;
    }
    if (!gestures.Idle()) return false;
    if (step.kind == "tap" && tapsLeft_ > 0) return QueueRepeatedTap();
    return true;
  }
  const std::string want = step.json["expect"].get<std::string>();
  const double within = NumberOr(step.json, "within", kDefaultWithin);
  const auto& entries = recorder_->Entries();
  const double waited = Now() - stepSince_;
  if (want == "nothing") {
    // Also catches an outcome from before this step that no expectation has consumed.
    if (cursor_ < entries.size()) {
      Fail("expected nothing for " + Num(within) + " s; happened: " + recorder_->Describe(cursor_));
      return false;
    }
    // The tiny margin absorbs rounding in the time difference, which could otherwise cost one more
    // frame.
    return waited + 1e-9 >= within;
  }
  // Starts at the cursor and not at the step's start, so an outcome that came while the preceding
  // tap was still playing counts.
  for (std::size_t i = cursor_; i < entries.size(); ++i) {
    if (OutcomeName(entries[i].kind) != want) continue;
    // CheckOutcomes lets a failure pass if a later step expects one. Here the order is settled:
    // with fail then win in the list, "expect win" fails the run instead of skipping the failure.
    if (kind_ == RunKind::Solve)
      for (std::size_t j = cursor_; j < i; ++j)
        if (entries[j].kind == Outcome::Fail) {
          Fail("an unexpected failure at " + Num(entries[j].time) + " s before the expected " + want +
               "; outcomes: " + recorder_->Describe(cursor_));
          return false;
        }
    // Entries skipped on the way are dropped too: after reset, wrongSign, win, matching the win
    // leaves nothing for a later "expect reset".
    cursor_ = i + 1;
    return true;
  }
  // Comes after the search, so an outcome recorded in the frame where time runs out is still
  // accepted.
  if (waited > within + 1e-9) {
    Fail("expected " + want + " within " + Num(within) + " s; happened: " + recorder_->Describe(cursor_));
    return false;
  }
  return false;
}

// The next tap of a repeated tap, once its time has come (`interval` after the previous one went
// down, rounded up to a frame). The target is found again for every tap, so a tap on a target
// that has moved or become covered fails the run like the first one would. False while taps
// remain.
bool LevelAutoplay::QueueRepeatedTap() {
  // Due times are counted from the step's start, so frame rounding does not add up: at an interval
  // of 0.1 the third tap is due 0.2 s in. As this is called only when the player is idle, a tap
  // that plays longer than the interval delays the next.
  if (Now() + 1e-9 < stepSince_ + tapInterval_ * static_cast<double>(tapsQueued_)) return false;
  engine::Node* root = LevelRoot();
  std::string error;
  if (!root) {
    Fail("no level is placed");
    return false;
  }
  if (!QueueTouchStep(engine_, *root, steps_[step_].json, &error)) {
    Fail("tap " + std::to_string(tapsQueued_ + 1) + ": " + error);
    return false;
  }
  ++tapsQueued_;
  --tapsLeft_;
  return false;  // done once this tap has played too
}

void LevelAutoplay::Pass() {
  if (kind_ == RunKind::Solve) {  // a failure after the last expectation was asked for by none
    const auto& entries = recorder_->Entries();
    for (std::size_t i = cursor_; i < entries.size(); ++i)
      if (entries[i].kind == Outcome::Fail) {
        Fail("an unexpected failure at " + Num(entries[i].time) + " s; outcomes: " + recorder_->Describe(cursor_));
        return;
      }
  }
  // Set before onDone is called, so later frames do nothing.
  done_ = true;
  phase_ = Phase::Finished;
  result_.passed = true;
  result_.exitCode = 0;
  result_.seconds = Now() - sentAt_;
  result_.message = script_.level + " " + RunKindName(kind_) + ": every expectation held (" + Num(result_.seconds) + " s)";
  engine::Log("[Autoplay] " + result_.message);
  engine_.Module<engine::GesturePlayer>().Clear();
  if (onDone) onDone(result_);
}

void LevelAutoplay::Fail(const std::string& what, int exitCode, bool withTree) {
  // The first failure is the one reported; anything that fails afterwards leaves the result and
  // onDone alone.
  if (done_) return;
  done_ = true;
  result_.passed = false;
  result_.exitCode = exitCode;
  // `sentAt_` is still 0 if the run failed before the level was requested, and the duration is
  // then 0.
  result_.seconds = sentAt_ > 0 ? Now() - sentAt_ : 0;
  // Must be read before the phase changes to Finished below, or the message would lose the step's
  // name.
  if (phase_ == Phase::Steps) {
    result_.message = script_.file + ": " + StepName() + " at " + Num(Now()) + " s: " + what;
  } else {
    result_.message = script_.file + ": " + what;
  }
  phase_ = Phase::Finished;
  // Built before the failure itself is logged, so the tail shows what led up to it. This part
  // needs the log tail made in Start.
  if (withTree) {
    std::string d;
    if (engine::Node* root = LevelRoot())
      d += "The level's UI tree:\n" + engine::DumpUiTree(*root);
    else
      d += "No level is placed.\n";
    d += "The last log lines:\n";
    for (const std::string& line : log_->Lines()) d += "  " + line + "\n";
    result_.diagnostics = std::move(d);
  }
  engine::LogError("[Autoplay] " + result_.message);
  // Drops input still queued, so no gesture plays on after the run has ended.
  engine_.Module<engine::GesturePlayer>().Clear();
  if (onDone) onDone(result_);
}

}  // namespace autoplay
