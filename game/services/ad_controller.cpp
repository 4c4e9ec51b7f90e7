/*
 * Runs the game's advertisements from one static record, so the static calls work from anywhere,
 * while the scene component adds what needs a node: routines, a layout pass per frame and pause
 * events. StartSequence settles who counts as a payer, waits, makes the service through the
 * factory, sets it up and registers the listener for rewarded results. A rewarded show stores its
 * callback in the record, and the result event later takes it out and answers it. The days without
 * advertisements are worked out from a kept purchase date, which server messages overwrite.
 */
#include "game/services/ad_controller.h"

#include <algorithm>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/wait.h"
#include "engine/core/world.h"
#include "engine/device/screen.h"
#include "engine/ui/rect.h"
#include "engine/ui/ui.h"
#include "foundation/events/event_dispatcher.h"
#include "foundation/message/invariant.h"
#include "game/meta/prefs.h"
#include "game/services/analytics_tracker.h"
#include "game/services/platform_services.h"
#include "game/shell/app_config.h"
#include "game/shell/game_statics.h"
#include "game/shell/platform_access.h"

ENGINE_REGISTER_TYPE(AdController, engine::Component) { type.Field("LevelView", &AdController::LevelView); }

namespace {
using Ostrel::Framework::EventDispatcher;
using Ostrel::Framework::RewardedAdResultEvent;

// State shared by the static calls and the controller's routines. ResetStatics replaces it as a
// whole, so a new field needs no extra reset unless it must be released in a certain order.
struct Statics {
  AdController::Factory factory;
  std::string appKey;
  std::unique_ptr<IAdService> owned;  // the service the start routine made
  // Points either at owned or at a service that the caller of SetAdService keeps alive, so it is
  // never deleted through this pointer.
  IAdService* adService = nullptr;
  std::function<void(bool)> resultCallback;
  // Copied from the controller's LevelView in StartSequence; until then AdjustUI returns without
  // doing anything.
  engine::Ref<engine::Node> levelView;
  engine::Ref<AdController> controller;  // the controller whose routines run DisableAds
  bool listening = false;
};
// Built on the first call, so it is ready whatever order the statics of other source files are
// initialised in.
Statics& S() {
  static Statics s;
  return s;
}

int PrefInt(const char* key, int fallback) {
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  return prefs ? prefs->GetInt(key, fallback) : fallback;
}

// AdjustUI comes last because it reads the banner's state, which Hide may have just changed.
void DisableNow(IAdService& ads) {
  ads.Interstitial().SetAllowed(false);
  ads.Banner().SetAllowed(false);
  ads.Banner().Hide();
  AdController::AdjustUI();
}

// The kept starter-offer date follows the server's attribute on every message.
void OnServerData() {
  IUserAttributes* attributes = QuarnApi::UserAttr();
  engine::PreferenceStore* prefs = GamePrefsOrNull();
  if (!attributes || !prefs) return;
  const std::optional<int> boughtAt = attributes->GetValue("starterPackTS");
  // A missing attribute is written as "0", so a date kept from an earlier message is overwritten
  // rather than left standing.
  prefs->SetString(Prefs::STARTER_OFFER_BUY_DATE, std::to_string(boughtAt.value_or(0)));
}
}  // namespace

// StartSequence looks at the factory only after its two-second wait; one installed later than that
// is not used by that sequence.
void AdController::SetFactory(Factory factory) { S().factory = std::move(factory); }
void AdController::SetAppKey(std::string appKey) { S().appKey = std::move(appKey); }

IAdService* AdController::AdService() { return S().adService; }
// Withdrawing with null leaves the result listener registered, so a later service needs no second
// registration.
void AdController::SetAdService(IAdService* service) {
  S().adService = service;
  if (service) ListenForResults();
}

// For example, bought at 1000 with a duration of 600 and the clock at 1200 leaves 400 seconds; at
// 1700 the result is -100. A date that can't be parsed counts as 0, and without an engine the
// clock counts as 0.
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
  const std::int64_t left = boughtAt + duration - now;
  engine::Log("[AdController] ad off time left " + std::to_string(left));
  return left;
}

