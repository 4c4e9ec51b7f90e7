/*
 * Describes a received notification as a read-only pair of kind and payload, with a settable
 * version that the sender fills in and passes to a tracker by its interface.
 */
#pragma once
// What the notification services report and the sink they report to (the analytics hub).

#include <string>

#include "services/analytics/analytics_event_properties.h"

namespace Ostrel::Framework::Analytics {

// Inherited virtually so that a class reaching IAnalyticsEventProperties by several virtual paths
// holds one such base.
class INotificationReceivedAnalyticsProperties : public virtual IAnalyticsEventProperties {
 public:
  virtual std::string NotificationType() const = 0;  // "local" or "push"
  virtual std::string Payload() const = 0;
};

class NotificationReceivedAnalyticsProperties : public AnalyticsEventProperties,
                                                public virtual INotificationReceivedAnalyticsProperties {
 public:
  std::string NotificationType() const override { return notificationType_; }
  void SetNotificationType(std::string type) { notificationType_ = std::move(type); }
  std::string Payload() const override { return payload_; }
  void SetPayload(std::string payload) { payload_ = std::move(payload); }

 private:
  std::string notificationType_;
  std::string payload_;
};

class INotificationsAnalyticsTracker {
 public:
  virtual ~INotificationsAnalyticsTracker() = default;
  virtual void SetPushToken(const std::string& token) = 0;
  // The caller may pass a temporary object, as AbstractNotifications::Report does, so a tracker
  // must copy what it needs after the call.
  virtual void TrackNotificationReceived(const INotificationReceivedAnalyticsProperties& properties) = 0;
};

}  // namespace Ostrel::Framework::Analytics
