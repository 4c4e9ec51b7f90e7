/*
 * Builds the core services, drives them through one fixed sequence per frame and tears them down
 * in dependency order. Step is the only place where a frame runs; StepFrames, RunFor and RunUntil
 * merely repeat it under different stop conditions. Pause and quit are flags that are broadcast to
 * the world on a change and do not themselves stop Step. Component notifications from the world
 * are passed on to the scheduler.
 */
#include "engine/core/engine.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/scheduler.h"

namespace engine {

namespace detail {
void LinkUnit_canvas();
void LinkUnit_graphic();
void LinkUnit_ui();
void LinkUnit_widgets();
void LinkUnit_scroller();
void LinkUnit_scene_loader();
void LinkUnit_rect();
void LinkUnit_ease();
void LinkUnit_animator();
void LinkUnit_effects();
void LinkUnit_physics2d();
// The engine layer's types register themselves from static objects in their own units; naming
// every such unit here keeps them in any program that makes an engine.
void LinkEngineUnits() {
  LinkUnit_canvas();
  LinkUnit_graphic();
  LinkUnit_ui();
  LinkUnit_widgets();
  LinkUnit_scroller();
  LinkUnit_scene_loader();
  LinkUnit_rect();
  LinkUnit_ease();
  LinkUnit_animator();
  LinkUnit_effects();
  LinkUnit_physics2d();
}
}  // namespace detail

namespace {
Engine* gCurrent = nullptr;
}  // namespace

// Members are built in declaration order, so the scheduler receives an engine whose world does not
// exist yet. The previous engine is saved before the body replaces the current one.
Engine::Engine(EngineConfig config)
    : config_(config),
      frameSeconds_(config.frameSeconds),
      random_(config.seed),
      threadPool_(std::make_unique<ThreadPool>(config.workerThreads)),
      scheduler_(std::make_unique<Scheduler>(*this)),
      world_(std::make_unique<World>(this)),
      previous_(gCurrent) {
  detail::LinkEngineUnits();
  gCurrent = this;
}

Engine::~Engine() {
  // Objects first (their OnDisable/OnDestroy may still use every service), then release
  // workers blocked on the main thread, join the workers, end waiting tasks, then the modules.
  world_->DestroyAll();
  mainThread_.Close();
  threadPool_.reset();
  scheduler_->Shutdown();  // waiting tasks unwind as cancelled
  // The modules that follow go newest first. Module() stores a module after its constructor
  // returns, so one fetched in that constructor is already listed and outlives it.
  world_.reset();
  while (!modules_.empty()) modules_.pop_back();
  moduleIndex_.clear();
  scheduler_.reset();
  if (gCurrent == this) gCurrent = previous_;
}

Engine& Engine::Current() {
  if (!gCurrent) throw std::logic_error("no engine is running");
  return *gCurrent;
}

Engine* Engine::CurrentOrNull() { return gCurrent; }

void Engine::RunPhaseHooks(FramePhase phase) {
  Event<>& hooks = phases_[static_cast<int>(phase)];
  if (hooks.Empty()) return;
  hooks.InvokeGuarded([phase](const Delegate<>&, std::exception_ptr error) {
    std::string what = "unknown exception";
    // Rethrowing is the way to read the message; anything not derived from std::exception keeps
    // the default text. The phase is logged by number, so a failing Update hook reads "phase 4".
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    LogError("[Engine] frame hook of phase " + std::to_string(static_cast<int>(phase)) + " failed: " + what);
  });
}

void Engine::Step(float dt) {
  if (inFrame_) {
    LogError("[Engine] Step called inside a frame");
    return;
  }
  // Only a negative time picks the default; 0 runs a whole frame in which no time passes.
  if (dt < 0) dt = frameSeconds_;
  inFrame_ = true;
  clock_.BeginFrame(dt);
  mainThread_.Drain();
  RunPhaseHooks(FramePhase::Begin);
  RunPhaseHooks(FramePhase::Input);
  world_->RunStarts();
  RunPhaseHooks(FramePhase::Start);
  RunPhaseHooks(FramePhase::Pointer);
  world_->RunUpdates();
  RunPhaseHooks(FramePhase::Update);
  scheduler_->RunDue();
  RunPhaseHooks(FramePhase::Routines);
  RunPhaseHooks(FramePhase::Animation);
  RunPhaseHooks(FramePhase::Tweens);
  world_->RunLateUpdates();
  RunPhaseHooks(FramePhase::LateUpdate);
  scheduler_->RunEndOfFrame();
  RunPhaseHooks(FramePhase::EndOfFrame);
  world_->RunDestroys();
  RunPhaseHooks(FramePhase::Destroy);
  RunPhaseHooks(FramePhase::SceneLoad);
  inFrame_ = false;
}

void Engine::StepFrames(int frames, float dt) {
  for (int i = 0; i < frames; ++i) Step(dt);
}

void Engine::RunFor(double seconds, float dt) {
  if (dt < 0) dt = frameSeconds_;
  // With a frame time of 0 or NaN the loop below would never reach its target.
  if (!(dt > 0)) {
    LogError("[Engine] RunFor needs a positive frame time");
    return;
  }
  double elapsed = 0;
  // The tolerance saves an extra frame when rounding leaves the sum a hair short; 2 s at 1/60
  // takes 120 steps.
  while (elapsed < seconds - 1e-9) {
    Step(dt);
    elapsed += static_cast<double>(dt);
  }
}

bool Engine::RunUntil(const std::function<bool()>& pred, int maxFrames, float dt) {
  for (int i = 0; i < maxFrames; ++i) {
    if (pred()) return true;
    Step(dt);
  }
  return pred();
}

void Engine::Pause(bool paused) {
  if (paused_ == paused) return;
  // Set before the broadcast, so callbacks that read Paused() see the new state.
  paused_ = paused;
  world_->BroadcastPause(paused);
}

void Engine::Quit() {
  if (quitRequested_) return;
  // Set first, so a quit callback that calls Quit again returns at the check above.
  quitRequested_ = true;
  world_->BroadcastQuit();
}

void Engine::QuitWithError(std::string message) {
  // The first message wins, and an empty one is replaced so that QuitError() is not empty after
  // this call.
  if (quitError_.empty()) quitError_ = message.empty() ? "the game cannot go on" : std::move(message);
  Quit();
}

void Engine::OnComponentDisabled(Component& c) {
  // The pointer is null while the scheduler itself is being deleted; notifications raised then are
  // dropped.
  if (scheduler_) scheduler_->OnComponentDisabled(c);
}

void Engine::OnComponentDestroyed(Component& c) {
  if (scheduler_) scheduler_->OnComponentDestroyed(c);
}

}  // namespace engine
