#pragma once
// Scheduler: what waits on time inside the frame loop: delayed calls by name, routines and the
// resumption of tasks. Owned by the Engine; game code uses it through Component (Invoke,
// StartRoutine, StartTask) and the task awaitables.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace engine {

class Component;
class Engine;

class Scheduler {
 public:
  explicit Scheduler(Engine& engine);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Delayed calls by name (Component::Invoke).
  void InvokeLater(Component& target, std::string method, double delaySeconds);
  bool IsInvoking(const Component& target, std::string_view method) const;
  void CancelInvoke(const Component& target, std::string_view method);

  // Frame loop.
  void RunDue();
  void RunEndOfFrame();

  void OnComponentDisabled(Component& c);
  void OnComponentDestroyed(Component& c);

 private:
  struct DelayedCall {
    Ref<Component> target;
    const Component* owner;  // identity for cancelling, also after destruction
    std::string method;
    double due;
    std::uint64_t seq;
  };
  void RunDelayedCalls();

  Engine& engine_;
  std::vector<DelayedCall> calls_;
  std::uint64_t nextSeq_ = 1;
};

}  // namespace engine
