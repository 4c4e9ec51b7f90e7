#pragma once
// The configured tracker modules of this game.
//
//   auto adjust = App::AdjustTrackerFabric::CreateAdjustTracker(sdks.attribution, settings.attributionAppToken);
//   auto amplitude = App::AmplitudeTrackerFabric::CreateAmplitudeTracker(sdks.productAnalytics, key, prefs);
//
// The attribution module is returned already starting (it waits for the tracking-consent gate);
// the product-analytics and app-metrics modules start switched off on a fresh installation.

#include <memory>
#include <string>

#include "services/analytics/adjust_tracker.h"
#include "services/analytics/amplitude_tracker.h"
#include "services/analytics/app_metrica_tracker.h"

namespace App {

struct AdjustTrackerFabric {
  static std::shared_ptr<Ostrel::Framework::Analytics::AdjustTracker> CreateAdjustTracker(
      std::shared_ptr<Ostrel::Framework::Analytics::Sdk::IAttributionSdk> sdk, const std::string& appToken);
};

struct AmplitudeTrackerFabric {
  static std::shared_ptr<Ostrel::Framework::Analytics::AmplitudeTracker> CreateAmplitudeTracker(
      std::shared_ptr<Ostrel::Framework::Analytics::Sdk::IProductAnalyticsClient> client, const std::string& apiKey,
      engine::PreferenceStore& prefs);
};

struct AppMetricaTrackerFabric {
  static std::shared_ptr<Ostrel::Framework::Analytics::AppMetricaTracker> CreateAppMetricaTracker(
      std::shared_ptr<Ostrel::Framework::Analytics::Sdk::IAppMetricsClient> client, const std::string& apiKey,
      engine::PreferenceStore& prefs);
};

}  // namespace App
