/*
 * Collects analytics reports per context and passes them to the sink the application installs. The
 * service keeps one tracker per context id and pushes its sink to them; a tracker gates each
 * report through CheckReady, which also delivers a waiting user id and debug id, then hands the
 * report to the main-thread runner. Separate tracker mutexes cover the sink, the waiting ids and
 * the connection texts. They are not recursive, so a lock is released before calling a method that
 * takes it again.
 */
#include "backend/client/context/quarn_analytics.h"

#include "backend/client/context/package_info.h"
#include "backend/client/context/quarn_services.h"
#include "backend/client/context/shared_services.h"

namespace Ostrel::Quarn {

// ---- tracker ------------------------------------------------------------------------------

QuarnAnalyticsTracker::QuarnAnalyticsTracker(std::weak_ptr<const QuarnAnalyticsService> service,
                                             std::string contextId,
                                             std::shared_ptr<IMainThreadRunner> runner)
    : service_(std::move(service)), contextId_(std::move(contextId)), runner_(std::move(runner)) {}

// Once the service is gone the weak link no longer locks and the tracker counts as disabled, so
// later reports are dropped.
bool QuarnAnalyticsTracker::IsEnabled() const {
  auto service = service_.lock();
  return service && service->IsEnabled();
}

std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> QuarnAnalyticsTracker::Sink() const {
  std::lock_guard lock(sinkLock_);
  return externalTracker_;
}

void QuarnAnalyticsTracker::SetExternalTracker(
    std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> sink) {
  {
    std::lock_guard lock(sinkLock_);
    externalTracker_ = sink;
  }
  // Runs after the block because CheckReady takes sinkLock_ again through Sink. It delivers ids
  // set before the sink came; if the sink is not initialised yet, they wait for the next call that
  // reaches CheckReady.
  if (sink) CheckReady();
}

bool QuarnAnalyticsTracker::CheckReady() {
  auto sink = Sink();
  if (!sink || !sink->IsInitialized() || !IsEnabled()) return false;
  // Held across the sink calls so that two threads cannot both deliver the same waiting value. The
  // sink must not call SetUserId or SetDebugId on this tracker from inside them.
  std::lock_guard lock(userIdLock_);
  if (userId_) {
    // The user ids of named contexts never reach the sink.
    if (contextId_.empty()) sink->SetUserId(*userId_);
    userId_.reset();
  }
  if (debugId_) {
    // For context "shop" the property is "shop debugID"; with an empty context id it is plain
    // "debugID".
    sink->SetUserProperty(contextId_.empty() ? "debugID" : contextId_ + " debugID", *debugId_);
    debugId_.reset();
  }
  return true;
}

void QuarnAnalyticsTracker::SetUserId(const std::string& uid) {
  {
    std::lock_guard lock(userIdLock_);
    userId_ = uid;
  }
  CheckReady();
}

void QuarnAnalyticsTracker::SetDebugId(const std::string& id) {
  {
    std::lock_guard lock(userIdLock_);
    debugId_ = id;
  }
  CheckReady();
}

void QuarnAnalyticsTracker::TrackEvent(const std::string& name, DictionaryPtr properties) {
  if (!CheckReady()) return;
  // The caller's dictionary is written to and then shared with the report, so the caller should
  // not go on changing it.
  if (!properties) properties = std::make_shared<QuarnObject>();
  properties->Set("event_type", name);
  properties->Set("quarn_package_version", PackageInfo::VERSION_NAME);
  if (!contextId_.empty()) properties->Set("qaurn_context", contextId_);
  const double ping = PingTime();
  if (ping > 0) properties->Set("ping_time", ping);
  const double reaction = ServerReaction();
  if (reaction > 0) properties->Set("server_reaction", reaction);
  auto sink = Sink();
  if (!runner_ || !sink) return;
  runner_->RunInMainThread([sink, properties] { sink->TrackEvent(EVENT_NAME, properties); });
}

// Unlike TrackEvent, this adds no measurements, and with an empty context id a null dictionary
// reaches the sink as null.
void QuarnAnalyticsTracker::TrackError(const std::string& name, std::exception_ptr exception,
                                       DictionaryPtr properties) {
  if (!CheckReady()) return;
  if (!contextId_.empty()) {
    if (!properties) properties = std::make_shared<QuarnObject>();
    properties->Set("qaurn_context", contextId_);
  }
  auto sink = Sink();
  if (!runner_ || !sink) return;
  runner_->RunInMainThread(
      [sink, name, exception, properties] { sink->TrackError(name, exception, properties); });
}

void QuarnAnalyticsTracker::TrackErrorCodeNotOk(const std::string& message_type,
                                                const std::string& error_code,
                                                const QuarnObjectPtr& data) {
  if (!CheckReady()) return;
  auto sink = Sink();
  // Asked before the data is turned into JSON, so a filtered code costs no serialisation.
  if (!sink || !sink->CheckErrorCodeTracking(message_type, error_code)) return;
  auto properties = std::make_shared<QuarnObject>();
  properties->Set("message_type", message_type);
  properties->Set("error_code", error_code);
  properties->Set("data", data ? Value(data->ToStandardJSONString()) : Value());
  TrackEvent("ErrorCode not ok", properties);
}

std::string QuarnAnalyticsTracker::ConnectionUrl() const {
  std::lock_guard lock(textLock_);
  return connectionUrl_;
}

void QuarnAnalyticsTracker::SetConnectionUrl(const std::string& url) {
  std::lock_guard lock(textLock_);
  connectionUrl_ = url;
}

std::optional<std::string> QuarnAnalyticsTracker::WebSocketDisconnectReason() const {
  std::lock_guard lock(textLock_);
  return webSocketDisconnectReason_;
}

void QuarnAnalyticsTracker::SetWebSocketDisconnectReason(std::optional<std::string> reason) {
  std::lock_guard lock(textLock_);
  webSocketDisconnectReason_ = std::move(reason);
}

// ---- service ------------------------------------------------------------------------------

std::shared_ptr<QuarnAnalyticsService> QuarnAnalyticsService::Create(
    std::shared_ptr<IMainThreadRunner> runner) {
  return std::shared_ptr<QuarnAnalyticsService>(new QuarnAnalyticsService(std::move(runner)));
}

std::shared_ptr<QuarnAnalyticsTracker> QuarnAnalyticsService::GetTracker(
    const std::string& contextId) {
  std::shared_ptr<QuarnAnalyticsTracker> tracker;
  std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> sink;
  {
    std::lock_guard lock(trackersLock_);
    auto it = trackers_.find(contextId);
    if (it != trackers_.end()) return it->second;
    // The runner is fixed when the tracker is made: if none was given and the shared services are
    // not initialised yet, this tracker keeps a null runner and sends no reports.
    auto runner = runner_;
    if (!runner && QuarnServices::IsInitialized()) runner = QuarnServices::MainThreadRunnerPtr();
    tracker = std::make_shared<QuarnAnalyticsTracker>(weak_from_this(), contextId, runner);
    trackers_.emplace(contextId, tracker);
    sink = externalTracker_;
  }
  tracker->SetExternalTracker(sink);
  return tracker;
}

void QuarnAnalyticsService::SetTracker(
    std::shared_ptr<IQuarnCommunicatorAnalyticsTracker> externalTracker) {
  std::vector<std::shared_ptr<QuarnAnalyticsTracker>> trackers;
  {
    std::lock_guard lock(trackersLock_);
    externalTracker_ = externalTracker;
    // Copied so that trackersLock_ is free while the sink is called, which may come back to
    // GetTracker.
    for (auto& [id, tracker] : trackers_) trackers.push_back(tracker);
  }
  for (auto& tracker : trackers) tracker->SetExternalTracker(externalTracker);
}

}  // namespace Ostrel::Quarn
