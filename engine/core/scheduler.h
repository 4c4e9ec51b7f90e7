#pragma once
// Scheduler: what waits on time inside the frame loop (routines, delayed calls, task delays).
// Owned by the Engine; game code reaches it through Component and Task helpers.

namespace engine {

class Component;
class Engine;

class Scheduler {
 public:
  explicit Scheduler(Engine& engine) : engine_(engine) {}
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Frame loop.
  void RunDue();
  void RunEndOfFrame();

  void OnComponentDisabled(Component& c);
  void OnComponentDestroyed(Component& c);

 private:
  Engine& engine_;
};

}  // namespace engine
