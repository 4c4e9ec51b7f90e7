#pragma once
// The services layer's one install step: analytics, advertising, purchases, notifications and
// the review prompt put their factories and hooks in place here.
//
//   engine.Module<engine::Platform>().Start(app);
//   Ostrel::Services::Install(engine);            // before the first scene loads
//
// Analytics: the game's hub (GameAnalyticsTracker) becomes the factory of AnalyticsTracker, over
// the local SDK stand-ins of the data folder and the keys of the packaged services settings.
// InstallAnalytics does the same over a given SDK set (tests).
//
// The services' own objects (the banner strip of the local ad network; the shop) come from the
// packaged template "services/ServicesRoot", instantiated here and kept across scenes.
//
// Main thread; the engine's Platform module is started. Calling it again replaces the factory;
// a hub already made stays.

#include "services/analytics/sdk/analytics_sdks.h"
#include "services/analytics/services_settings.h"

namespace engine {
class Engine;
}

namespace Ostrel::Services {

void Install(engine::Engine& engine);
void InstallAnalytics(Framework::Analytics::Sdk::AnalyticsSdks sdks, Framework::Analytics::ServicesSettings settings);

}  // namespace Ostrel::Services
