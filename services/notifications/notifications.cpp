/*
 * Drives the refresh cycle: start the services if needed, clear the old schedule, let the subclass
 * add entries, then apply them. Local openings, push clicks and push tokens come back through
 * handlers that inform the analytics tracker first and raise this object's own event afterwards.
 * Initialisation can take several frames, so the methods that add entries do nothing until the
 * local service reports itself ready.
 */
#include "services/notifications/notifications.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/platform/platform.h"
#include "services/notifications/local_notification_manager.h"
#include "services/notifications/platform_notifications_service.h"

namespace Ostrel::Framework {

// Owns the local service but only borrows the tracker, which must outlive this object or be null.
AbstractNotifications::AbstractNotifications(std::unique_ptr<ILocalNotificationsService> localService,
                                             Analytics::INotificationsAnalyticsTracker* analyticsTracker)
    : _localNotificationsService(std::move(localService)), _analyticsTracker(analyticsTracker) {}

// The push service is shared and may live longer than this object, so its events must let go of
// the handlers here. The delegates are rebuilt from the same object and methods that
// SetOneSignalService added.
AbstractNotifications::~AbstractNotifications() {
  if (_oneSignalService) {
    _oneSignalService->NotificationReceived.Remove(
        engine::Delegate<const std::string&>::Bind(this, &AbstractNotifications::OnPushNotificationReceived));
    _oneSignalService->PushTokenReceived.Remove(
        engine::Delegate<const std::string&>::Bind(this, &AbstractNotifications::OnPushTokenReceived));
  }
  if (_localNotificationsService)
    _localNotificationsService->NotificationReceived().Remove(this, &AbstractNotifications::OnLocalNotificationReceived);
}

void AbstractNotifications::SetOneSignalService(std::shared_ptr<OneSignalService> service) {
  _oneSignalService = std::move(service);
  if (!_oneSignalService) return;
  _oneSignalService->NotificationReceived.Add(
      engine::Delegate<const std::string&>::Bind(this, &AbstractNotifications::OnPushNotificationReceived));
  _oneSignalService->PushTokenReceived.Add(
      engine::Delegate<const std::string&>::Bind(this, &AbstractNotifications::OnPushTokenReceived));
  // Initialize starts only a push service that is already set. One attached after the local
  // service became ready is therefore started here and given the stored user id.
  if (Initialized()) {
    _oneSignalService->Init();
    if (!_userId.empty()) _oneSignalService->SetUserId(_userId);
  }
}

void AbstractNotifications::SetUserId(const std::string& uid) {
  _userId = uid;
  if (_oneSignalService) _oneSignalService->SetUserId(uid);
}

void AbstractNotifications::Initialize() {
  if (Initialized() || !CheckNotificationsEnabled()) return;
  engine::Log("[NotificationsManager] InitNotifications");
  // Added once however often the initialisation is retried: one opening is one report.
  _localNotificationsService->NotificationReceived().AddUnique(this, &AbstractNotifications::OnLocalNotificationReceived);
  // Capturing this is sound because the local service is owned by this object. The call is
  // virtual, so a subclass's PrepareText supplies the wording when the schedule is applied.
  _localNotificationsService->SetPrepareTextFunc([this](const std::string& id) { return PrepareText(id); });
  _localNotificationsService->Init();
  // Started straight away, without waiting for the local service to become ready.
  if (_oneSignalService) _oneSignalService->Init();
}

void AbstractNotifications::ClearNotifications() { _localNotificationsService->ClearNotifications(); }

void AbstractNotifications::AddNotification(std::int64_t time, const std::string& titleId, const std::string& textId) {
  if (Initialized()) _localNotificationsService->AddNotification(time, titleId, textId);
}

void AbstractNotifications::AddRandomTextNotification(std::int64_t time, const std::string& titleId,
                                                      const std::vector<std::string>& textIds) {
  if (!Initialized() || textIds.empty()) return;
  engine::Engine* e = engine::Engine::CurrentOrNull();
  const int count = static_cast<int>(textIds.size());
  // Without a running engine the first text is used.
  const int index = e ? e->GetRandom().Range(0, count) : 0;
  const std::string& textId = textIds[static_cast<std::size_t>(index)];
  if (!textId.empty()) AddNotification(time, titleId, textId);
}

void AbstractNotifications::AddRandomTextNotifications(const std::vector<int>& hours, const std::string& titleId,
                                                       const std::vector<std::string>& textIds) {
  if (!Initialized()) return;
  const std::int64_t now = NotificationTime::LocalNow();
  // In dev mode each hour counts as a minute: an entry of 24 falls due 1440 seconds from now
  // instead of 86400.
  const std::int64_t unit = _devMode ? 60 : 3600;
  // Each entry draws its own text, so two of them may show the same one. All are measured from a
  // single reading of the clock, which keeps their spacing exact.
  for (int h : hours) AddRandomTextNotification(now + h * unit, titleId, textIds);
}

void AbstractNotifications::ApplyNotifications() { _localNotificationsService->ApplyNotifications(); }

void AbstractNotifications::RefreshNotifications() {
  if (!Initialized()) {
    Initialize();
    // With the platform service, readiness comes two frames after the start, so the call that
    // starts it returns here and schedules nothing. A later refresh builds the schedule.
    if (!Initialized()) return;
  }
  // Must come before CreateNotifications, or the entries of the last refresh would be scheduled
  // again beside the new ones.
  ClearNotifications();
  CreateNotifications();
  ApplyNotifications();
}

int AbstractNotifications::ReadSystemSdkLevel() {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  engine::Platform* platform = e ? e->FindModule<engine::Platform>() : nullptr;
  if (!platform || !platform->Started()) throw std::runtime_error("no platform");
  const NotificationSettings settings = NotificationSettings::Load(platform->App().PersistentDataPath());
  if (!settings.valid) throw std::runtime_error(settings.error);
  // An absent settings file still counts as valid but carries no level, so this case needs its own
  // error.
  if (!settings.sdkLevel) throw std::runtime_error(std::string("no \"sdkLevel\" in ") + NotificationSettings::kFileName);
  return *settings.sdkLevel;
}

bool AbstractNotifications::CheckSystemAsksPermissions() {
  // The answer is kept for the life of this object, a failure included: it is stored as 0, so the
  // read and its log line are not repeated. Level 32 gives false, 33 gives true.
  if (!_androidSdkVersion) {
    try {
      _androidSdkVersion = ReadSystemSdkLevel();
    } catch (const std::exception& error) {
      // Counted as an older system; the desktop has no system level unless the settings file says.
      engine::Log(std::string("[AbstractNotifications] Failed to get Android SDK version: ") + error.what());
      _androidSdkVersion = 0;
    }
  }
  return *_androidSdkVersion >= kPermissionSdkLevel;
}

void AbstractNotifications::OnApplicationPause(bool pause) {
  // Rebuilding on the way into the background makes delays given in hours count from the moment
  // the player leaves. Resuming does nothing here.
  if (pause && Initialized() && CheckNotificationsEnabled()) RefreshNotifications();
}

void AbstractNotifications::Report(const std::string& type, const std::string& payload) {
  if (!_analyticsTracker) return;
  Analytics::NotificationReceivedAnalyticsProperties properties;
  properties.SetNotificationType(type);
  properties.SetPayload(payload);
  _analyticsTracker->TrackNotificationReceived(properties);
}

void AbstractNotifications::OnLocalNotificationReceived(const std::string& payload) {
  Report("local", payload);
  LocalNotificationReceived.Invoke(payload);
}

void AbstractNotifications::OnPushNotificationReceived(const std::string& payload) {
  Report("push", payload);
  PushNotificationReceived.Invoke(payload);
}

void AbstractNotifications::OnPushTokenReceived(const std::string& token) {
  if (_analyticsTracker) _analyticsTracker->SetPushToken(token);
  PushTokenReceived.Invoke(token);
}

// The platform service is created before the base is constructed and looks for the engine at once,
// so build this object while the engine runs.
Notifications::Notifications(Analytics::INotificationsAnalyticsTracker* analyticsTracker)
    : AbstractNotifications(std::make_unique<PlatformMobileNotificationsService>(), analyticsTracker) {}

}  // namespace Ostrel::Framework
