#pragma once
// Engine: the headless, deterministic frame loop and the owner of the core services.
//
//   engine::Engine engine;                        // one per process (or per test)
//   engine::Node& n = engine.GetWorld().CreateNode("Level");
//   n.Add<MyLevel>();
//   engine.Step();                                // one frame of EngineConfig::frameSeconds
//   engine.StepFrames(60);                        // sixty frames
//   engine.RunFor(2.0);                           // frames until 2 s of unscaled time passed
//   engine.RunUntil([&] { return done; }, 600);   // true once done, false after 600 frames
//
// One frame (Step) runs these phases in this order; each phase's hooks (Phase(...)) run after
// the phase's own work, in the order they were added:
//   Begin       the clock advances; the main-thread queue is drained
//   Input       (hooks: input devices apply injected events)
//   Start       OnStart of pending components, creation order
//   Pointer     (hooks: UI pointer dispatch)
//   Update      OnUpdate, creation order
//   Routines    routines, delayed calls and task resumptions that are due
//   Animation   (hooks: animators)
//   Tweens      (hooks: tweens)
//   LateUpdate  OnLateUpdate, creation order
//   EndOfFrame  routines waiting for the end of the frame
//   Destroy     deferred destruction (OnDisable, OnDestroy, memory freed)
//   SceneLoad   (hooks: scene-load completion)
// An exception from a component callback, routine or hook is logged and the frame goes on.
//
// Engine::Current() is the engine of the running process, for the game's static APIs. Other
// engine modules (UI, tweens, input) live in the engine as lazily made modules: Module<T>().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/event.h"
#include "engine/core/main_thread.h"
#include "engine/core/random.h"
#include "engine/core/thread_pool.h"
#include "engine/core/world.h"

namespace engine {

class Scheduler;

struct EngineConfig {
  float frameSeconds = 1.f / 60;  // frame time of Step() without an argument
  std::uint64_t seed = 1;         // of GetRandom()
  int workerThreads = 2;          // of GetThreadPool(); 0 makes a manual pool
};

enum class FramePhase {
  Begin, Input, Start, Pointer, Update, Routines, Animation, Tweens, LateUpdate, EndOfFrame, Destroy, SceneLoad,
};
inline constexpr int kFramePhaseCount = 12;

// Base of engine modules made by Engine::Module<T>(); T is constructed as T(Engine&).
class EngineModule {
 public:
  virtual ~EngineModule() = default;
};

class Engine {
 public:
  explicit Engine(EngineConfig config = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The most recently constructed engine that is still alive. Throws when there is none.
  static Engine& Current();
  static Engine* CurrentOrNull();

  Clock& GetClock() { return clock_; }
  World& GetWorld() { return *world_; }
  MainThreadQueue& GetMainThread() { return mainThread_; }
  ThreadPool& GetThreadPool() { return *threadPool_; }
  Random& GetRandom() { return random_; }
  Scheduler& GetScheduler() { return *scheduler_; }

  // A module of type T, made on first use.
  template <class T>
  T& Module();
  template <class T>
  T* FindModule() const;

  // The hooks of one phase; they run after the phase's own work.
  Event<>& Phase(FramePhase phase) { return phases_[static_cast<int>(phase)]; }

  float FrameSeconds() const { return frameSeconds_; }
  void SetFrameSeconds(float seconds) { frameSeconds_ = seconds; }

  // One frame; dt < 0 takes FrameSeconds(). Calling Step from inside a frame logs an error and
  // does nothing.
  void Step(float dt = -1);
  void StepFrames(int frames, float dt = -1);
  // Steps until `seconds` of unscaled time have passed (120 frames for 2 s at 60 fps).
  void RunFor(double seconds, float dt = -1);
  // Steps until pred() holds (checked before each frame and after the last); false when it
  // still does not hold after maxFrames frames.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 100000, float dt = -1);
  bool InFrame() const { return inFrame_; }

  // Application pause (OnAppPause to enabled components when the state changes) and quit
  // (OnAppQuit once; QuitRequested() turns true and the player stops stepping).
  void Pause(bool paused);
  bool Paused() const { return paused_; }
  void Quit();
  bool QuitRequested() const { return quitRequested_; }
  // Quits because the game cannot go on (a start-up it cannot get past); the message, one line,
  // is what the run ends with (the desktop player exits with code 1 and prints it).
  void QuitWithError(std::string message);
  const std::string& QuitError() const { return quitError_; }

  // World notifications: a component left its enabled state or is being destroyed.
  void OnComponentDisabled(Component& c);
  void OnComponentDestroyed(Component& c);

 private:
  void RunPhaseHooks(FramePhase phase);

  EngineConfig config_;
  float frameSeconds_;
  Clock clock_;
  MainThreadQueue mainThread_;
  Random random_;
  std::unique_ptr<ThreadPool> threadPool_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<World> world_;
  Event<> phases_[kFramePhaseCount];
  std::vector<std::unique_ptr<EngineModule>> modules_;
  std::unordered_map<std::type_index, EngineModule*> moduleIndex_;
  Engine* previous_ = nullptr;
  bool inFrame_ = false;
  bool paused_ = false;
  bool quitRequested_ = false;
  std::string quitError_;
};

template <class T>
T& Engine::Module() {
  static_assert(std::is_base_of_v<EngineModule, T>, "modules derive from engine::EngineModule");
  auto it = moduleIndex_.find(typeid(T));
  if (it != moduleIndex_.end()) return static_cast<T&>(*it->second);
  auto owned = std::make_unique<T>(*this);
  T& ref = *owned;
  moduleIndex_[typeid(T)] = owned.get();
  modules_.push_back(std::move(owned));
  return ref;
}

template <class T>
T* Engine::FindModule() const {
  auto it = moduleIndex_.find(typeid(T));
  return it == moduleIndex_.end() ? nullptr : static_cast<T*>(it->second);
}

}  // namespace engine
