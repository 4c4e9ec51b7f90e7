#include "services/services.h"

#include <memory>

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "services/ads/ironsource_ad_service.h"
#include "services/ads/local_ad_network.h"
#include "services/ads/local_ad_presenter.h"

#ifndef OSTREL_IRONSOURCE_APP_KEY
#error "OSTREL_IRONSOURCE_APP_KEY comes from the services settings (services/CMakeLists.txt)"
#endif

namespace Ostrel::Services {

namespace {

// The run's ad service over the local ad network and consent platform, driven by the ad script.
std::unique_ptr<IAdService> MakeAdService(const std::string& appKey, AnalyticsTracker* tracker) {
  using namespace Ostrel::Framework;
  std::optional<Ads::AdScript> script;
  if (engine::Engine* e = engine::Engine::CurrentOrNull()) {
    const engine::ApplicationInfo& app = e->Module<engine::Platform>().App();
    script = Ads::AdScript::LoadFrom(app.PersistentDataPath(), app.PackagedRoot());
  }
  static Ads::UiAdPresenter presenter;  // holds no state beyond the show on screen
  auto network = std::make_shared<Ads::LocalAdNetwork>(script);
  auto consent = std::make_shared<Ads::LocalConsentPlatform>(script);
  network->SetPresenter(&presenter);
  consent->SetPresenter(&presenter);
  AdSdks sdks{network, consent, std::make_shared<Ads::LocalAdQuality>(script)};
  // The game's tracker is the sink once it takes ad reports.
  auto* sink = dynamic_cast<Analytics::IAdAnalyticsTracker*>(tracker);
  return std::make_unique<IronSourceAdService>(appKey, true, true, true, sink, std::move(sdks));
}

}  // namespace

void Install(engine::Engine& /*engine*/) {
  AdController::SetAppKey(OSTREL_IRONSOURCE_APP_KEY);
  AdController::SetFactory(&MakeAdService);
}

}  // namespace Ostrel::Services
