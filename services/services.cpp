#include "services/services.h"

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "game/services/analytics_tracker.h"
#include "services/analytics/game_analytics_tracker.h"
#include "services/analytics/sdk/local_analytics_sdks.h"

namespace Ostrel::Services {

void Install(engine::Engine& engine) {
  engine::Platform& platform = engine.Module<engine::Platform>();
  // The SDKs and the keys are made with the hub, at the first analytics call.
  AnalyticsTracker::SetFactory([data = platform.App().PersistentDataPath(), root = platform.App().PackagedRoot()] {
    return std::make_unique<GameAnalyticsTracker>(Framework::Analytics::LocalAnalyticsSdks(data),
                                                  Framework::Analytics::ServicesSettings::Load(root));
  });
}

void InstallAnalytics(Framework::Analytics::Sdk::AnalyticsSdks sdks, Framework::Analytics::ServicesSettings settings) {
  AnalyticsTracker::SetFactory([sdks = std::move(sdks), settings = std::move(settings)] {
    return std::make_unique<GameAnalyticsTracker>(sdks, settings);
  });
}

}  // namespace Ostrel::Services
