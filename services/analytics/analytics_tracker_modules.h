#pragma once
// What an analytics module declares it takes. A module derives from the capabilities it has;
// the hub (BasicAnalyticsTracker) hands each report to the modules with the matching capability
// and, for most reports, a generic event to the event modules without it.
//
//   class MyService : public IEventAnalyticsTracker, public IUserPropertiesAnalyticsTracker { ... };
//   hub.RegisterTracker(std::make_shared<MyService>(), "myServiceEnabled");

#include <exception>
#include <map>
#include <optional>
#include <string>

#include "foundation/message/value.h"
#include "services/analytics/analytics_event_properties.h"

namespace Ostrel::Framework::Analytics {

// Marks an object that can be registered with the hub.
class IAnalyticsTrackerModule {
 public:
  virtual ~IAnalyticsTrackerModule() = default;
};

class IEventAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // A named event; `properties` may be null.
  virtual void TrackEvent(const std::string& type, const DictionaryPtr& properties) = 0;
};

class ICommonEventPropertiesTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void SetCommonEventProperties(const ICommonAnalyticsEventProperties& properties) = 0;
};

class ILevelProgressAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void TrackLevelStarted(const ILevelStartedAnalyticsProperties& properties) = 0;
  virtual void TrackLevelCompleted(const ILevelCompletedAnalyticsProperties& properties) = 0;
  virtual void TrackLevelFailed(const ILevelFailedAnalyticsProperties& properties) = 0;
};

class IErrorAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  // `stackTrace` absent when unknown.
  virtual void TrackError(const std::string& condition, const std::optional<std::string>& stackTrace) = 0;
  virtual void TrackError(std::exception_ptr exception, const std::string& condition) = 0;
};

class IUserIdAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void SetUserId(const std::string& id) = 0;
};

class ISetUserPropertyAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
  virtual void SetUserProperty(const std::string& name, int value) = 0;
  virtual void SetUserProperty(const std::string& name, bool value) = 0;
};

class IAddUserPropertyAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  // Adds to a numeric user property.
  virtual void AddUserProperty(const std::string& name, int value) = 0;
};

// Both user-property capabilities; a module with both derives from this one.
class IUserPropertiesAnalyticsTracker : public virtual ISetUserPropertyAnalyticsTracker,
                                        public virtual IAddUserPropertyAnalyticsTracker {};

class IABTestsAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void TrackABTests(const std::map<std::string, std::string>& tests) = 0;
};

class ITestsActivationAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void TrackTestsActivationEvent(const DictionaryPtr& properties) = 0;
};

class IAttributionAnalyticsTracker;

class IAttributionAnalyticsSource : public virtual IAnalyticsTrackerModule {
 public:
  virtual void RegisterAttributionTracker(IAttributionAnalyticsTracker& tracker) = 0;
};

class IAttributionAnalyticsTracker : public virtual IAnalyticsTrackerModule {
 public:
  virtual void SetAttributionPropertyPrefix(const std::string& prefix) = 0;
  virtual void SetAttribution(const DictionaryPtr& attribution) = 0;
  virtual void SetDeeplink(const std::string& link) = 0;
};

}  // namespace Ostrel::Framework::Analytics
