/*
 * Joins game code to a push SDK and supplies a desktop SDK that keeps its state in a JSON file.
 * Init hands the SDK two handlers that capture the service, and clicks and tokens pass through
 * them to the handlers of the two public events. A user id may be set before or after Init: the
 * service stores it and logs in once it is initialised.
 */
#include "services/notifications/push_service.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/main_thread.h"

namespace Ostrel::Framework {

OneSignalService::OneSignalService(std::string appId, std::shared_ptr<IPushSdk> sdk)
    : _appId(std::move(appId)), sdk_(std::move(sdk)) {}

OneSignalService::~OneSignalService() {
  // The SDK may outlive the service: it calls nothing of it any more.
  if (_initialized && sdk_) {
    sdk_->SetClickHandler(nullptr);
    sdk_->SetSubscriptionHandler(nullptr);
  }
}

void OneSignalService::Init() {
  if (_initialized) return;
  _initialized = true;
  engine::Log("[OneSignalService] Init");
  if (!sdk_) return;
  sdk_->SetConsentRequired(true);
  sdk_->Initialize(_appId);
  sdk_->SetClickHandler([this](const std::string& payload) { NotificationReceived.Invoke(payload); });
  sdk_->SetConsentGiven(true);
  // LocalPushSdk posts its token during Initialize instead of reporting it at once, so with Init
  // on the main thread this handler is in place before the token arrives.
  sdk_->SetSubscriptionHandler([this](const std::string& token) { PushTokenReceived.Invoke(token); });
  // An id set before Init was only stored, so it is passed on here; an empty one means no login.
  if (!_userID.empty()) SetUserId(_userID);
}

void OneSignalService::SetUserId(const std::string& uid) {
  _userID = uid;
  if (_initialized && sdk_) sdk_->Login(uid);
}

LocalPushSdk::LocalPushSdk(std::filesystem::path dataFolder, std::string deviceId)
    : folder_(std::move(dataFolder)), deviceId_(std::move(deviceId)) {}

void LocalPushSdk::SetConsentRequired(bool required) {
  consentRequired_ = required;
  Save();
}

void LocalPushSdk::Initialize(const std::string&) {
  if (initialized_) return;
  initialized_ = true;
  Save();
  // The token arrives on the next frame, as the provider's answer would.
  engine::Engine* e = engine::Engine::CurrentOrNull();
  if (!e) return;
  // The posted task must not keep the SDK alive. The weak pointer is empty unless a shared_ptr
  // owns the object, and then no token is ever reported.
  std::weak_ptr<LocalPushSdk> weak = weak_from_this();
  e->GetMainThread().Post([weak] {
    auto self = weak.lock();
    if (!self) return;
    // A device id of "abc" gives "local-push-abc". The token is stored and saved before the
    // handler runs, so a handler that reads Token() sees the new value.
    self->token_ = std::string(kTokenMarker) + self->deviceId_;
    self->Save();
    if (self->subscription_) self->subscription_(self->token_);
  });
}

void LocalPushSdk::SetConsentGiven(bool given) {
  consentGiven_ = given;
  Save();
}

void LocalPushSdk::Login(const std::string& externalUserId) {
  externalUserId_ = externalUserId;
  Save();
}

void LocalPushSdk::RaiseClick(const std::string& rawPayload) {
  if (click_) click_(rawPayload);
}

void LocalPushSdk::Save() const {
  if (folder_.empty()) return;
  nlohmann::ordered_json state;
  state["consentRequired"] = consentRequired_;
  state["consentGiven"] = consentGiven_;
  state["initialized"] = initialized_;
  state["externalUserId"] = externalUserId_;
  state["token"] = token_;
  const std::filesystem::path file = folder_ / kFileName;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << state.dump() << '\n';
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point.
  out.close();
  if (!out) engine::LogError("[LocalPushSdk] " + file.string() + " could not be written");
}

}  // namespace Ostrel::Framework
