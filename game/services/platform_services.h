#pragma once
// The small services the start-up and the level screen call, as the game shell sees them. The
// analytics, notification and backend layers above the game shell install their implementations;
// until then each behaves as "absent" or as a no-op, as the callers expect.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"

// The tracking-consent gate. Ready once it has opened; the start-up and the ad service wait for
// it. On this platform no tracking-authorization popup is shown: the gate opens when the
// component is created, destroying the popup and the event-system object it was given.
class ATTInitializer : public engine::Component {
 public:
  static inline bool Ready = false;
  static void ResetStatics() { Ready = false; }

  engine::Ref<engine::Node> popup;
  engine::Ref<engine::Node> customEventSystemObject;

 protected:
  void OnCreate() override;

 private:
  void SetReady();
};

// The tracking-authorization popup's parts; it has no behaviour on this platform.
class ATTPopup : public engine::Component {
 public:
  engine::Ref<engine::Node> button;
};

// A localized text of the tracking-authorization popup.
struct ATTLocalization {
  std::string Code;  // a language code
  std::string LocalizedText;
};

// The popup's texts. No resource of them is packaged here: the list is empty.
class ATTLocalizationSO {
 public:
  static ATTLocalizationSO& Instance();
  const std::vector<ATTLocalization>& Localization() const { return _localizations; }

 private:
  std::vector<ATTLocalization> _localizations;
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
  // Forgets the controller (the next Instance makes a new one); the factory stays.
  static void DestroyInstance();
  static void SetFactory(Factory factory);
  static void ResetStatics();
};

// The performance tuner's loading-time records.
class IPerformanceTuner {
 public:
  virtual ~IPerformanceTuner() = default;
  // Starts a loading-time record; the handle stops it. 0 means none was started.
  virtual long long StartRecordingLoadingTime(int loadingState, int sceneAnnotation) = 0;
  virtual void StopRecordingLoadingTime(long long handle) = 0;
};

// The local tuner: it uploads nothing and logs its records (state, annotation, seconds).
class LocalPerformanceTuner : public IPerformanceTuner {
 public:
  // The start code's name.
  std::string Start();
  long long StartRecordingLoadingTime(int loadingState, int sceneAnnotation) override;
  void StopRecordingLoadingTime(long long handle) override;
  // Raised with the request name of each telemetry upload (none happen locally).
  engine::Event<const std::string&> TelemetryUploaded;

 private:
  struct Record {
    int state = 0;
    int annotation = 0;
    double startedAt = 0;
  };
  std::vector<std::pair<long long, Record>> open_;
  long long next_ = 1;
};

// Starts the performance tuner once per run and keeps its object across scenes.
class PerformanceTunerInitializer : public engine::Component {
 public:
  // The started tuner, or null before the component has started it.
  static inline IPerformanceTuner* Tuner = nullptr;
  static void ResetStatics();

 protected:
  void OnStart() override;

 private:
  void OnTelemetryUploaded(const std::string& requestName);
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
  // The attribute's current value as the server last gave it (or as last set); none while it
  // is unknown.
  virtual std::optional<int> GetValue(const char* /*attribute*/) const { return std::nullopt; }
};

// The backend connection as the services see it; the backend glue raises and fills these.
class Server {
 public:
  // Every message received from the backend.
  static inline engine::Event<> DataReceived;
  // A login, with the backend user id.
  static inline engine::Event<const std::string&> LoggedIn;
  // A reply refused with "notEnoughMoney".
  static inline engine::Event<> NotEnoughMoney;

  // The store profile id (project name, ":" and user id), or none while the default backend
  // context does not exist.
  using StoreProfileIdSource = std::function<std::optional<std::string>()>;
  static void SetStoreProfileIdSource(StoreProfileIdSource source);
  static std::optional<std::string> StoreProfileId();

  static void ResetStatics();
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
