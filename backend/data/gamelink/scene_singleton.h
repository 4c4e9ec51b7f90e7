#pragma once
// SceneSingleton<T>: a component of which one instance serves the whole run.
//
//   Server& server = Server::Instance();   // found in the world, or made on a new node "Server"
//
// The accessor searches the world for a T (inactive nodes included); when there is none it
// creates a node named after the type with a T on it. A second T that is created while one is
// the instance logs an error and disables itself. The accessor and the creation step share a
// re-entrant lock per T: a T the accessor creates runs its creation step on the same thread
// while the accessor holds the lock. Main thread, except for the lock.

#include <mutex>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/type_name.h"
#include "engine/core/world.h"

namespace Ostrel::Quarn::GameLink {

template <class T>
class SceneSingleton : public engine::Component {
 public:
  static T& Instance() {
    std::lock_guard lock(Lock());
    if (!instance_) {
      engine::World& world = engine::Engine::Current().GetWorld();
      T* found = world.FindOne<T>(true);
      if (!found) found = &world.CreateNode(TypeShortName()).template Add<T>();
      const bool initialised = instance_ == found;  // its creation step already took it
      instance_ = found;
      if (!initialised) instance_->InitSingleton();
    }
    return *instance_;
  }
  // The instance, or null; creates nothing.
  static T* InstanceOrNull() {
    std::lock_guard lock(Lock());
    return instance_;
  }
  // Tests: forgets the instance (its component is not touched).
  static void ResetStatics() {
    std::lock_guard lock(Lock());
    instance_ = nullptr;
  }
  static std::string TypeShortName() {
    std::string name = engine::DemangledName(typeid(T));
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  }

 protected:
  virtual void InitSingleton() {}
  virtual void OnDestroySingleton() {}

  void OnCreate() override { SingletonCreationStep(); }
  void OnDestroy() override {
    {
      std::lock_guard lock(Lock());
      if (instance_ != this) return;
      instance_ = nullptr;
    }
    OnDestroySingleton();
  }

  void SingletonCreationStep() {
    std::lock_guard lock(Lock());
    if (instance_ == this) return;
    if (instance_) {
      engine::LogError("There is more than one objects of singletone type '" + TypeShortName() + " on the scene'");
      SetEnabled(false);
      return;
    }
    instance_ = static_cast<T*>(this);
    InitSingleton();
  }

  static std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
  }

 private:
  static inline T* instance_ = nullptr;
};

}  // namespace Ostrel::Quarn::GameLink
