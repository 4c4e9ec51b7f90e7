#pragma once
// The desktop game's stand-ins for the outside analytics SDKs: each writes what its service would
// have received, one line per call, to the local events file (analytics_events.jsonl in the data
// folder; format in docs/CONTENT.md). Nothing leaves the machine.
//
//   Sdk::AnalyticsSdks sdks = LocalAnalyticsSdks(app.PersistentDataPath());
//
// - attribution ("attribution"): an optional "attribution_local.json" in the data folder,
//   {"attribution": {"adid": ..., "network": ..., ...}, "deeplink": "..."} (both optional), gives
//   the attribution record and a deferred deep link, delivered through the callbacks on the frame
//   after the start; it never reports a session or event success (nothing was sent);
// - product analytics ("product_analytics"), app metrics ("app_metrics"): every call;
// - game analytics ("game_analytics"): its start finishes `gameAnalyticsStart` of the engine
//   clock's real time after it was asked (300 ms), so calls made meanwhile wait in the module's
//   queue;
// - social ("social"): its initialisation completes on the next frame.
// API keys and app tokens are never written.

#include <chrono>
#include <filesystem>

#include "services/analytics/sdk/analytics_sdks.h"

namespace Ostrel::Framework::Analytics {

constexpr const char* kLocalAttributionFile = "attribution_local.json";

Sdk::AnalyticsSdks LocalAnalyticsSdks(const std::filesystem::path& dataFolder,
                                      std::chrono::milliseconds gameAnalyticsStart = std::chrono::milliseconds(300));

}  // namespace Ostrel::Framework::Analytics