bool AdController::AdDisabled() {
  if (!GamePrefsOrNull()) return true;
  // The tests run from left to right, so the time left is computed, and logged, only when the
  // policy is approved.
  return PrefInt(Prefs::POLICY_APPROVED, 0) != 1 || GetAdOfftimeLeft() > 0 || PrefInt(Prefs::NO_ADVERTISEMENTS, 0) == 1;
}

bool AdController::RewardedVideoIsReady() {
  IAdService* service = S().adService;
  return service && service->Rewarded().IsReady();
}

// Returns true once a show was requested, which says nothing about the reward: that arrives
// through the callback. A callback still waiting from an earlier show is replaced without being
// called.
bool AdController::ShowRewardedVideo(const std::string& location, std::function<void(bool)> callback) {
  Statics& s = S();
  if (!RewardedVideoIsReady()) {
    if (callback) callback(false);
    if (engine::Engine* e = engine::Engine::CurrentOrNull()) e->Module<engine::Ui>().ShowPopup("PopupNoAds");
    return false;
  }
  DisableTriggerOnAppUnpaused();
  // Kept before Show, so a result sent while Show is still running finds its callback. Show itself
  // gets an empty delegate, because the answer travels by the result event.
  s.resultCallback = std::move(callback);
  s.adService->Rewarded().Show("", location, {});
  return true;
}

void AdController::OnRewardedAdResult(const RewardedAdResultEvent& e) {
  // Taken out of the record before it is called: the callback may start another rewarded show, and
  // clearing afterwards would wipe that show's new callback.
  std::function<void(bool)> callback = std::move(S().resultCallback);
  S().resultCallback = nullptr;
  if (callback) callback(e.Success);
}

// Reached from both SetAdService and StartSequence; the flag keeps it to one registration until
// ResetStatics.
void AdController::ListenForResults() {
  Statics& s = S();
  if (s.listening) return;
  s.listening = true;
  EventDispatcher::AddListener<RewardedAdResultEvent>(
      EventDispatcher::Callback<RewardedAdResultEvent>::From(&AdController::OnRewardedAdResult));
}

void AdController::DisableTriggerOnAppUnpaused() {
  if (IAdService* ads = S().adService) ads->Interstitial().SetTriggerOnAppUnpaused(false);
}

void AdController::ShowBanner() {
  IAdService* ads = S().adService;
  if (PrefInt(Prefs::NO_ADVERTISEMENTS, 0) != 0 || !ads) return;
  engine::Log("Banner shown");
  ads->Banner().Show();
}

// The level view is not resized here; a non-payer's controller does that in its next OnUpdate.
void AdController::HideBanner() {
  engine::Log("Banner Hide");
  if (IAdService* ads = S().adService) ads->Banner().Hide();
}

void AdController::DisableAds() {
  Statics& s = S();
  if (AdController* controller = s.controller.Get(); controller && controller->ActiveAndEnabled()) {
    // The routine is needed because StartSequence itself calls DisableAds before it has made the
    // service.
    controller->engine::Component::StartRoutine(controller->DisableAdsRoutine());
    return;
  }
  // No controller to wait on: act now when the service exists.
  if (s.adService) DisableNow(*s.adService);
}

// Checks once per frame, and keeps waiting for as long as no service is set.
engine::Routine AdController::DisableAdsRoutine() {
  while (!S().adService) co_await engine::NextFrame{};
  DisableNow(*S().adService);
}

void AdController::AdjustUI() {
  Statics& s = S();
  engine::Node* view = s.levelView.Get();
  if (!view || !s.adService) return;
  engine::UiRect& rect = engine::EnsureRect(*view);
  // Stays 0 while no banner shows, which gives the level view its bottom space back.
  float bottom = 0;
  if (s.adService->Banner().IsShowing()) {
    engine::Screen* screen = engine::CurrentScreen();
    const float width = screen ? static_cast<float>(screen->Width()) : 1080.0f;
    const float height = screen ? static_cast<float>(screen->Height()) : 1920.0f;
    const float ratio = height / width;
    const float wide = 16.0f / 9.0f;
    // Blends by screen shape: t is 0 at 16:9 or wider and reaches 1 at a height of twice the
    // width. A 1080 x 2052 screen has ratio 1.9, so t is about 0.55 and bottom about 199.5,
    // between the limits 150 and 240.
    const float t = std::min((std::max(ratio, wide) - wide) / (2.0f / 9.0f), 1.0f);
    bottom = 240.0f * t + 150.0f * (1.0f - t);
  }
  engine::Vec2 min = rect.OffsetMin();
  min.y = bottom;
  rect.SetOffsetMin(min);
  engine::Vec2 max = rect.OffsetMax();
  max.y = 384;
  rect.SetOffsetMax(max);
}

