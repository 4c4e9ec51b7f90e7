#include "game/services/platform_services.h"

#include <mutex>

#include "engine/core/type_registry.h"
#include "game/shell/game_statics.h"

ENGINE_REGISTER_TYPE(ATTInitializer, engine::Component) {}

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
  static IUserAttributes* module = nullptr;
  return module;
}
}  // namespace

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

std::int64_t BackendUser::UserID() {
  const Provider& provider = UserIdProviderSlot();
  return provider ? provider() : 0;
}
void BackendUser::SetProvider(Provider provider) { UserIdProviderSlot() = std::move(provider); }
GAME_REGISTER_STATICS_RESET(BackendUser::ResetStatics);
