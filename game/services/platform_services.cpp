/*
 * Implements the game shell's side of several platform services: the consent gate, a performance
 * tuner that writes its records to the log, and static slots for notifications, network, user
 * attributes, user id and store profile id. Outer layers fill the slots through setters; while a
 * slot is empty, its getter falls back to a do-nothing object, null, zero or no value. Each slot
 * lives inside a function, so a setter does not depend on the initialisation order of other files.
 * The notification slot alone is guarded by a lock.
 */
#include "game/services/platform_services.h"

#include <mutex>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/device/screen.h"
#include "foundation/message/invariant.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "game/shell/game_statics.h"

ENGINE_REGISTER_TYPE(ATTInitializer, engine::Component) {
  type.Field("popup", &ATTInitializer::popup).Field("customEventSystemObject", &ATTInitializer::customEventSystemObject);
}
ENGINE_REGISTER_TYPE(ATTPopup, engine::Component) { type.Field("button", &ATTPopup::button); }
ENGINE_REGISTER_TYPE(PerformanceTunerInitializer, engine::Component) {}
GAME_REGISTER_STATICS_RESET(Server::ResetStatics);

void ATTInitializer::OnCreate() {
  engine::Log("[ATTInit] Awake");
  engine::Log("[ATTInit] Awake - ATT popup not shown");
  SetReady();
}

void ATTInitializer::SetReady() {
  engine::Log("[ATTInit] SetReady");
  if (engine::Node* events = customEventSystemObject.Get()) {
    events->SetActive(false);
    GetWorld().Destroy(*events);
  }
  // The flag is static, so it outlives this component and stays true until ResetStatics.
  Ready = true;
  if (engine::Node* node = popup.Get()) GetWorld().Destroy(*node);
}

namespace {
std::unique_ptr<LocalPerformanceTuner>& TunerSlot() {
  static std::unique_ptr<LocalPerformanceTuner> tuner;
  return tuner;
}
double RealSeconds() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  // Without an engine the time reads 0, so a record both started and stopped then has a duration
  // of zero.
  return e ? e->GetClock().RealtimeSinceStartup() : 0;
}
}  // namespace

std::string LocalPerformanceTuner::Start() { return "OK"; }

long long LocalPerformanceTuner::StartRecordingLoadingTime(int loadingState, int sceneAnnotation) {
  // Handles count up from 1, which leaves 0 free to mean that no record was started. A handle is
  // not reused after its record is closed, and several records may be open at once.
  const long long handle = next_++;
  open_.push_back({handle, Record{loadingState, sceneAnnotation, RealSeconds()}});
  return handle;
}

void LocalPerformanceTuner::StopRecordingLoadingTime(long long handle) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->first != handle) continue;
    // Copied first, because erase invalidates the iterator and the record is still needed for the
    // log line.
    const Record record = it->second;
    open_.erase(it);
    engine::Log("[LocalPerformanceTuner] loading time: state " + std::to_string(record.state) + ", annotation " +
                std::to_string(record.annotation) + ", " + Ostrel::Invariant::FormatDouble(RealSeconds() - record.startedAt) +
                " s");
    return;
  }
}

void PerformanceTunerInitializer::ResetStatics() {
  // Cleared before the slot frees the tuner, so the public pointer is not left dangling.
  Tuner = nullptr;
  TunerSlot().reset();
}

void PerformanceTunerInitializer::OnStart() {
  // The first component to start wins. A later one, such as from a reloaded scene, removes its own
  // node and leaves the running tuner alone.
  if (Tuner) {
    GetWorld().Destroy(GetNode());
    return;
  }
  GetWorld().KeepAcrossScenes(GetNode());
  auto& tuner = TunerSlot();
  tuner = std::make_unique<LocalPerformanceTuner>();
  const std::string code = tuner->Start();
  // Borrowed pointer: the slot owns the tuner, and callers must not delete it.
  Tuner = tuner.get();
  engine::Log("[PerformanceTunerInitializer] Android Performance Tuner started with code: " + code);
  tuner->TelemetryUploaded.Add(this, &PerformanceTunerInitializer::OnTelemetryUploaded);
  engine::Screen& screen = GetEngine().Module<engine::Screen>();
  screen.SetVSyncCount(1);
  screen.SetSleepTimeout(engine::Screen::NeverSleep);
}

