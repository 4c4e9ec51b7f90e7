#pragma once
// The small services the start-up and the level screen call, as the game shell sees them. The
// analytics, notification and backend layers above the game shell install their implementations;
// until then each behaves as "absent" or as a no-op, as the callers expect.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/node.h"

// The tracking-consent step. Ready once it has finished; the start-up waits for it frame by frame.
// On this platform there is no consent prompt: the component reports ready when it is created.
class ATTInitializer : public engine::Component {
 public:
  static inline bool Ready = false;
  static void ResetStatics() { Ready = false; }

 protected:
  void OnCreate() override { Ready = true; }
};

// The scheduled local notifications.
class AbstractNotifications {
 public:
  virtual ~AbstractNotifications() = default;
  // Clears the scheduled reminders and schedules them anew (initialising first when needed).
  virtual void RefreshNotifications() {}
};

class LocalNotificationsController {
 public:
  using Factory = std::function<std::unique_ptr<AbstractNotifications>()>;
  // Made on first use under a lock: the installed factory's controller, else one that does nothing.
  static AbstractNotifications& Instance();
  static void SetFactory(Factory factory);
  static void ResetStatics();
};

// The Android Performance Tuner's loading-time records.
class IPerformanceTuner {
 public:
  virtual ~IPerformanceTuner() = default;
  // Starts a loading-time record; the handle stops it. 0 means none was started.
  virtual long long StartRecordingLoadingTime(int loadingState, int sceneAnnotation) = 0;
  virtual void StopRecordingLoadingTime(long long handle) = 0;
};

class PerformanceTunerInitializer {
 public:
  // The started tuner, or null (it does not exist on this platform).
  static inline IPerformanceTuner* Tuner = nullptr;
  static void ResetStatics() { Tuner = nullptr; }
};

// The backend connection component.
class Network {
 public:
  class Impl {
   public:
    virtual ~Impl() = default;
    virtual void StartWork() {}
  };
  // The single network component; until the backend layer installs its own, StartWork does
  // nothing.
  static Impl& Instance();
  static void Install(std::unique_ptr<Impl> impl);
  static void ResetStatics();
};

// The backend's user attributes the game state writes (maxLevel, tipMoney, starterPackTS).
class IUserAttributes {
 public:
  virtual ~IUserAttributes() = default;
  // Sets the attribute (no completion callback); the module batches the server write.
  virtual void SetValue(const char* attribute, int value) = 0;
};

class QuarnApi {
 public:
  // The user-attribute module of the default backend context, or null while there is none.
  static IUserAttributes* UserAttr();
  static void SetUserAttr(IUserAttributes* module);
  static void ResetStatics() { SetUserAttr(nullptr); }
};

// The logged-in backend user id of the game's backend context (0 before the first login). The
// backend layer installs the provider once it has a login subsystem; until then the id is 0.
class BackendUser {
 public:
  using Provider = std::function<std::int64_t()>;
  static std::int64_t UserID();
  static void SetProvider(Provider provider);
  static void ResetStatics() { SetProvider(nullptr); }
};
