#pragma once
// The user's advertising consent: asked of the consent platform once per start of the service,
// possibly through its form (game time stopped while it shows).
//
//   consent.RequestConsentInformation(engine::Delegate<>::FromCallable([&] { InitNetwork(); }));
//
// Requests made while the status is unknown share one platform update; their callbacks run in
// order once the status is set. Main thread only.

#include <memory>

#include "game/services/ad_service.h"
#include "services/ads/ad_analytics.h"
#include "services/ads/ad_units.h"
#include "services/ads/sdk_seams.h"

namespace Ostrel::Framework::Ads {

class AbstractConsentStatusHolder : public virtual IConsentStatusHolder {
 public:
  ::ConsentStatus ConsentStatus() const override { return status_; }
  bool ConsentStatusReady() const override { return statusReady_; }
  bool ConsentGranted() const override {
    return status_ == ::ConsentStatus::NotRequired || status_ == ::ConsentStatus::Obtained;
  }
  bool ConsentResolved() const override { return status_ != ::ConsentStatus::Unknown; }

 protected:
  ::ConsentStatus status_ = ::ConsentStatus::Unknown;
  bool statusReady_ = false;
};

class ConsentService : public AbstractConsentStatusHolder, public IConsentService {
 public:
  ConsentService(std::shared_ptr<IConsentPlatform> platform, Analytics::IConsentTracker* analyticsTracker);
  ~ConsentService() override;

  virtual void RequestConsentInformation(engine::Delegate<> callback) override;

 private:
  void OnConsentInfoUpdated(const std::optional<ConsentError>& error);
  void OnFormLoaded(const std::optional<ConsentError>& error);
  void OnFormDismissed(const std::optional<ConsentError>& error);
  void SetStatus(int platformStatus);

  std::shared_ptr<IConsentPlatform> platform_;
  bool _requested = false;
  CallbackWrapper _callback;
  Analytics::IConsentTracker* _analyticsTracker;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Answers at once: consent not required.
class MockConsentService : public AbstractConsentStatusHolder, public IConsentService {
 public:
  void RequestConsentInformation(engine::Delegate<> callback) override;
};

}  // namespace Ostrel::Framework::Ads
