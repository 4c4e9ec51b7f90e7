#include "services/services.h"

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/content/content.h"
#include "engine/content/instantiate.h"
#include "engine/core/engine.h"
#include "engine/core/world.h"
#include "engine/core/log.h"
#include "engine/platform/platform.h"
#include "game/services/ad_controller.h"
#include "game/services/analytics_tracker.h"
#include "services/ads/ironsource_ad_service.h"
#include "services/ads/local_ad_network.h"
#include "services/ads/local_ad_presenter.h"
#include "services/analytics/byte_brew_tracker.h"
#include "services/analytics/game_analytics_tracker.h"
#include "services/analytics/sdk/local_analytics_sdks.h"
#include "services/local_notifications_controller.h"
#include "services/notifications/push_service.h"
#include "services/review/store_review_service.h"

namespace Ostrel::Services {
namespace {

constexpr const char* kServicesTemplateBundle = "services/ServicesRoot";
constexpr const char* kServicesTemplate = "assets/services.template";

// The hub lives as long as the engine it hooks into: it goes with the engine's modules (while the
// engine's phases and the platform's preferences are still there), not at the process's exit.
class AnalyticsHubLifetime final : public engine::EngineModule {
 public:
  explicit AnalyticsHubLifetime(engine::Engine&) {}
  ~AnalyticsHubLifetime() override {
    // The notifications controller reports to the hub: it goes first.
    ::LocalNotificationsController::DestroyInstance();
    if (AnalyticsTracker::Exists()) AnalyticsTracker::ResetStatics();
    Framework::ByteBrewHelper::ResetStatics();
  }
};

// The mediation key from the services settings ("mediationAppKey"); never logged.
std::string MediationAppKey(const std::filesystem::path& packagedRoot) {
  const std::filesystem::path path = packagedRoot / Framework::Analytics::ServicesSettings::kFile;
  try {
    std::ifstream in(path);
    const nlohmann::json settings = nlohmann::json::parse(in);
    if (settings.contains("mediationAppKey") && settings["mediationAppKey"].is_string())
      return settings["mediationAppKey"].get<std::string>();
  } catch (const std::exception&) {
  }
  engine::LogError("[IronSourceAdService] " + path.string() + ": no \"mediationAppKey\"; the ad network starts without a key");
  return {};
}

// The push service's application id from the services settings ("pushAppId"); never logged.
std::string PushAppId(const std::filesystem::path& packagedRoot) {
  const std::filesystem::path path = packagedRoot / Framework::Analytics::ServicesSettings::kFile;
  try {
    std::ifstream in(path);
    const nlohmann::json settings = nlohmann::json::parse(in);
    if (settings.contains("pushAppId") && settings["pushAppId"].is_string()) return settings["pushAppId"].get<std::string>();
  } catch (const std::exception&) {
  }
  engine::LogError("[OneSignalService] " + path.string() + ": no \"pushAppId\"; the push service starts without an id");
  return {};
}

// The game's notifications controller over the local notification manager and push SDK; the
// game's tracker is its sink when it takes notification reports.
std::unique_ptr<::AbstractNotifications> MakeNotificationsController(const std::string& appId) {
  engine::Engine* e = engine::Engine::CurrentOrNull();
  std::filesystem::path data;
  std::string deviceId;
  if (e && e->Module<engine::Platform>().Started()) {
    data = e->Module<engine::Platform>().App().PersistentDataPath();
    deviceId = e->Module<engine::Platform>().App().DeviceId();
  }
  auto* sink = dynamic_cast<Framework::Analytics::INotificationsAnalyticsTracker*>(&AnalyticsTracker::Instance());
  return std::make_unique<LocalNotificationsController>(sink, appId, std::make_shared<Framework::LocalPushSdk>(data, deviceId));
}

// The run's ad service over the local ad network and consent platform, driven by the ad script;
// the game's tracker is its sink when it takes ad reports.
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
  auto* sink = dynamic_cast<Analytics::IAdAnalyticsTracker*>(tracker);
  return std::make_unique<IronSourceAdService>(appKey, true, true, true, sink, std::move(sdks));
}

// The services' own objects (the banner strip; the shop and its fader; the review prompt's star
// popup), kept across scenes. A
// packaged root without the template (test fixtures) goes without them.
void InstantiateServicesTemplate(engine::Engine& engine) {
  const std::filesystem::path root = engine.Module<engine::Platform>().App().PackagedRoot();
  std::error_code ec;
  if (!std::filesystem::exists(root / kServicesTemplateBundle, ec)) {
    engine::LogWarning(std::string("[Services] no ") + kServicesTemplateBundle + " in " + root.string() +
                       ": the banner strip, the shop and the star popup are absent");
    return;
  }
  engine::World& world = engine.GetWorld();
  if (world.FindOne<Framework::Ads::LocalAdBanner>(true)) return;  // installed already
  engine::Content& content = engine.Module<engine::Content>();
  std::shared_ptr<engine::Bundle> bundle = content.LoadBundle(kServicesTemplateBundle);
  std::shared_ptr<engine::TemplateAsset> tmpl = bundle ? bundle->Load<engine::TemplateAsset>(kServicesTemplate) : nullptr;
  engine::Node* node = tmpl ? engine::Instantiate(world, *tmpl, nullptr, &content) : nullptr;
  if (!node) {
    engine::LogError(std::string("[Services] ") + kServicesTemplateBundle + " could not be built");
    return;
  }
  world.KeepAcrossScenes(*node);
}

}  // namespace

void Install(engine::Engine& engine) {
  engine::Platform& platform = engine.Module<engine::Platform>();
  engine.Module<AnalyticsHubLifetime>();
  // The SDKs and the keys are made with the hub, at the first analytics call.
  AnalyticsTracker::SetFactory([data = platform.App().PersistentDataPath(), root = platform.App().PackagedRoot()] {
    return std::make_unique<GameAnalyticsTracker>(Framework::Analytics::LocalAnalyticsSdks(data),
                                                  Framework::Analytics::ServicesSettings::Load(root));
  });
  AdController::SetAppKey(MediationAppKey(platform.App().PackagedRoot()));
  AdController::SetFactory(&MakeAdService);
  // The review prompt; the game's sink takes its report when it is one (the game passes none).
  ::StoreReviewService::SetFactory([](IAdService* adService, AnalyticsTracker* sink) -> std::unique_ptr<::StoreReviewService> {
    return std::make_unique<Framework::StoreReviewService>(adService, dynamic_cast<Framework::Analytics::IStoreReviewAnalyticsTracker*>(sink));
  });
  ::LocalNotificationsController::SetFactory([appId = PushAppId(platform.App().PackagedRoot())] {
    return MakeNotificationsController(appId);
  });
  InstantiateServicesTemplate(engine);
}

void InstallAnalytics(Framework::Analytics::Sdk::AnalyticsSdks sdks, Framework::Analytics::ServicesSettings settings) {
  AnalyticsTracker::SetFactory([sdks = std::move(sdks), settings = std::move(settings)] {
    return std::make_unique<GameAnalyticsTracker>(sdks, settings);
  });
}

}  // namespace Ostrel::Services
