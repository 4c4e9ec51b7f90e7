/*
 * Settles the user's consent status, then releases the callbacks that wait for it. A request
 * starts one platform update; its answer leads straight to SetStatus or first through loading and
 * showing the form, and each branch, errors included, ends in SetStatus. There the platform's
 * number is stored as a status, the waiting callbacks run and analytics is told. Callbacks can
 * therefore run while the status is still Unknown.
 */
#include "services/ads/consent_service.h"

#include "engine/core/log.h"

namespace Ostrel::Framework::Ads {

namespace {

const char* StatusName(int status) {
  switch (status) {
    case 1: return "NotRequired";
    case 2: return "Required";
    case 3: return "Obtained";
    default: return "Unknown";
  }
}

::ConsentStatus FromPlatform(int status) {
  // Numbers outside 0 to 3 become Unknown: -1 or 7 is never cast to an enum value that the status
  // checks don't expect.
  return status >= 0 && status <= 3 ? static_cast<::ConsentStatus>(status) : ::ConsentStatus::Unknown;
}

void LogConsentError(const ConsentError& error) {
  engine::LogError("[ConsentService] " + std::to_string(error.code) + " - " + error.message);
}

}  // namespace

ConsentService::ConsentService(std::shared_ptr<IConsentPlatform> platform, Analytics::IConsentTracker* analyticsTracker)
    : platform_(std::move(platform)), _analyticsTracker(analyticsTracker) {}

// An answer that arrives later finds the weak pointer expired. The false flag covers the other
// case, where an answer still on the stack holds a strong reference while the service goes away.
ConsentService::~ConsentService() { *alive_ = false; }

void ConsentService::RequestConsentInformation(engine::Delegate<> callback) {
  if (ConsentStatus() != ::ConsentStatus::Unknown) {
    if (callback) callback();
    return;
  }
  if (callback) _callback.AddCallback(std::move(callback));
  if (_requested) return;
  _requested = true;
  engine::Log("[ConsentService] RequestConsentInformation");
  if (!platform_) {
    SetStatus(0);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  platform_->Update(false, [this, alive](const std::optional<ConsentError>& error) {
    if (auto a = alive.lock(); a && *a) OnConsentInfoUpdated(error);
  });
}

void ConsentService::OnConsentInfoUpdated(const std::optional<ConsentError>& error) {
  engine::Log("[ConsentService] OnConsentInfoUpdated");
  const int status = platform_->ConsentStatus();
  engine::Log(std::string("[ConsentService] Consent status = ") + StatusName(status));
  if (error) {
    LogConsentError(*error);
    SetStatus(status);
    return;
  }
  if (!platform_->CanRequestAds()) {
    std::weak_ptr<bool> alive = alive_;
    platform_->LoadForm([this, alive](const std::optional<ConsentError>& loadError) {
      if (auto a = alive.lock(); a && *a) OnFormLoaded(loadError);
    });
    return;
  }
  SetStatus(status);
}

void ConsentService::OnFormLoaded(const std::optional<ConsentError>& error) {
  engine::Log("[ConsentService] ConsentForm loading callback");
  if (error) {
    LogConsentError(*error);
    SetStatus(platform_->ConsentStatus());
    return;
  }
  // Time stops before ShowForm because the platform may report the dismissal from inside that
  // call, and Restore has to come after Zero.
  AdTimeScaleController::Zero();
  std::weak_ptr<bool> alive = alive_;
  platform_->ShowForm([this, alive](const std::optional<ConsentError>& showError) {
    if (auto a = alive.lock(); a && *a) OnFormDismissed(showError);
  });
}

void ConsentService::OnFormDismissed(const std::optional<ConsentError>& error) {
  engine::Log("[ConsentService] ConsentForm dismissed callback");
  AdTimeScaleController::Restore();
  if (error) LogConsentError(*error);
  SetStatus(platform_->ConsentStatus());
}

void ConsentService::SetStatus(int platformStatus) {
  const ::ConsentStatus status = FromPlatform(platformStatus);
  engine::Log(std::string("[ConsentService] SetStatus. ConsentStatus = ") + StatusName(static_cast<int>(status)) + " / " +
              StatusName(platformStatus));
  status_ = status;
  statusReady_ = true;
  // Cleared, with the status already stored, before the callbacks run: a callback that asks again
  // sees the new status, or can start another update if it is still Unknown.
  _requested = false;
  _callback.Invoke();
  if (_analyticsTracker) _analyticsTracker->TrackConsentStatus(status);
}

void MockConsentService::RequestConsentInformation(engine::Delegate<> callback) {
  status_ = ::ConsentStatus::NotRequired;
  statusReady_ = true;
  if (callback) callback();
}

}  // namespace Ostrel::Framework::Ads
