#pragma once
// The level autoplay runner: plays one level of the real game through its real inputs, from an
// autoplay script (autoplay_script.h), and says whether every expectation held. It is driven by
// the engine's frames (a hook at the end of each frame) and injects input only through the
// gesture player, so it runs the same in tests and inside the desktop player's loop.
//
//   engine.Module<engine::Platform>().Start(app);           // preferences are needed first
//   autoplay::LevelAutoplay run(engine, *script, autoplay::RunKind::Fail);
//   run.Start();                                            // seeds the preferences, hooks frames
//   engine.Module<engine::Scenes>().Load("Loading");        // the game boots as usual
//   engine.RunUntil([&] { return run.Done(); });            // or the player's loop
//   run.GetResult().passed, run.GetResult().message
//
// A run: every registered static reset; the preferences seeded so that no meta popup can cover
// the level (best level at least 2, "DailyBonusEnabled" 0, "PolicyApproved" 1,
// "NoAdvertisements" 1); once the main scene is up, the engine's random source reseeded with the
// script's seed, Game.Level set to the level's place in the list, "OnBtnLevel" sent, and, once the
// placed level has started, the steps played one after the other. Times are unscaled seconds.
//
// Outcomes are kept in the order they happened (OutcomeRecorder). An expectation waits for the
// next outcome of its kind after the one the previous expectation took. A failure that no
// expectation took fails a solve run; any win fails a fail run. A failed run's message names the
// step (index from 1 and kind), the game time, what was expected and what happened; for a target
// that is missing or covered, the element in front or the names under the level's root; then the
// level's UI tree and the last 20 log lines.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/platform/preference_store.h"
#include "game/autoplay/autoplay_script.h"

class GameScreen;
class GameLevel;

namespace autoplay {

enum class Outcome { Win, Fail, WrongSign, Reset };
const char* OutcomeName(Outcome outcome);  // "win", "fail", "wrongSign", "reset"

struct OutcomeEntry {
  Outcome kind;
  double time;          // unscaled engine time
  std::int64_t frame;   // engine frame count
};

// Records the level screen's outcomes in order: an accepted win, a failure, a wrong sign (its
// events) and each reset of the placed level (its reset count, read before every event and at
// the end of every frame, so a failure and its reset in one call come in that order). It follows
// the screen (GameScreen::Instance) and whatever level the screen has placed.
class OutcomeRecorder {
 public:
  explicit OutcomeRecorder(engine::Engine& engine);
  ~OutcomeRecorder();
  OutcomeRecorder(const OutcomeRecorder&) = delete;
  OutcomeRecorder& operator=(const OutcomeRecorder&) = delete;

  const std::vector<OutcomeEntry>& Entries() const { return entries_; }
  std::size_t Count(Outcome kind) const;
  void Clear() { entries_.clear(); }
  // Picks up the screen and the resets of its level now (also run at the end of every frame).
  void Poll();
  // "fail@1.25 reset@1.25", for messages.
  std::string Describe(std::size_t from = 0) const;

 private:
  void Attach();
  void Detach();
  void Add(Outcome kind);

  engine::Engine& engine_;
  engine::Delegate<> frameHook_;
  engine::Ref<GameScreen> screen_;
  engine::Delegate<> onWin_, onFail_, onWrong_;
  engine::Ref<GameLevel> level_;
  int seenResets_ = 0;
  std::vector<OutcomeEntry> entries_;
};

// The last lines of the log, from any thread.
class LogTail {
 public:
  explicit LogTail(std::size_t keep = 20);
  std::vector<std::string> Lines() const;

