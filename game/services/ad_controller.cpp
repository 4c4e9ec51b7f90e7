#include "game/services/ad_controller.h"

#include <charconv>
#include <memory>

#include "engine/core/engine.h"
#include "engine/ui/ui.h"
#include "game/meta/prefs.h"
#include "game/shell/app_config.h"
#include "game/shell/platform_access.h"
#include "foundation/message/invariant.h"

namespace {
struct Statics {
  IAdService* service = nullptr;
  bool skipNextResume = false;
  std::shared_ptr<std::function<void(bool)>> rewardedCallback;  // the latest one only
};
Statics& S() {
  static Statics s;
  return s;
}


}  // namespace

IAdService* AdController::AdService() { return S().service; }
void AdController::SetAdService(IAdService* service) { S().service = service; }

std::int64_t AdController::GetAdOfftimeLeft() {
  std::int64_t boughtAt = 0;
  if (engine::PreferenceStore* prefs = GamePrefsOrNull()) {
    if (Ostrel::Invariant::ParseInt64(prefs->GetString(Prefs::STARTER_OFFER_BUY_DATE, "0"), boughtAt) !=
        Ostrel::Invariant::ParseStatus::Ok)
      boughtAt = 0;
  }
  const std::int64_t duration = AppConfig::Instance().GetOneTimeOfferNoAdsDuration();
  engine::Engine* e = engine::Engine::CurrentOrNull();
  const std::int64_t now = e ? e->GetClock().UtcUnixSeconds() : 0;
  return boughtAt + duration - now;
}

bool AdController::AdDisabled() {
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  if (!prefs) return true;
  return prefs->GetInt(Prefs::POLICY_APPROVED, 0) != 1 || GetAdOfftimeLeft() > 0 || prefs->GetInt(Prefs::NO_ADVERTISEMENTS, 0) == 1;
}

bool AdController::RewardedVideoIsReady() {
  IAdService* service = S().service;
  return service && service->Rewarded().IsReady();
}

bool AdController::ShowRewardedVideo(const std::string& location, std::function<void(bool)> callback) {
  Statics& s = S();
  if (!RewardedVideoIsReady()) {
    if (callback) callback(false);
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) e->Module<engine::Ui>().ShowPopup("PopupNoAds");
    return false;
  }
  s.skipNextResume = true;
  auto kept = std::make_shared<std::function<void(bool)>>(std::move(callback));
  s.rewardedCallback = kept;
  s.service->Rewarded().Show(location, [](bool rewarded) {
    auto cb = std::move(S().rewardedCallback);  // called once: it is taken out here
    if (cb && *cb) (*cb)(rewarded);
  });
  return true;
}

bool AdController::SkipNextResumeInterstitial() { return S().skipNextResume; }
void AdController::SetSkipNextResumeInterstitial(bool skip) { S().skipNextResume = skip; }

void AdController::ResetStatics() { S() = Statics{}; }
