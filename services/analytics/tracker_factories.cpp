/*
 * Builds the three tracker modules with this game's fixed setup and hands each to the caller as a
 * shared pointer. Only the attribution tracker is initialised here; the other two receive their
 * key and the preference store through the constructor.
 */
#include "services/analytics/tracker_factories.h"

namespace App {

using namespace Ostrel::Framework::Analytics;

std::shared_ptr<AdjustTracker> AdjustTrackerFabric::CreateAdjustTracker(std::shared_ptr<Sdk::IAttributionSdk> sdk,
                                                                        const std::string& appToken) {
  auto tracker = std::make_shared<AdjustTracker>(std::move(sdk));
  tracker->PurchaseToken = "p7w2ha";
  tracker->LevelStartToken = "m3c8ve";
  tracker->LevelFinishToken = "r5b1xq";
  tracker->AdLoadedToken = "w9g4ua";
  tracker->TestsActivationToken = "";
  // Pairs a count of started levels with the token for that count: 25 has an entry, 26 has none.
  tracker->LevelsStartedCountTokens = {{1, "t2h6ky"},   {5, "f8u3jb"},   {10, "y4e7gc"},  {25, "q1s5vm"},
                                       {50, "u6k2dn"},  {75, "h3r9wf"},  {100, "j5n1pt"}, {125, "c7x4ea"},
                                       {150, "v2q8sy"}, {175, "g6m3hb"}};
  tracker->RewardedAdsCountTokens = {{1, "e4t9rw"}, {5, "s1y7fu"}, {10, "a8d5lz"}, {25, "n3v6ge"}, {50, "x7p2cb"}};
  // Comes after all the token assignments, because the module is already starting when this
  // returns and must have its tokens by then.
  tracker->Initialize(appToken);
  return tracker;
}

std::shared_ptr<AmplitudeTracker> AmplitudeTrackerFabric::CreateAmplitudeTracker(
    std::shared_ptr<Sdk::IProductAnalyticsClient> client, const std::string& apiKey, engine::PreferenceStore& prefs) {
  auto tracker = std::make_shared<AmplitudeTracker>(std::move(client), apiKey, false, prefs);
  tracker->SetCumulativeBannerRevenueMode(true);
  return tracker;
}

std::shared_ptr<AppMetricaTracker> AppMetricaTrackerFabric::CreateAppMetricaTracker(
    std::shared_ptr<Sdk::IAppMetricsClient> client, const std::string& apiKey, engine::PreferenceStore& prefs) {
  return std::make_shared<AppMetricaTracker>(std::move(client), apiKey, false, prefs);
}

}  // namespace App