void PerformanceTunerInitializer::OnTelemetryUploaded(const std::string& requestName) {
  engine::Log("[PerformanceTunerInitializer] Telemetry uploaded with request name: " + requestName);
}

ATTLocalizationSO& ATTLocalizationSO::Instance() {
  static ATTLocalizationSO instance;
  return instance;
}

namespace {
struct NotificationStatics {
  std::mutex lock;
  std::unique_ptr<AbstractNotifications> instance;
  LocalNotificationsController::Factory factory;
};
NotificationStatics& N() {
  static NotificationStatics s;
  return s;
}

std::unique_ptr<Network::Impl>& NetworkSlot() {
  static std::unique_ptr<Network::Impl> impl;
  return impl;
}

BackendUser::Provider& UserIdProviderSlot() {
  static BackendUser::Provider provider;
  return provider;
}

IUserAttributes*& UserAttrSlot() {
  // Not owned here; the installer must keep the module alive until it sets another one or null.
  static IUserAttributes* module = nullptr;
  return module;
}

Server::StoreProfileIdSource& ProfileIdSlot() {
  static Server::StoreProfileIdSource source;
  return source;
}
}  // namespace

void Server::SetStoreProfileIdSource(StoreProfileIdSource source) { ProfileIdSlot() = std::move(source); }
std::optional<std::string> Server::StoreProfileId() {
  const auto& source = ProfileIdSlot();
  // The source is tested first because calling an empty std::function throws.
  return source ? source() : std::nullopt;
}
void Server::ResetStatics() {
  DataReceived.Clear();
  LoggedIn.Clear();
  NotEnoughMoney.Clear();
  ProfileIdSlot() = nullptr;
}

AbstractNotifications& LocalNotificationsController::Instance() {
  NotificationStatics& s = N();
  std::lock_guard<std::mutex> guard(s.lock);
  // The factory runs while the lock is held, so it must not call back into this class: std::mutex
  // is not recursive. A missing factory or a null result leads to the do-nothing object below. A
  // factory set after this point is used only once the current instance has been destroyed.
  if (!s.instance) s.instance = s.factory ? s.factory() : nullptr;
  if (!s.instance) s.instance = std::make_unique<AbstractNotifications>();
  return *s.instance;
}

void LocalNotificationsController::DestroyInstance() {
  NotificationStatics& s = N();
  // Declared outside the locked block so that the controller is destroyed after the lock is
  // released; its destructor may then use this class without deadlocking.
  std::unique_ptr<AbstractNotifications> gone;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    gone = std::move(s.instance);
  }
}

void LocalNotificationsController::SetFactory(Factory factory) {
  NotificationStatics& s = N();
  std::lock_guard<std::mutex> guard(s.lock);
  s.factory = std::move(factory);
}

void LocalNotificationsController::ResetStatics() {
  // Takes the same lock itself, so it has to finish before the guard below is created.
  DestroyInstance();
  NotificationStatics& s = N();
  std::lock_guard<std::mutex> guard(s.lock);
  s.factory = nullptr;
}

Network::Impl& Network::Instance() {
  auto& impl = NetworkSlot();
  if (!impl) impl = std::make_unique<Impl>();
  return *impl;
}

// Replacing the implementation destroys the previous one, so references from an earlier Instance
// call become invalid. Installing null makes the next Instance call create the do-nothing one
// again.
void Network::Install(std::unique_ptr<Impl> impl) { NetworkSlot() = std::move(impl); }
void Network::ResetStatics() { NetworkSlot().reset(); }

IUserAttributes* QuarnApi::UserAttr() { return UserAttrSlot(); }
void QuarnApi::SetUserAttr(IUserAttributes* module) { UserAttrSlot() = module; }

std::int64_t BackendUser::UserID() {
  const Provider& provider = UserIdProviderSlot();
  return provider ? provider() : 0;
}
void BackendUser::SetProvider(Provider provider) { UserIdProviderSlot() = std::move(provider); }
GAME_REGISTER_STATICS_RESET(BackendUser::ResetStatics);