void AdController::OnUiEventMessage(const engine::UiMessage& message) {
  if (message.name != "loadRewardedAd") return;
  if (IAdService* ads = S().adService) ads->Rewarded().Load();
}

void AdController::OnCreate() {
  // One controller per run: a scene loaded again brings a second one, which goes.
  if (AdController* first = S().controller.Get(); first && first != this) {
    // Tells OnStart to do nothing, should it still be called on this component after the destroy
    // request.
    second_ = true;
    GetWorld().Destroy(GetNode());
    return;
  }
  GetWorld().KeepAcrossScenes(GetNode());
  S().controller = engine::Ref<AdController>(this);
}

void AdController::OnStart() {
  if (!second_) engine::Component::StartRoutine(StartSequence());
}

engine::Routine AdController::StartSequence() {
  Statics& s = S();
  // 1. The starter offer's date follows the server.
  Server::DataReceived.AddUnique(engine::Delegate<>::From(&OnServerData));
  // 2-3.
  if (GetAdOfftimeLeft() > 0) DisableAds();
  s.levelView = LevelView;
  // 4. The analytics tracker is the service's sink.
  while (!AnalyticsTracker::Exists()) {
    // Instance makes the hub when there is none, so the check after it ends the loop without
    // waiting a frame.
    AnalyticsTracker::Instance();
    if (AnalyticsTracker::Exists()) break;
    co_await engine::NextFrame{};
  }
  // 5.
  _payer = PrefInt(Prefs::NO_ADVERTISEMENTS, 0) == 1 || GetAdOfftimeLeft() > 0;
  // 6.
  co_await engine::WaitRealSeconds{2};
  // 7. Without a factory (no services layer) there is no service.
  if (!s.factory) co_return;
  // A service made earlier in the run is reused. Making one replaces a service handed over by
  // SetAdService as the current one.
  if (!s.owned) {
    s.owned = s.factory(s.appKey, &AnalyticsTracker::Instance());
    if (!s.owned) co_return;
    s.adService = s.owned.get();
    s.adService->Initialize();
  }
  IAdService& ads = *s.adService;
  // 8-10.
  ads.Interstitial().SetShowIntervalSeconds(AppConfig::Instance().GetAdsInterval());
  // Both units learn whether they are allowed before the banner is asked to show.
  ads.Interstitial().SetAllowed(!_payer);
  ads.Banner().SetAllowed(!_payer);
  ads.Banner().Show();
  // 11.
  ListenForResults();
  GetEngine().Module<engine::Ui>().Subscribe(this, &AdController::HandleUiMessage);
  // Set only after subscribing; the early exits above leave it false, so OnDestroy has nothing to
  // undo.
  listening_ = true;
}

void AdController::OnUpdate() {
  // Repeated per frame so that the layout follows the banner and the screen size. _payer is fixed
  // in StartSequence, so a later purchase doesn't stop this.
  if (!_payer && S().adService) AdjustUI();
}

void AdController::OnDestroy() {
  if (listening_) GetEngine().Module<engine::Ui>().Unsubscribe(this, &AdController::HandleUiMessage);
  listening_ = false;
}

void AdController::OnAppPause(bool paused) {
  // The service interface doesn't derive from the pause listener, hence the cast at run time; a
  // null service or one that isn't a listener gives null and is skipped.
  if (auto* listener = dynamic_cast<Ostrel::Framework::IOnApplicationPauseListener*>(S().adService))
    listener->OnApplicationPause(paused);
}

void AdController::ResetStatics() {
  Statics& s = S();
  if (s.listening)
    EventDispatcher::RemoveListener<RewardedAdResultEvent>(
        EventDispatcher::Callback<RewardedAdResultEvent>::From(&AdController::OnRewardedAdResult));
  // Cleared before the owned service is destroyed, so code reached from its destructor gets null
  // from AdService instead of a dying object.
  s.adService = nullptr;
  s.owned.reset();
  s = Statics{};
}

GAME_REGISTER_STATICS_RESET(AdController::ResetStatics);