 private:
  std::size_t keep_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  engine::LogSinkHandle sink_;
};

// Moves the engine's wall clock so that the device's local time reads that hour and minute
// (second 0) on its current date.
void SetLocalTime(engine::Engine& engine, std::pair<int, int> hourMinute);

// Sets the preferences that keep every meta popup away from a level, and the game's language.
void SeedPreferences(engine::PreferenceStore& prefs, const std::string& language = "English");

// A point a step aims at, found in the running level.
struct ResolvedTarget {
  engine::Vec2 point;
  engine::Node* node = nullptr;  // null for [x, y]
};
// Finds a target (see autoplay_script.h) under the placed level's root; nothing, with the reason
// (the names under the root for a missing node), otherwise.
std::optional<ResolvedTarget> ResolveTarget(engine::Engine& engine, engine::Node& levelRoot, const Json& target,
                                            std::string* error);
// Whether a pointer at the target's point hits the target's node first; else the reason (the
// element in front, or nothing under the point).
bool HitsFirst(engine::Engine& engine, const ResolvedTarget& target, std::string* error);

// Queues the gestures of a touch step (tap, hold, drag, rub, swipe, pinch, twist, fingers; the
// members of the script format) on the gesture player. False, with the reason, for a target that
// is missing, or covered where the gesture starts. A tap with "count" queues its first tap only:
// the runner plays the others, each at its time.
bool QueueTouchStep(engine::Engine& engine, engine::Node& levelRoot, const Json& step, std::string* error);

struct Result {
  bool passed = false;
  // 0 when every expectation held, 1 when one did not, 2 for a level the game does not list.
  int exitCode = 1;
  std::string message;      // one line
  std::string diagnostics;  // the level's UI tree and the last log lines (failures only)
  double seconds = 0;       // unscaled time from sending "OnBtnLevel" to the end
};

class LevelAutoplay {
 public:
  static constexpr double kBootTimeout = 60;   // seconds until the main scene is up
  static constexpr double kStartTimeout = 10;  // seconds until the placed level has started
  static constexpr double kDefaultWithin = 10;

  LevelAutoplay(engine::Engine& engine, Script script, RunKind kind);
  ~LevelAutoplay();
  LevelAutoplay(const LevelAutoplay&) = delete;
  LevelAutoplay& operator=(const LevelAutoplay&) = delete;

  // Resets the registered statics, seeds the preferences (the platform must be started) and
  // starts following the frames. Call before the game's first scene loads.
  void Start();
  bool Done() const { return done_; }
  const Result& GetResult() const { return result_; }
  const OutcomeRecorder& Outcomes() const { return *recorder_; }
  // Called once when the run ends.
  std::function<void(const Result&)> onDone;

 private:
  enum class Phase { Boot, Settle, WaitStart, Steps, Finished };
  void OnFrameEnd();
  void Advance();
  bool BeginStep();      // false when the run ended
  bool StepComplete();   // the current step has done its work (may end the run)
  bool CheckOutcomes();  // false when the run ended on an outcome no step asked for
  void Pass();
  void Fail(const std::string& what, int exitCode = 1, bool withTree = true);
  std::string StepName() const;
  double Now() const;
  engine::Node* LevelRoot() const;
  std::optional<ResolvedTarget> Target(const Json& target, bool mustHit, std::string* error);
  bool QueueRepeatedTap();

  engine::Engine& engine_;
  Script script_;
  RunKind kind_;
  const std::vector<Step>& steps_;
  std::unique_ptr<OutcomeRecorder> recorder_;
  std::unique_ptr<LogTail> log_;
  engine::Delegate<> frameHook_;
  bool hooked_ = false;
  Phase phase_ = Phase::Boot;
  double phaseSince_ = 0;
  double sentAt_ = 0;
  std::size_t step_ = 0;
  bool stepBegun_ = false;
  double stepSince_ = 0;
  std::size_t cursor_ = 0;  // outcomes before this one are taken or were there before the start
  std::map<std::string, int> pressed_;  // target text -> finger
  int tapsLeft_ = 0;  // of a repeated tap, not yet queued
  int tapsQueued_ = 0;
  double tapInterval_ = 0;
  bool done_ = false;
  Result result_;
};

}  // namespace autoplay
