#include "services/services.h"

#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "game/services/analytics_tracker.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/analytics/game_analytics_tracker.h"
#include "services/analytics/sdk/local_analytics_sdks.h"

namespace Ostrel::Services {
namespace {

// The hub lives as long as the engine it hooks into: it goes with the engine's modules (while the
// engine's phases and the platform's preferences are still there), not at the process's exit.
class AnalyticsHubLifetime final : public engine::EngineModule {
 public:
  explicit AnalyticsHubLifetime(engine::Engine&) {}
  ~AnalyticsHubLifetime() override {
    if (AnalyticsTracker::Exists()) AnalyticsTracker::ResetStatics();
    Framework::ByteBrewHelper::ResetStatics();
  }
};

}  // namespace

void Install(engine::Engine& engine) {
  engine::Platform& platform = engine.Module<engine::Platform>();
  engine.Module<AnalyticsHubLifetime>();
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
