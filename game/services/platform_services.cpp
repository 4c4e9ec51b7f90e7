#include "game/services/platform_services.h"

#include <mutex>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "game/shell/game_statics.h"

ENGINE_REGISTER_TYPE(ATTInitializer, engine::Component) {
  type.Field("popup", &ATTInitializer::popup).Field("customEventSystemObject", &ATTInitializer::customEventSystemObject);
}
ENGINE_REGISTER_TYPE(ATTPopup, engine::Component) { type.Field("button", &ATTPopup::button); }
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
  Ready = true;
  if (engine::Node* node = popup.Get()) GetWorld().Destroy(*node);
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

IUserAttributes*& UserAttrSlot() {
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
  return source ? source() : std::nullopt;
}
void Server::ResetStatics() {
  DataReceived.Clear();
  LoggedIn.Clear();
  ProfileIdSlot() = nullptr;
}

AbstractNotifications& LocalNotificationsController::Instance() {
  NotificationStatics& s = N();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.instance) s.instance = s.factory ? s.factory() : nullptr;
  if (!s.instance) s.instance = std::make_unique<AbstractNotifications>();
  return *s.instance;
}

void LocalNotificationsController::SetFactory(Factory factory) {
  NotificationStatics& s = N();
  std::lock_guard<std::mutex> guard(s.lock);
  s.factory = std::move(factory);
}

void LocalNotificationsController::ResetStatics() {
  NotificationStatics& s = N();
  std::lock_guard<std::mutex> guard(s.lock);
  s.instance.reset();
  s.factory = nullptr;
}

Network::Impl& Network::Instance() {
  auto& impl = NetworkSlot();
  if (!impl) impl = std::make_unique<Impl>();
  return *impl;
}

void Network::Install(std::unique_ptr<Impl> impl) { NetworkSlot() = std::move(impl); }
void Network::ResetStatics() { NetworkSlot().reset(); }

IUserAttributes* QuarnApi::UserAttr() { return UserAttrSlot(); }
void QuarnApi::SetUserAttr(IUserAttributes* module) { UserAttrSlot() = module; }
